// Tracker setup as the rest of the core sees it: the calibration targets it
// shows.
#ifndef VLW7_SIMCORE_SETUP_H
#define VLW7_SIMCORE_SETUP_H

#include <cstdint>
#include <vector>

#include "setup_settings.h"

namespace sim {

// The nine-point grid inside the screen, row by row from the top left.
std::vector<int16_t> default_calibration_targets(int32_t left, int32_t top, int32_t w, int32_t h);

}  // namespace sim

#endif  // VLW7_SIMCORE_SETUP_H
