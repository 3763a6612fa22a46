// The tests' misbehaving X server.
#include "fake_x.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace vt {
namespace {

// Low byte first. serve() doesn't look at the byte order a client announces, so clients must be
// little-endian.
void put16(std::vector<uint8_t> *out, unsigned v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t> *out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
unsigned get16(const uint8_t *p) {
  return p[0] | p[1] << 8u;
}
size_t pad4(size_t n) {
  // Rounds up to the protocol's 4-byte units: 18 becomes 20, and 20 stays 20.
  return (n + 3) & ~size_t{3};
}

// Waits for `fd` to be ready for `events`, a little at a time so that a
// stop is seen; false once the server stops or the peer is gone.
bool ready(FakeXServer *s, int fd, short events) {
  while (!s->stopping) {
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, 50);
    // A hang-up or an error counts as ready too, so that the recv or send that follows finds it; a
    // timeout or an interrupted poll goes round and looks at `stopping` again.
    if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
  return false;
}

// True only once all `size` bytes are in. A size of 0 succeeds without touching the socket, as for
// a request that has no body.
bool read_all(FakeXServer *s, int fd, void *data, size_t size) {
  char *p = static_cast<char *>(data);
  while (size > 0) {
    if (!ready(s, fd, POLLIN)) return false;
    const ssize_t n = recv(fd, p, size, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Sends what it can; the bytes sent before the peer went or the server stopped.
size_t send_all(FakeXServer *s, int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  size_t sent = 0;
  while (sent < size) {
    if (!ready(s, fd, POLLOUT)) return sent;
    // MSG_NOSIGNAL because a write to a client that has gone would otherwise raise SIGPIPE and end
    // the test process; MSG_DONTWAIT so that a full socket leads back to ready(), which sees a
    // stop.
    const ssize_t n = send(fd, p + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return sent;
    }
    sent += static_cast<size_t>(n);
  }
  return sent;
}

// Waits until the client closes the connection (or the server stops).
bool client_closes(FakeXServer *s, int fd) {
  char sink[4096];
  for (;;) {
    if (!ready(s, fd, POLLIN)) return !s->stopping;
    const ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n == 0) return true;
    // An error such as a connection reset also means that the client has gone, for instance when
    // it closes with flooded events still unread.
    if (n < 0 && errno != EAGAIN && errno != EINTR) return true;
  }
}

// A set-up's fixed part: `vendor` bytes of vendor's name, `formats` pixmap
// formats and `screens` screens claimed, none of them there.
std::vector<uint8_t> fixed_part(uint16_t vendor, uint8_t formats, uint8_t screens) {
  std::vector<uint8_t> d(32, 0);
  d[16] = static_cast<uint8_t>(vendor);
  d[17] = static_cast<uint8_t>(vendor >> 8);
  d[20] = screens;
  d[21] = formats;
  return d;
}

// Commits the fault chosen in `then` on the query numbered `sequence`, then holds the connection
// until the client gives up. It counts in closed_after_fault only when the client closes, not when
// the server stops first.
void misbehave(FakeXServer *s, int fd, uint16_t sequence) {
  ++s->misbehaved;
  std::vector<uint8_t> reply = {1, 1};
  put16(&reply, sequence);
  put32(&reply, 1000);  // words that never come
  reply.resize(32, 0);
  if (s->then == FakeAnswer::kLongReply) send_all(s, fd, reply.data(), reply.size());
  if (s->then == FakeAnswer::kHalfReply) send_all(s, fd, reply.data(), 16);
  if (s->then == FakeAnswer::kFlood) {
    // Motion events, 32 bytes each, after the request before this one.
    std::vector<uint8_t> events(64 * 1024, 0);
    for (size_t i = 0; i < events.size(); i += 32) {
      events[i] = 6;
      // The first request after the set-up has number 1, so events sent in place of its reply
      // carry 0.
      events[i + 2] = static_cast<uint8_t>(sequence - 1);
      events[i + 3] = static_cast<uint8_t>((sequence - 1) >> 8);
    }
    // The count belongs to the server, not the connection: 512 full blocks reach the limit, and a
    // later connection then gets no events.
    while (s->flooded_bytes < (32u << 20)) {
      const size_t n = send_all(s, fd, events.data(), events.size());
      s->flooded_bytes += n;
      if (n < events.size()) break;
    }
  }
  if (client_closes(s, fd)) ++s->closed_after_fault;
}

// One connection's thread, from set-up to its last request. Returning leaves `fd` open;
// stop_fake_x() closes it.
void serve(FakeXServer *s, int fd) {
  ++s->connections;
  uint8_t head[12];
  if (!read_all(s, fd, head, sizeof head)) return;
  // Name and data are padded separately: an 18-byte name and a 16-byte cookie take 20 + 16 bytes,
  // and the cookie starts at offset 20.
  std::vector<uint8_t> auth(pad4(get16(head + 6)) + pad4(get16(head + 8)));
  if (!read_all(s, fd, auth.data(), auth.size())) return;
  const std::string name(auth.begin(), auth.begin() + get16(head + 6));
  const std::string data(auth.begin() + static_cast<long>(pad4(name.size())),
                         auth.begin() + static_cast<long>(pad4(name.size()) + get16(head + 8)));
  {
    // Kept before the check, so that a refused connection's cookie can be read too.
    std::lock_guard<std::mutex> lock(s->cookie_mu);
    s->last_cookie = data;
  }
  if (!s->cookie.empty() && (name != "MIT-MAGIC-COOKIE-1" || data != s->cookie)) {
    const std::string why = "No protocol specified\n";
    // The text is 22 bytes, padded to 24, so the head gives 6 words and the whole refusal is 32
    // bytes.
    std::vector<uint8_t> refusal = {0, static_cast<uint8_t>(why.size())};
    put16(&refusal, 11);
    put16(&refusal, 0);
    put16(&refusal, static_cast<unsigned>(pad4(why.size()) / 4));
    refusal.insert(refusal.end(), why.begin(), why.end());
    refusal.resize(pad4(refusal.size()), 0);
    send_all(s, fd, refusal.data(), refusal.size());
    client_closes(s, fd);
    return;
  }
  if (send_all(s, fd, s->setup.data(), s->setup.size()) < s->setup.size()) return;
  uint16_t sequence = 0;
  int replies = 0;
  for (;;) {
    uint8_t request[4];
    if (!read_all(s, fd, request, sizeof request)) return;
    // The length counts 4-byte words including the 4 bytes just read: a length of 2 leaves a body
    // of 4 bytes.
    std::vector<uint8_t> body(get16(request + 2) * size_t{4} - 4);
    if (!read_all(s, fd, body.data(), body.size())) return;
    // Requests that get no answer count as well, since the client matches replies to requests by
    // this number.
    ++sequence;
    // 38 is QueryPointer, whose body starts with the window asked about; other requests are read
    // and dropped.
    if (request[0] != 38 || body.size() < 4) continue;
    s->asked_root = body[0] | body[1] << 8u | body[2] << 16u | static_cast<uint32_t>(body[3]) << 24;
    // With good_replies at 2, the third query on a connection is the one that goes wrong.
    if (++replies > s->good_replies && s->then != FakeAnswer::kWell) {
      misbehave(s, fd, sequence);
      return;
    }
    std::vector<uint8_t> reply = {1, 1};
    put16(&reply, sequence);
    put32(&reply, 0);
    put32(&reply, s->asked_root);
    put32(&reply, 0);
    for (int i = 0; i < 2; ++i) {
      // The same position goes out relative to the root and to the window. A negative one becomes
      // its two's complement, -1 as 0xFFFF.
      put16(&reply, static_cast<uint16_t>(s->x.load()));
      put16(&reply, static_cast<uint16_t>(s->y.load()));
    }
    put16(&reply, s->mask);
    reply.resize(32, 0);
    if (send_all(s, fd, reply.data(), reply.size()) < reply.size()) return;
  }
}

void accept_loop(FakeXServer *s) {
  while (ready(s, s->listener, POLLIN)) {
    const int fd = accept4(s->listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    // The descriptor and its thread are added under one lock, which stop_fake_x() takes to join
    // and close them.
    std::lock_guard<std::mutex> lock(s->threads_mu);
    s->fds.push_back(fd);
    s->threads.emplace_back(serve, s, fd);
  }
}

}  // namespace

std::vector<uint8_t> fake_setup_of(const std::vector<uint8_t> &data) {
  std::vector<uint8_t> out = {1, 0};
  put16(&out, 11);
  put16(&out, 0);
  // In 4-byte words, rounded down, so `data` should be a multiple of 4 long for the head to match
  // it.
  put16(&out, static_cast<unsigned>(data.size() / 4));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The vendor's name and the format record bring the data to 44 bytes; each screen adds 40, each
// depth 8 and each visual 24. One screen with the default depth and visual gives 116 bytes, 29
// words.
std::vector<uint8_t> fake_setup(const std::vector<FakeScreen> &screens) {
  std::vector<uint8_t> d;
  put32(&d, 1);           // release
  put32(&d, 0x00200000);  // resource ids' base and mask
  put32(&d, 0x001FFFFF);
  put32(&d, 0);  // motion buffer
  put16(&d, 4);  // the vendor's name
  put16(&d, 65535);
  d.push_back(static_cast<uint8_t>(screens.size()));
  d.push_back(1);  // one pixmap format
  for (uint8_t b : {0, 0, 32, 32, 8, 255}) d.push_back(b);
  d.resize(32, 0);
  for (char c : std::string("fake")) d.push_back(static_cast<uint8_t>(c));
  for (uint8_t b : {24, 32, 32}) d.push_back(b);
  d.resize(d.size() + 5, 0);
  for (const FakeScreen &s : screens) {
    put32(&d, s.root);
    for (int i = 0; i < 4; ++i) put32(&d, 0);  // colormap, pixels, event masks
    put16(&d, s.width);
    put16(&d, s.height);
    put16(&d, 300);
    put16(&d, 200);
    put16(&d, 1);
    put16(&d, 1);
    put32(&d, 0x21);  // the root visual
    for (uint8_t b : {0, 0, 24}) d.push_back(b);
    d.push_back(s.depths);
    for (int k = 0; k < s.depths; ++k) {
      d.push_back(24);
      d.push_back(0);
      put16(&d, s.visuals);
      put32(&d, 0);
      d.resize(d.size() + s.visuals * size_t{24}, 0);
    }
  }
  return fake_setup_of(d);
}

std::vector<uint8_t> fake_deep_screen_setup() {
  // With no vendor's name and no formats, the first screen starts right after these 32 bytes.
  std::vector<uint8_t> d = fixed_part(0, 0, 2);
  std::vector<uint8_t> screen(40, 0);
  screen[20] = 0x00;  // 1024 x 768
  screen[21] = 0x04;
  screen[22] = 0x00;
  screen[23] = 0x03;
  screen[39] = 255;
  d.insert(d.end(), screen.begin(), screen.end());
  // The 65535 visuals claimed here would take 24 bytes each, over 1.5 million, while the data ends
  // after this record at 80 bytes.
  d.insert(d.end(), {24, 0, 0xFF, 0xFF, 0, 0, 0, 0});
  return fake_setup_of(d);
}

std::vector<uint8_t> fake_long_vendor_setup() {
  std::vector<uint8_t> d = fixed_part(65535, 255, 1);
  // The head says 25 words, which is true of the data; only the counts inside it reach past the
  // end.
  d.resize(100, 0);
  return fake_setup_of(d);
}

int listen_as_display(int first, int last, bool tcp, int socket_flags, std::string *name) {
  for (int n = first; n < last; ++n) {
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (access(lock.c_str(), F_OK) == 0) continue;
    const int fd = socket(tcp ? AF_INET : AF_UNIX, SOCK_STREAM | socket_flags, 0);
    if (fd < 0) return -1;
    int bound;
    if (tcp) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(6000 + n));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bound = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    } else {
      // The abstract name that X clients on Linux try first: nothing on disk.
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
      // The first byte of sun_path stays zero, which makes the name abstract. The length given to
      // bind must end with the name, since further zeros would be part of it.
      std::memcpy(a.sun_path + 1, path.data(), path.size());
      bound = bind(fd, reinterpret_cast<sockaddr *>(&a),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size()));
    }
    // A number can be taken without a lock file; bind then fails and the next number is tried.
    if (bound != 0 || listen(fd, 16) != 0) {
      close(fd);
      continue;
    }
    *name = (tcp ? "127.0.0.1:" : ":") + std::to_string(n);
    return fd;
  }
  return -1;
}

bool start_fake_x(FakeXServer *s) {
  // Numbers well above those that Xvfb picks for itself, and apart from the
  // rehearsal tests' silent displays.
  s->listener = listen_as_display(260, 400, s->tcp, SOCK_CLOEXEC | SOCK_NONBLOCK, &s->name);
  if (s->listener < 0) return false;
  // Started last, once the listener and the name are set, as the thread reads the listener without
  // a lock.
  s->acceptor = std::thread(accept_loop, s);
  return true;
}

// The order matters: the acceptor is joined first, so no connection is added while the others are
// joined, and descriptors are closed only when no thread uses them. A second call finds nothing
// left to do. `stopping` stays set, so a stopped server can't be started again.
void stop_fake_x(FakeXServer *s) {
  s->stopping = true;
  if (s->acceptor.joinable()) s->acceptor.join();
  std::lock_guard<std::mutex> lock(s->threads_mu);
  for (std::thread &t : s->threads) t.join();
  for (int fd : s->fds) close(fd);
  s->threads.clear();
  s->fds.clear();
  if (s->listener >= 0) close(s->listener);
  s->listener = -1;
}

}  // namespace vt
