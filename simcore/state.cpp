// The simulated tracker's state, call recording and scripted statuses.
#include "state.h"

#include "shield.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace sim {

void report_inner_failure(const char *operation, const char *what) noexcept {
  std::fprintf(stderr, "vistrel_core64: %s failed inside: %.200s\n", operation, what);
}

std::atomic<bool> g_echo{false};
std::atomic<bool> g_fixed{false};
std::atomic<int> g_stalled_op{-1};
std::atomic<int> g_stalled_calls{0};
std::atomic<int32_t> g_receive_limit{INT32_MAX};
std::atomic<bool> g_scenario_ready{false};
std::atomic<int64_t> g_clock_ahead_ms{0};

std::chrono::steady_clock::time_point sim_clock() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(g_clock_ahead_ms.load());
}

State &state() {
  // Never destroyed: a library that is unloaded at process exit, after the
  // process's static objects are gone, may still ask for the hook table.
  static State *const s = [] {
    State *fresh = new State;
    refresh_accuracy(*fresh);
    return fresh;
  }();
  return *s;
}

double recording_seconds(const State &s) {
  return std::chrono::duration<double>(sim_clock() - s.record_start).count();
}

bool scenario_status(const State &s, int op, int32_t *status) {
  if (s.scenario.broken) {
    // A session that cannot start is not connected; -1 would mean a dummy link.
    *status = op == SIM_OP_IS_CONNECTED ? 0 : -1;
    return true;
  }
  const auto it = s.scenario.statuses.find(op);
  if (it == s.scenario.statuses.end()) return false;
  *status = it->second;
  return true;
}

namespace {

// Takes in a scenario that was read: its settings become the session's.
void adopt_scenario(State &s, Scenario &&sc) {
  s.scenario = std::move(sc);
  s.viewer = s.scenario.viewer;
  s.setup = s.scenario.setup;
  refresh_accuracy(s);
  s.pointer_readable = s.viewer.pointer;
  if (s.viewer.pointer) {
    s.pointer_now = s.scenario.pointer_first;
    s.pointer_seen = true;
    ticker_wake();
  }
}

// Events of the scenario that are due: the connection lost during recording.
void scenario_tick(State &s) {
  if (!s.scenario.checked) adopt_scenario(s, load_scenario_from_environment());
  const double lose = s.scenario.lose_connection_s;
  if (lose >= 0 && s.recording && recording_seconds(s) >= lose) {
    flush_recording(s);
    s.link = Link::kLost;
  }
}

}  // namespace

bool record_call(State &s, int op, std::initializer_list<int64_t> args,
                 std::initializer_list<const char *> texts, int32_t *scripted) {
  if (g_stalled_op.load() == op) {
    ++g_stalled_calls;
    while (g_stalled_op.load() == op) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --g_stalled_calls;
  }
  scenario_tick(s);
  CallRecord &c = s.calls[op];
  ++c.count;
  size_t i = 0;
  for (int64_t a : args) c.args[i++] = a;
  for (; i < 4; ++i) c.args[i] = 0;
  c.text_count = 0;
  for (const char *t : texts) c.texts[c.text_count++] = t ? t : "";
  if (c.scripted_times == 0) return scenario_status(s, op, scripted);
  if (c.scripted_times > 0) --c.scripted_times;
  *scripted = c.scripted_status;
  return true;
}

bool link_missing(const State &s, int16_t *status) {
  if (s.link == Link::kLinked || s.link == Link::kDummy) return false;
  *status = s.link == Link::kLost ? SIM_LINK_LOST : -1;
  return true;
}

void close_open_file(State &s) {
  if (!s.file_open) return;
  if (s.recording) flush_recording(s);
  s.closed_files[s.file_name] = std::move(s.file);
  s.file.reset();
  s.file_open = false;
}

void prepare_scenario() {
  if (g_scenario_ready.load(std::memory_order_acquire)) return;
  // One reader at a time; the others wait here, holding nothing of the core.
  static std::mutex *const reading = new std::mutex;
  std::lock_guard<std::mutex> one(*reading);
  if (g_scenario_ready.load(std::memory_order_acquire)) return;
  Scenario sc = load_scenario_from_environment();
  State &s = state();
  {
    std::lock_guard<std::mutex> lock(s.mu);
    adopt_scenario(s, std::move(sc));
  }
  g_scenario_ready.store(true, std::memory_order_release);
}

void append_line(State &s, const std::shared_ptr<DataFile> &f, const std::string &line) {
  if (!f) return;
  f->pending += line;
  f->pending += '\n';
  if (!f->dirty) {
    f->dirty = true;
    s.dirty_files.push_back(f);
    ticker_wake();
  }
}

int64_t recording_last_index(const State &s) {
  double elapsed = recording_seconds(s);
  const double lose = s.scenario.lose_connection_s;
  if (lose >= 0 && elapsed > lose) elapsed = lose;
  return static_cast<int64_t>(elapsed * s.rate_hz);
}

