// On Linux vlW7 calls the core through entry points that it looks up when it
// is loaded, in the one tracker core that the process holds then: the object
// that defines the core's operations itself, whatever its file name or SONAME.
// The loader loads the core it verified by its full path before vlW7, and
// allows no second one; a host that loads vlW7 by hand gets the core it loaded
// before, or else the one that the system finds by name (beside vlW7 through
// its run path, on LD_LIBRARY_PATH, in the system's folders). vlW7 has no
// DT_NEEDED entry for the core, so the dynamic linker never maps one of its
// own choosing beside the loaded one.
//
// With no core, or with more than one in the process, nothing is bound: every
// operation then returns -1 (or nothing, or no hook table) without calling
// anything, and the version text says why. The loader sees the same and
// refuses vlW7 with an UnsatisfiedLinkError.
//
// On Windows the core is imported by ordinal (vistrel_core64.def).
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "bridge_state.h"
#include "vistrel_core.h"

namespace {

// The operations, in the order of kNames.
enum Op {
  kIsConnected,
  kSendCommand,
  kSendMessage,
  kNewestIntSample,
  kNewestFloatSample,
  kEyeAvailable,
  kSendKeyButton,
  kDummyOpen,
  kTrackerVersion,
  kOpenConnection,
  kCloseConnection,
  kPumpDelay,
  kReceiveDataFile,
  kOpenDataFile,
  kSetOfflineMode,
  kStartRecording,
  kStopRecording,
  kTrackerSetup,
  kCloseDataFile,
  kSetTrackerAddress,
  kSetHookTable,
  kGetHookTable,
  kOpCount
};

constexpr const char *kNames[kOpCount] = {
    "core_is_connected",      "core_send_command",        "core_send_message",
    "core_newest_int_sample", "core_newest_float_sample", "core_eye_available",
    "core_send_key_button",   "core_dummy_open",          "core_tracker_version",
    "core_open_connection",   "core_close_connection",    "core_pump_delay",
    "core_receive_data_file", "core_open_data_file",      "core_set_offline_mode",
    "core_start_recording",   "core_stop_recording",      "core_tracker_setup",
    "core_close_data_file",   "core_set_tracker_address", "core_set_hook_table",
    "core_get_hook_table"};

// What tells a core from any other object: it defines this entry point itself.
constexpr const char *kMark = "core_get_hook_table";

// The core's file name, for a host that loaded none before vlW7.
constexpr char kCoreFile[] = "libvistrel_core64.so";

// Written once by the constructor, before any native can run; read only after.
void *g_entries[kOpCount] = {};
void *g_core = nullptr;  // the reference that keeps the core mapped while vlW7 is
char g_unbound[CORE_VERSION_BUFFER_SIZE] = {};  // why nothing is bound, or ""

// Whether `symbol` lies in the object that `handle` refers to (dlsym also
// searches that object's dependencies).
bool defined_in(void *handle, void *symbol) {
  link_map *object = nullptr;
  link_map *holder = nullptr;
  Dl_info info{};
  if (symbol == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &object) != 0) return false;
  if (dladdr1(symbol, &info, reinterpret_cast<void **>(&holder), RTLD_DL_LINKMAP) == 0) {
    return false;
  }
  return holder != nullptr && holder == object;
}

bool is_core(void *handle) {
  return defined_in(handle, dlsym(handle, kMark));
}

// The names of the loaded objects, one after another with their NULs; found
// first, looked into after (no dlopen while the list is being walked).
constexpr size_t kNamesSize = 64 * 1024;
char g_names[kNamesSize];
size_t g_names_used = 0;
bool g_names_full = false;

