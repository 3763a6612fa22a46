// X displays for the tests that need a screen: virtual X servers started on
// display numbers they pick themselves, and a display that never answers.
#ifndef VLW7_TESTS_XVFB_H
#define VLW7_TESTS_XVFB_H

#include <sys/types.h>

#include <string>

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

}  // namespace vt

#endif  // VLW7_TESTS_XVFB_H
