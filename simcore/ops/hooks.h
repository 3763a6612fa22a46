// Hook table internals shared with the scripting API.
#ifndef VLW7_SIMCORE_HOOKS_H
#define VLW7_SIMCORE_HOOKS_H

#include <cstdint>
#include <vector>

#include "vistrel_core.h"

namespace sim {

void reset_hooks();
void default_hook_entries(HookTable *out);
uint64_t default_hook_calls(int slot);
std::vector<int16_t> default_calibration_targets(int32_t left, int32_t top, int32_t w, int32_t h);

}  // namespace sim

#endif  // VLW7_SIMCORE_HOOKS_H
