// A tracker setup as it runs: its eyes, what the tracker measures of them,
// the targets it shows and the results it writes. Internal to the setup
// room; the rest of the core sees setup.h.
#ifndef VLW7_SIMCORE_SETUP_RUN_H
#define VLW7_SIMCORE_SETUP_RUN_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "accuracy.h"
#include "eye_model.h"
#include "pointer.h"
#include "setup_settings.h"

namespace sim {

enum class Procedure { kCalibration, kValidation, kDriftCheck };

// The screen as setup found it, and its degrees.
struct SetupScreen {
  int32_t left = 0, top = 0, w = 1, h = 1;
  double ppd[2] = {1, 1};
};

// One sample the tracker measured during setup: per eye, x and y in degrees
// from the screen's top left corner, raw or through the calibration.
struct Measured {
  double t_ms;  // since the setup started
  bool valid;   // the eyes were seen (no blink, no loss)
  double at[2][2];
};

struct SetupRun {
  SetupSettings set;
  SetupEvents events;
  SetupScreen screen;
  int32_t rate_hz = 1000;
  bool pointer = false;  // the eyes follow the desktop pointer
  bool truth = false;    // the data file takes the model's true error
  EyeModel eyes;         // the setup's own, never shared
  std::chrono::steady_clock::time_point start;
  int64_t start_ms = 0;    // the tracker's time at the start
  int64_t next_index = 0;  // the next sample to measure
  PointerReading pointer_last{};
  int shown = 0;      // targets shown so far
  int16_t ended = 0;  // the link went: -1 or SIM_LINK_LOST
};

// setup_eyes.cpp: the eyes of the setup, a pointer viewer that looks at the
// targets (the generated viewer) or follows the desktop pointer.
void eyes_start(SetupRun &r, const Viewer &v, const PointerReading &pointer, uint64_t stream);
// A target was shown at `t_ms`, at (x, y) degrees: the generated viewer
// looks at it, or does what the scenario says.
void eyes_show(SetupRun &r, double t_ms, double x_deg, double y_deg, TargetFault fault);
// A reading of the desktop pointer at `t_ms`, for pointer gaze.
void eyes_pointer(SetupRun &r, double t_ms, const PointerReading &p);
// Sample `index` as the tracker measures it: raw, or as the samples report.
Measured eyes_measure(SetupRun &r, int64_t index, const Accuracy &a, bool raw);

// measure.cpp: watching a target for a steady rest, and what its samples say.
// The largest and smallest of one coordinate over the window, kept as the
// window slides: (sample number, value), each deque monotonic.
struct Extremes {
  std::deque<std::pair<uint64_t, double>> high, low;
};
struct TargetWatch {
  double x_deg = 0, y_deg = 0;  // the target
  double shown_ms = 0, deadline_ms = 0;
  std::deque<Measured> window;  // the samples of the last rest, since it was shown
  uint64_t taken = 0;           // samples taken in so far; the window's first is taken - size
  int missing = 0;              // samples in the window without gaze
  size_t need = 1;              // samples that make a rest
  double sum[2][2] = {};        // of the window's gaze, per eye and axis
  Extremes extremes[2][2];
};
void watch_start(TargetWatch &w, const SetupRun &r, double x_deg, double y_deg, double shown_ms);
// Takes in a sample; true when the window is a steady rest near the target.
bool watch_take(TargetWatch &w, const SetupRun &r, const Measured &m);

// What the samples at rest on a target say about one eye, in degrees.
struct Spot {
  int samples = 0;
  double mean[2] = {}, median[2] = {};
  double offset = 0;   // from the mean gaze to the target
  double rms_s2s = 0;  // the root mean square of sample-to-sample steps
  double std_dev = 0;  // the spread about the mean, both axes
};
Spot spot_of(const std::deque<Measured> &samples, int eye, double x_deg, double y_deg);
// The validation's word for an average and worst offset.
const char *rating(const SetupSettings &set, double average, double worst);

// results.cpp: a result line into the open data file, at the tracker's time
// now, among the messages (takes the core's lock), and `note` (if any) on
// standard error, with no lock held.
void put_result(const char *kind, const std::string &fields, const std::string &note);
std::string degrees_text(double v);
const char *eye_name(int eye);
const char *procedure_name(Procedure p);
// The fields of a TARGET line: procedure, number, x, y, what became of it.
std::string target_fields(Procedure p, int number, int16_t x, int16_t y, const char *what);

// outcomes.cpp: what each target and each procedure found.
struct TargetResult {
  bool judged = false;    // accepted or failed (not yet, or dropped: false)
  bool accepted = false;  // with samples at rest
  int number = 0;         // in the order shown
  int16_t x = 0, y = 0;
  double x_deg = 0, y_deg = 0;
  std::deque<Measured> rest;  // the samples at rest
};
// A target accepted: its TARGET line, and a validation's ACCURACY lines
// (and TRUE_ERROR, when the data file takes the model's truth).
void target_accepted(const SetupRun &r, Procedure p, const TargetResult &t);
void target_failed(const SetupRun &r, Procedure p, const TargetResult &t, bool by_key);
// Fits the calibration of each eye (the core's lock taken here) from the
// targets (degrees, x y pairs) and what the tracker measured raw at each;
// `unfinished` leaves it unapplied. `tell`: a line on standard error too.
void apply_calibration(const std::vector<double> &targets_xy, const std::vector<double> raw_xy[2],
                       size_t shown, bool unfinished, bool tell);
void calibration_done(const std::vector<TargetResult> &targets, bool unfinished);
void validation_done(const SetupRun &r, const std::vector<TargetResult> &targets);
void drift_check_done(const SetupRun &r, const std::vector<TargetResult> &targets);

// targets.cpp
std::vector<int16_t> validation_targets(const std::vector<int16_t> &calibration, bool between);
std::vector<int16_t> drift_check_target(const SetupScreen &screen);

// procedure.cpp: runs one procedure over `targets`; returns false when setup
// must end now (the link went, Escape). A key for another procedure ends it
// unfinished and puts that procedure into `plan`.
bool run_procedure(SetupRun &r, Procedure p, const std::vector<int16_t> &targets,
                   std::vector<Procedure> *plan);

}  // namespace sim

#endif  // VLW7_SIMCORE_SETUP_RUN_H
