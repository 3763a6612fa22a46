// The simulated core's hook table of display callbacks, and the display
// calls that tracker setup (setup/) makes through the table's current entries.
#include <atomic>

#include "export.h"
#include "hooks.h"
#include "shield.h"
#include "state.h"

using namespace sim;

namespace {

std::atomic<uint64_t> g_default_calls[kHookSlotCount];

// A hook is a plain function pointer with no room for context, so each slot gets its own
// instantiation, which knows its counter at compile time.
template <int Slot>
void default_entry() {
  g_default_calls[Slot].fetch_add(1, std::memory_order_relaxed);
}

void default_draw(int16_t, int16_t) {
  g_default_calls[kHookSlotDrawTarget].fetch_add(1, std::memory_order_relaxed);
}

template <int... Slots>
HookTable make_defaults(std::integer_sequence<int, Slots...>) {
  HookTable t{{&default_entry<Slots>...}};
  // The draw slot's entry takes two coordinates, so it replaces the generic one. It is stored
  // under the table's common type, and hook_draw casts it back before calling it.
  t.slots[kHookSlotDrawTarget] = reinterpret_cast<CoreHook>(&default_draw);
  return t;
}

const HookTable kDefaults = make_defaults(std::make_integer_sequence<int, kHookSlotCount>{});

HookTable g_table = kDefaults;
// Holds g_table or a table given to core_set_hook_table. Only the pointer is kept, so such a table
// must stay alive while it is active.
std::atomic<HookTable *> g_active{&g_table};

}  // namespace

namespace sim {

void hook_clear() {
  // The slot is looked up at each call, so a replaced entry takes effect at the next one; a null
  // entry skips the call.
  CoreHook hook = g_active.load()->slots[kHookSlotClearDisplay];
  if (hook != nullptr) hook();
}

void hook_erase() {
  CoreHook hook = g_active.load()->slots[kHookSlotEraseTarget];
  if (hook != nullptr) hook();
}

void hook_draw(int16_t x, int16_t y) {
  CoreHook hook = g_active.load()->slots[kHookSlotDrawTarget];
  if (hook != nullptr) reinterpret_cast<CoreDrawTargetHook>(hook)(x, y);
}

void reset_hooks() {
  // Written in place, so pointers handed out by core_get_hook_table stay valid and see the
  // defaults again.
  g_table = kDefaults;
  g_active = &g_table;
  for (auto &c : g_default_calls) c = 0;
}

void default_hook_entries(HookTable *out) {
  *out = kDefaults;
}

uint64_t default_hook_calls(int slot) {
  return slot >= 0 && slot < kHookSlotCount ? g_default_calls[slot].load() : 0;
}

}  // namespace sim

CORE_OP HookTable *core_get_hook_table(void) {
  return shielded("core_get_hook_table", static_cast<HookTable *>(nullptr), [&]() -> HookTable * {
    if (g_fixed) return &g_table;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    int32_t unused;
    record_call(s, SIM_OP_GET_HOOK_TABLE, {}, {}, &unused);
    return s.hook_table_missing ? nullptr : &g_table;
  });
}

CORE_OP void core_set_hook_table(HookTable *table) {
  shielded_void("core_set_hook_table", [&] {
    if (g_fixed) {
      if (table != nullptr) g_active = table;
      return;
    }
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    int32_t unused;
    record_call(s, SIM_OP_SET_HOOK_TABLE, {table != nullptr ? 1 : 0}, {}, &unused);
    // A null table is recorded as 0 and leaves the active table as it was.
    if (table != nullptr) g_active = table;
  });
}
