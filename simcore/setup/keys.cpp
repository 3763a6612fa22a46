// The setup's key queue. Its lock is its own: never taken while the core's
// lock is held, nor the other way round.
#include "setup_keys.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace sim {
namespace {

struct Desk {
  std::mutex mu;
  std::condition_variable cv;
  bool claimed = false;
  bool taking = false;
  std::deque<int32_t> keys;
};

// Never destroyed: a host thread may still send a key while the process exits.
Desk &desk() {
  static Desk *const d = new Desk;
  return *d;
}

bool setup_key_code(int32_t code) {
  switch (code) {
    case kKeyCalibrate:
    case kKeyValidate:
    case kKeyDriftCheck:
    case kKeyAccept:
    case kKeyRedo:
    case kKeyLeave:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool setup_claim() {
  Desk &d = desk();
  std::lock_guard<std::mutex> lock(d.mu);
  if (d.claimed) return false;
  d.claimed = true;
  return true;
}

void setup_release() {
  Desk &d = desk();
  std::lock_guard<std::mutex> lock(d.mu);
  d.claimed = d.taking = false;
  d.keys.clear();
}

void setup_take_keys(bool on) {
  Desk &d = desk();
  std::lock_guard<std::mutex> lock(d.mu);
  d.taking = on;
  d.keys.clear();
}

int16_t setup_key(int32_t code) {
  if (!setup_key_code(code)) return 1;
  Desk &d = desk();
  {
    std::lock_guard<std::mutex> lock(d.mu);
    if (!d.taking || d.keys.size() >= static_cast<size_t>(kKeyQueueSize)) return 1;
    d.keys.push_back(code);
  }
  d.cv.notify_all();
  return 0;
}

int32_t setup_next_key(double wait_ms) {
  Desk &d = desk();
  std::unique_lock<std::mutex> lock(d.mu);
  if (d.keys.empty() && wait_ms > 0) {
    d.cv.wait_for(lock, std::chrono::duration<double, std::milli>(wait_ms),
                  [&] { return !d.keys.empty(); });
  }
  if (d.keys.empty()) return 0;
  const int32_t code = d.keys.front();
  d.keys.pop_front();
  return code;
}

}  // namespace sim
