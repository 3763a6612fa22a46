// Recording on and off, and the newest-sample operations with their
// null-record probe.
#include <algorithm>
#include <cstring>

#include "export.h"
#include "gaze.h"
#include "shield.h"
#include "state.h"

using namespace sim;

namespace {

// A record that the fixed-answer mode hands out.
struct FixedRecords {
  FloatSampleRecord f;
  IntSampleRecord i;
};

const FixedRecords &fixed_records() {
  static const FixedRecords r = [] {
    FixedRecords x{};
    x.f.time = 123456;
    x.f.flags = 3;
    x.f.gx[0] = 960.5f;
    x.f.gx[1] = 964.5f;
    x.f.gy[0] = 540.25f;
    x.f.gy[1] = 541.25f;
    x.f.pa[0] = 1200.0f;
    x.f.pa[1] = 1225.0f;
    x.i.time = 123456;
    x.i.flags = 3;
    x.i.gx[0] = 960;
    x.i.gx[1] = 964;
    x.i.gy[0] = 540;
    x.i.gy[1] = 541;
    x.i.pa[0] = 1200;
    x.i.pa[1] = 1225;
    return x;
  }();
  return r;
}

// The eyes of a new recording, with the settings in effect now: the pointer
// viewer starts fixating where the pointer is.
void start_eyes(State &s) {
  double ppd[2];
  pixels_per_degree(s.viewer, s.screen_w, s.screen_h, ppd);
  PointerObservation start{};
  start.x_deg = s.pointer_now.fx * s.screen_w / ppd[0];
  start.y_deg = s.pointer_now.fy * s.screen_h / ppd[1];
  start.button = s.pointer_now.button;
  Viewer v = s.viewer;
  v.pointer = v.pointer && s.pointer_seen;
  eye_reset(s.eye, v, s.screen_w, s.screen_h, s.recordings++, start);
  filter_reset(s.filter, s.viewer.filter_samples);
}

int16_t newest_sample(int op, void *record, size_t size) {
  const int slot = sample_slot(op);
  if (g_fixed) {
    if (record != nullptr) {
      std::memcpy(record,
                  slot == 0 ? static_cast<const void *>(&fixed_records().f)
                            : static_cast<const void *>(&fixed_records().i),
                  size);
    }
    return 1;
  }
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!g_echo) {
    int32_t unused;
    record_call(s, op, {record != nullptr ? 1 : 0}, {}, &unused);
  }
  if (record == nullptr) {
    ++s.sample_probes[slot];
  } else {
    ++s.sample_fills[slot];
  }
  int32_t scenario = 0;
  const bool scripted = scenario_status(s, op, &scenario);
  if (scripted && (record == nullptr || scenario < 0)) return static_cast<int16_t>(scenario);
  const SampleScript &script = s.sample_script[slot];
  if (script.active) {
    if (record == nullptr) return script.probe_status;
    std::memcpy(record, script.record.data(),
                script.record.size() < size ? script.record.size() : size);
    return script.fill_status;
  }
  const bool send_samples = s.calls[SIM_OP_START_RECORDING].args[2] != 0;
  const bool streaming = s.recording && s.link == Link::kLinked && send_samples;
  const double elapsed = streaming ? recording_seconds(s) : 0;
  const bool in_gap = streaming && in_sample_gap(s.scenario, elapsed);
  const int64_t newest = streaming && !in_gap ? static_cast<int64_t>(elapsed * s.rate_hz) : -1;
  if (record == nullptr) {
    if (!streaming) return -1;
    return newest > s.last_index_read[slot] ? 1 : 0;
  }
  // A fill that answers 0 or more always writes a whole record; with no sample
  // to hand over it answers -1 and writes nothing. A scenario status of 0 or
  // more hands over the newest sample, or the last one handed over.
  if (newest < 0 && !scripted) return -1;
  GazePoint g;
  if (newest >= 0) {
    g = sample_point(s, newest);
    s.last_point[slot] = g;
    s.last_index_read[slot] = newest;
    forget_old_eye_pieces(s);
  } else if (s.last_index_read[slot] >= 0) {
    g = s.last_point[slot];
  } else {
    g = sample_point(s, 0);
  }
  if (slot == 0) {
    fill_float_record(g, static_cast<FloatSampleRecord *>(record));
  } else {
    fill_int_record(g, static_cast<IntSampleRecord *>(record));
  }
  return static_cast<int16_t>(scripted ? scenario : 1);
}

}  // namespace

CORE_OP int16_t core_start_recording(uint8_t record_samples, uint8_t record_events,
                                     uint8_t send_samples, uint8_t send_events) {
  return shielded_op("core_start_recording", int16_t{-1}, [&]() -> int16_t {
    if (g_fixed) return 0;
    if (g_echo)
      return static_cast<int16_t>(record_samples + record_events + send_samples + send_events);
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    int32_t scripted;
    if (record_call(s, SIM_OP_START_RECORDING,
                    {record_samples, record_events, send_samples, send_events}, {}, &scripted)) {
      return static_cast<int16_t>(scripted);
    }
    int16_t no_link = 0;
    if (link_missing(s, &no_link)) return no_link;
    if (s.recording) flush_recording(s);
    s.recording = true;
    s.record_start = sim_clock();
    s.record_start_ms = tracker_time_ms();
    s.last_index_read[0] = s.last_index_read[1] = -1;
    // The data file takes the recording as it goes; a dummy link has no
    // tracker behind it, so nothing is recorded (its messages go into the
    // file as they come).
    s.writing = s.file_open && record_samples != 0 && s.link == Link::kLinked;
    s.writing_samples = s.writing;
    // Replayed gaze is not the model's: it has no events to tell.
    s.writing_events = s.writing_samples && record_events != 0 && s.scenario.replay.rows.empty();
    s.written_index = -1;
    if (s.writing) {
      append_line(s, s.file, "START\t" + std::to_string(s.record_start_ms));
      ticker_wake();
    }
    start_eyes(s);
    return 0;
  });
}

CORE_OP void core_stop_recording(void) {
  shielded_op_void("core_stop_recording", [&] {
    if (g_fixed || g_echo) return;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    int32_t scripted;
    record_call(s, SIM_OP_STOP_RECORDING, {}, {}, &scripted);
    if (s.recording) flush_recording(s);
  });
}

CORE_OP int16_t core_newest_float_sample(void *record) {
  return shielded_op("core_newest_float_sample", int16_t{-1}, [&]() -> int16_t {
    return newest_sample(SIM_OP_NEWEST_FLOAT_SAMPLE, record, sizeof(FloatSampleRecord));
  });
}

CORE_OP int16_t core_newest_int_sample(void *record) {
  return shielded_op("core_newest_int_sample", int16_t{-1}, [&]() -> int16_t {
    return newest_sample(SIM_OP_NEWEST_INT_SAMPLE, record, sizeof(IntSampleRecord));
  });
}