void write_pending(const std::shared_ptr<DataFile> &f) {
  State &s = state();
  std::lock_guard<std::mutex> writing(f->write_mu);
  std::string chunk;
  for (;;) {
    bool more = false;
    {
      std::lock_guard<std::mutex> lock(s.mu);
      if (s.recording && s.writing && s.file == f) {
        // A bounded stretch at a time, so that no sample call waits long.
        const int64_t last = recording_last_index(s);
        catch_up_recording(s, std::min<int64_t>(last, s.written_index + 64));
        more = s.written_index < last;
      }
      chunk.clear();
      chunk.swap(f->pending);
    }
    data_file_append(*f, chunk);
    if (!more) return;
    // Behind the recording (the process was held up): a pause between
    // stretches lets the sample calls that wait for the lock go first.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void forget_old_eye_pieces(State &s) {
  // The host's next sample is at or after the last it read; the writer's
  // next one follows the last written. A host that has read nothing yet
  // holds nothing back: its first sample will be the newest.
  int64_t oldest = std::max(s.last_index_read[0], s.last_index_read[1]);
  if (s.writing_samples) oldest = oldest < 0 ? s.written_index : std::min(oldest, s.written_index);
  // A second back stays for the pupil's look back at a blink.
  eye_forget_before(s.eye, static_cast<double>(oldest) * 1000.0 / s.rate_hz - 1000.0);
}

namespace {

// The moment the tracker's clock counts from.
std::chrono::steady_clock::time_point clock_origin() {
  static const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
  return origin;
}

}  // namespace

int64_t tracker_time_ms() {
  using namespace std::chrono;
  // The tracker's clock starts well above zero, as a real one that has run a while.
  return 1000000 + duration_cast<milliseconds>(sim_clock() - clock_origin()).count();
}

int64_t tracker_time_tenths() {
  using namespace std::chrono;
  const int64_t ns = duration_cast<nanoseconds>(sim_clock() - clock_origin()).count();
  return 10000000 + (ns + 99999) / 100000;
}

std::string tenths_text(int64_t tenths) {
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

int16_t echo_text(const char *text) {
  uint32_t sum = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) sum += *p;
  return static_cast<int16_t>(sum % 32768);
}

std::string message_line(int64_t time_tenths, const std::string &text, const char *kind) {
  return std::string(kind) + "\t" + tenths_text(time_tenths) + "\t" + text;
}

void refresh_accuracy(State &s) {
  double ppd[2];
  pixels_per_degree(s.viewer, s.screen_w, s.screen_h, ppd);
  accuracy_reset(s.accuracy, s.viewer, s.screen_w / ppd[0], s.screen_h / ppd[1]);
  accuracy_seated(s.accuracy, static_cast<double>(tracker_time_ms()));
}

namespace {

// What the tracker measures at `index`, before its online filter.
GazePoint measured_point(State &s, int64_t index) {
  GazePoint g{};
  const double t_ms = static_cast<double>(index) * 1000.0 / s.rate_hz;
  g.time_ms = s.record_start_ms + index * 1000 / s.rate_hz;
  g.half_ms = index * 1000 % s.rate_hz * 2 >= s.rate_hz;
  const Replay &replay = s.scenario.replay;
  bool missing = false;
  if (!replay.rows.empty()) {
    // Recorded gaze is in the recording's own screen coordinates.
    const ReplayRow &row = replay_row_at(replay, t_ms);
    missing = std::isnan(row.gx[0]);
    for (int eye = 0; eye < 2; ++eye) {
      g.gx[eye] = row.gx[eye];
      g.gy[eye] = row.gy[eye];
      g.pa[eye] = row.pa[eye];
    }
  } else {
    const EyeSample e = eye_at(s.eye, t_ms, index);
    missing = e.blink;
    // What the tracker reports for where the eyes look, at the sample's own
    // time on the tracker's clock.
    const double tracker_ms = static_cast<double>(s.record_start_ms) + t_ms;
    for (int eye = 0; eye < 2; ++eye) {
      double p[2] = {e.x[eye], e.y[eye]};
      if (!e.blink && !e.lost) accuracy_reported(s.accuracy, eye, tracker_ms, p[0], p[1], p);
      g.gx[eye] = static_cast<float>(s.screen_left + p[0] * s.eye.ppd[0]);
      g.gy[eye] = static_cast<float>(s.screen_top + p[1] * s.eye.ppd[1]);
      g.pa[eye] = static_cast<float>(e.pupil[eye]);
    }
    if (e.lost) lose(&g);
  }
  if (missing || in_blink(s.scenario, t_ms / 1000.0)) blink(&g);
  return g;
}

GazePoint measure_for_filter(void *state, int64_t index) {
  return measured_point(*static_cast<State *>(state), index);
}

}  // namespace

GazePoint sample_point(State &s, int64_t index) {
  // A replay's samples are a tracker's output already: reported as recorded.
  // Without the filter each sample is measured straight away.
  if (s.filter.samples <= 1 || !s.scenario.replay.rows.empty()) return measured_point(s, index);
  return filtered_sample(s.filter, index, measure_for_filter, &s);
}

int sample_slot(int op) {
  return op == SIM_OP_NEWEST_FLOAT_SAMPLE ? 0 : 1;
}

}  // namespace sim
