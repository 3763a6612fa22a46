// The calibration display bridge's state: the only state of the library that
// outlives a call. Process-wide and unlocked; vlCreateHook and vlRemoveHook
// write it, the callbacks only read it.
#ifndef VLW7_CALIBRATION_BRIDGE_STATE_H
#define VLW7_CALIBRATION_BRIDGE_STATE_H

#include <jni.h>

#include "vistrel_core.h"

namespace vlw7 {

extern JavaVM *g_vm;
extern jclass g_display_class;  // global reference; null when none is live
extern jmethodID g_draw_target;
extern jmethodID g_erase_target;
extern jmethodID g_clear_display;
extern HookTable g_saved_table;
extern bool g_installed;  // a vlCreateHook not yet followed by vlRemoveHook

void clearCalDisplayHook();
void eraseCalTargetHook();
void drawCalTargetHook(int16_t x, int16_t y);

}  // namespace vlw7

#endif  // VLW7_CALIBRATION_BRIDGE_STATE_H
