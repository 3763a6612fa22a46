// One procedure of setup (a calibration, a validation or a drift check):
// each target stays drawn until the tracker has seen the eyes rest on it,
// or until it is given up, or a key decides. The core's lock is taken only
// for a moment at each look at the core, never while the display runs or
// while setup waits.
#include <algorithm>
#include <cmath>

#include "hooks.h"
#include "setup_keys.h"
#include "setup_run.h"
#include "state.h"

namespace sim {
namespace {

// The longest wait between looks at the eyes, the link and the keys (a key
// ends it at once).
constexpr double kTickMs = 5;

double now_ms(const SetupRun &r) {
  return std::chrono::duration<double, std::milli>(sim_clock() - r.start).count();
}

// What setup reads of the core at a look: the accuracy in effect and the
// pointer. False when the link went (a scenario may take it now).
bool look_at_core(SetupRun &r, Accuracy *a, PointerReading *p) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  const double lose = r.events.lose_connection_s;
  if (lose >= 0 && now_ms(r) >= lose * 1000 &&
      (s.link == Link::kLinked || s.link == Link::kDummy)) {
    if (s.recording) flush_recording(s);
    s.link = Link::kLost;
  }
  if (link_missing(s, &r.ended)) return false;
  *a = s.accuracy;
  *p = s.pointer_now;
  return true;
}

enum class Outcome { kAccepted, kFailed, kByKey, kRedo, kLeave, kSwitch, kEnded };

// Watches the target until the eyes rest on it, it is given up, a key
// decides or the link goes.
Outcome watch_target(SetupRun &r, TargetWatch &w, bool raw, std::vector<Procedure> *plan) {
  for (;;) {
    Accuracy a;
    PointerReading p{};
    if (!look_at_core(r, &a, &p)) return Outcome::kEnded;
    const double t = now_ms(r);
    eyes_pointer(r, t, p);
    // The samples up to now, or up to the moment the target is given up:
    // a display that held setup up longer has its samples judged all the same.
    const double until = std::min(t, w.deadline_ms);
    const int64_t last = static_cast<int64_t>(std::floor(until * r.rate_hz / 1000.0));
    while (r.next_index <= last) {
      if (watch_take(w, r, eyes_measure(r, r.next_index++, a, raw))) return Outcome::kAccepted;
    }
    eye_forget_before(r.eyes, until - 1000);
    if (t >= w.deadline_ms) return Outcome::kFailed;
    switch (setup_next_key(kTickMs)) {
      case kKeyAccept:
        return Outcome::kByKey;
      case kKeyRedo:
        return Outcome::kRedo;
      case kKeyLeave:
        plan->clear();
        return Outcome::kLeave;
      case kKeyCalibrate:
        *plan = {Procedure::kCalibration, Procedure::kValidation};
        return Outcome::kSwitch;
      case kKeyValidate:
        *plan = {Procedure::kValidation};
        return Outcome::kSwitch;
      case kKeyDriftCheck:
        *plan = {Procedure::kDriftCheck};
        return Outcome::kSwitch;
      default:
        break;
    }
  }
}

void put_target(Procedure p, const TargetResult &t, const char *what) {
  put_result("TARGET", target_fields(p, t.number, t.x, t.y, what), "");
}

}  // namespace

bool run_procedure(SetupRun &r, Procedure p, const std::vector<int16_t> &targets,
                   std::vector<Procedure> *plan) {
  const bool raw = p == Procedure::kCalibration;
  const size_t n = targets.size() / 2;
  std::vector<TargetResult> results(n);
  hook_clear();
  size_t k = 0;
  while (k < n) {
    TargetResult &t = results[k];
    t = TargetResult{};
    t.x = targets[2 * k];
    t.y = targets[2 * k + 1];
    t.x_deg = (t.x - r.screen.left) / r.screen.ppd[0];
    t.y_deg = (t.y - r.screen.top) / r.screen.ppd[1];
    t.number = ++r.shown;
    const auto fault = r.events.faults.find(t.number);
    const double shown = now_ms(r);
    TargetWatch w;
    watch_start(w, r, t.x_deg, t.y_deg, shown);
    // The samples before it was shown say nothing about this target.
    r.next_index =
        std::max(r.next_index, static_cast<int64_t>(std::ceil(shown * r.rate_hz / 1000.0)));
    put_target(p, t, "shown");
    eyes_show(r, shown, t.x_deg, t.y_deg,
              fault == r.events.faults.end() ? TargetFault::kNone : fault->second);
    hook_draw(t.x, t.y);
    const Outcome o = watch_target(r, w, raw, plan);
    hook_erase();
    switch (o) {
      case Outcome::kAccepted:
      case Outcome::kByKey:
        t.judged = true;
        t.rest = std::move(w.window);
        t.accepted =
            std::any_of(t.rest.begin(), t.rest.end(), [](const Measured &m) { return m.valid; });
        if (t.accepted) {
          target_accepted(r, p, t);
        } else {
          target_failed(r, p, t, true);
        }
        ++k;
        break;
      case Outcome::kFailed:
        t.judged = true;
        target_failed(r, p, t, false);
        ++k;
        break;
      case Outcome::kRedo:
        // The target shown is taken off; the one before it is shown again,
        // its acceptance dropped (the first is simply shown again).
        put_target(p, t, "unfinished");
        if (k > 0) {
          --k;
          put_target(p, results[k], "dropped");
          results[k] = TargetResult{};
        }
        break;
      default:
        put_target(p, t, "unfinished");
        if (p == Procedure::kCalibration) calibration_done(results, true);
        return o == Outcome::kSwitch;
    }
  }
  switch (p) {
    case Procedure::kCalibration:
      calibration_done(results, false);
      break;
    case Procedure::kValidation:
      validation_done(r, results);
      break;
    case Procedure::kDriftCheck:
      drift_check_done(r, results);
      break;
  }
  return true;
}

}  // namespace sim
