// What each target and each procedure found: the targets' lines, the
// calibration's fit, the validation's accuracy and precision, the drift
// check's offset.
#include <algorithm>
#include <cmath>

#include "setup_run.h"
#include "state.h"

namespace sim {
namespace {

// Turns what the eyes did on each target into tab-separated result lines and, for a calibration or
// an applied drift check, into a change of the shared accuracy model. run_procedure reports each
// judged target through target_accepted or target_failed, then ends with the function for its
// procedure. These reduce a target's resting samples with spot_of: calibration takes the median,
// validation and drift check the mean. The core's lock is held only around the accuracy model and
// is released before put_result is called.
std::string target_place(const TargetResult &t) {
  return std::to_string(t.x) + "\t" + std::to_string(t.y);
}

}  // namespace

// Every procedure gets the TARGET line; only a validation goes on to the accuracy lines for each
// eye. run_procedure calls this only when the rest has at least one valid sample, so spot_of has
// something to average.
void target_accepted(const SetupRun &r, Procedure p, const TargetResult &t) {
  put_result("TARGET", target_fields(p, t.number, t.x, t.y, "accepted"), "");
  if (p != Procedure::kValidation) return;
  double truth[2][2] = {};
  if (r.truth) {
    // The mapping's true error at the target: what the samples report for
    // eyes that look exactly at it.
    State &s = state();
    // Held over both eyes, so that both errors come from the same mapping at the same time; the
    // block ends before any line is put out.
    std::lock_guard<std::mutex> lock(s.mu);
    const double now = static_cast<double>(tracker_time_ms());
    for (int eye = 0; eye < 2; ++eye) {
      accuracy_reported(s.accuracy, eye, now, t.x_deg, t.y_deg, truth[eye]);
    }
  }
  for (int eye = 0; eye < 2; ++eye) {
    const Spot spot = spot_of(t.rest, eye, t.x_deg, t.y_deg);
    put_result("ACCURACY",
               std::string(eye_name(eye)) + "\t" + target_place(t) + "\t" +
                   degrees_text(spot.offset) + "\t" + degrees_text(spot.rms_s2s) + "\t" +
                   degrees_text(spot.std_dev),
               "");
    // Signed differences per axis, where ACCURACY gives a distance: a target at x 10 reported at
    // 10.4 gives 0.4, and one reported at 9.6 gives -0.4.
    if (r.truth) {
      put_result("TRUE_ERROR",
                 std::string(eye_name(eye)) + "\t" + target_place(t) + "\t" +
                     degrees_text(truth[eye][0] - t.x_deg) + "\t" +
                     degrees_text(truth[eye][1] - t.y_deg),
                 "");
    }
  }
}

// `by_key` tells the two failures apart: the accept key was pressed while the window held no valid
// sample, or the time to rest on the target ran out.
void target_failed(const SetupRun &r, Procedure p, const TargetResult &t, bool by_key) {
  char note[200];
  std::snprintf(note, sizeof note, "%s target %d at %d,%d failed: %s", procedure_name(p), t.number,
                t.x, t.y,
                by_key ? "accepted by key while the eyes were not seen"
                       : "the eyes did not rest on it in time");
  (void)r;
  put_result("TARGET", target_fields(p, t.number, t.x, t.y, "failed"), note);
}

// The targets and each eye's measurements are flat lists of x, y pairs in the same order, so entry
// i of one belongs to entry i of the other. `shown` is only reported, not used in the fit. With
// `tell` false the result lines still go out, but with empty notes.
void apply_calibration(const std::vector<double> &targets_xy, const std::vector<double> raw_xy[2],
                       size_t shown, bool unfinished, bool tell) {
  const int n = static_cast<int>(targets_xy.size() / 2);
  // Stays false for an unfinished calibration, for one without accepted targets and for a fit that
  // is refused; all three end as NOT_CALIBRATED below.
  bool applied[2] = {false, false};
  if (!unfinished && n > 0) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    const double now = static_cast<double>(tracker_time_ms());
    for (int eye = 0; eye < 2; ++eye) {
      // The eyes are fitted separately, so one can be applied while the other is not.
      applied[eye] =
          accuracy_calibrate(s.accuracy, eye, targets_xy.data(), raw_xy[eye].data(), n, now);
    }
  }
  for (int eye = 0; eye < 2; ++eye) {
    const std::string counts = std::to_string(n) + "\t" + std::to_string(shown);
    char note[160];
    if (applied[eye]) {
      std::snprintf(note, sizeof note, "calibration %s: applied from %d of %zu targets",
                    eye_name(eye), n, shown);
      put_result("CALIBRATED", std::string(eye_name(eye)) + "\t" + counts, tell ? note : "");
    } else {
      // A finished calibration with no accepted target also reads no_fit; unfinished is kept for
      // one that was left or switched away from.
      const char *why = unfinished ? "unfinished" : "no_fit";
      std::snprintf(note, sizeof note, "calibration %s: not applied (%s, %d of %zu targets)",
                    eye_name(eye), unfinished ? "unfinished" : "the targets accepted allow no fit",
                    n, shown);
      put_result("NOT_CALIBRATED", std::string(eye_name(eye)) + "\t" + counts + "\t" + why,
                 tell ? note : "");
    }
  }
}

