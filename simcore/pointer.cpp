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
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <thread>
#endif

namespace sim {
namespace {

#if defined(_WIN32)
using GetCursorPosFn = BOOL(WINAPI *)(POINT *);
using GetAsyncKeyStateFn = SHORT(WINAPI *)(int);
using GetSystemMetricsFn = int(WINAPI *)(int);
GetCursorPosFn g_cursor = nullptr;
GetAsyncKeyStateFn g_key = nullptr;
GetSystemMetricsFn g_metrics = nullptr;
bool g_ready = false;

// Never destroyed: the ticker thread may read the pointer while the process exits.
std::mutex &pointer_mu() {
  static std::mutex *const mu = new std::mutex;
  return *mu;
}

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

std::string open_locked(PointerReading *first) {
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
  g_ready = read_locked(first);
  return g_ready ? "" : "the cursor position cannot be read (no interactive desktop?)";
}

}  // namespace

std::string pointer_open(PointerReading *first) {
  std::lock_guard<std::mutex> lock(pointer_mu());
  return open_locked(first);
}

std::string pointer_read(PointerReading *out) {
  std::lock_guard<std::mutex> lock(pointer_mu());
  if (!g_ready || !read_locked(out)) return "the cursor position cannot be read any more";
  return "";
}

#else
// The X protocol library (XCB): unlike the older X client library, it never
// ends the process when a display goes away, and its calls can be bounded in
// time. The few functions used are declared here, so that building needs no
// X headers; their records are read at the offsets the X protocol fixes.
using XcbConnection = void;
struct XcbScreenIterator {
  const uint8_t *data;  // a screen record
  int rem;
  int index;
};
struct XcbCookie {
  unsigned int sequence;
};
using ConnectFn = XcbConnection *(*)(const char *, int *);
using HasErrorFn = int (*)(XcbConnection *);
using DisconnectFn = void (*)(XcbConnection *);
using GetSetupFn = const void *(*)(XcbConnection *);
using RootsIteratorFn = XcbScreenIterator (*)(const void *);
using ScreenNextFn = void (*)(XcbScreenIterator *);
using QueryPointerFn = XcbCookie (*)(XcbConnection *, uint32_t);
using PollForReplyFn = int (*)(XcbConnection *, unsigned int, void **, void **);
using FlushFn = int (*)(XcbConnection *);
using FileDescriptorFn = int (*)(XcbConnection *);

struct Xcb {
  void *library = nullptr;
  ConnectFn connect;
  HasErrorFn has_error;
  DisconnectFn disconnect;
  GetSetupFn get_setup;
  RootsIteratorFn roots;
  ScreenNextFn screen_next;
  QueryPointerFn query_pointer;
  PollForReplyFn poll_for_reply;
  FlushFn flush;
  FileDescriptorFn file_descriptor;
};

// A screen record: the root window at 0, the size in pixels at 20 and 22.
constexpr size_t kScreenRoot = 0, kScreenWidth = 20, kScreenHeight = 22;
// The pointer's reply: same_screen at 1, the root position at 16 and 18, the
// buttons' mask at 24.
constexpr size_t kReplySameScreen = 1, kReplyRootX = 16, kReplyRootY = 18, kReplyMask = 24;
constexpr unsigned kButtonMasks = (1u << 8) | (1u << 9) | (1u << 10);  // buttons 1-3

using Clock = std::chrono::steady_clock;

// One connection to a display; disconnected when the last user lets go.
struct Connection {
  XcbConnection *c = nullptr;
  const Xcb *xcb = nullptr;
  std::string name;  // the display's name, as DISPLAY gave it
  uint32_t root = 0;
  int width = 0, height = 0;

