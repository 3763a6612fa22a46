// The keys a host sends during tracker setup (core_send_key_button), from
// any thread: a bounded queue that the running setup takes them from, and
// whether a setup runs at all.
#ifndef VLW7_SIMCORE_SETUP_KEYS_H
#define VLW7_SIMCORE_SETUP_KEYS_H

#include <cstdint>

namespace sim {

// Key codes as Java's KeyEvent.getKeyCode() gives them, so that a Swing
// window forwards its keys unchanged.
constexpr int32_t kKeyCalibrate = 67;   // C
constexpr int32_t kKeyValidate = 86;    // V
constexpr int32_t kKeyDriftCheck = 68;  // D
constexpr int32_t kKeyAccept = 10;      // Enter
constexpr int32_t kKeyRedo = 8;         // Backspace
constexpr int32_t kKeyLeave = 27;       // Escape

// How many keys wait at most; one more is refused.
constexpr int kKeyQueueSize = 32;

// Claims setup for the calling setup call: false when one runs already.
bool setup_claim();
// Ends the claim; keys still waiting are dropped.
void setup_release();
// Whether setup takes keys now (a paced setup runs); the queue starts empty.
void setup_take_keys(bool on);

// A key from the host: 0 when the running setup took it, 1 when it changes
// nothing (no paced setup runs, not a setup key, or the queue is full).
int16_t setup_key(int32_t code);

// The next key, waiting up to `wait_ms` for one; 0 when none came.
int32_t setup_next_key(double wait_ms);

}  // namespace sim

#endif  // VLW7_SIMCORE_SETUP_KEYS_H
