// Claiming and giving back the hook table's three display slots. The core may
// read the table on another thread at any time, and other copies of vlW7 may
// edit it at the same time, so each slot is read and written atomically, and
// a slot is only changed from the value that was seen in it.
#include "bridge_state.h"

namespace vlw7 {
namespace {

CoreHook own_entry(int slot) {
  switch (slot) {
    case kHookSlotClearDisplay:
      return &clearCalDisplayHook;
    case kHookSlotEraseTarget:
      return &eraseCalTargetHook;
    default:
      return reinterpret_cast<CoreHook>(&drawCalTargetHook);
  }
}

CoreHook load_slot(HookTable *table, int slot) {
  return __atomic_load_n(&table->slots[slot], __ATOMIC_ACQUIRE);
}

bool swap_slot(HookTable *table, int slot, CoreHook expected, CoreHook desired) {
  return __atomic_compare_exchange_n(&table->slots[slot], &expected, desired, false,
                                     __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

}  // namespace

Claim claim_display_slots(HookTable *table, CoreHook saved[kDisplaySlotCount]) {
  CoreHook seen[kDisplaySlotCount];
  for (int i = 0; i < kDisplaySlotCount; ++i) {
    seen[i] = load_slot(table, kDisplaySlots[i]);
    // An entry this copy saved from the core before is the core's: no need to
    // ask the loader whose it is (the costly part of an installation).
    if (seen[i] != own_entry(kDisplaySlots[i]) && seen[i] != saved[i] &&
        is_another_copys_entry(seen[i])) {
      return Claim::kHeldByAnotherCopy;
    }
  }
  CoreHook claimed[kDisplaySlotCount];
  for (int i = 0; i < kDisplaySlotCount; ++i) {
    const int slot = kDisplaySlots[i];
    claimed[i] = seen[i] == own_entry(slot) ? saved[i] : seen[i];
    if (seen[i] == own_entry(slot)) continue;
    if (!swap_slot(table, slot, seen[i], own_entry(slot))) {
      // Another writer was quicker: undo this call's claims, in reverse.
      for (int j = i - 1; j >= 0; --j) {
        if (seen[j] != own_entry(kDisplaySlots[j])) {
          swap_slot(table, kDisplaySlots[j], own_entry(kDisplaySlots[j]), seen[j]);
        }
      }
      return Claim::kHeldByAnotherCopy;
    }
  }
  for (int i = 0; i < kDisplaySlotCount; ++i) saved[i] = claimed[i];
  return Claim::kClaimed;
}

bool release_display_slots(HookTable *table, const CoreHook saved[kDisplaySlotCount]) {
  bool wrote = false;
  // The clear slot, claimed first, goes back last: a copy that claims while
  // this one gives back finds the first slot it tries still taken.
  for (int i = kDisplaySlotCount - 1; i >= 0; --i) {
    const int slot = kDisplaySlots[i];
    if (swap_slot(table, slot, own_entry(slot), saved[i])) wrote = true;
  }
  return wrote;
}

}  // namespace vlw7
