// The simulated core's hook table of display callbacks, and tracker setup,
// which shows a calibration sequence through the table's current entries.
#include <atomic>
#include <thread>
#include <vector>

#include "export.h"
#include "hooks.h"
#include "shield.h"
#include "state.h"

using namespace sim;

namespace {

std::atomic<uint64_t> g_default_calls[kHookSlotCount];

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
  t.slots[kHookSlotDrawTarget] = reinterpret_cast<CoreHook>(&default_draw);
  return t;
}

const HookTable kDefaults = make_defaults(std::make_integer_sequence<int, kHookSlotCount>{});

HookTable g_table = kDefaults;
std::atomic<HookTable *> g_active{&g_table};

void call_plain(int slot) {
  CoreHook hook = g_active.load()->slots[slot];
  if (hook != nullptr) hook();
}

void call_draw(int16_t x, int16_t y) {
  CoreHook hook = g_active.load()->slots[kHookSlotDrawTarget];
  if (hook != nullptr) reinterpret_cast<CoreDrawTargetHook>(hook)(x, y);
}

// Clear, then draw and erase each target, then clear.
void run_calibration(const std::vector<int16_t> &targets) {
  call_plain(kHookSlotClearDisplay);
  for (size_t i = 0; i + 1 < targets.size(); i += 2) {
    call_draw(targets[i], targets[i + 1]);
    call_plain(kHookSlotEraseTarget);
  }
  call_plain(kHookSlotClearDisplay);
}

}  // namespace

namespace sim {

void reset_hooks() {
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

std::vector<int16_t> default_calibration_targets(int32_t left, int32_t top, int32_t w, int32_t h) {
  std::vector<int16_t> xy;
  // Inside the screen: the screen command admits only corners that fit 16 bits.
  const int32_t xs[3] = {left + w / 10, left + w / 2, left + w - 1 - w / 10};
  const int32_t ys[3] = {top + h / 10, top + h / 2, top + h - 1 - h / 10};
  for (int32_t y : ys) {
    for (int32_t x : xs) {
      xy.push_back(static_cast<int16_t>(x));
      xy.push_back(static_cast<int16_t>(y));
    }
  }
  return xy;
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
    if (table != nullptr) g_active = table;
  });
}

CORE_OP int16_t core_tracker_setup(void) {
  return shielded_op("core_tracker_setup", int16_t{-1}, [&]() -> int16_t {
    if (g_fixed) return 0;
    std::vector<int16_t> targets;
    bool own_thread = false;
    int32_t scripted = 0;
    bool is_scripted = false;
    {
      State &s = state();
      std::lock_guard<std::mutex> lock(s.mu);
      is_scripted = record_call(s, SIM_OP_TRACKER_SETUP, {}, {}, &scripted);
      if (s.scenario.broken) return -1;  // no calibration the host did not ask for
      int16_t no_link = 0;
      if (!is_scripted && link_missing(s, &no_link)) return no_link;
      targets =
          s.calibration_targets.empty()
              ? default_calibration_targets(s.screen_left, s.screen_top, s.screen_w, s.screen_h)
              : s.calibration_targets;
      own_thread = s.setup_on_own_thread;
    }
    // No lock is held while the callbacks run: they may call back into the core.
    // A scripted status still shows the calibration, then reports that status.
    if (own_thread) {
      std::thread(run_calibration, targets).join();
    } else {
      run_calibration(targets);
    }
    return is_scripted ? static_cast<int16_t>(scripted) : 0;
  });
}
