// Tracker setup as the rest of the core sees it: the calibration targets it
// shows, and an exact calibration's measurements.
#ifndef VLW7_SIMCORE_SETUP_H
#define VLW7_SIMCORE_SETUP_H

#include <cstdint>
#include <vector>

#include "accuracy.h"
#include "setup_settings.h"

namespace sim {

// The nine-point grid inside the screen, row by row from the top left.
std::vector<int16_t> default_calibration_targets(int32_t left, int32_t top, int32_t w, int32_t h);

// An exact calibration's measurements: each of `targets` (pixels x, y, ...)
// in degrees from the screen's top left pixel (`left`, `top`, at `ppd`
// pixels a degree) into `xy`, and what the tracker measures at `now_ms` of
// eyes resting exactly on it into raw[eye].
void exact_measurements(const Accuracy &a, double now_ms, const std::vector<int16_t> &targets,
                        int32_t left, int32_t top, const double ppd[2], std::vector<double> *xy,
                        std::vector<double> raw[2]);

}  // namespace sim

#endif  // VLW7_SIMCORE_SETUP_H
