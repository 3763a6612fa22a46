// Hook table internals shared with the scripting API and tracker setup.
#ifndef VLW7_SIMCORE_HOOKS_H
#define VLW7_SIMCORE_HOOKS_H

#include <cstdint>

#include "vistrel_core.h"

namespace sim {

void reset_hooks();
void default_hook_entries(HookTable *out);
uint64_t default_hook_calls(int slot);
// The display calls, through the entries the table holds when each is made.
void hook_clear();
void hook_erase();
void hook_draw(int16_t x, int16_t y);

}  // namespace sim

#endif  // VLW7_SIMCORE_HOOKS_H
