// Tracker setup with pointer gaze: whoever moves the desktop pointer looks
// at the targets. The pointer is a fake X server's of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "fake_x.h"
#include "setup_display.h"

namespace {

// The targets' states by the lines' number, "accepted" or "failed".
std::map<int, std::string> judged(const std::vector<vt::Line> &lines) {
  std::map<int, std::string> out;
  for (const vt::Line &l : vt::of_kind(lines, "TARGET")) {
    if (l.f[6] == "accepted" || l.f[6] == "failed") out[std::stoi(l.f[3])] = l.f[6];
  }
  return out;
}

// The eyes go where the pointer rests: moved onto each target as it is
// drawn, every target is accepted; left in a far corner, every one fails.
TEST(SetupWithPointerGaze, TheEyesFollowThePointer) {
  const int16_t targets[] = {100, 100, 500, 400, 200, 600};
  for (bool follow : {true, false}) {
    SCOPED_TRACE(follow ? "the pointer goes to each target" : "the pointer stays in a corner");
    vt::FakeXServer server;
    server.setup = vt::fake_setup({{0x123, 1024, 768}});
    server.x = 1023;
    server.y = 767;
    ASSERT_TRUE(vt::start_fake_x(&server));
    setenv("DISPLAY", server.name.c_str(), 1);
    sim_reset();
    ASSERT_EQ(core_open_connection(0), 0);
    for (const char *c : {"screen = 0 0 1023 767", "setup_rest_ms = 200", "setup_give_up_ms = 1500",
                          "dropouts_per_minute = 0", "gaze = pointer"}) {
      ASSERT_EQ(core_send_command(c), 0) << c;
    }
    ASSERT_EQ(core_open_data_file("pointer.vtd"), 0);
    sim_set_calibration_targets(targets, 3);
    vt::install_setup_display([&](int16_t x, int16_t y) {
      if (!follow) return;
      server.x = x;
      server.y = y;
    });
    EXPECT_EQ(core_tracker_setup(), 0);
    const auto states = judged(vt::data_file_lines("pointer.vtd"));
    ASSERT_EQ(states.size(), 6u);
    for (const auto &s : states) EXPECT_EQ(s.second, follow ? "accepted" : "failed") << s.first;
    sim_reset();
    vt::stop_fake_x(&server);
    unsetenv("DISPLAY");
  }
}

}  // namespace
