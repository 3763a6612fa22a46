// The desktop pointer, read for pointer gaze: on Linux from the X display
// that DISPLAY names, through the X client library loaded at run time (so
// that the simulated core needs it only when pointer gaze is used); on
// Windows the system's cursor. All calls are serialized inside.
#ifndef VLW7_SIMCORE_POINTER_H
#define VLW7_SIMCORE_POINTER_H

#include <string>

namespace sim {

struct PointerReading {
  double fx;  // position as a fraction of the pointer's screen, 0 at its left
  double fy;  // and 0 at its top
  bool button;
};

// Makes the pointer readable and reads it once. Returns "" or why it cannot
// be read ("DISPLAY is not set", "the X client library libX11.so.6 cannot be
// loaded: ...", "the X display :5 cannot be opened", ...).
std::string pointer_open();

// Reads the pointer; false when it cannot be read (then it stays unreadable
// until pointer_open succeeds again).
bool pointer_read(PointerReading *out);

}  // namespace sim

#endif  // VLW7_SIMCORE_POINTER_H
