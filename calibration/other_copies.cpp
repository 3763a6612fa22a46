// Telling another copy of vlW7's callbacks from the core's own entries: an
// entry belongs to a copy when the module that holds it exports the bridge's
// vlCreateHook. This copy's own module does not count.
#include "bridge_state.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vlw7 {
namespace {

constexpr char kBridgeExport[] =
    "Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlCreateHook";

}  // namespace

#if defined(_WIN32)

namespace {

// The module holding `address`, with a reference that the caller frees.
HMODULE module_of(const void *address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCWSTR>(address),
                          &module)) {
    return nullptr;
  }
  return module;
}

}  // namespace

bool is_another_copys_entry(CoreHook entry) {
  if (entry == nullptr) return false;
  HMODULE module = module_of(reinterpret_cast<const void *>(entry));
  if (module == nullptr) return false;
  HMODULE self = module_of(reinterpret_cast<const void *>(&is_another_copys_entry));
  const bool copy = module != self && GetProcAddress(module, kBridgeExport) != nullptr;
  if (self != nullptr) FreeLibrary(self);
  FreeLibrary(module);
  return copy;
}

#else

bool is_another_copys_entry(CoreHook entry) {
  if (entry == nullptr) return false;
  Dl_info where{};
  if (dladdr(reinterpret_cast<void *>(entry), &where) == 0 || where.dli_fname == nullptr) {
    return false;
  }
  Dl_info self{};
  if (dladdr(reinterpret_cast<void *>(&is_another_copys_entry), &self) != 0 &&
      self.dli_fbase == where.dli_fbase) {
    return false;
  }
  // A reference that keeps the module mapped while its exports are read.
  void *module = dlopen(where.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (module == nullptr) return false;
  bool copy = false;
  if (void *bridge = dlsym(module, kBridgeExport)) {
    Dl_info found{};
    // dlsym also searches the module's dependencies: the export must be its own.
    copy = dladdr(bridge, &found) != 0 && found.dli_fbase == where.dli_fbase;
  }
  dlclose(module);
  return copy;
}

#endif

}  // namespace vlw7
