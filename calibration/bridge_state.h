// The calibration display bridge's state: the only state of the library that
// outlives a call. Process-wide and guarded by one lock: vlCreateHook and
// vlRemoveHook change it (with the hook table work) under the lock, and every
// callback reads it under the lock. The lock is never held across a Java call.
#ifndef VLW7_CALIBRATION_BRIDGE_STATE_H
#define VLW7_CALIBRATION_BRIDGE_STATE_H

#include <jni.h>

#include <mutex>

#include "vistrel_core.h"

namespace vlw7 {

struct BridgeState {
  JavaVM *vm = nullptr;
  jclass display_class = nullptr;  // global reference; null when none is live
  jmethodID draw_target = nullptr;
  jmethodID erase_target = nullptr;
  jmethodID clear_display = nullptr;
  HookTable saved_table = {};
  bool installed = false;  // a vlCreateHook not yet followed by vlRemoveHook
};

extern std::mutex g_bridge_mutex;
extern BridgeState g_bridge;  // read or written only with g_bridge_mutex held

// Writes the three display slots of `table`; the second form writes the
// entries saved at installation (lock held).
void write_display_slots(HookTable *table, CoreHook draw, CoreHook erase, CoreHook clear);
void write_saved_display_slots(HookTable *table);

void clearCalDisplayHook();
void eraseCalTargetHook();
void drawCalTargetHook(int16_t x, int16_t y);

}  // namespace vlw7

#endif  // VLW7_CALIBRATION_BRIDGE_STATE_H
