// The desktop pointer, read for pointer gaze: on Linux from the X display
// that DISPLAY names, through the core's own X client (x_client.h), which
// checks all that the server sends, so that a lost, broken or hostile
// display is reported, never the end of the process; on Windows the
// system's cursor. An X display is waited for at most kPointerAnswerSeconds
// at a time, and never under a lock that a reading needs. All calls are
// serialized inside.
#ifndef VLW7_SIMCORE_POINTER_H
#define VLW7_SIMCORE_POINTER_H

#include <string>

namespace sim {

struct PointerReading {
  double fx;  // position as a fraction of the pointer's screen, 0 at its left
  double fy;  // and 0 at its top (on Linux, from 0 to below 1)
  bool button;
};

// The longest wait for an X display's answer, in seconds.
constexpr int kPointerAnswerSeconds = 3;
// Connections to X displays being made in the background, past the time
// that their callers waited (only a host name that the system's resolver
// takes long to find can hold one); while this many wait, another is
// refused at once.
constexpr int kPointerMaxWaiting = 4;

// Makes the pointer readable and reads it once into `first`. Returns "" or
// why it cannot be read ("DISPLAY is not set: ...", "the X display :5 cannot
// be opened", "the X display :5 did not answer within 3 seconds", ...).
std::string pointer_open(PointerReading *first);

// Reads the pointer; "" or why it cannot be read (then it stays unreadable
// until pointer_open succeeds again).
std::string pointer_read(PointerReading *out);

}  // namespace sim

#endif  // VLW7_SIMCORE_POINTER_H
