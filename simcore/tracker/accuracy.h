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

// A fitted mapping of one eye from what the tracker measures to the screen.
struct EyeFit {
  bool valid = false;
  double cx[6] = {};  // x and y as polynomials of the measured position
  double cy[6] = {};
};

struct Accuracy {
  bool on = true;                // false: the tracker reports where the eyes look
  double w_deg = 1, h_deg = 1;   // the screen
  double raw[2][2][8] = {};      // per eye and axis: the participant's own error field
  double drift[2][2][4] = {};    // per eye and axis: the slow drift's terms
  EyeFit fit[2];                 // the calibration in effect, per eye
  double calibrated_at_ms = 0;   // tracker time of that calibration
  double correction[2][2] = {};  // a drift check's correction, per eye, subtracted
};

// Draws the participant of `v` (its seed and accuracy settings) for a screen
// of `w_deg` x `h_deg`; no calibration is in effect afterwards.
void accuracy_reset(Accuracy &a, const Viewer &v, double w_deg, double h_deg);

// What the tracker measures, before any calibration, for `eye` (0 left,
// 1 right) looking at (x, y) at tracker time `t_ms`.
void accuracy_raw(const Accuracy &a, int eye, double t_ms, double x, double y, double out[2]);

// What the samples report for `eye` looking at (x, y) at `t_ms`: through the
// calibration when one is in effect, else the raw measurement.
void accuracy_reported(const Accuracy &a, int eye, double t_ms, double x, double y, double out[2]);

// Fits a calibration of `eye` from `n` targets (x, y pairs) and what the
// tracker measured raw at each (x, y pairs) at tracker time `t_ms`. Too few
// or degenerate points leave the calibration in effect unchanged and answer
// false.
bool accuracy_calibrate(Accuracy &a, int eye, const double *targets_xy, const double *raw_xy, int n,
                        double t_ms);

// Adds a drift check's offset (reported minus target) to the correction of
// `eye`: later samples are moved back by it.
void accuracy_correct(Accuracy &a, int eye, double dx, double dy);

}  // namespace sim

#endif  // VLW7_SIMCORE_TRACKER_ACCURACY_H
