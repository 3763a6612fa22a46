// DISPLAY names, and the sockets to X displays, bounded by deadlines.
#include "x_display.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bounded_file.h"

namespace sim {
namespace {

// TCP ports from 6000 + N must stay ports; screens are counted in a byte.
constexpr long kMaxDisplayNumber = 65535 - 6000;
constexpr long kMaxScreen = 255;

bool read_number(const std::string &text, long most, int *out) {
  if (text.empty() || text.size() > 5) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > most) return false;
  *out = static_cast<int>(v);
  return true;
}

// Milliseconds left until `deadline`, rounded up; 0 once it passed.
int ms_left(XDeadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
  if (left <= 0) return 0;
  return static_cast<int>((left + 999) / 1000);
}

// Waits until `fd` is ready for `events`, by the deadline; false when it passed.
bool wait_ready(int fd, short events, XDeadline deadline) {
  for (;;) {
    const int left = ms_left(deadline);
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, left);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the next call tells what is wrong
  }
}

// A non-blocking connect to `address`, finished by the deadline. Returns the
// socket or -1 with errno set (ETIMEDOUT when the deadline passed).
int connect_by(int family, const sockaddr *address, socklen_t size, XDeadline deadline) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  for (;;) {
    if (::connect(fd, address, size) == 0) return fd;
    if (errno == EINTR) continue;
    if (errno == EAGAIN && family == AF_UNIX) {
      // A unix socket whose queue is full: try again shortly.
      if (ms_left(deadline) <= 0) {
        ::close(fd);
        errno = ETIMEDOUT;
        return -1;
      }
      ::usleep(5000);
      continue;
    }
    break;
  }
  if (errno != EINPROGRESS) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  if (!wait_ready(fd, POLLOUT, deadline)) {
    ::close(fd);
    errno = ETIMEDOUT;
    return -1;
  }
  int error = 0;
  socklen_t len = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int connect_unix(const std::string &path, bool abstract, XDeadline deadline) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const size_t at = abstract ? 1 : 0;  // an abstract name starts with a NUL
  if (path.size() + at >= sizeof a.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(a.sun_path + at, path.data(), path.size());
  const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size() +
                                                (abstract ? 0 : 1));
  return connect_by(AF_UNIX, reinterpret_cast<const sockaddr *>(&a), size, deadline);
}

std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// How the authority file names the far end of a TCP connection: this
// machine when it is a loopback address.
XPeer tcp_peer(int fd) {
  XPeer peer;
  sockaddr_storage a{};
  socklen_t size = sizeof a;
  if (::getpeername(fd, reinterpret_cast<sockaddr *>(&a), &size) != 0) return peer;
  if (a.ss_family == AF_INET) {
    const auto *in = reinterpret_cast<const sockaddr_in *>(&a);
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&in->sin_addr);
    if (b[0] == 127) return peer;
    peer.family = kXFamilyInternet;
    peer.address.assign(reinterpret_cast<const char *>(b), 4);
  } else if (a.ss_family == AF_INET6) {
    const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&a);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return peer;
    const uint8_t *b = in6->sin6_addr.s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      if (b[12] == 127) return peer;
      peer.family = kXFamilyInternet;
      peer.address.assign(reinterpret_cast<const char *>(b + 12), 4);
    } else {
      peer.family = kXFamilyInternet6;
      peer.address.assign(reinterpret_cast<const char *>(b), 16);
    }
  }
  return peer;
}

int connect_tcp(const XDisplayName &d, XDeadline deadline, std::string *why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  const std::string port = std::to_string(6000 + d.number);
  // Resolving a name is as long as the system's resolver takes; the caller
  // waits on a thread of its own for that reason.
  const int rc = ::getaddrinfo(d.host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    *why = "the host " + shown(d.host) + " is not known (" + ::gai_strerror(rc) + ")";
    return -1;
  }
  int fd = -1, error = ECONNREFUSED;
  for (const addrinfo *a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = connect_by(a->ai_family, a->ai_addr, a->ai_addrlen, deadline);
    if (fd < 0) error = errno;
  }
  ::freeaddrinfo(found);
  if (fd < 0)
    *why = "no X server listens on " + shown(d.host) + " port " + port + " (" +
           std::strerror(error) + ")";
  return fd;
}

}  // namespace

std::string x_parse_display(const std::string &name, XDisplayName *out) {
  const std::string bad =
      "DISPLAY " + shown(name) + " is not an X display's name (:N, :N.S, HOST:N)";
  const size_t colon = name.rfind(':');
  if (colon == std::string::npos) return bad;
  std::string host = name.substr(0, colon);
  // "HOST::N" is another network's display, not a TCP one.
  if (!host.empty() && host.back() == ':' && host.front() != '[') return bad;
  if (host == "unix") host.clear();
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (host.empty()) return bad;
  }
  if (host.size() > 255 || host.find('\0') != std::string::npos) return bad;
  const std::string rest = name.substr(colon + 1);
  const size_t dot = rest.find('.');
  XDisplayName d;
  d.host = host;
  if (!read_number(rest.substr(0, dot), kMaxDisplayNumber, &d.number)) return bad;
  if (dot != std::string::npos && !read_number(rest.substr(dot + 1), kMaxScreen, &d.screen)) {
    return bad;
  }
  *out = d;
  return "";
}

int x_connect(const XDisplayName &d, XDeadline deadline, XPeer *peer, std::string *why) {
  if (!d.host.empty()) {
    const int fd = connect_tcp(d, deadline, why);
    if (fd >= 0) *peer = tcp_peer(fd);
    return fd;
  }
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(d.number);
  int fd = connect_unix(path, true, deadline);
  if (fd < 0 && errno != ETIMEDOUT) fd = connect_unix(path, false, deadline);
  if (fd < 0) {
    *why = errno == ETIMEDOUT
               ? "its socket " + path + " took no connection in time"
               : "no X server listens at " + path + " (" + std::strerror(errno) + ")";
    return -1;
  }
  peer->family = kXFamilyLocal;
  peer->address = host_name();
  return fd;
}

XIo x_send(int fd, const void *data, size_t size, XDeadline deadline) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLOUT, deadline)) return XIo::kTimeout;
    } else {
      return XIo::kClosed;
    }
  }
  return XIo::kOk;
}

XIo x_receive(int fd, void *data, size_t size, XDeadline deadline) {
  char *p = static_cast<char *>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLIN, deadline)) return XIo::kTimeout;
    } else {
      return XIo::kClosed;  // the server closed it, or the connection broke
    }
  }
  return XIo::kOk;
}

}  // namespace sim
