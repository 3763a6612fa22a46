// Reading the desktop pointer.
#include "pointer.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "bounded_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

#include "x_client.h"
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
using Clock = std::chrono::steady_clock;

// The buttons that hold the eyes shut: 1 to 3, in the pointer's mask.
constexpr unsigned kButtonMasks = (1u << 8) | (1u << 9) | (1u << 10);

// One connection to a display, closed when the last user lets go.
struct Connection {
  std::mutex io_mu;  // one query at a time
  XConnection x;     // io_mu, once shared

  Connection() = default;
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;
  ~Connection() { x_close(&x); }
};

// A connection being made on a thread of its own, so that the caller can
// stop waiting for a host name that the system's resolver takes long to
// find; everything after that keeps the attempt's deadline.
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

std::string no_answer(const std::string &name) {
  return "the X display " + shown(name) + " did not answer within " +
         std::to_string(kPointerAnswerSeconds) + " seconds";
}

// Where the pointer is on its screen, as fractions of the screen: a
// position the server puts off the screen it described is taken at the
// screen's edge.
double fraction(int at, int size) {
  return static_cast<double>(std::min(std::max(at, 0), size - 1)) / size;
}

// Asks the display where its pointer is, waiting for the answer until
// `deadline`; "" or why there is no answer (the connection is then closed).
std::string query(Connection &conn, PointerReading *out, Clock::time_point deadline) {
  std::lock_guard<std::mutex> lock(conn.io_mu);
  XPointer p{};
  const std::string fault = x_query_pointer(&conn.x, deadline, kPointerAnswerSeconds, &p);
  if (!fault.empty()) return fault;
  if (!p.same_screen) {
    x_close(&conn.x);
    return "the pointer left the screen of the X display " + shown(conn.x.name);
  }
  out->fx = fraction(p.x, conn.x.screen.width);
  out->fy = fraction(p.y, conn.x.screen.height);
  out->button = (p.buttons & kButtonMasks) != 0;
  return "";
}

// Connects to the display and reads the pointer once; answers the attempt,
// unless its caller stopped waiting (then the connection is let go here).
void connect_display(std::shared_ptr<Attempt> a) {
  Pointer &p = pointer();
  auto conn = std::make_shared<Connection>();
  PointerReading first{};
  std::string fault = x_open(a->name, a->deadline, kPointerAnswerSeconds, &conn->x);
  if (fault.empty()) fault = query(*conn, &first, a->deadline);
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
