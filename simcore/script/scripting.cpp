// The simulated core's scripting and inspection API.
#include <algorithm>
#include <cstring>
#include <vector>

#include "hooks.h"
#include "sim_api.h"
#include "setup.h"
#include "shield.h"
#include "state.h"

using namespace sim;

namespace {

// Lets a host script what the simulated core answers and inspect what it did. The setters store
// statuses, sample records, calibration targets and switches, either in the shared State under its
// lock or in g_ globals that they write without that lock. The readers copy call records and
// counters out under the same lock. An operation number is checked before it indexes State; one
// that fails is ignored by the setters and reads as zero or empty. sim_reset puts the scripted
// state back to defaults, so a host calls it before scripting, not after.
bool valid_op(int op) {
  return op > 0 && op < SIM_OP_LIMIT;
}

// Guards sample_slot in the functions below: only the two newest-sample operations have a script
// and counters, so other operations are turned away before a slot is worked out.
bool sample_op(int op) {
  return op == SIM_OP_NEWEST_FLOAT_SAMPLE || op == SIM_OP_NEWEST_INT_SAMPLE;
}

}  // namespace

extern "C" {

SIM_API void sim_reset(void) {
  shielded_void("sim_reset", [&] {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    g_echo = false;
    g_fixed = false;
    g_stalled_op = -1;
    g_receive_limit = INT32_MAX;
    g_scenario_ready = false;
    // Assigns only the StateData part, so the mutex locked above is left alone while everything
    // scripted or recorded in that part returns to its defaults.
    static_cast<StateData &>(s) = StateData{};
    // Has to follow the assignment above, which has just replaced the data it works on.
    refresh_accuracy(s);
    reset_hooks();
  });
}

SIM_API void sim_script_status(int op, int32_t status, int32_t times) {
  shielded_void("sim_script_status", [&] {
    if (!valid_op(op)) return;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.calls[op].scripted_status = status;
    s.calls[op].scripted_times = times;
  });
}

// An operation out of range gives the zeroed record, which looks the same as an operation with a
// count of 0.
SIM_API SimCall sim_last_call(int op) {
  return shielded("sim_last_call", SimCall{}, [&]() -> SimCall {
    SimCall out{};
    if (!valid_op(op)) return out;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    const CallRecord &c = s.calls[op];
    out.count = c.count;
    std::memcpy(out.args, c.args, sizeof out.args);
    out.text_count = c.text_count;
    return out;
  });
}

// Returns the full length of the text, not the number of bytes copied, so a result of at least
// `capacity` tells the caller that the text was cut. A text of 10 bytes with capacity 8 copies 7,
// adds the terminator and returns 10. With capacity 0 nothing is written, which serves to ask for
// the length first.
SIM_API size_t sim_last_text(int op, int index, char *out, size_t capacity) {
  return shielded("sim_last_text", size_t{0}, [&]() -> size_t {
    if (!valid_op(op) || index < 0 || index > 1) return 0;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    const std::string &t = s.calls[op].texts[index];
    if (capacity > 0) {
      // capacity - 1 cannot wrap, since capacity is above 0 here; the byte held back is for the
      // terminator.
      const size_t n = t.size() < capacity - 1 ? t.size() : capacity - 1;
      std::memcpy(out, t.data(), n);
      out[n] = '\0';
    }
    return t.size();
  });
}

SIM_API void sim_set_echo(int on) {
  shielded_void("sim_set_echo", [&] { g_echo = on != 0; });
}

SIM_API void sim_set_fixed(int on) {
  shielded_void("sim_set_fixed", [&] { g_fixed = on != 0; });
}

SIM_API void sim_set_version(const char *text, int16_t status) {
  shielded_void("sim_set_version", [&] {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.version_text = text;
    s.version_status = status;
  });
}

SIM_API void sim_default_hook_entries(HookTable *out) {
  shielded_void("sim_default_hook_entries", [&] { default_hook_entries(out); });
}

SIM_API uint64_t sim_default_hook_calls(int slot) {
  return shielded("sim_default_hook_calls", uint64_t{0},
                  [&]() -> uint64_t { return default_hook_calls(slot); });
}

SIM_API void sim_set_hook_table_missing(int on) {
  shielded_void("sim_set_hook_table_missing", [&] {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.hook_table_missing = on != 0;
  });
}

// `xy` holds `count` pairs of x and y in pixels, hence twice as many values. A count of 0 empties
// the list, and sim_calibrate_exactly then falls back to the default targets.
SIM_API void sim_set_calibration_targets(const int16_t *xy, size_t count) {
  shielded_void("sim_set_calibration_targets", [&] {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.calibration_targets.assign(xy, xy + 2 * count);
  });
}

SIM_API void sim_set_setup_on_own_thread(int on) {
  shielded_void("sim_set_setup_on_own_thread", [&] {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.setup_on_own_thread = on != 0;
  });
}

// Calibrates each eye from computed measurements instead of watching a gaze, and returns how many
// eyes took the fit, 0 to 2. The lock is held from choosing the targets to the last fit, so
// screen, viewer and accuracy cannot change in between.
SIM_API int sim_calibrate_exactly(void) {
  return shielded("sim_calibrate_exactly", 0, [&]() -> int {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    const std::vector<int16_t> pixels =
        s.calibration_targets.empty()
            ? default_calibration_targets(s.screen_left, s.screen_top, s.screen_w, s.screen_h)
            : s.calibration_targets;
    double ppd[2];
    pixels_per_degree(s.viewer, s.screen_w, s.screen_h, ppd);
    // One time serves both the measurements and the fits, so both refer to the same moment.
    const double now = static_cast<double>(tracker_time_ms());
    std::vector<double> targets, raw[2];
    exact_measurements(s.accuracy, now, pixels, s.screen_left, s.screen_top, ppd, &targets, raw);
    // `targets` is flat, x then y: 18 values make 9 targets.
    const int n = static_cast<int>(targets.size() / 2);
    int calibrated = 0;
    for (int eye = 0; eye < 2; ++eye) {
      if (accuracy_calibrate(s.accuracy, eye, targets.data(), raw[eye].data(), n, now)) {
        ++calibrated;
      }
    }
    return calibrated;
  });
}

// The number is stored unchecked. -1, which sim_reset also stores, is no valid operation and so
// ends a stall.
SIM_API void sim_stall(int op) {
  g_stalled_op = op;
}

SIM_API int sim_stalled_calls(void) {
  return g_stalled_calls.load();
}

// A negative limit counts as 0; sim_reset restores INT32_MAX.
SIM_API void sim_set_receive_limit(int32_t bytes) {
  g_receive_limit = bytes < 0 ? 0 : bytes;
}

SIM_API void sim_script_sample(int op, int16_t probe_status, int16_t fill_status,
                               const void *record, size_t size) {
  shielded_void("sim_script_sample", [&] {
    if (!sample_op(op)) return;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    SampleScript &sc = s.sample_script[sample_slot(op)];
    sc.active = true;
    sc.probe_status = probe_status;
    sc.fill_status = fill_status;
    const size_t limit =
        op == SIM_OP_NEWEST_FLOAT_SAMPLE ? sizeof(FloatSampleRecord) : sizeof(IntSampleRecord);
    const uint8_t *bytes = static_cast<const uint8_t *>(record);
    // Keeps at most the size of the operation's own record type. A shorter record keeps its own
    // length and is not padded, so `record` must have at least the smaller of the two sizes
    // readable.
    sc.record.assign(bytes, bytes + (size < limit ? size : limit));
  });
}

SIM_API void sim_clear_sample_script(int op) {
  shielded_void("sim_clear_sample_script", [&] {
    if (!sample_op(op)) return;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.sample_script[sample_slot(op)] = SampleScript{};
  });
}

SIM_API uint64_t sim_sample_probes(int op) {
  return shielded("sim_sample_probes", uint64_t{0}, [&]() -> uint64_t {
    if (!sample_op(op)) return 0;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.sample_probes[sample_slot(op)];
  });
}

SIM_API uint64_t sim_sample_fills(int op) {
  return shielded("sim_sample_fills", uint64_t{0}, [&]() -> uint64_t {
    if (!sample_op(op)) return 0;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.sample_fills[sample_slot(op)];
  });
}

// A rate outside 1 to 20000 is ignored and the earlier one stays in effect.
SIM_API void sim_set_rate(int32_t hz) {
  shielded_void("sim_set_rate", [&] {
    if (hz < 1 || hz > 20000) return;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.rate_hz = hz;
  });
}

}  // extern "C"

extern "C" {

SIM_API void sim_advance_clock(int64_t ms) {
  shielded_void("sim_advance_clock", [&] {
    // Advances add up: 500 and then 250 put the clock 750 ms further ahead. Zero and negative
    // values are dropped, so this call cannot turn the clock back.
    if (ms > 0) g_clock_ahead_ms += ms;
  });
}

// How many samples the recording is ahead of the data file: with last index 1200 and written index
// 1000 it is 200. It is 0 when not recording or not writing, and a negative difference also counts
// as 0.
SIM_API int64_t sim_data_file_backlog(void) {
  return shielded("sim_data_file_backlog", int64_t{0}, [&]() -> int64_t {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.recording || !s.writing) return 0;
    return std::max<int64_t>(0, recording_last_index(s) - s.written_index);
  });
}

SIM_API int64_t sim_eye_pieces(void) {
  return shielded("sim_eye_pieces", int64_t{0}, [&]() -> int64_t {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    return static_cast<int64_t>(s.eye.pieces.size());
  });
}

}  // extern "C"
