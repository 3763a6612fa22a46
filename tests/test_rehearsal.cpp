// Rehearsing an experiment at a desk, on a virtual X server: gaze that the
// pointer steers (moved by xdotool), a held button as a blink, the refusal
// when no pointer can be read, and the example's calibration window checked
// on screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "jvm.h"
#include "sim.h"
#include "xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Seen {
  double at_ms;  // since the pointer was told to move
  float x, y;
  bool blink;
};

// Newest samples for `ms`, polled every millisecond, as a host's loop does.
std::vector<Seen> watch(Clock::time_point from, double ms) {
  std::vector<Seen> out;
  const auto end = Clock::now() + std::chrono::duration<double, std::milli>(ms);
  while (Clock::now() < end) {
    FloatSampleRecord r;
    if (core_newest_float_sample(&r) == 1) {
      out.push_back({std::chrono::duration<double, std::milli>(Clock::now() - from).count(),
                     r.gx[0], r.gy[0], (r.status & SIM_SAMPLE_BLINK) != 0});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return out;
}

void start_pointer_session() {
  sim_reset();
  ASSERT_EQ(core_open_connection(0), 0);
  ASSERT_EQ(core_send_command("screen = 0 0 1023 767"), 0);
  ASSERT_EQ(core_send_command("gaze = pointer"), 0);
  // Where the eyes look, sample by sample: without the tracker's short losses.
  ASSERT_EQ(core_send_command("dropouts_per_minute = 0"), 0);
}

// 1 degree is about 20 pixels on this screen with the default geometry.
constexpr double kNear = 30;

}  // namespace

TEST(PointerGaze, EachPointArrivesBySaccadesAfterALatencyThenAFixation) {
  ASSERT_TRUE(vt::xdotool("mousemove 200 200"));
  start_pointer_session();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(core_start_recording(1, 1, 1, 1), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  double px = 200, py = 200;
  for (auto [x, y] : {std::pair{800, 200}, {800, 600}, {300, 600}, {512, 384}}) {
    SCOPED_TRACE("to " + std::to_string(x) + "," + std::to_string(y));
    const auto moved = Clock::now();
    ASSERT_TRUE(vt::xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y)));
    const std::vector<Seen> seen = watch(moved, 900);
    ASSERT_GT(seen.size(), 500u);
    double left = -1, arrived = -1;
    for (const Seen &s : seen) {
      if (left < 0 && std::hypot(s.x - px, s.y - py) > kNear) left = s.at_ms;
      // Arrived: close to the point (an overshoot may pass it before a
      // short landing that a corrective saccade completes).
      if (arrived < 0 && std::hypot(s.x - x, s.y - y) < kNear / 2) arrived = s.at_ms;
    }
    // The model's latency is 70 ms at the least (an express saccade), most
    // near 200, a few past 300; starting the tool and polling add a little,
    // a busy machine more. A saccade of up to 30 degrees takes under 100 ms,
    // a corrective one after it lands within 300 ms; a glide would take the
    // whole time.
    EXPECT_GE(left, 60);
    EXPECT_LE(left, 700);
    EXPECT_GT(arrived, left);
    EXPECT_LT(arrived - left, 400);
    // Then the eyes stay: once a short landing, if any, is corrected.
    for (const Seen &s : seen) {
      if (s.at_ms > arrived + 250) {
        EXPECT_LT(std::hypot(s.x - x, s.y - y), kNear) << s.at_ms;
      }
    }
    px = x;
    py = y;
  }
  // A button held for 300 ms is a blink of that length, whichever of the
  // three buttons it is.
  for (const char *b : {"1", "3", "2"}) {
    SCOPED_TRACE(std::string("button ") + b);
    const auto pressed = Clock::now();
    const std::string press = std::string("mousedown ") + b + " sleep 0.3 mouseup " + b;
    std::thread button([&] { vt::xdotool(press); });
    const std::vector<Seen> seen = watch(pressed, 700);
    button.join();
    double first = -1, last = -1;
    for (const Seen &s : seen) {
      if (!s.blink) continue;
      if (first < 0) first = s.at_ms;
      last = s.at_ms;
      EXPECT_LE(s.x, -32768 + 1);
    }
    ASSERT_GE(first, 0);
    EXPECT_NEAR(last - first, 300, 60);
  }
  core_stop_recording();
  core_close_connection();
}