// `self` is this library's load address: it is being loaded, and is no core.
int add_name(dl_phdr_info *info, size_t, void *self) {
  const char *name = info->dlpi_name;
  if (name == nullptr || name[0] == '\0') return 0;
  if (reinterpret_cast<void *>(info->dlpi_addr) == self) return 0;
  const size_t size = std::strlen(name) + 1;
  if (size > kNamesSize - g_names_used) {
    g_names_full = true;
    return 1;
  }
  std::memcpy(g_names + g_names_used, name, size);
  g_names_used += size;
  return 0;
}

// Appends `text` to `out`, cut to its size.
void append(char *out, size_t size, const char *text) {
  const size_t used = std::strlen(out);
  if (used + 1 < size) std::snprintf(out + used, size - used, "%s", text);
}

constexpr int kMostCores = 8;

// References to the cores that the process holds (at most kMostCores), their
// names in `names`; the number found, or -1 when the objects did not all fit.
int cores_in_process(void *cores[kMostCores], char *names, size_t names_size) {
  g_names_used = 0;
  g_names_full = false;
  Dl_info self{};
  dladdr(reinterpret_cast<void *>(&add_name), &self);
  dl_iterate_phdr(&add_name, self.dli_fbase);
  if (g_names_full) return -1;
  int found = 0;
  for (size_t at = 0; at < g_names_used; at += std::strlen(g_names + at) + 1) {
    const char *name = g_names + at;
    void *handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) continue;
    if (!is_core(handle) || found == kMostCores) {
      dlclose(handle);
      continue;
    }
    cores[found++] = handle;
    if (found > 1) append(names, names_size, ", ");
    append(names, names_size, name);
  }
  return found;
}

void unbound(const char *what, const char *detail) {
  std::snprintf(g_unbound, sizeof g_unbound, "vlW7 has no tracker core: %s%s", what, detail);
}

// Runs before the library's other constructors, and before any native.
__attribute__((constructor(101))) void bind_core() {
  void *cores[kMostCores] = {};
  char names[CORE_VERSION_BUFFER_SIZE] = {};
  const int found = cores_in_process(cores, names, sizeof names);
  if (found < 0) {
    unbound("", "the process holds more shared objects than vlW7 looks through");
    return;
  }
  if (found > 1) {
    for (int i = 0; i < found; ++i) dlclose(cores[i]);
    unbound("this process holds more than one: ", names);
    return;
  }
  void *core = found == 1 ? cores[0] : nullptr;
  if (core == nullptr) {
    core = dlopen(kCoreFile, RTLD_NOW | RTLD_LOCAL);
    if (core == nullptr) {
      const char *error = dlerror();
      unbound("", error != nullptr ? error : kCoreFile);
      return;
    }
    if (!is_core(core)) {
      dlclose(core);
      unbound(kCoreFile, " (found by the system) defines no core_get_hook_table");
      return;
    }
  }
  void *entries[kOpCount] = {};
  for (int i = 0; i < kOpCount; ++i) {
    entries[i] = dlsym(core, kNames[i]);
    if (!defined_in(core, entries[i])) {
      Dl_info where{};
      dladdr(dlsym(core, kMark), &where);
      char what[CORE_VERSION_BUFFER_SIZE] = {};
      std::snprintf(what, sizeof what, "%s defines no ",
                    where.dli_fname != nullptr ? where.dli_fname : "the core");
      dlclose(core);
      unbound(what, kNames[i]);
      return;
    }
  }
  for (int i = 0; i < kOpCount; ++i) g_entries[i] = entries[i];
  g_core = core;
}

// Runs after the library's other destructors (which may still give the core
// its display entries back). At process exit nothing is done.
__attribute__((destructor(101))) void release_core() {
  if (g_core != nullptr && !vlw7::process_is_exiting()) dlclose(g_core);
}

template <typename F>
F entry(Op op) {
  return reinterpret_cast<F>(g_entries[op]);
}

}  // namespace

