// X displays for the tests that need a screen: virtual X servers started on
// display numbers they pick themselves, and a display that never answers.
#ifndef VLW7_TESTS_XVFB_H
#define VLW7_TESTS_XVFB_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vt {

// Starts Xvfb with one 1024x768 screen and sets DISPLAY to it. Returns the
// display's name, or "" after saying on standard error why it cannot.
std::string start_virtual_display();

// Another virtual X server, for a test of its own (DISPLAY is left alone);
// it ends with the test process. `pid` is -1 when it did not start.
struct XServer {
  pid_t pid = -1;
  std::string name;
};
XServer start_x_server();
// Kills the server with SIGKILL, as a crash or an administrator would.
void kill_x_server(XServer *server);

// A display that takes connections and never answers: a socket that listens
// on a free display number, its own unix socket (":N") or TCP on the
// loopback ("127.0.0.1:N"), and never reads. Closing `fd` ends it.
struct SilentDisplay {
  int fd = -1;
  std::string name;
};
SilentDisplay listen_silently(bool tcp);

// Runs xdotool with `arguments` on that display; true when it succeeded.
bool xdotool(const std::string &arguments);

// The root window of that display as the X server's dump tool (xwd) gives
// it: the dump as it came, and its pixels as 0xRRGGBB, row by row. Empty
// when the tool failed or the dump is not one of 32 bits a pixel.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  std::string dump;
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};
Screenshot screenshot();

}  // namespace vt

#endif  // VLW7_TESTS_XVFB_H
