// Tracker setup (core_tracker_setup): at the pace a person lives it, a
// calibration and then a validation, steered by the host's keys; or, with
// setup_pace = instant, the whole sequence at once. One setup runs at a
// time: a second call, from another thread or from inside a display method,
// answers SIM_SETUP_BUSY at once.
#include <cmath>
#include <thread>

#include "export.h"
#include "hooks.h"
#include "setup.h"
#include "setup_keys.h"
#include "setup_run.h"
#include "shield.h"
#include "state.h"

using namespace sim;

namespace {

// The setup's claim, let go however the call ends.
struct Claim {
  bool held = setup_claim();
  ~Claim() {
    if (held) setup_release();
  }
};

// What setup takes from the core when it starts (the core's lock held).
struct SetupStart {
  std::vector<int16_t> targets;
  SetupRun *run;
  Viewer viewer;
  PointerReading pointer{};
  uint64_t stream = 0;
};

void take_start(State &s, SetupStart &st) {
  st.targets =
      s.calibration_targets.empty()
          ? default_calibration_targets(s.screen_left, s.screen_top, s.screen_w, s.screen_h)
          : s.calibration_targets;
  SetupRun &r = *st.run;
  r.set = s.setup;
  r.events = s.scenario.setup_events;
  r.screen = {s.screen_left, s.screen_top, s.screen_w, s.screen_h, {1, 1}};
  pixels_per_degree(s.viewer, s.screen_w, s.screen_h, r.screen.ppd);
  r.rate_hz = s.rate_hz;
  r.pointer = s.viewer.pointer && s.pointer_seen;
  // The model's truth goes into the data file when the latest start of
  // recording asked for the events.
  const CallRecord &started = s.calls[SIM_OP_START_RECORDING];
  r.truth = started.count > 0 && started.args[1] != 0;
  st.viewer = s.viewer;
  st.pointer = s.pointer_now;
  // A stream of its own for each setup, apart from the recordings' streams.
  st.stream = (uint64_t{1} << 63) | s.setups++;
  r.start = sim_clock();
  r.start_ms = tracker_time_ms();
}

// 1.3.0's sequence: clear, draw and erase each target, clear. It still
// calibrates, as if the eyes had rested exactly on each target.
void run_instant(const SetupStart &st) {
  hook_clear();
  for (size_t i = 0; i + 1 < st.targets.size(); i += 2) {
    hook_draw(st.targets[i], st.targets[i + 1]);
    hook_erase();
  }
  hook_clear();
  const SetupScreen &screen = st.run->screen;
  std::vector<double> xy, raw[2];
  {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    exact_measurements(s.accuracy, static_cast<double>(tracker_time_ms()), st.targets, screen.left,
                       screen.top, screen.ppd, &xy, raw);
  }
  apply_calibration(xy, raw, st.targets.size() / 2, false, false);
}

// A calibration and its validation, or what the keys chose, then a clear.
int16_t run_paced(SetupStart &st) {
  SetupRun &r = *st.run;
  eyes_start(r, st.viewer, st.pointer, st.stream);
  std::vector<Procedure> plan = {Procedure::kCalibration, Procedure::kValidation};
  setup_take_keys(true);
  while (!plan.empty()) {
    const Procedure p = plan.front();
    plan.erase(plan.begin());
    const std::vector<int16_t> targets =
        p == Procedure::kCalibration  ? st.targets
        : p == Procedure::kValidation ? validation_targets(st.targets, r.set.validation_between)
                                      : drift_check_target(r.screen);
    if (!run_procedure(r, p, targets, &plan)) break;
  }
  setup_take_keys(false);
  hook_clear();
  return r.ended;
}

int16_t run_setup(SetupStart &st, bool linked) {
  // Without a link (a scripted status stands in for the tracker's answer)
  // there are no eyes to wait for: the immediate sequence.
  if (st.run->set.instant || !linked) {
    run_instant(st);
    return 0;
  }
  return run_paced(st);
}

}  // namespace

CORE_OP int16_t core_tracker_setup(void) {
  return shielded_op("core_tracker_setup", int16_t{-1}, [&]() -> int16_t {
    if (g_fixed) return 0;
    SetupRun run;
    SetupStart st;
    st.run = &run;
    bool own_thread = false, linked = false;
    int32_t scripted = 0;
    bool is_scripted = false;
    {
      State &s = state();
      std::lock_guard<std::mutex> lock(s.mu);
      is_scripted = record_call(s, SIM_OP_TRACKER_SETUP, {}, {}, &scripted);
      if (s.scenario.broken) return -1;  // no calibration the host did not ask for
      int16_t no_link = 0;
      linked = !link_missing(s, &no_link);
      if (!is_scripted && !linked) return no_link;
      take_start(s, st);
      own_thread = s.setup_on_own_thread;
    }
    Claim claim;
    if (!claim.held) return is_scripted ? static_cast<int16_t>(scripted) : SIM_SETUP_BUSY;
    // No lock is held while the display runs: it may call back into the core.
    // A scripted status still shows the setup, then reports that status.
    int16_t status = 0;
    if (own_thread) {
      std::thread([&] {
        status = shielded("core_tracker_setup", int16_t{-1}, [&] { return run_setup(st, linked); });
      }).join();
    } else {
      status = run_setup(st, linked);
    }
    return is_scripted ? static_cast<int16_t>(scripted) : status;
  });
}