extern "C" {

int16_t core_is_connected(void) {
  auto f = entry<int16_t (*)()>(kIsConnected);
  return f != nullptr ? f() : -1;
}
int16_t core_send_command(const char *text) {
  auto f = entry<int16_t (*)(const char *)>(kSendCommand);
  return f != nullptr ? f(text) : -1;
}
int16_t core_send_message(const char *text) {
  auto f = entry<int16_t (*)(const char *)>(kSendMessage);
  return f != nullptr ? f(text) : -1;
}
int16_t core_newest_int_sample(void *record) {
  auto f = entry<int16_t (*)(void *)>(kNewestIntSample);
  return f != nullptr ? f(record) : -1;
}
int16_t core_newest_float_sample(void *record) {
  auto f = entry<int16_t (*)(void *)>(kNewestFloatSample);
  return f != nullptr ? f(record) : -1;
}
int16_t core_eye_available(void) {
  auto f = entry<int16_t (*)()>(kEyeAvailable);
  return f != nullptr ? f() : -1;
}
int16_t core_send_key_button(int32_t code, uint16_t modifiers, int16_t state) {
  auto f = entry<int16_t (*)(int32_t, uint16_t, int16_t)>(kSendKeyButton);
  return f != nullptr ? f(code, modifiers, state) : -1;
}
int16_t core_dummy_open(void) {
  auto f = entry<int16_t (*)()>(kDummyOpen);
  return f != nullptr ? f() : -1;
}
int16_t core_tracker_version(char *buffer) {
  auto f = entry<int16_t (*)(char *)>(kTrackerVersion);
  if (f != nullptr) return f(buffer);
  std::memcpy(buffer, g_unbound, sizeof g_unbound);
  return -1;
}
int16_t core_open_connection(uint16_t mode) {
  auto f = entry<int16_t (*)(uint16_t)>(kOpenConnection);
  return f != nullptr ? f(mode) : -1;
}
void core_close_connection(void) {
  if (auto f = entry<void (*)()>(kCloseConnection)) f();
}
void core_pump_delay(int32_t delay) {
  if (auto f = entry<void (*)(int32_t)>(kPumpDelay)) f(delay);
}
int32_t core_receive_data_file(const char *source, const char *destination, uint8_t flags) {
  auto f = entry<int32_t (*)(const char *, const char *, uint8_t)>(kReceiveDataFile);
  return f != nullptr ? f(source, destination, flags) : -1;
}
int16_t core_open_data_file(const char *name) {
  auto f = entry<int16_t (*)(const char *)>(kOpenDataFile);
  return f != nullptr ? f(name) : -1;
}
void core_set_offline_mode(void) {
  if (auto f = entry<void (*)()>(kSetOfflineMode)) f();
}
int16_t core_start_recording(uint8_t record_samples, uint8_t record_events, uint8_t send_samples,
                             uint8_t send_events) {
  auto f = entry<int16_t (*)(uint8_t, uint8_t, uint8_t, uint8_t)>(kStartRecording);
  return f != nullptr ? f(record_samples, record_events, send_samples, send_events) : -1;
}
void core_stop_recording(void) {
  if (auto f = entry<void (*)()>(kStopRecording)) f();
}
int16_t core_tracker_setup(void) {
  auto f = entry<int16_t (*)()>(kTrackerSetup);
  return f != nullptr ? f() : -1;
}
int16_t core_close_data_file(void) {
  auto f = entry<int16_t (*)()>(kCloseDataFile);
  return f != nullptr ? f() : -1;
}
int16_t core_set_tracker_address(const char *address) {
  auto f = entry<int16_t (*)(const char *)>(kSetTrackerAddress);
  return f != nullptr ? f(address) : -1;
}
void core_set_hook_table(HookTable *table) {
  if (auto f = entry<void (*)(HookTable *)>(kSetHookTable)) f(table);
}
HookTable *core_get_hook_table(void) {
  auto f = entry<HookTable *(*)()>(kGetHookTable);
  return f != nullptr ? f() : nullptr;
}

}  // extern "C"
