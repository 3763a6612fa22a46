// Gives the core its own display entries back when this library is unloaded
// while the process goes on: a host that drops its class loader (or frees the
// DLL) with a display installed would otherwise leave the core calling into
// unmapped code at its next setup. No JNI call here, as the VM may be
// unloading the library from any thread, and no waiting: if the bridge lock is
// held, nothing is done.
#include "bridge_state.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace vlw7 {
namespace {

void give_core_its_display_back() {
  std::unique_lock<std::mutex> lock(g_bridge_mutex, std::try_to_lock);
  if (!lock.owns_lock() || !g_bridge.installed) return;
  HookTable *table = core_get_hook_table();
  if (table == nullptr) return;
  write_saved_display_slots(table);
  core_set_hook_table(table);
  // The display class's global reference is the VM's to reclaim: deleting it
  // would need a JNIEnv, which an unloading library cannot ask for.
  g_bridge.display_class = nullptr;
  g_bridge.installed = false;
}

}  // namespace
}  // namespace vlw7

#if defined(_WIN32)
// The DLL's entry point (not exported). At process exit (a non-null reserved
// argument) the core may already be gone, so nothing is done then.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved);
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) vlw7::give_core_its_display_back();
  return TRUE;
}
#else
// Runs when the library is closed, and at process exit, where giving the core
// its entries back is harmless: the core is unloaded after this library.
__attribute__((destructor)) static void on_library_unload() {
  vlw7::give_core_its_display_back();
}
#endif
