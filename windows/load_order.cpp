// Shows the load order that Vistrel.load uses on Windows: from a folder that
// is on no DLL search path, vlW7.dll alone cannot be loaded (its core is not
// found), but once the core has been loaded from that folder by its full path,
// vlW7.dll loads and binds to that very core. Prints "N passed, M failed".
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int g_passed = 0, g_failed = 0;

void check(bool ok, const char *what) {
  if (ok) {
    ++g_passed;
  } else {
    ++g_failed;
    std::printf("FAILED: %s (error %lu)\n", what, GetLastError());
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::printf("usage: load_order FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  for (char &c : folder) c = c == '/' ? '\\' : c;
  const std::string core = folder + "\\vistrel_core64.dll", library = folder + "\\vlW7.dll";
  SetErrorMode(SEM_FAILCRITICALERRORS);
  check(LoadLibraryA(library.c_str()) == nullptr,
        "vlW7.dll alone does not load: its folder is on no search path");
  check(LoadLibraryA(core.c_str()) != nullptr, "the core loads by its full path");
  HMODULE vlw7 = LoadLibraryA(library.c_str());
  check(vlw7 != nullptr, "then vlW7.dll loads by its full path");
  char path[MAX_PATH] = {};
  GetModuleFileNameA(GetModuleHandleA("vistrel_core64.dll"), path, sizeof path);
  check(_stricmp(path, core.c_str()) == 0, "the core in the process is the one from the folder");
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
