// An X server of the tests' own, in the test process, that misbehaves as it
// is told: it listens on the abstract unix socket of a free display number
// (nothing on disk, no other server's number), or on TCP on the loopback,
// hands each connection the
// set-up it is given, and answers the pointer's queries, well for a while,
// then as a broken or hostile server would.
#ifndef VLW7_TESTS_FAKE_X_H
#define VLW7_TESTS_FAKE_X_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt {

// Listens on the first free display number from `first` to before `last`
// (no lock file of another server): on its abstract unix socket, nothing on
// disk, or on TCP on the loopback, port 6000 + N. The listening socket, made
// with `socket_flags`, and the display's name; -1 when no number was free.
int listen_as_display(int first, int last, bool tcp, int socket_flags, std::string *name);

// A screen of a set-up; `depths` allowed depths of `visuals` visuals each.
struct FakeScreen {
  uint32_t root;
  uint16_t width, height;
  uint8_t depths = 1;
  uint16_t visuals = 1;
};
// A well-formed set-up (its 8-byte head and its data) with these screens.
std::vector<uint8_t> fake_setup(const std::vector<FakeScreen> &screens);
// A set-up made of its head, with the length of `data`, and `data` as given.
std::vector<uint8_t> fake_setup_of(const std::vector<uint8_t> &data);

// Two screens claimed; the first, whole but for its depths, claims 255 of
// them of 65535 visuals each, and holds one depth record.
std::vector<uint8_t> fake_deep_screen_setup();
// 65535 bytes of vendor's name and 255 pixmap formats claimed within 100 bytes.
std::vector<uint8_t> fake_long_vendor_setup();

// What the server does to the query after the first `good_replies`.
enum class FakeAnswer {
  kWell,       // answers each query
  kLongReply,  // a reply whose length claims 1000 more words, which never come
  kHalfReply,  // 16 bytes of the reply, then nothing
  kFlood,      // events, up to 32 MiB or until the client goes, and no reply
};

struct FakeXServer {
  // Set before start.
  std::vector<uint8_t> setup;
  bool tcp = false;    // on 127.0.0.1, port 6000 + N
  std::string cookie;  // when set, a connection without this cookie is refused
  int good_replies = 1 << 30;
  FakeAnswer then = FakeAnswer::kWell;
  // The pointer, changed at any time.
  std::atomic<int> x{0}, y{0};
  std::atomic<unsigned> mask{0};
  // What the server saw.
  std::atomic<uint32_t> asked_root{0};     // the window of the latest query
  std::atomic<uint64_t> flooded_bytes{0};  // events sent before the client went
  std::atomic<int> misbehaved{0};          // connections it misbehaved on
  std::atomic<int> closed_after_fault{0};  // of those, closed by the client
  std::atomic<int> connections{0};
  std::string last_cookie;  // cookie_mu: the cookie the latest connection sent
  std::mutex cookie_mu;

  int listener = -1;
  std::string name;  // ":N", or "127.0.0.1:N"
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  std::mutex threads_mu;
  std::vector<std::thread> threads;
  std::vector<int> fds;
};

// Starts the server; false when no display number is free.
bool start_fake_x(FakeXServer *server);
// Closes every connection and stops it.
void stop_fake_x(FakeXServer *server);

}  // namespace vt

#endif  // VLW7_TESTS_FAKE_X_H
