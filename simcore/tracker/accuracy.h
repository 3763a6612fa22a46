// The tracker's accuracy: how far what it reports lies from where the eyes
// look. Each simulated participant's eyes are measured through a mapping of
// their own (an offset, a gain, and a distortion that grows towards the
// screen's edges); a calibration fits a mapping from what the tracker
// measured at accepted targets, so that afterwards the samples carry only
// the residual error, which drifts slowly over the session. All positions
// are in degrees from the screen's top left corner.
#ifndef VLW7_SIMCORE_TRACKER_ACCURACY_H
#define VLW7_SIMCORE_TRACKER_ACCURACY_H

#include <cstdint>

#include "viewer.h"

namespace sim {

// Where the calibration targets of the core's own grid lie, in the
// normalised coordinates: at -kGridSpan, 0 and kGridSpan on each axis (a
// tenth of the screen from its edges). The participant's scale is what an
// exact calibration there leaves over the square they span.
constexpr double kGridSpan = 0.8;

// Terms of the participant's own error field, in the screen's normalised
// coordinates (u, v from -1 at the left and top edges to 1 at the right and
// bottom ones): 1, u, v and five of third and fourth order (u^3, u v^2,
// u^2 v, v^3, u^2 v^2, each less what a calibration on the core's grid
// absorbs of it: tracker/mapping.h).
constexpr int kRawTerms = 8;
// Terms of a calibration's mapping, in the measured position's normalised
// coordinates (U, V, as u, v): 1, U, V, U V, U^2, V^2.
constexpr int kFitTerms = 6;

// A fitted mapping of one eye from what the tracker measures to the screen.
struct EyeFit {
  bool valid = false;
  double cx[kFitTerms] = {};  // x and y in degrees as polynomials of the measured U, V
  double cy[kFitTerms] = {};
};

// Change it only through the functions below: they keep its caches true.
struct Accuracy {
  bool on = true;               // false: the tracker reports where the eyes look
  double w_deg = 1, h_deg = 1;  // the screen
  double per_half[2] = {2, 2};  // 2 / w_deg and 2 / h_deg
  // Per eye and axis: the participant's own error field, in degrees, the
  // coefficients of the raw terms above.
  double raw[2][2][kRawTerms] = {};
  double eye_scale[2] = {};    // each eye's mean error over the calibrated area after an exact
                               // calibration, as drawn (degrees)
  uint64_t drift_key = 0;      // the slow drift's own stream
  double origin_ms = 0;        // tracker time the participant sat down: the drift counts from it
  double drift_scale = 0;      // degrees per unit of its noise
  double drift_shift[3] = {};  // each of its octaves' grid offset, ms
  // The drift of each eye at the ends of the last step of kDriftStepMs a
  // sample fell in, and between them it goes straight: a cache, kept under
  // the core's lock as the rest, that changes no value.
  struct DriftStep {
    bool valid = false;
    double from_ms = 0, to_ms = 0;  // the step's ends, on the tracker's clock
    double start[2] = {}, end[2] = {}, per_ms[2] = {};
  };
  mutable DriftStep drift_step[2];
  // The last answer of accuracy_reported for each eye, for a host that asks
  // for the newest sample again and again; a calibration or correction of
  // the eye forgets it.
  struct LastReported {
    bool valid = false;
    double t_ms = 0, x = 0, y = 0;
    double out[2] = {};
  };
  mutable LastReported last_reported[2];
  EyeFit fit[2];                 // the calibration in effect, per eye
  double calibrated_at_ms = 0;   // tracker time of that calibration
  double correction[2][2] = {};  // a drift check's correction, per eye, subtracted
};

// Draws the participant of `v` (its seed and accuracy settings) for a screen
// of `w_deg` x `h_deg`; no calibration is in effect afterwards. The drift
// counts from tracker time 0 until accuracy_seated says otherwise.
void accuracy_reset(Accuracy &a, const Viewer &v, double w_deg, double h_deg);

// The participant sat down at tracker time `t_ms`: the drift counts from
// then, so that the same calls at the same pace give the same drift
// whenever they run.
void accuracy_seated(Accuracy &a, double t_ms);

// What the tracker measures, before any calibration, for `eye` (0 left,
// 1 right) looking at (x, y) at tracker time `t_ms`.
void accuracy_raw(const Accuracy &a, int eye, double t_ms, double x, double y, double out[2]);

// What the samples report for `eye` looking at (x, y) at `t_ms`: through the
// calibration when one is in effect, else the raw measurement; less the
// drift check's correction.
void accuracy_reported(const Accuracy &a, int eye, double t_ms, double x, double y, double out[2]);

// Fits a calibration of `eye` from `n` targets (x, y pairs) and what the
// tracker measured raw at each (x, y pairs) at tracker time `t_ms`. Too few
// or degenerate points leave the calibration in effect unchanged and answer
// false. A new calibration clears the eye's drift correction.
bool accuracy_calibrate(Accuracy &a, int eye, const double *targets_xy, const double *raw_xy, int n,
                        double t_ms);

// Adds a drift check's offset (reported minus target) to the correction of
// `eye`: later samples are moved back by it.
void accuracy_correct(Accuracy &a, int eye, double dx, double dy);

// The slow drift of `eye` at tracker time `t_ms`, in degrees (x, y), as the
// raw measurement carries it: exact at every step of kDriftStepMs from
// `origin_ms`, and straight between (its shortest octave spans four minutes,
// so the straight line strays from the curve by some millionths of a degree
// at the default size).
constexpr double kDriftStepMs = 1000;
void accuracy_drift(const Accuracy &a, int eye, double t_ms, double out[2]);

}  // namespace sim

#endif  // VLW7_SIMCORE_TRACKER_ACCURACY_H
