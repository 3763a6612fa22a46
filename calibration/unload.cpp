// Gives the core its own display entries back when this copy of vlW7 is
// unloaded while the process goes on: a host that drops its class loader (or
// frees the DLL) with a display installed would otherwise leave the core
// calling into unmapped code at its next setup. Only slots that still hold
// this copy's callbacks are written, so another copy's display stays. No JNI
// call here, as the VM may be unloading the library from any thread.
//
// At process exit nothing is done: the library stays mapped until the process
// ends, and a core call could wait for ever on a lock that another thread,
// stopped in the middle of a core operation, still holds.
#include "bridge_state.h"

#if !defined(_WIN32)
#include <cstdlib>
#endif

namespace vlw7 {
namespace {

// How many milliseconds an unload waits, at most, for this copy's lock and for
// callbacks that are between the core's call and their first Java reference:
// a few instructions each, so the bound is only ever reached by a fault.
constexpr int kUnloadPatienceMs = 2000;

void give_core_its_display_back() {
  int patience = kUnloadPatienceMs;
  // Callbacks hold the lock only briefly, and no native of this copy can run
  // while the VM unloads it.
  while (!g_bridge_mutex.try_lock()) {
    if (--patience < 0) return;
    pause_a_millisecond();
  }
  if (g_bridge.installed) {
    HookTable *table = core_get_hook_table();
    if (table != nullptr && release_display_slots(table, g_bridge.saved)) {
      core_set_hook_table(table);
    }
    // The weak references are the VM's to reclaim: deleting them would need a
    // JNIEnv, which an unloading library cannot ask for. They hold nothing.
    g_bridge.display_class = nullptr;
    g_bridge.owner_class = nullptr;
    g_bridge.installed = false;
  }
  g_bridge_mutex.unlock();
  // A callback that read this copy's entry before the table changed may still
  // be on its way in or out.
  while (g_unprotected_callbacks.load() != 0 && --patience >= 0) pause_a_millisecond();
}

}  // namespace
}  // namespace vlw7

#if defined(_WIN32)
// The DLL's entry point (not exported). At process exit (a non-null reserved
// argument) nothing is done.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved);
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) vlw7::give_core_its_display_back();
  return TRUE;
}
#else
extern "C" int __cxa_atexit(void (*function)(void *), void *argument, void *library);

namespace {

// Tells process exit from a dlclose: a handler that exit() runs and dlclose
// does not (registered for no library), which must therefore not be code of
// this library, as that may be unmapped by the time the process exits. It is
// the C library's own pthread_mutex_lock on a mutex that is never freed; at
// exit it is locked before any library's destructor runs.
pthread_mutex_t *g_exit_mark = nullptr;

__attribute__((constructor)) void watch_for_process_exit() {
  auto *mark = static_cast<pthread_mutex_t *>(std::malloc(sizeof(pthread_mutex_t)));
  if (mark == nullptr || pthread_mutex_init(mark, nullptr) != 0) return;
  // Through void (*)(): the handler's real shape differs only in its result,
  // which the C library ignores.
  auto handler =
      reinterpret_cast<void (*)(void *)>(reinterpret_cast<void (*)()>(&pthread_mutex_lock));
  if (__cxa_atexit(handler, mark, nullptr) != 0) {
    return;
  }
  g_exit_mark = mark;
}

}  // namespace

bool vlw7::process_is_exiting() {
  if (g_exit_mark == nullptr) return false;
  if (pthread_mutex_trylock(g_exit_mark) != 0) return true;
  pthread_mutex_unlock(g_exit_mark);
  return false;
}

namespace {

// Runs when the library is closed, and at process exit.
__attribute__((destructor)) void on_library_unload() {
  if (!vlw7::process_is_exiting()) vlw7::give_core_its_display_back();
}

}  // namespace
#endif
