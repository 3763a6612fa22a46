// A small X client of the simulated core's own: it connects to an X
// display, finds the screen that DISPLAY names in the server's set-up, and
// asks where the pointer is. Every length the server sends is checked
// against the bytes that arrived before anything is read; every read waits
// only until the caller's deadline; a connection that failed is closed.
#ifndef VLW7_SIMCORE_X_CLIENT_H
#define VLW7_SIMCORE_X_CLIENT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "x_display.h"

namespace sim {

struct XScreen {
  uint32_t root = 0;  // the root window
  int width = 0;      // in pixels, at least 1
  int height = 0;
};

// The screen `index` of a successful set-up's data (what follows its first
// 8 bytes, `size` bytes). Returns "" or what does not hold together.
std::string x_screen_of_setup(const uint8_t *data, size_t size, int index, XScreen *out);

// The most that a query reads and sets aside (events, errors of earlier
// requests) before its answer: a server that sends more is cut off.
constexpr size_t kXMaxSkippedBytes = 64 * 1024;

struct XConnection {
  int fd = -1;
  std::string name;  // the display's name, as DISPLAY gave it
  XScreen screen;
  uint16_t sequence = 0;  // of the last request sent
};

// Connects to the display `name` and takes its screen. Returns "" or why it
// cannot ("the X display :5 cannot be opened: ...", "... did not answer
// within 3 seconds", "... refused the connection: ...").
std::string x_open(const std::string &name, XDeadline deadline, int answer_seconds,
                   XConnection *out);

struct XPointer {
  int x, y;          // on the root window
  unsigned buttons;  // the key and button mask
  bool same_screen;
};

// Asks where the pointer is; "" or why there is no answer. After a fault
// the connection is closed.
std::string x_query_pointer(XConnection *c, XDeadline deadline, int answer_seconds, XPointer *out);

void x_close(XConnection *c);

}  // namespace sim

#endif  // VLW7_SIMCORE_X_CLIENT_H