// Both eyes get a pair for every accepted target, which keeps the lists aligned with `xy`. The
// total passed on is the size of the whole list, including targets not reached: leaving at the
// fourth of nine after three acceptances reports 3 of 9.
void calibration_done(const std::vector<TargetResult> &targets, bool unfinished) {
  std::vector<double> xy, raw[2];
  for (const TargetResult &t : targets) {
    if (!t.accepted) continue;
    xy.push_back(t.x_deg);
    xy.push_back(t.y_deg);
    // The median of the rest: a microsaccade or a stray sample moves it little.
    for (int eye = 0; eye < 2; ++eye) {
      const Spot spot = spot_of(t.rest, eye, t.x_deg, t.y_deg);
      raw[eye].push_back(spot.median[0]);
      raw[eye].push_back(spot.median[1]);
    }
  }
  apply_calibration(xy, raw, targets.size(), unfinished, true);
}

// Averages per target, not per sample, so a target with few valid samples weighs as much as the
// others. Offsets of 0.3, 0.5 and 1.0 give an average of 0.6 and a worst of 1.0. Targets that were
// not accepted lower only the count.
void validation_done(const SetupRun &r, const std::vector<TargetResult> &targets) {
  for (int eye = 0; eye < 2; ++eye) {
    int count = 0;
    double sum = 0, worst = 0, rms = 0, std_dev = 0;
    for (const TargetResult &t : targets) {
      if (!t.accepted) continue;
      const Spot spot = spot_of(t.rest, eye, t.x_deg, t.y_deg);
      ++count;
      sum += spot.offset;
      worst = std::max(worst, spot.offset);
      rms += spot.rms_s2s;
      std_dev += spot.std_dev;
    }
    const std::string counts = std::to_string(count) + "\t" + std::to_string(targets.size());
    char note[240];
    // Avoids dividing by zero below. The four dashes and the word none fill the same columns as a
    // measured line, so a reader finds the counts in the same place.
    if (count == 0) {
      std::snprintf(note, sizeof note, "validation %s: no target validated of %zu", eye_name(eye),
                    targets.size());
      put_result("ACCURACY_AVERAGE", std::string(eye_name(eye)) + "\t-\t-\t-\t-\tnone\t" + counts,
                 note);
      continue;
    }
    const double average = sum / count;
    // Average and worst must both be below their limits, so a single bad target can lower the
    // rating of a good average.
    const char *word = rating(r.set, average, worst);
    std::snprintf(note, sizeof note,
                  "validation %s: average %.2f deg, worst %.2f deg, RMS-S2S %.3f deg, STD %.3f "
                  "deg, %d of %zu targets: %s",
                  eye_name(eye), average, worst, rms / count, std_dev / count, count,
                  targets.size(), word);
    put_result("ACCURACY_AVERAGE",
               std::string(eye_name(eye)) + "\t" + degrees_text(average) + "\t" +
                   degrees_text(worst) + "\t" + degrees_text(rms / count) + "\t" +
                   degrees_text(std_dev / count) + "\t" + word + "\t" + counts,
               note);
  }
}

// Uses the first accepted target alone. When there is none it returns without a DRIFT_OFFSET line
// and leaves the accuracy as it was.
void drift_check_done(const SetupRun &r, const std::vector<TargetResult> &targets) {
  const auto found = std::find_if(targets.begin(), targets.end(),
                                  [](const TargetResult &t) { return t.accepted; });
  if (found == targets.end()) return;
  for (int eye = 0; eye < 2; ++eye) {
    const Spot spot = spot_of(found->rest, eye, found->x_deg, found->y_deg);
    // Signed, mean gaze minus target: 0.3 and -0.4 make an offset of 0.5 in the report, while the
    // correction takes the two axes separately.
    const double dx = spot.mean[0] - found->x_deg, dy = spot.mean[1] - found->y_deg;
    if (r.set.drift_apply) {
      State &s = state();
      std::lock_guard<std::mutex> lock(s.mu);
      accuracy_correct(s.accuracy, eye, dx, dy);
    }
    const char *what = r.set.drift_apply ? "applied" : "reported";
    char note[160];
    std::snprintf(note, sizeof note, "drift check %s: offset %.2f deg (x %.3f, y %.3f): %s",
                  eye_name(eye), std::hypot(dx, dy), dx, dy, what);
    put_result("DRIFT_OFFSET",
               std::string(eye_name(eye)) + "\t" + degrees_text(dx) + "\t" + degrees_text(dy) +
                   "\t" + degrees_text(std::hypot(dx, dy)) + "\t" + what,
               note);
  }
}

}  // namespace sim