  Connection() = default;
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;
  ~Connection() {
    if (c != nullptr) xcb->disconnect(c);
  }
};

// A connection being made on a thread of its own, so that the caller can
// stop waiting for a display that never answers.
struct Attempt {
  std::mutex mu;
  std::condition_variable cv;
  std::string name;
  Clock::time_point deadline;
  bool done = false;       // the thread has answered
  bool abandoned = false;  // the caller stopped waiting
  std::string fault;
  PointerReading first{};
  std::shared_ptr<Connection> connection;
};

struct Pointer {
  std::mutex load_mu;
  Xcb xcb;  // set once under load_mu, then only read
  std::mutex mu;
  std::shared_ptr<Connection> current;  // mu: the connection that readings use
  int waiting = 0;                      // mu: connection threads that still run
};

// Never destroyed: a connection thread or the ticker thread may still use it
// while the process exits.
Pointer &pointer() {
  static Pointer *const p = new Pointer;
  return *p;
}

std::string load_library() {
  Pointer &p = pointer();
  std::lock_guard<std::mutex> lock(p.load_mu);
  if (p.xcb.library != nullptr) return "";
  void *lib = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char *why = ::dlerror();
    return "the X protocol library libxcb.so.1 cannot be loaded: " +
           shown(why != nullptr ? why : "unknown reason", 200);
  }
  Xcb x;
  auto get = [&](const char *name) { return ::dlsym(lib, name); };
  x.connect = reinterpret_cast<ConnectFn>(get("xcb_connect"));
  x.has_error = reinterpret_cast<HasErrorFn>(get("xcb_connection_has_error"));
  x.disconnect = reinterpret_cast<DisconnectFn>(get("xcb_disconnect"));
  x.get_setup = reinterpret_cast<GetSetupFn>(get("xcb_get_setup"));
  x.roots = reinterpret_cast<RootsIteratorFn>(get("xcb_setup_roots_iterator"));
  x.screen_next = reinterpret_cast<ScreenNextFn>(get("xcb_screen_next"));
  x.query_pointer = reinterpret_cast<QueryPointerFn>(get("xcb_query_pointer"));
  x.poll_for_reply = reinterpret_cast<PollForReplyFn>(get("xcb_poll_for_reply"));
  x.flush = reinterpret_cast<FlushFn>(get("xcb_flush"));
  x.file_descriptor = reinterpret_cast<FileDescriptorFn>(get("xcb_get_file_descriptor"));
  if (!x.connect || !x.has_error || !x.disconnect || !x.get_setup || !x.roots || !x.screen_next ||
      !x.query_pointer || !x.poll_for_reply || !x.flush || !x.file_descriptor) {
    ::dlclose(lib);
    return "the X protocol library libxcb.so.1 lacks the functions to read the pointer";
  }
  x.library = lib;
  p.xcb = x;
  return "";
}

uint16_t u16_at(const uint8_t *record, size_t offset) {
  uint16_t v;
  std::memcpy(&v, record + offset, sizeof v);
  return v;
}

std::string no_answer(const std::string &name) {
  return "the X display " + shown(name) + " did not answer within " +
         std::to_string(kPointerAnswerSeconds) + " seconds";
}

// Asks the display where its pointer is, waiting for the answer until
// `deadline`; "" or why there is no answer.
std::string query(const Connection &conn, PointerReading *out, Clock::time_point deadline) {
  const Xcb &x = *conn.xcb;
  const std::string lost = "the connection to the X display " + shown(conn.name) + " was lost";
  if (x.has_error(conn.c)) return lost;
  const XcbCookie cookie = x.query_pointer(conn.c, conn.root);
  if (x.flush(conn.c) <= 0) return lost;
  void *reply = nullptr;
  void *error = nullptr;
  while (!x.poll_for_reply(conn.c, cookie.sequence, &reply, &error)) {
    if (x.has_error(conn.c)) return lost;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return no_answer(conn.name);
    pollfd p{x.file_descriptor(conn.c), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left < 100 ? left : 100));
  }
  if (reply == nullptr) {
    std::free(error);
    if (x.has_error(conn.c)) return lost;
    return "the X display " + shown(conn.name) + " did not tell where its pointer is";
  }
  const uint8_t *r = static_cast<const uint8_t *>(reply);
  const bool same_screen = r[kReplySameScreen] != 0;
  const int16_t rx = static_cast<int16_t>(u16_at(r, kReplyRootX));
  const int16_t ry = static_cast<int16_t>(u16_at(r, kReplyRootY));
  const unsigned mask = u16_at(r, kReplyMask);
  std::free(reply);
  if (!same_screen) return "the pointer left the screen of the X display " + shown(conn.name);
  out->fx = static_cast<double>(rx) / conn.width;
  out->fy = static_cast<double>(ry) / conn.height;
  out->button = (mask & kButtonMasks) != 0;
  return "";
}

