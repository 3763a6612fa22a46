// The core's own thread: it reads the pointer for pointer gaze, at most once
// per sample period, and moves data files to disk as the recording goes, so
// that neither costs a sample call anything. It never ends; the library is
// kept loaded once it runs, so that no unload can pull its code away.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pointer.h"
#include "state.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWritePeriod = std::chrono::milliseconds(20);

struct Ticker {
  std::mutex mu;  // taken after the core's lock, never before it
  std::condition_variable cv;
  bool woken = false;
  bool started = false;
};

// Never destroyed: the thread may still wait on it while the process exits.
Ticker &ticker() {
  static Ticker *const t = new Ticker;
  return *t;
}

// Takes in a reading of the pointer (the core's lock held).
void take_pointer(State &s, const PointerReading &r) {
  s.pointer_now = r;
  s.pointer_seen = true;
  if (s.recording && s.eye.viewer.pointer) {
    const double t_ms = recording_seconds(s) * 1000.0;
    eye_observe(s.eye, {t_ms, r.fx * s.eye.w_deg, r.fy * s.eye.h_deg, r.button});
  }
}

void read_pointer(State &s) {
  PointerReading r{};
  const std::string fault = pointer_read(&r);
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.viewer.pointer || !s.pointer_readable) return;
    if (fault.empty()) {
      take_pointer(s, r);
      return;
    }
    s.pointer_readable = false;
    // A held button no longer holds the eyes shut.
    r = s.pointer_now;
    r.button = false;
    take_pointer(s, r);
  }
  // Said with no lock held: a standard error nobody reads holds up only the
  // core's own thread, never a sample call.
  std::fprintf(stderr,
               "vistrel_core64: pointer gaze ends: %s; the eyes stay where they looked last, and "
               "recording goes on\n",
               fault.c_str());
}

void write_files(State &s) {
  std::vector<std::shared_ptr<DataFile>> files;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    files.swap(s.dirty_files);
    for (const auto &f : files) f->dirty = false;
    if (s.recording && s.writing && s.file &&
        std::find(files.begin(), files.end(), s.file) == files.end()) {
      files.push_back(s.file);
    }
  }
  for (const auto &f : files) write_pending(f);
}

void run() {
  State &s = state();
  Ticker &t = ticker();
  Clock::time_point next_write = Clock::now();
  for (;;) {
    bool pointer = false, busy = false;
    double poll_ms = 2;
    {
      std::lock_guard<std::mutex> lock(s.mu);
      pointer = s.viewer.pointer && s.pointer_readable;
      busy = (s.recording && s.writing) || !s.dirty_files.empty();
      poll_ms = std::max(2.0, 1000.0 / s.rate_hz);
    }
    if (pointer) read_pointer(s);
    if (Clock::now() >= next_write) {
      write_files(s);
      next_write = Clock::now() + kWritePeriod;
    }
    std::unique_lock<std::mutex> lock(t.mu);
    if (!t.woken) {
      if (pointer) {
        t.cv.wait_for(lock, std::chrono::duration<double, std::milli>(poll_ms));
      } else if (busy) {
        t.cv.wait_until(lock, next_write);
      } else {
        t.cv.wait(lock, [&] { return t.woken; });
      }
    }
    if (t.woken) {
      t.woken = false;
      next_write = std::min(next_write, Clock::now() + std::chrono::milliseconds(2));
    }
  }
}

#if defined(_WIN32)
void keep_loaded() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&keep_loaded), &self);
}
#else
void keep_loaded() {}  // linked with -z nodelete
#endif

}  // namespace

void ticker_wake() {
  Ticker &t = ticker();
  std::lock_guard<std::mutex> lock(t.mu);
  t.woken = true;
  if (!t.started) {
    keep_loaded();
    std::thread(run).detach();
    t.started = true;
  }
  t.cv.notify_one();
}

}  // namespace sim
