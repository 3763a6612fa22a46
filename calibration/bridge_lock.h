// The bridge lock and a short pause, on the platform's own primitives: the
// standard library's mutex reports failures by throwing, which this library,
// built without exceptions, cannot do, and would bind the library to C++
// runtime symbols that no host promises it.
#ifndef VLW7_CALIBRATION_BRIDGE_LOCK_H
#define VLW7_CALIBRATION_BRIDGE_LOCK_H

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#endif

namespace vlw7 {

class BridgeLock {
 public:
  BridgeLock() = default;
  BridgeLock(const BridgeLock &) = delete;
  BridgeLock &operator=(const BridgeLock &) = delete;
#if defined(_WIN32)
  void lock() {
    AcquireSRWLockExclusive(&lock_);
  }
  bool try_lock() {
    return TryAcquireSRWLockExclusive(&lock_) != 0;
  }
  void unlock() {
    ReleaseSRWLockExclusive(&lock_);
  }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
#else
  void lock() {
    pthread_mutex_lock(&lock_);
  }
  bool try_lock() {
    return pthread_mutex_trylock(&lock_) == 0;
  }
  void unlock() {
    pthread_mutex_unlock(&lock_);
  }

 private:
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
#endif
};

// Holds a BridgeLock for a scope.
class Locked {
 public:
  explicit Locked(BridgeLock &lock) : lock_(lock) { lock_.lock(); }
  ~Locked() { lock_.unlock(); }
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;

 private:
  BridgeLock &lock_;
};

inline void pause_a_millisecond() {
#if defined(_WIN32)
  Sleep(1);
#else
  const timespec one_ms{0, 1000000};
  nanosleep(&one_ms, nullptr);
#endif
}

}  // namespace vlw7

#endif  // VLW7_CALIBRATION_BRIDGE_LOCK_H
