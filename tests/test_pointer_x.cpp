// Pointer gaze against X servers that misbehave, the tests' own (fake_x.h),
// without a VM so that the ThreadSanitizer build runs it too: a set-up
// whose lengths run past its end, replies that claim more than comes, a
// stall, a flood of events, an authority file that never ends, positions
// off the screen, a second screen, and connections swapped while the core
// reads the pointer.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "event_lines.h"
#include "fake_x.h"
#include "sim_api.h"
#include "vistrel_core.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Standard error into a file of its own, readable while it captures.
struct Stderr {
  Stderr() {
    std::fflush(stderr);
    saved = dup(2);
    dup2(fileno(file), 2);
  }
  ~Stderr() { finish(); }
  std::string text() {
    std::string out;
    char buf[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(fileno(file), buf, sizeof buf, at)) > 0; at += n) {
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  std::string finish() {
    if (saved >= 0) {
      std::fflush(stderr);
      dup2(saved, 2);
      close(saved);
      saved = -1;
      said = text();
      std::fclose(file);
    }
    return said;
  }
  std::FILE *file = std::tmpfile();
  int saved = -1;
  std::string said;
};

// Waits up to `ms` for standard error to hold `what`.
bool says_within(Stderr &err, const std::string &what, double ms) {
  const auto from = Clock::now();
  while (err.text().find(what) == std::string::npos) {
    if (ms_since(from) > ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int thread_count() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/task")) {
    while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

std::string own_temp(const std::string &name) {
  return testing::TempDir() + name + "." + std::to_string(getpid());
}

constexpr unsigned kButton1 = 1u << 8;

std::vector<uint8_t> plain_setup() {
  return vt::fake_setup({{0x123, 1024, 768}});
}

// The pointer's screen maps onto the tracker's 1024 x 768. The samples tell
// where the eyes look, without the tracker's accuracy error.
void open_session() {
  sim_reset();
  ASSERT_EQ(core_open_connection(0), 0);
  ASSERT_EQ(core_send_command("screen = 0 0 1023 767"), 0);
  ASSERT_EQ(core_send_command("dropouts_per_minute = 0"), 0);
  ASSERT_EQ(core_send_command("accuracy = off"), 0);
}

}  // namespace

// Each fault: `gaze = pointer` is refused, or, once recording with the
// button held, pointer gaze ends with its one line, the blink ends, the
// recording goes on and the core closes the connection; never the process,
// a read past what arrived, a wait without end or a thread left behind.
TEST(HostileXServer, EachFaultIsRefusedOrEndsPointerGazeAndRecordingGoesOn) {
  const std::string fifo = own_temp("vlw7_xauthority_fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = own_temp("vlw7_xauthority_big");
  std::ofstream(big, std::ios::binary) << std::string(2 << 20, '\0');
  struct Case {
    const char *what;
    std::vector<uint8_t> (*setup)();
    const char *screen;  // after the display's name in DISPLAY
    vt::FakeAnswer then;
    const char *authority;  // XAUTHORITY, when set
    const char *refused;    // when refused: why, after "the X display :N" or the file's name
    const char *ends;       // else why pointer gaze ends, after the same
  };
  const char *not_regular = " cannot be read: not a regular file";
  const Case cases[] = {
      {"screen 0 claims 255 depths of 65535 visuals, DISPLAY :N.1", vt::fake_deep_screen_setup,
       ".1", vt::FakeAnswer::kWell, nullptr,
       " sent a set-up that does not hold together (screen 0's visuals run past its end)", nullptr},
      {"a 65535-byte vendor and 255 formats in 100 bytes", vt::fake_long_vendor_setup, "",
       vt::FakeAnswer::kWell, nullptr,
       " sent a set-up that does not hold together (its vendor's name runs past its end)", nullptr},
      {"a reply that claims 1000 more words", plain_setup, "", vt::FakeAnswer::kLongReply, nullptr,
       nullptr, " sent a reply that is not the pointer's"},
      {"half a reply, then nothing", plain_setup, "", vt::FakeAnswer::kHalfReply, nullptr, nullptr,
       " did not answer within 3 seconds"},
      {"a flood of events", plain_setup, "", vt::FakeAnswer::kFlood, nullptr, nullptr,
       " sent more than 64 KiB of events without telling where its pointer is"},
      {"XAUTHORITY=/dev/zero", plain_setup, "", vt::FakeAnswer::kWell, "/dev/zero", not_regular,
       nullptr},
      {"XAUTHORITY a FIFO", plain_setup, "", vt::FakeAnswer::kWell, fifo.c_str(), not_regular,
       nullptr},
      {"XAUTHORITY a file of 2 MiB", plain_setup, "", vt::FakeAnswer::kWell, big.c_str(),
       " is larger than 1 MiB", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vt::FakeXServer server;
    server.setup = c.setup();
    server.good_replies = 100;  // about 0.2 s of readings
    server.then = c.then;
    server.mask = kButton1;
    server.x = 512;
    server.y = 384;
    ASSERT_TRUE(vt::start_fake_x(&server));
    const std::string display = server.name + c.screen;
    setenv("DISPLAY", display.c_str(), 1);
    if (c.authority != nullptr) setenv("XAUTHORITY", c.authority, 1);
    open_session();
    const int threads = thread_count();
    Stderr err;
    const auto asked = Clock::now();
    const int16_t answer = core_send_command("gaze = pointer");
    if (c.refused != nullptr) {
      EXPECT_EQ(answer, -2);
      const std::string why = c.authority != nullptr
                                  ? "the X authority file " + std::string(c.authority) + c.refused
                                  : "the X display " + display + c.refused;
      EXPECT_EQ(err.finish(), "vistrel_core64: gaze = pointer refused: " + why + "\n");
      EXPECT_LT(ms_since(asked), 2000);
      // Nothing is left reading: the connection's thread has ended.
      const auto refused = Clock::now();
      while (thread_count() > threads && ms_since(refused) < 5000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_LE(thread_count(), threads);
    } else {
      ASSERT_EQ(answer, 0) << err.finish();
      ASSERT_EQ(core_start_recording(1, 1, 1, 1), 0);
      const std::string line = "vistrel_core64: pointer gaze ends: the X display " + display +
                               c.ends +
                               "; the eyes stay where they looked last, and recording goes on\n";
      EXPECT_TRUE(says_within(err, line, 6000)) << err.text();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      FloatSampleRecord before, after;
      ASSERT_EQ(core_newest_float_sample(&before), 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_EQ(core_newest_float_sample(&after), 1);
      EXPECT_GE(after.time - before.time, 40);
      EXPECT_FALSE(after.status & SIM_SAMPLE_BLINK);
      core_stop_recording();
      EXPECT_EQ(err.finish(), line);
      // The core cut the connection.
      const auto ended = Clock::now();
      while (server.closed_after_fault == 0 && ms_since(ended) < 2000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_EQ(server.misbehaved, 1);
      EXPECT_EQ(server.closed_after_fault, 1);
      // What a flood could push into the core: 64 KiB, and the sockets' buffers.
      EXPECT_LT(server.flooded_bytes, 4u << 20);
    }
    core_close_connection();
    unsetenv("XAUTHORITY");
    stop_fake_x(&server);
  }
  std::remove(fifo.c_str());
  std::remove(big.c_str());
  sim_reset();
}

// A pointer that the server puts far off its screen, on a screen of one
// pixel and on one of 1000: the eyes, their vergence and the POINTER lines
// stay on the tracker's screen, the pointer taken at the screen's edge.
TEST(HostileXServer, APointerOffItsScreenIsTakenAtTheEdge) {
  for (const uint16_t size : {uint16_t{1}, uint16_t{1000}}) {
    SCOPED_TRACE("a screen of " + std::to_string(size) + " pixels a side");
    vt::FakeXServer server;
    server.setup = vt::fake_setup({{0x77, size, size}});
    server.x = size / 2;
    server.y = size / 2;
    ASSERT_TRUE(vt::start_fake_x(&server));
    setenv("DISPLAY", server.name.c_str(), 1);
    open_session();
    ASSERT_EQ(core_send_command("gaze = pointer"), 0);
    ASSERT_EQ(core_open_data_file("off.vtd"), 0);
    ASSERT_EQ(core_start_recording(1, 1, 1, 1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.x = 32767;
    server.y = -32768;
    float widest = 0, apart = 0;
    const auto moved = Clock::now();
    while (ms_since(moved) < 1200) {
      FloatSampleRecord r;
      if (core_newest_float_sample(&r) == 1 && !(r.status & SIM_SAMPLE_BLINK)) {
        for (int eye = 0; eye < 2; ++eye) {
          widest = std::max({widest, std::abs(r.gx[eye] - 512), std::abs(r.gy[eye] - 384)});
        }
        apart = std::max(apart, std::abs(r.gx[0] - r.gx[1]));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    core_stop_recording();
    ASSERT_EQ(core_close_data_file(), 0);
    const std::string path = own_temp("vlw7_off.vtd");
    ASSERT_GT(core_receive_data_file("off.vtd", path.c_str(), 0), 0);
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    std::remove(path.c_str());
    core_close_connection();
    sim_reset();
    stop_fake_x(&server);
    // The screen's half diagonal, and a degree of overshoot and noise (about 20 px).
    EXPECT_LT(widest, 640 + 60);
    // The divergence of a saccade across the whole screen is about 2 degrees.
    EXPECT_LT(apart, 80);
    int moves = 0;
    for (const vt::FileLine &l : vt::read_lines(text.str())) {
      if (l.kind != vt::FileLine::kPointer) continue;
      SCOPED_TRACE(l.text);
      EXPECT_GE(l.a, 0);
      EXPECT_LE(l.a, 1024);
      EXPECT_GE(l.b, 0);
      EXPECT_LE(l.b, 768);
      if (l.name == "move") {
        ++moves;
        // At the top right corner: its last pixel's column.
        EXPECT_NEAR(l.a, 1024.0 * (size - 1) / size, 0.1);
        EXPECT_NEAR(l.b, 0, 0.1);
      }
    }
    // On one pixel the pointer never moves.
    EXPECT_EQ(moves, size == 1 ? 0 : 1);
  }
  sim_reset();
}

// DISPLAY=:N.1 reads the pointer of the second screen, on that screen's
// root window and size, walking past the first screen's depths and
// visuals; a screen that the server lacks is refused.
TEST(XPointer, APointerOnASecondScreenIsReadThere) {
  vt::FakeXServer server;
  server.setup =
      vt::fake_setup({{0x100, 1000, 1000, 3, 2}, {0x200, 2000, 500, 2, 5}, {0x300, 10, 10}});
  server.x = 1500;  // three quarters across screen 1, a quarter down
  server.y = 125;
  ASSERT_TRUE(vt::start_fake_x(&server));
  setenv("DISPLAY", (server.name + ".1").c_str(), 1);
  open_session();
  ASSERT_EQ(core_send_command("gaze = pointer"), 0);
  EXPECT_EQ(server.asked_root, 0x200u);
  ASSERT_EQ(core_start_recording(1, 1, 1, 1), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  FloatSampleRecord r;
  ASSERT_EQ(core_newest_float_sample(&r), 1);
  EXPECT_NEAR(r.gx[0], 768, 30);
  EXPECT_NEAR(r.gy[0], 192, 30);
  core_stop_recording();
  EXPECT_EQ(server.asked_root, 0x200u);

  setenv("DISPLAY", (server.name + ".3").c_str(), 1);
  Stderr err;
  EXPECT_EQ(core_send_command("gaze = pointer"), -2);
  EXPECT_EQ(err.finish(), "vistrel_core64: gaze = pointer refused: the X display " + server.name +
                              ".3 has no screen 3\n");
  core_close_connection();
  stop_fake_x(&server);
  sim_reset();
}

// The forms of DISPLAY that name a display on this machine or, over TCP, on
// a host, and names that are none.
TEST(XPointer, DisplayNamesOfThisMachineAndOthersThatAreNone) {
  vt::FakeXServer server;
  server.setup = plain_setup();
  ASSERT_TRUE(vt::start_fake_x(&server));
  const std::string n = server.name.substr(1);
  open_session();
  for (const std::string &name : {":" + n, ":" + n + ".0", "unix:" + n, "unix:" + n + ".0"}) {
    SCOPED_TRACE(name);
    setenv("DISPLAY", name.c_str(), 1);
    EXPECT_EQ(core_send_command("gaze = pointer"), 0);
  }
  for (const std::string &name :
       std::vector<std::string>{n, ":" + n + ".", ":" + n + ".x", ":-1", "host::" + n, ":99999"}) {
    SCOPED_TRACE(name);
    setenv("DISPLAY", name.c_str(), 1);
    Stderr err;
    EXPECT_EQ(core_send_command("gaze = pointer"), -2);
    EXPECT_EQ(err.finish(), "vistrel_core64: gaze = pointer refused: DISPLAY " + name +
                                " is not an X display's name (:N, :N.S, HOST:N)\n");
  }
  // A display on the host's TCP port 6000 + N, reached by address and by name.
  vt::FakeXServer tcp;
  tcp.setup = plain_setup();
  tcp.tcp = true;
  ASSERT_TRUE(vt::start_fake_x(&tcp));
  const std::string t = tcp.name.substr(tcp.name.find(':') + 1);
  for (const std::string &name : {"127.0.0.1:" + t, "localhost:" + t + ".0", "[127.0.0.1]:" + t}) {
    SCOPED_TRACE(name);
    setenv("DISPLAY", name.c_str(), 1);
    EXPECT_EQ(core_send_command("gaze = pointer"), 0);
  }
  EXPECT_EQ(tcp.connections, 3);
  core_close_connection();
  stop_fake_x(&server);
  stop_fake_x(&tcp);
  sim_reset();
}

namespace {

void put_counted(std::string *out, const std::string &field) {
  out->push_back(static_cast<char>(field.size() >> 8));
  out->push_back(static_cast<char>(field.size() & 0xFF));
  *out += field;
}

std::string entry(uint16_t family, const std::string &address, const std::string &number,
                  const std::string &name, const std::string &data) {
  std::string e;
  e.push_back(static_cast<char>(family >> 8));
  e.push_back(static_cast<char>(family & 0xFF));
  for (const std::string *f : {&address, &number, &name, &data}) put_counted(&e, *f);
  return e;
}

}  // namespace

// A server that asks for a cookie gets the one of the authority file's
// entry for this machine (or any address) and this display (or any), never
// another's; a file that lacks it, or no file, is the server's refusal.
TEST(XPointer, TheAuthorityFilesCookieForThisDisplayIsSent) {
  vt::FakeXServer server;
  server.setup = plain_setup();
  server.cookie = "0123456789abcdef";
  ASSERT_TRUE(vt::start_fake_x(&server));
  const std::string n = server.name.substr(1);
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string cookie = server.cookie, me = host, magic = "MIT-MAGIC-COOKIE-1";
  const std::string other = entry(256, me, std::to_string(std::stoi(n) + 1), magic, "wrong cookie");
  struct Case {
    const char *what;
    std::string file;
    bool accepted;
  };
  const Case cases[] = {
      {"this machine and display", other + entry(256, me, n, magic, cookie), true},
      {"any display of this machine", entry(256, me, "", magic, cookie), true},
      {"any address", entry(65535, "", n, magic, cookie), true},
      {"another host's entry first",
       entry(256, "elsewhere", n, magic, "x") + entry(256, me, n, magic, cookie), true},
      {"another kind of cookie first",
       entry(256, me, n, "XDM-AUTHORIZATION-1", "x") + entry(256, me, n, magic, cookie), true},
      {"another display only", other, false},
      {"an entry cut short", entry(256, me, n, magic, cookie).substr(0, 30), false},
      {"no file", "", false},
  };
  const std::string path = own_temp("vlw7_xauthority");
  setenv("DISPLAY", server.name.c_str(), 1);
  setenv("XAUTHORITY", path.c_str(), 1);
  open_session();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(path.c_str());
    if (!c.file.empty()) std::ofstream(path, std::ios::binary) << c.file;
    Stderr err;
    EXPECT_EQ(core_send_command("gaze = pointer"), c.accepted ? 0 : -2);
    EXPECT_EQ(err.finish(), c.accepted ? ""
                                       : "vistrel_core64: gaze = pointer refused: the X display " +
                                             server.name +
                                             " refused the connection: No protocol specified\n");
  }
  std::remove(path.c_str());
  unsetenv("XAUTHORITY");
  core_close_connection();
  stop_fake_x(&server);
  sim_reset();
}

// `gaze = pointer` again and again while the core's thread reads the
// pointer and samples are taken: each swaps in a new connection under the
// one that the readings use (the ThreadSanitizer build watches it).
TEST(XPointer, ConnectionsSwappedWhileThePointerIsRead) {
  vt::FakeXServer server;
  server.setup = plain_setup();
  ASSERT_TRUE(vt::start_fake_x(&server));
  setenv("DISPLAY", server.name.c_str(), 1);
  open_session();
  ASSERT_EQ(core_send_command("gaze = pointer"), 0);
  ASSERT_EQ(core_start_recording(1, 1, 1, 1), 0);
  std::atomic<bool> done{false};
  std::thread mover([&] {
    for (int i = 0; !done; ++i) {
      server.x = i % 1024;
      server.mask = (i / 200) % 2 ? kButton1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread sampler([&] {
    FloatSampleRecord r;
    while (!done) core_newest_float_sample(&r);
  });
  Stderr err;
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(core_send_command("gaze = pointer"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  done = true;
  mover.join();
  sampler.join();
  core_stop_recording();
  EXPECT_EQ(err.finish(), "");
  EXPECT_EQ(server.connections, 31);
  core_close_connection();
  stop_fake_x(&server);
  sim_reset();
}