// The pointer's screen maps onto the tracker's screen as `screen = ...` set it.
TEST(PointerGaze, ThePointersScreenMapsOntoTheTrackersPixels) {
  ASSERT_TRUE(vt::xdotool("mousemove 512 192"));
  sim_reset();
  ASSERT_EQ(core_open_connection(0), 0);
  ASSERT_EQ(core_send_command("screen = 100 50 2147 1585"), 0);  // 2048 x 1536 from (100, 50)
  ASSERT_EQ(core_send_command("gaze = pointer"), 0);
  ASSERT_EQ(core_send_command("dropouts_per_minute = 0"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(core_start_recording(1, 1, 1, 1), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::vector<Seen> seen = watch(Clock::now(), 100);
  ASSERT_FALSE(seen.empty());
  EXPECT_LT(std::hypot(seen.back().x - (100 + 1024), seen.back().y - (50 + 384)), 2 * kNear);
  core_stop_recording();
  core_close_connection();
}

TEST(PointerGaze, WithoutAReadablePointerItIsRefusedAndSaysWhy) {
  const std::string display = std::getenv("DISPLAY");
  struct Case {
    const char *display;  // nullptr: not set
    const char *says;
  };
  for (const Case c : {Case{nullptr, "DISPLAY is not set"},
                       Case{":4242", "the X display :4242 cannot be opened"}}) {
    SCOPED_TRACE(c.says);
    if (c.display != nullptr) {
      setenv("DISPLAY", c.display, 1);
    } else {
      unsetenv("DISPLAY");
    }
    sim_reset();
    ASSERT_EQ(core_open_connection(0), 0);
    vt::StderrCapture err;
    EXPECT_EQ(core_send_command("gaze = pointer"), -2);
    EXPECT_NE(err.finish().find(std::string("gaze = pointer refused: ") + c.says),
              std::string::npos);
    // The stream stays the generated one.
    ASSERT_EQ(core_start_recording(1, 1, 1, 1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    FloatSampleRecord r;
    EXPECT_EQ(core_newest_float_sample(&r), 1);
    EXPECT_GT(r.gx[0], 0);
    core_stop_recording();

    // A scenario that holds the line is refused as a whole.
    const std::string path = testing::TempDir() + "vlw7_pointer_scenario";
    std::ofstream(path) << "gaze = pointer\n";
    setenv(SIM_SCENARIO_VARIABLE, path.c_str(), 1);
    vt::StderrCapture scenario_err;
    sim_reset();
    EXPECT_EQ(core_is_connected(), 0);
    EXPECT_NE(scenario_err.finish().find(std::string("line 1: gaze = pointer: ") + c.says),
              std::string::npos);
    unsetenv(SIM_SCENARIO_VARIABLE);
    std::remove(path.c_str());
  }
  setenv("DISPLAY", display.c_str(), 1);
  sim_reset();
}

// Each target drawn where the core asks, erased and cleared as it asks: a
// screenshot after every request, whichever thread calls setup.
TEST(CalibrationWindow, ShowsEachRequestWhereTheCoreAsksFromAnyThread) {
  const std::vector<int16_t> targets = {100, 100, 900, 150, 512, 384, 150, 700};
  std::string expected = "clear ok;";
  for (size_t i = 0; i < targets.size(); i += 2) {
    expected += "draw " + std::to_string(targets[i]) + "," + std::to_string(targets[i + 1]) +
                " ok;erase ok;";
  }
  expected += "clear ok;";
  for (const char *how : {"caller", "event-thread", "event-thread-direct"}) {
    SCOPED_TRACE(how);
    vt::LocalFrame frame;
    sim_reset();
    sim_set_calibration_targets(targets.data(), targets.size() / 2);
    ASSERT_EQ(core_open_connection(0), 0);
    vt::StdoutCapture out;
    jstring log = static_cast<jstring>(
        vt::call_object(vt::cls("vlw7test/WindowRehearsal"), "calibrate",
                        "(Ljava/lang/String;)Ljava/lang/String;", vt::jstr(how)));
    out.finish();
    ASSERT_EQ(vt::last_exception(), "");
    std::string want = expected;
    if (std::string(how) == "event-thread") want += "event thread back;";
    EXPECT_EQ(vt::to_utf8(log), want + "setup 0;");
  }
}

// runSetup hands an exception of setup to its caller, also from the event thread.
TEST(CalibrationWindow, RunSetupRethrowsWhatSetupThrows) {
  vt::LocalFrame frame;
  jstring said = static_cast<jstring>(vt::call_object(vt::cls("vlw7test/WindowRehearsal"),
                                                      "runSetupRethrows", "()Ljava/lang/String;"));
  ASSERT_EQ(vt::last_exception(), "");
  EXPECT_EQ(vt::to_utf8(said), "rethrown: setup failed");
}

// After calibration, the example's gaze-contingent step: the marker follows
// the pointer-driven gaze on the screen.
TEST(CalibrationWindow, MarkerFollowsThePointerDrivenGaze) {
  vt::LocalFrame frame;
  ASSERT_TRUE(vt::xdotool("mousemove 300 300"));
  start_pointer_session();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(core_start_recording(1, 1, 1, 1), 0);
  jclass w = vt::cls("vlw7test/WindowRehearsal");
  vt::call_void(w, "startFollowing", "()V");
  ASSERT_EQ(vt::last_exception(), "");
  const char *save = std::getenv("VLW7_SAVE_SCREENSHOT");
  for (auto [x, y] : {std::pair{700, 500}, {250, 600}, {820, 160}}) {
    SCOPED_TRACE("pointer at " + std::to_string(x) + "," + std::to_string(y));
    ASSERT_TRUE(vt::xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y)));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    jstring at =
        static_cast<jstring>(vt::call_object(w, "marker", "(Ljava/lang/String;)Ljava/lang/String;",
                                             vt::jstr(save != nullptr ? save : "")));
    ASSERT_EQ(vt::last_exception(), "");
    int mx = -1, my = -1;
    ASSERT_EQ(std::sscanf(vt::to_utf8(at).c_str(), "%d,%d", &mx, &my), 2) << vt::to_utf8(at);
    EXPECT_LT(std::hypot(mx - x, my - y), kNear) << mx << "," << my;
  }
  vt::call_void(w, "stopFollowing", "()V");
  // A blink (missing gaze) hides the marker.
  jstring blink =
      static_cast<jstring>(vt::call_object(w, "markerThroughABlink", "()Ljava/lang/String;"));
  EXPECT_EQ(vt::to_utf8(blink), "shown, hidden");
  core_stop_recording();
  core_close_connection();
}