// Connects to the display and reads the pointer once; answers the attempt,
// unless its caller stopped waiting (then the connection is let go here).
void connect_display(std::shared_ptr<Attempt> a) {
  Pointer &p = pointer();
  auto conn = std::make_shared<Connection>();
  conn->xcb = &p.xcb;
  conn->name = a->name;
  int screen = 0;
  conn->c = p.xcb.connect(a->name.c_str(), &screen);
  std::string fault;
  PointerReading first{};
  if (conn->c == nullptr || p.xcb.has_error(conn->c)) {
    fault = "the X display " + shown(a->name) + " cannot be opened";
  } else {
    XcbScreenIterator it = p.xcb.roots(p.xcb.get_setup(conn->c));
    for (int i = 0; i < screen && it.rem > 0; ++i) p.xcb.screen_next(&it);
    if (it.rem <= 0 || it.data == nullptr) {
      fault = "the X display " + shown(a->name) + " has no screen " + std::to_string(screen);
    } else {
      std::memcpy(&conn->root, it.data + kScreenRoot, sizeof conn->root);
      conn->width = u16_at(it.data, kScreenWidth);
      conn->height = u16_at(it.data, kScreenHeight);
      if (conn->width <= 0 || conn->height <= 0) {
        fault = "the X display " + shown(a->name) + " has a screen without pixels";
      } else {
        fault = query(*conn, &first, a->deadline);
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(p.mu);
    --p.waiting;
  }
  std::lock_guard<std::mutex> lock(a->mu);
  if (a->abandoned) return;
  a->done = true;
  a->fault = fault;
  a->first = first;
  if (fault.empty()) a->connection = conn;
  a->cv.notify_all();
}

}  // namespace

std::string pointer_open(PointerReading *first) {
  const char *name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return "DISPLAY is not set: there is no X display to read";
  if (std::strlen(name) > 256) return "DISPLAY is longer than 256 bytes";
  const std::string fault = load_library();
  if (!fault.empty()) return fault;
  Pointer &p = pointer();
  auto a = std::make_shared<Attempt>();
  a->name = name;
  a->deadline = Clock::now() + std::chrono::seconds(kPointerAnswerSeconds);
  {
    std::lock_guard<std::mutex> lock(p.mu);
    if (p.waiting >= kPointerMaxWaiting) {
      return std::to_string(p.waiting) +
             " earlier connections to X displays still wait for an answer";
    }
    ++p.waiting;
  }
  try {
    std::thread(connect_display, a).detach();
  } catch (...) {
    std::lock_guard<std::mutex> lock(p.mu);
    --p.waiting;
    throw;
  }
  std::unique_lock<std::mutex> lock(a->mu);
  // A little past the thread's own deadline, which it keeps itself once connected.
  if (!a->cv.wait_until(lock, a->deadline + std::chrono::milliseconds(200),
                        [&] { return a->done; })) {
    a->abandoned = true;
    return no_answer(a->name);
  }
  if (!a->fault.empty()) return a->fault;
  *first = a->first;
  std::lock_guard<std::mutex> swap(p.mu);
  p.current = a->connection;
  return "";
}

std::string pointer_read(PointerReading *out) {
  Pointer &p = pointer();
  std::shared_ptr<Connection> conn;
  {
    std::lock_guard<std::mutex> lock(p.mu);
    conn = p.current;
  }
  if (!conn) return "the pointer is not open";
  const std::string fault =
      query(*conn, out, Clock::now() + std::chrono::seconds(kPointerAnswerSeconds));
  if (!fault.empty()) {
    // A connection that failed is never used again.
    std::lock_guard<std::mutex> lock(p.mu);
    if (p.current == conn) p.current.reset();
  }
  return fault;
}
#endif

}  // namespace sim
