// The calibration display bridge's state: the only state of the library that
// outlives a call. Process-wide and guarded by one lock: vlCreateHook and
// vlRemoveHook change it (with the hook table work) under the lock, and every
// callback reads it under the lock. The lock is never held across a Java call.
//
// Several copies of vlW7 may live in one process (plug-ins, each with a class
// loader of its own), all sharing the one core and its hook table. Each copy
// has its own state; they coordinate through the table itself: a copy claims
// the three display slots with compare-and-swap, refuses to claim slots that
// hold another copy's callbacks, and only ever gives back slots that still
// hold its own. One library file loaded under two names (a hard link) is
// mapped once: the control classes of both class loaders then share this
// copy, and an installation belongs to the control class that made it.
#ifndef VLW7_CALIBRATION_BRIDGE_STATE_H
#define VLW7_CALIBRATION_BRIDGE_STATE_H

#include <jni.h>

#include <atomic>

#include "bridge_lock.h"
#include "vistrel_core.h"

namespace vlw7 {

// The display slots, in the order in which they are claimed; given back in
// the reverse order.
constexpr int kDisplaySlotCount = 3;
constexpr int kDisplaySlots[kDisplaySlotCount] = {kHookSlotClearDisplay, kHookSlotEraseTarget,
                                                  kHookSlotDrawTarget};

struct BridgeState {
  JavaVM *vm = nullptr;
  // Weak global references, so that an installed display keeps no class
  // loader alive: the display class, and the control class whose native
  // installed the display (its loader is what keeps this copy loaded;
  // only that class may replace or remove the display while it lives).
  jweak display_class = nullptr;  // null when no display is installed
  jweak owner_class = nullptr;
  jmethodID draw_target = nullptr;
  jmethodID erase_target = nullptr;
  jmethodID clear_display = nullptr;
  // The entries that the display slots held before this copy claimed them,
  // indexed like kDisplaySlots.
  CoreHook saved[kDisplaySlotCount] = {};
  bool installed = false;  // a vlCreateHook not yet followed by vlRemoveHook
};

extern BridgeLock g_bridge_mutex;
extern BridgeState g_bridge;  // read or written only with g_bridge_mutex held

// Callbacks running in this copy's code that hold no reference keeping the
// copy loaded (before they take one, after they let it go). The unload code
// waits, briefly, for it to reach 0.
extern std::atomic<int> g_unprotected_callbacks;

enum class Claim { kClaimed, kHeldByAnotherCopy };

// Puts this copy's callbacks into the display slots that do not hold them yet,
// saving what each held into `saved`, which holds on entry what this copy saved
// at its last claim (or nothing). Changes nothing and answers
// kHeldByAnotherCopy when a slot holds another copy's callback, or when
// another writer changes a slot meanwhile.
Claim claim_display_slots(HookTable *table, CoreHook saved[kDisplaySlotCount]);
// Writes the saved entries back into the slots that still hold this copy's
// callbacks; answers whether any slot was written.
bool release_display_slots(HookTable *table, const CoreHook saved[kDisplaySlotCount]);

// True when `entry` is a function of another loaded copy of vlW7.
bool is_another_copys_entry(CoreHook entry);

#if !defined(_WIN32)
// True while the process exits (its exit handlers run), false when the library
// is only being closed.
bool process_is_exiting();
#endif

void clearCalDisplayHook();
void eraseCalTargetHook();
void drawCalTargetHook(int16_t x, int16_t y);

}  // namespace vlw7

#endif  // VLW7_CALIBRATION_BRIDGE_STATE_H
