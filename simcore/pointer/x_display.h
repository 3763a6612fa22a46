// The X display that a DISPLAY name stands for, and the socket to it: on
// this machine its unix socket (the abstract name first, then the file in
// /tmp/.X11-unix), on another host TCP port 6000 + the display's number.
// Nothing here waits past the caller's deadline.
#ifndef VLW7_SIMCORE_X_DISPLAY_H
#define VLW7_SIMCORE_X_DISPLAY_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

using XDeadline = std::chrono::steady_clock::time_point;

struct XDisplayName {
  std::string host;  // "" for this machine's unix socket
  int number = 0;
  int screen = 0;
};

// Reads ":N", ":N.S", "unix:N[.S]" or "HOST:N[.S]" (HOST a name, an IPv4
// address or a bracketed IPv6 one). Returns "" or what is wrong with it.
std::string x_parse_display(const std::string &name, XDisplayName *out);

// How the X authority file names the connection's end at this machine:
// its family (256 for this machine, 0 for IPv4, 6 for IPv6) and address.
struct XPeer {
  uint16_t family = 256;
  std::string address;
};
constexpr uint16_t kXFamilyLocal = 256, kXFamilyInternet = 0, kXFamilyInternet6 = 6;

// Connects to the display, by `deadline`. Returns a non-blocking socket, or
// -1 with `why` set ("no X server listens on ...", "did not answer").
int x_connect(const XDisplayName &d, XDeadline deadline, XPeer *peer, std::string *why);

// Moving bytes through the socket, by a deadline.
enum class XIo { kOk, kClosed, kTimeout };
XIo x_send(int fd, const void *data, size_t size, XDeadline deadline);
XIo x_receive(int fd, void *data, size_t size, XDeadline deadline);

}  // namespace sim

#endif  // VLW7_SIMCORE_X_DISPLAY_H
