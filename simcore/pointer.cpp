// Reading the desktop pointer.
#include "pointer.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "bounded_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace sim {
namespace {

// Never destroyed: the ticker thread may read the pointer while the process exits.
std::mutex &pointer_mu() {
  static std::mutex *const mu = new std::mutex;
  return *mu;
}

#if defined(_WIN32)
using GetCursorPosFn = BOOL(WINAPI *)(POINT *);
using GetAsyncKeyStateFn = SHORT(WINAPI *)(int);
using GetSystemMetricsFn = int(WINAPI *)(int);
GetCursorPosFn g_cursor = nullptr;
GetAsyncKeyStateFn g_key = nullptr;
GetSystemMetricsFn g_metrics = nullptr;
bool g_ready = false;

bool read_locked(PointerReading *out) {
  POINT p;
  if (!g_cursor(&p)) return false;
  const int w = g_metrics(SM_CXSCREEN), h = g_metrics(SM_CYSCREEN);
  if (w <= 0 || h <= 0) return false;
  out->fx = static_cast<double>(p.x) / w;
  out->fy = static_cast<double>(p.y) / h;
  out->button = (g_key(VK_LBUTTON) & 0x8000) != 0 || (g_key(VK_RBUTTON) & 0x8000) != 0;
  return true;
}

std::string open_locked() {
  if (!g_ready) {
    const HMODULE user = LoadLibraryW(L"user32.dll");
    if (user == nullptr) return "the system's user32.dll cannot be loaded";
    g_cursor = reinterpret_cast<GetCursorPosFn>(
        reinterpret_cast<void *>(GetProcAddress(user, "GetCursorPos")));
    g_key = reinterpret_cast<GetAsyncKeyStateFn>(
        reinterpret_cast<void *>(GetProcAddress(user, "GetAsyncKeyState")));
    g_metrics = reinterpret_cast<GetSystemMetricsFn>(
        reinterpret_cast<void *>(GetProcAddress(user, "GetSystemMetrics")));
    if (g_cursor == nullptr || g_key == nullptr || g_metrics == nullptr) {
      return "user32.dll lacks the cursor functions";
    }
  }
  PointerReading r;
  g_ready = read_locked(&r);
  return g_ready ? "" : "the cursor position cannot be read (no interactive desktop?)";
}
#else
// The few X client library functions used, declared here so that building
// needs no X headers. A display is an opaque pointer, a window an XID.
using XDisplay = void;
using XWindow = unsigned long;
using OpenDisplayFn = XDisplay *(*)(const char *);
using DefaultScreenFn = int (*)(XDisplay *);
using RootWindowFn = XWindow (*)(XDisplay *, int);
using DisplaySizeFn = int (*)(XDisplay *, int);
using QueryPointerFn = int (*)(XDisplay *, XWindow, XWindow *, XWindow *, int *, int *, int *,
                               int *, unsigned *);
using CloseDisplayFn = int (*)(XDisplay *);
using IOExitHandler = void (*)(XDisplay *, void *);
using SetIOExitHandlerFn = void (*)(XDisplay *, IOExitHandler, void *);

constexpr unsigned kButtonMasks = (1u << 8) | (1u << 9) | (1u << 10);  // buttons 1-3

struct X11 {
  void *library = nullptr;
  OpenDisplayFn open_display;
  DefaultScreenFn default_screen;
  RootWindowFn root_window;
  DisplaySizeFn display_width;
  DisplaySizeFn display_height;
  QueryPointerFn query_pointer;
  CloseDisplayFn close_display;
  SetIOExitHandlerFn set_io_exit_handler;  // only in newer libraries
  XDisplay *display = nullptr;
  std::string name;     // the display's name, as DISPLAY gave it
  bool broken = false;  // the connection failed: never touched again
};

X11 g_x;

// The connection to the display broke: the library would end the process
// after this returns unless an exit handler is set; with one, the display is
// left alone from then on.
void on_io_error(XDisplay *, void *) {
  g_x.broken = true;
}

std::string load_library() {
  if (g_x.library != nullptr) return "";
  void *lib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char *why = ::dlerror();
    return "the X client library libX11.so.6 cannot be loaded: " +
           shown(why != nullptr ? why : "unknown reason", 200);
  }
  auto get = [&](const char *name) { return ::dlsym(lib, name); };
  g_x.open_display = reinterpret_cast<OpenDisplayFn>(get("XOpenDisplay"));
  g_x.default_screen = reinterpret_cast<DefaultScreenFn>(get("XDefaultScreen"));
  g_x.root_window = reinterpret_cast<RootWindowFn>(get("XRootWindow"));
  g_x.display_width = reinterpret_cast<DisplaySizeFn>(get("XDisplayWidth"));
  g_x.display_height = reinterpret_cast<DisplaySizeFn>(get("XDisplayHeight"));
  g_x.query_pointer = reinterpret_cast<QueryPointerFn>(get("XQueryPointer"));
  g_x.close_display = reinterpret_cast<CloseDisplayFn>(get("XCloseDisplay"));
  g_x.set_io_exit_handler = reinterpret_cast<SetIOExitHandlerFn>(get("XSetIOErrorExitHandler"));
  if (!g_x.open_display || !g_x.default_screen || !g_x.root_window || !g_x.display_width ||
      !g_x.display_height || !g_x.query_pointer || !g_x.close_display) {
    ::dlclose(lib);
    return "the X client library libX11.so.6 lacks the functions to read the pointer";
  }
  g_x.library = lib;
  return "";
}

bool read_locked(PointerReading *out) {
  if (g_x.display == nullptr || g_x.broken) return false;
  const int screen = g_x.default_screen(g_x.display);
  XWindow root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!g_x.query_pointer(g_x.display, g_x.root_window(g_x.display, screen), &root, &child, &rx, &ry,
                         &wx, &wy, &mask) ||
      g_x.broken) {
    return false;
  }
  const int w = g_x.display_width(g_x.display, screen), h = g_x.display_height(g_x.display, screen);
  if (w <= 0 || h <= 0) return false;
  out->fx = static_cast<double>(rx) / w;
  out->fy = static_cast<double>(ry) / h;
  out->button = (mask & kButtonMasks) != 0;
  return true;
}

std::string open_locked() {
  const char *name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return "DISPLAY is not set: there is no X display to read";
  if (std::strlen(name) > 256) return "DISPLAY is longer than 256 bytes";
  const std::string fault = load_library();
  if (!fault.empty()) return fault;
  if (g_x.display != nullptr && !g_x.broken && g_x.name == name) {
    PointerReading r;
    if (read_locked(&r)) return "";
  }
  // Another display, or one that failed. A broken connection is left open:
  // closing it would touch it again.
  if (g_x.display != nullptr && !g_x.broken) g_x.close_display(g_x.display);
  g_x.display = nullptr;
  g_x.broken = false;
  XDisplay *d = g_x.open_display(name);
  if (d == nullptr) return "the X display " + shown(name) + " cannot be opened";
  if (g_x.set_io_exit_handler != nullptr) g_x.set_io_exit_handler(d, on_io_error, nullptr);
  g_x.display = d;
  g_x.name = name;
  PointerReading r;
  if (!read_locked(&r)) return "the pointer of the X display " + shown(name) + " cannot be read";
  return "";
}
#endif

}  // namespace

std::string pointer_open() {
  std::lock_guard<std::mutex> lock(pointer_mu());
  return open_locked();
}

bool pointer_read(PointerReading *out) {
  std::lock_guard<std::mutex> lock(pointer_mu());
  return read_locked(out);
}

}  // namespace sim
