// How the simulated viewer sits in front of the screen and how the eyes
// behave: the geometry that turns pixels into degrees, where the gaze comes
// from (the eye model or the desktop pointer) and the model's settings. Each
// is a tracker command ("key = value") and a scenario line.
#ifndef VLW7_SIMCORE_VIEWER_H
#define VLW7_SIMCORE_VIEWER_H

#include <cstdint>
#include <string>

namespace sim {

struct Viewer {
  bool pointer = false;              // gaze = pointer: the eyes look where the pointer rests
  double screen_mm[2] = {531, 299};  // a 24-inch 16:9 monitor
  double distance_mm = 600;
  uint64_t seed = 1;
  double pointer_threshold_deg = 0.5;  // the pointer must rest this far away to draw a saccade
  double fixation_ms = 300;            // the generated viewer's mean stay at a place
  double blinks_per_minute = 3;        // the median recording's, in free viewing of pictures
  // The tracker's precision on each eye: sample-to-sample RMS at 500 Hz on
  // each axis (the two-dimensional one is the square root of 2 times it).
  double noise_deg[2] = {0.022, 0.022};
  double noise_color = 1.2;   // its coloured part's spectrum: 1/f^noise_color
  double noise_white = 0;     // the share of its mean square step that is white, 0 to 1
  double noise_spread = 0.4;  // each recording's precision: noise_deg times e^(spread z), 0 exact
  double noise_color_spread = 0.4;  // and its colour: noise_color + spread z, within 0 to 2
  double saccade_spread =
      0.3;               // each recording's saccade speed: e^(spread z) times the main sequence
  double pso_deg = 0.4;  // overshoot and settling after saccades, 0 none
  double dropouts_per_minute = 3;  // short losses of the eye besides blinks
  double loss_spread = 1;   // each recording's blinks and short losses: e^(spread z) times as often
  double latency_ms = 200;  // median latency of a saccade to the pointer
  double drift_walk = 0;    // the eyes' drift below 64 ms: a walk's diffusion, degrees^2 a second
  double tremor_deg = 0.0025;  // the eyes' tremor of about 90 Hz, RMS per axis
  double slow_share = 1;  // the share of saccades of a degree or more that a slow drift follows
  double noise_speed =
      1;  // the tracker's error that grows with the eyes' speed: times the human one
  double slow_per_second = 1;  // the generated viewer's slow movements within fixations
  // The tracker's online filter (simcore/tracker/filter.h): each sample
  // reported the mean of this many newest measurements. 1, the default,
  // reports each as measured: the human recordings' velocity keeps much of
  // its power up to 250 Hz, which a moving mean would take away.
  int filter_samples = 1;
  // The tracker's accuracy (simcore/tracker/accuracy.h): off, it reports
  // where the eyes look. accuracy_deg is the median participant's mean error
  // over the calibrated area right after an exact 9-point calibration, of the
  // order that most adults show at validation (0.25 to 0.5 degree: Holmqvist,
  // Nystrom and Mulvey, 2012, ETRA; Nystrom et al., 2013, Behavior Research
  // Methods 45), and accuracy_spread the standard deviation of its logarithm
  // among participants, chosen so that some are clearly worse. The drift is
  // its RMS change over ten minutes, in two dimensions (chosen).
  bool accuracy = true;
  double accuracy_deg = 0.35;
  double accuracy_spread = 0.45;
  double accuracy_drift_deg = 0.3;
};

// Pixels per degree at the screen's centre, horizontally (0) and vertically
// (1), for a screen of `w` x `h` pixels.
void pixels_per_degree(const Viewer &v, int32_t w, int32_t h, double out[2]);

// Applies one viewer setting. Returns -1 when `key` is no viewer setting, 0
// when it was applied, -2 when the value is not one the setting takes (then
// nothing changes). `gaze = pointer` is only checked for its spelling here:
// whether the pointer can be read is the caller's business.
int apply_viewer_setting(Viewer &v, const std::string &key, const char *value);

// A setting's value after its leading blanks and tabs.
const char *skip_setting_spaces(const char *p);

// Reads `count` finite numbers from `low` to `high` from a setting's value,
// separated by blanks or tabs and with nothing after them; false otherwise.
bool read_setting_numbers(const char *text, int count, double low, double high, double *out);

}  // namespace sim

#endif  // VLW7_SIMCORE_VIEWER_H
