// Rehearsing an experiment at a desk, on a virtual X server: gaze that the
// pointer steers (moved by xdotool), a held button as a blink, the refusal
// when no pointer can be read, the example's calibration window checked on
// screenshots, the keys pressed in it during setup, and the example's own
// validation, watched on the screen, with its figures and results picture.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture.h"
#include "event_lines.h"
#include "fake_x.h"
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

// A file of this process's own in the temporary folder: test binaries that
// run at once never share one.
std::string own_temp(const std::string &name) {
  return testing::TempDir() + name + "." + std::to_string(getpid());
}

// When the eyes were first and last seen shut (-1, -1 when never); a shut
// eye has no gaze.
std::pair<double, double> blink_span(const std::vector<Seen> &seen) {
  double first = -1, last = -1;
  for (const Seen &s : seen) {
    if (!s.blink) continue;
    if (first < 0) first = s.at_ms;
    last = s.at_ms;
    EXPECT_LE(s.x, -32768 + 1) << s.at_ms;
  }
  return {first, last};
}

void start_pointer_session() {
  sim_reset();
  ASSERT_EQ(core_open_connection(0), 0);
  ASSERT_EQ(core_send_command("screen = 0 0 1023 767"), 0);
  ASSERT_EQ(core_send_command("gaze = pointer"), 0);
  // Where the eyes look, sample by sample: without the tracker's short losses
  // and its accuracy error.
  ASSERT_EQ(core_send_command("dropouts_per_minute = 0"), 0);
  ASSERT_EQ(core_send_command("accuracy = off"), 0);
}

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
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
    // a busy machine more. A saccade of 30 degrees (600 pixels here) takes
    // about 140 ms in the median recording, a corrective one after it lands
    // within 300 ms; a glide would take the whole time.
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
    const auto [first, last] = blink_span(seen);
    ASSERT_GE(first, 0);
    EXPECT_NEAR(last - first, 300, 60);
  }
  core_stop_recording();
  core_close_connection();
}

// A pointer that glides is pursued: the eyes move smoothly with it at about
// 0.84 of its speed, and catch-up saccades make up what they lose.
// xdotool moves it 2 pixels at a time, about every 11 ms: near 9 degrees a
// second (1 degree is about 20 pixels); its actual speed is timed.
TEST(PointerGaze, AGlidingPointerIsPursuedWithCatchUpSaccades) {
  ASSERT_TRUE(vt::xdotool("mousemove 200 384"));
  start_pointer_session();
  ASSERT_EQ(core_send_command("noise_deg = 0"), 0);  // the eyes themselves
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(core_start_recording(1, 1, 1, 1), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  for (const int direction : {1, -1}) {
    SCOPED_TRACE(direction > 0 ? "rightwards" : "leftwards");
    const int from = direction > 0 ? 200 : 560, steps = 180;
    std::string glide;
    for (int k = 1; k <= steps; ++k) {
      glide += " mousemove " + std::to_string(from + direction * 2 * k) + " 384 sleep 0.011";
    }
    const auto started = Clock::now();
    double took_ms = 0;
    std::thread mover([&] {
      vt::xdotool(glide.substr(1));
      took_ms = ms_since(started);
    });
    const std::vector<Seen> seen = watch(started, 2000);
    mover.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const double speed = 2.0 * steps / took_ms;  // pixels per ms
    // The eyes' velocity over 20 ms, along the glide, once pursuit is going:
    // its median is the smooth part, saccades being short.
    std::vector<double> v;
    size_t catch_ups = 0;
    double last_jump = -1000;
    for (size_t i = 0, j = 0; i < seen.size(); ++i) {
      while (j < seen.size() && seen[j].at_ms < seen[i].at_ms + 20) ++j;
      if (j == seen.size() || seen[i].blink || seen[j].blink) break;
      const double along = direction * (seen[j].x - seen[i].x);
      if (seen[i].at_ms > 500 && seen[j].at_ms < took_ms) {
        v.push_back(along / (seen[j].at_ms - seen[i].at_ms));
      }
      // A saccade: 8 pixels or more along the glide within 20 ms.
      if (along > 8 && seen[i].at_ms > last_jump + 60) {
        ++catch_ups;
        last_jump = seen[i].at_ms;
      }
    }
    ASSERT_GT(v.size(), 500u);
    std::sort(v.begin(), v.end());
    const double gain = v[v.size() / 2] / speed;
    // One glide's gain: the model's 0.84 at 9 degrees a second, give or take
    // pursuit's own velocity noise.
    EXPECT_GT(gain, 0.6);
    EXPECT_LT(gain, 1.0);
    EXPECT_GE(catch_ups, 1u);
    EXPECT_LE(catch_ups, 8u);
    std::printf("glide %d: %.1f px/s, gain %.2f, %zu catch-up saccades\n", direction, speed * 1000,
                gain, catch_ups);
  }
  core_stop_recording();
  core_close_connection();
}

// With recordEvents the data file tells each pointer move, press and release
// at the time the core took it in: between the messages sent on either side
// of it, with the eyes' saccade after a latency and the blink from the press
// to the release.
TEST(PointerGaze, TheDataFileTellsThePointerAsTheCoreSawIt) {
  ASSERT_TRUE(vt::xdotool("mousemove 200 200"));
  start_pointer_session();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(core_open_data_file("pointer.vtd"), 0);
  ASSERT_EQ(core_start_recording(1, 1, 1, 1), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Each step between two messages; the core reads the pointer every 2 ms.
  const char *steps[3] = {"mousemove 800 200", "mousedown 1", "mouseup 1"};
  for (const char *step : steps) {
    ASSERT_EQ(core_send_message((std::string("before ") + step).c_str()), 0);
    ASSERT_TRUE(vt::xdotool(step));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(core_send_message((std::string("after ") + step).c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  core_stop_recording();
  ASSERT_EQ(core_close_data_file(), 0);
  const std::string path = own_temp("vlw7_pointer.vtd");
  ASSERT_GT(core_receive_data_file("pointer.vtd", path.c_str(), 0), 0);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path.c_str());
  const std::vector<vt::FileLine> lines = vt::read_lines(text.str());
  core_close_connection();

  std::vector<vt::FileLine> pointer, saccades, blinks;
  double bracket[3][2] = {};
  for (const vt::FileLine &l : lines) {
    // (The core may see the pointer arrive where it rests just after the start.)
    if (l.kind == vt::FileLine::kPointer && bracket[0][0] > 0) pointer.push_back(l);
    if (l.kind == vt::FileLine::kEvent && l.name == "saccade") saccades.push_back(l);
    if (l.kind == vt::FileLine::kEvent && l.name == "blink") blinks.push_back(l);
    for (int k = 0; k < 3; ++k) {
      if (l.kind != vt::FileLine::kMessage) continue;
      if (l.name == std::string("before ") + steps[k]) bracket[k][0] = l.t0;
      if (l.name == std::string("after ") + steps[k]) bracket[k][1] = l.t0;
    }
  }
  ASSERT_EQ(pointer.size(), 3u) << text.str().substr(0, 2000);
  const char *kinds[3] = {"move", "press", "release"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(pointer[k].text);
    EXPECT_EQ(pointer[k].name, kinds[k]);
    // Messages carry whole milliseconds, the recording's start too.
    EXPECT_GE(pointer[k].t0, bracket[k][0] - 1);
    EXPECT_LE(pointer[k].t0, bracket[k][1] + 1);
    EXPECT_NEAR(pointer[k].a, 800, 0.5);
    EXPECT_NEAR(pointer[k].b, 200, 0.5);
  }
  // The saccade to the point starts after the model's least latency, 70 ms.
  const vt::FileLine *to_point = nullptr;
  for (const vt::FileLine &e : saccades) {
    if (e.t0 > pointer[0].t0 && to_point == nullptr) to_point = &e;
  }
  ASSERT_NE(to_point, nullptr);
  EXPECT_GE(to_point->t0 - pointer[0].t0, 69.9) << to_point->text;
  EXPECT_LT(to_point->t0 - pointer[0].t0, 1000.1) << to_point->text;
  EXPECT_GT(to_point->a, 10);  // 600 pixels, about 15 degrees
  // The blink lasts from the press to the release, as the core saw them.
  ASSERT_EQ(blinks.size(), 1u);
  EXPECT_NEAR(blinks[0].t0, pointer[1].t0, 0.051);
  EXPECT_NEAR(blinks[0].t1, pointer[2].t0, 0.051);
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
    const std::string path = own_temp("vlw7_pointer_scenario");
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

// Recording started straight after `gaze = pointer`, with no other call
// between them: a press is a blink from the first session on, and so is a
// button held down from before the command or the scenario's line. The blink begins and ends with
// the press and the release (timed around each xdotool run, plus room for a
// busy machine).
TEST(PointerGaze, AButtonIsABlinkWhenRecordingFollowsTheCommandAtOnce) {
  constexpr double kRoom = 50;
  const std::string scenario = own_temp("vlw7_pointer_blink_scenario");
  std::ofstream(scenario) << "gaze = pointer\n";
  struct Case {
    bool held_before;
    bool by_scenario;  // the scenario's line in place of the command
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
    const bool held_before = c.held_before;
    for (int session = 0; session < 3; ++session) {
      SCOPED_TRACE(std::string(held_before ? "held before" : "pressed after") +
                   (c.by_scenario ? ", scenario" : ", command") + ", session " +
                   std::to_string(session));
      ASSERT_TRUE(vt::xdotool("mousemove 400 300"));
      if (held_before) {
        ASSERT_TRUE(vt::xdotool("mousedown 1"));
      }
      if (c.by_scenario) setenv(SIM_SCENARIO_VARIABLE, scenario.c_str(), 1);
      sim_reset();
      ASSERT_EQ(core_open_connection(0), 0);
      unsetenv(SIM_SCENARIO_VARIABLE);
      ASSERT_EQ(core_send_command("screen = 0 0 1023 767"), 0);
      if (!c.by_scenario) {
        ASSERT_EQ(core_send_command("gaze = pointer"), 0);
      }
      ASSERT_EQ(core_start_recording(1, 1, 1, 1), 0);
      const auto started = Clock::now();
      // Each window: from before an xdotool run to its end, in ms since the start.
      double press[2] = {0, 0}, release[2] = {0, 0};
      std::thread button([&] {
        if (!held_before) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          press[0] = ms_since(started);
          vt::xdotool("mousedown 1");
          press[1] = ms_since(started);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release[0] = ms_since(started);
        vt::xdotool("mouseup 1");
        release[1] = ms_since(started);
      });
      const std::vector<Seen> seen = watch(started, 800);
      button.join();
      const auto [first, last] = blink_span(seen);
      ASSERT_GE(first, 0) << "no blink";
      EXPECT_GE(first, press[0]);
      EXPECT_LE(first, press[1] + kRoom);
      EXPECT_GE(last, release[0] - kRoom);
      EXPECT_LE(last, release[1] + kRoom);
      for (const Seen &s : seen) {
        if (s.at_ms > first && s.at_ms < last) {
          EXPECT_TRUE(s.blink) << s.at_ms;
        }
      }
      core_stop_recording();
      core_close_connection();
    }
  }
  std::remove(scenario.c_str());
}

// The X server killed, or stopped for longer than the core waits, while
// pointer gaze records at 2000 Hz with a data file open and the button held:
// pointer gaze ends with one line on standard error, the blink ends, the
// process and the recording go on, and the received data file holds all of
// it. Each server is one of the test's own, which the VM's window toolkit
// never used.
TEST(PointerGaze, AnXServerThatGoesAwayEndsPointerGazeNotTheProcess) {
  struct Case {
    int signal;
    int wait_ms;
    const char *says;  // after the display's name
  };
  const std::string display = std::getenv("DISPLAY");
  for (const Case c : {Case{SIGKILL, 500, " was lost"}, Case{SIGSTOP, 4000, " did not answer"}}) {
    SCOPED_TRACE(c.signal == SIGKILL ? "killed" : "stopped");
    vt::LocalFrame frame;
    vt::XServer server = vt::start_x_server();
    ASSERT_GT(server.pid, 0);
    setenv("DISPLAY", server.name.c_str(), 1);
    auto command = [](const char *text) {
      return vt::vl_int("vlSendCommand", "(Ljava/lang/String;)I", vt::jstr(text));
    };
    sim_reset();
    ASSERT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), 0);
    ASSERT_EQ(command("rate = 2000"), 0);
    ASSERT_EQ(vt::vl_int("vlOpenDataFile", "(Ljava/lang/String;)I", vt::jstr("gone.vtd")), 0);
    ASSERT_EQ(command("gaze = pointer"), 0);
    ASSERT_EQ(vt::vl_int("vlStartRecording", "(IIII)I", 1, 1, 1, 1), 0);
    ASSERT_TRUE(vt::xdotool("mousedown 1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    FloatSampleRecord held;
    ASSERT_EQ(core_newest_float_sample(&held), 1);
    EXPECT_TRUE(held.status & SIM_SAMPLE_BLINK);
    vt::StderrCapture err;
    if (c.signal == SIGKILL) {
      vt::kill_x_server(&server);
    } else {
      kill(server.pid, SIGSTOP);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(c.wait_ms));
    // Samples go on arriving, with the eyes open.
    FloatSampleRecord before, after;
    ASSERT_EQ(core_newest_float_sample(&before), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(core_newest_float_sample(&after), 1);
    EXPECT_GE(after.time - before.time, 40);
    EXPECT_FALSE(after.status & SIM_SAMPLE_BLINK);
    ASSERT_EQ(vt::vl_int("vlSendMessage", "(Ljava/lang/String;)I", vt::jstr("after it went")), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    vt::vl_void("vlStopRecording", "()V");
    const std::string said = err.finish();
    vt::kill_x_server(&server);
    setenv("DISPLAY", display.c_str(), 1);
    const std::string why =
        c.signal == SIGKILL ? "the connection to the X display " + server.name + " was lost"
                            : "the X display " + server.name + " did not answer within 3 seconds";
    EXPECT_EQ(said, "vistrel_core64: pointer gaze ends: " + why +
                        "; the eyes stay where they looked last, and recording goes on\n");
    ASSERT_EQ(vt::vl_int("vlCloseDataFile", "()I"), 0);
    const std::string path = own_temp("vlw7_gone.vtd");
    EXPECT_GT(vt::vl_int("vlReceiveDataFile", "(Ljava/lang/String;Ljava/lang/String;I)I",
                         vt::jstr("gone.vtd"), vt::jstr(path.c_str()), 0),
              0);

    // START, a row for each sample (two a millisecond) with no gap, the
    // message, and END just after the last row.
    std::ifstream in(path);
    std::string line;
    long long start = -1, end = -1, previous = -1, rows = 0;
    bool message = false;
    while (std::getline(in, line)) {
      long long t = 0;
      if (std::sscanf(line.c_str(), "START\t%lld", &t) == 1) {
        start = previous = t;
      } else if (std::sscanf(line.c_str(), "END\t%lld", &t) == 1) {
        end = t;
      } else if (line.rfind("MSG\t", 0) == 0) {
        message = message || line.find("after it went") != std::string::npos;
      } else if (std::sscanf(line.c_str(), "%lld\t", &t) == 1) {
        ASSERT_GE(t, previous);
        ASSERT_LE(t - previous, 1) << line;
        previous = t;
        ++rows;
      }
    }
    std::remove(path.c_str());
    ASSERT_GE(start, 0);
    EXPECT_TRUE(message);
    EXPECT_GE(end, previous);
    EXPECT_LE(end - previous, 5);
    EXPECT_NEAR(static_cast<double>(rows), 2.0 * (previous - start + 1), 2);
    EXPECT_GE(rows, 2.0 * (300 + c.wait_ms));
  }
}

// A display that takes the connection and never answers, on its unix socket
// or on TCP: `gaze = pointer` answers -2 within a few seconds and holds no
// other call meanwhile; a scenario with the line is refused in the same
// time. None of them goes on waiting once refused: with the four displays
// still silent, the pointer of a display that answers is read at once.
TEST(PointerGaze, ADisplayThatNeverAnswersIsRefusedWithinSeconds) {
  const std::string display = std::getenv("DISPLAY");
  const std::string path = own_temp("vlw7_silent_scenario");
  std::ofstream(path) << "gaze = pointer\n";
  std::vector<vt::SilentDisplay> silent;
  for (const bool tcp : {false, true}) {
    for (const bool scenario : {false, true}) {
      silent.push_back(vt::listen_silently(tcp));
      vt::SilentDisplay &d = silent.back();
      ASSERT_GE(d.fd, 0);
      SCOPED_TRACE(d.name + (scenario ? ", scenario" : ", command"));
      setenv("DISPLAY", d.name.c_str(), 1);
      const std::string why = "the X display " + d.name + " did not answer within 3 seconds";
      vt::StderrCapture err;
      const auto asked = Clock::now();
      if (scenario) {
        setenv(SIM_SCENARIO_VARIABLE, path.c_str(), 1);
        sim_reset();
        EXPECT_EQ(core_is_connected(), 0);
        unsetenv(SIM_SCENARIO_VARIABLE);
        EXPECT_NE(err.finish().find("line 1: gaze = pointer: " + why), std::string::npos);
      } else {
        sim_reset();
        ASSERT_EQ(core_open_connection(0), 0);
        std::atomic<int> answer{1};
        std::thread asking([&] { answer = core_send_command("gaze = pointer"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto other = Clock::now();
        EXPECT_EQ(core_send_message("meanwhile"), 0);
        EXPECT_LT(ms_since(other), 500);
        while (answer == 1 && ms_since(asked) < 10000) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A core that waits for ever is let go by closing the display.
        if (answer == 1) {
          close(d.fd);
          d.fd = -1;
        }
        asking.join();
        EXPECT_EQ(answer, -2);
        EXPECT_NE(err.finish().find("gaze = pointer refused: " + why), std::string::npos);
      }
      EXPECT_LT(ms_since(asked), 5000);
    }
  }
  // A fifth attempt, while the four still take connections and say nothing.
  setenv("DISPLAY", display.c_str(), 1);
  sim_reset();
  ASSERT_EQ(core_open_connection(0), 0);
  {
    vt::StderrCapture err;
    const auto asked = Clock::now();
    EXPECT_EQ(core_send_command("gaze = pointer"), 0);
    EXPECT_LT(ms_since(asked), 1000);
    EXPECT_EQ(err.finish(), "");
  }
  for (const vt::SilentDisplay &d : silent) {
    if (d.fd >= 0) close(d.fd);
  }
  std::remove(path.c_str());
  sim_reset();
}

// Hostile X servers, through the VM: a set-up whose first screen claims
// more depths and visuals than it holds, with DISPLAY=:N.1, and one whose
// vendor's name and formats run past its end, are refused; a reply that
// claims more than ever comes ends pointer gaze with its line while the
// recording goes on. The VM stays, and the same happens again.
TEST(PointerGaze, AHostileXServerNeverEndsTheVM) {
  const std::string display = std::getenv("DISPLAY");
  auto command = [](const char *text) {
    return vt::vl_int("vlSendCommand", "(Ljava/lang/String;)I", vt::jstr(text));
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    vt::LocalFrame frame;
    for (auto setup : {vt::fake_deep_screen_setup, vt::fake_long_vendor_setup}) {
      vt::FakeXServer server;
      server.setup = setup();
      ASSERT_TRUE(vt::start_fake_x(&server));
      setenv("DISPLAY", (server.name + ".1").c_str(), 1);
      sim_reset();
      ASSERT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), 0);
      vt::StderrCapture err;
      EXPECT_EQ(command("gaze = pointer"), -2);
      EXPECT_NE(err.finish().find("sent a set-up that does not hold together"), std::string::npos);
      vt::stop_fake_x(&server);
    }
    vt::FakeXServer server;
    server.setup = vt::fake_setup({{0x1, 1024, 768}});
    server.good_replies = 100;
    server.then = vt::FakeAnswer::kLongReply;
    server.mask = 1u << 8;
    ASSERT_TRUE(vt::start_fake_x(&server));
    setenv("DISPLAY", server.name.c_str(), 1);
    sim_reset();
    ASSERT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), 0);
    vt::StderrCapture err;
    ASSERT_EQ(command("gaze = pointer"), 0);
    ASSERT_EQ(vt::vl_int("vlStartRecording", "(IIII)I", 1, 1, 1, 1), 0);
    for (int waited = 0; waited < 3000 && server.closed_after_fault == 0; waited += 20) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    FloatSampleRecord r;
    ASSERT_EQ(core_newest_float_sample(&r), 1);
    EXPECT_FALSE(r.status & SIM_SAMPLE_BLINK);
    vt::vl_void("vlStopRecording", "()V");
    EXPECT_EQ(err.finish(), "vistrel_core64: pointer gaze ends: the X display " + server.name +
                                " sent a reply that is not the pointer's; the eyes stay where "
                                "they looked last, and recording goes on\n");
    EXPECT_EQ(server.closed_after_fault, 1);
    vt::stop_fake_x(&server);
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
    // About the window's drawing: setup's immediate sequence.
    ASSERT_EQ(core_send_command("setup_pace = instant"), 0);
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
    // The eyes arrive after a latency, a saccade and, when it fell short, a
    // corrective one (a slow recording's take longer); the window shows them
    // there within a few seconds on any VM.
    int mx = -1, my = -1;
    for (int waited = 0; waited < 5000; waited += 100) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      jstring at = static_cast<jstring>(vt::call_object(w, "marker",
                                                        "(Ljava/lang/String;)Ljava/lang/String;",
                                                        vt::jstr(save != nullptr ? save : "")));
      ASSERT_EQ(vt::last_exception(), "");
      ASSERT_EQ(std::sscanf(vt::to_utf8(at).c_str(), "%d,%d", &mx, &my), 2) << vt::to_utf8(at);
      if (std::hypot(mx - x, my - y) < kNear) break;
    }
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

// Keys pressed in the window while setup runs reach the tracker as Java
// gives them (key code, extended modifiers; the bridge adds 10), one call a
// press, in order, with setup on a host thread or the event thread; a tracker
// that is slow to take a key holds up no event; after setup none is sent.
TEST(CalibrationWindow, KeysPressedDuringSetupReachTheTrackerUnchanged) {
  struct Key {
    const char *press;    // as xdotool names it
    int presses;          // key presses it makes
    int code, modifiers;  // the last one's
  };
  const Key keys[] = {
      {"c", 1, 67, 0},        {"v", 1, 86, 0},        {"d", 1, 68, 0},
      {"Return", 1, 10, 0},   {"BackSpace", 1, 8, 0}, {"Shift_L", 1, 16, 64},
      {"shift+v", 2, 86, 64}, {"ctrl+a", 2, 65, 128}, {"alt+d", 2, 68, 512},
      {"F5", 1, 116, 0},      {"Escape", 1, 27, 0},
  };
  auto calls = [] { return sim_last_call(SIM_OP_SEND_KEY_BUTTON).count; };
  // Until the core has taken `n` calls of its key operation, at most 3 s.
  auto await_calls = [&](uint64_t n) {
    for (int waited = 0; waited < 3000 && calls() < n; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return calls();
  };
  jclass w = vt::cls("vlw7test/WindowRehearsal");
  for (const char *how : {"caller", "event-thread"}) {
    SCOPED_TRACE(how);
    vt::LocalFrame frame;
    sim_reset();
    ASSERT_EQ(core_open_connection(0), 0);
    ASSERT_EQ(core_send_command("setup_pace = instant"), 0);
    // The library's own line at each clear.
    vt::StdoutCapture out;
    jstring held = static_cast<jstring>(
        vt::call_object(w, "holdSetup", "(Ljava/lang/String;)Ljava/lang/String;", vt::jstr(how)));
    ASSERT_EQ(vt::last_exception(), "");
    ASSERT_EQ(vt::to_utf8(held), "held");
    for (const Key &k : keys) {
      SCOPED_TRACE(k.press);
      const uint64_t before = calls();
      ASSERT_TRUE(vt::xdotool(std::string("key ") + k.press));
      EXPECT_EQ(await_calls(before + k.presses), before + k.presses);
      const SimCall c = sim_last_call(SIM_OP_SEND_KEY_BUTTON);
      EXPECT_EQ(c.args[0], k.code);
      EXPECT_EQ(c.args[1], k.modifiers);
      EXPECT_EQ(c.args[2], 10);
    }
    // The core holds the key: the event thread goes on, and the keys
    // pressed meanwhile follow in order once it lets go.
    const uint64_t before = calls();
    sim_stall(SIM_OP_SEND_KEY_BUTTON);
    ASSERT_TRUE(vt::xdotool("key c"));
    for (int waited = 0; waited < 3000 && sim_stalled_calls() == 0; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(sim_stalled_calls(), 1);
    EXPECT_EQ(vt::call_int(w, "eventThreadAnswers", "(J)I", jlong{2000}), 1);
    ASSERT_TRUE(vt::xdotool("key v"));
    EXPECT_EQ(vt::call_int(w, "eventThreadAnswers", "(J)I", jlong{2000}), 1);
    sim_stall(-1);
    EXPECT_EQ(await_calls(before + 2), before + 2);
    EXPECT_EQ(sim_last_call(SIM_OP_SEND_KEY_BUTTON).args[0], 86);

    jstring done = static_cast<jstring>(vt::call_object(w, "releaseSetup", "()Ljava/lang/String;"));
    ASSERT_EQ(vt::last_exception(), "");
    EXPECT_EQ(vt::to_utf8(done), "setup 0");
    // Setup is over: a key pressed in the window now stays there, and
    // waiting for one ends when none comes.
    EXPECT_EQ(vt::call_int(w, "awaitKey", "(J)I", jlong{300}), -1);
    const uint64_t after = calls();
    std::thread presser([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      vt::xdotool("key c");
    });
    const jint key = vt::call_int(w, "awaitKey", "(J)I", jlong{5000});
    presser.join();
    EXPECT_EQ(key, 67);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(calls(), after);
    vt::call_void(w, "closeWindow", "()V");
    ASSERT_EQ(vt::last_exception(), "");
    out.finish();
  }
}

namespace {

// The visual angle in degrees between two screen pixels, seen from 600 mm
// in front of the centre of the 1024 x 768 screen of 531 x 299 mm that the
// example host assumes by default.
double degrees_apart(double x1, double y1, double x2, double y2) {
  const double sx = 531.0 / 1024, sy = 299.0 / 768, d = 600;
  const double a[3] = {(x1 - 511.5) * sx, (y1 - 383.5) * sy, d};
  const double b[3] = {(x2 - 511.5) * sx, (y2 - 383.5) * sy, d};
  const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  return std::acos(std::min(1.0, dot / (la * lb))) * 180 / M_PI;
}

struct EyeFigures {
  double x = 0, y = 0, accuracy = 0, s2s = 0, std = 0;
  int samples = 0;
};

struct ValidationTarget {
  int x = 0, y = 0;
  EyeFigures eye[2];
};

struct EyeSummary {
  double average = 0, worst = 0, s2s = 0, std = 0;
  int targets = 0;
};

// A text for Java: ASCII, and "°" as the degree sign.
jstring java_text(const std::string &text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\u00b0") == 0) {
      out += u'\u00b0';
      ++i;
    } else {
      out += static_cast<char16_t>(text[i]);
    }
  }
  return vt::jstr(out);
}

std::string three(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

// The texts a results picture must show for these figures, each with the
// region that its top left corner may lie in: each target's accuracy beneath
// it, and the title and every eye's summary at the top.
std::string picture_texts(const std::vector<ValidationTarget> &targets, const EyeSummary *summary) {
  std::string texts;
  for (const ValidationTarget &t : targets) {
    std::string label;
    for (int e = 0; e < 2; ++e) {
      label += std::string(e == 0 ? "L " : "  R ") +
               (t.eye[e].samples == 0 ? "none" : three(t.eye[e].accuracy) + "\u00b0");
    }
    texts += std::to_string(t.x - 160) + " " + std::to_string(t.y + 12) + " " +
             std::to_string(t.x) + " " + std::to_string(t.y + 40) + " " + label + "\n";
  }
  texts += "0 0 1023 100 validation, " + std::to_string(targets.size()) +
           " targets: accuracy, precision\n";
  const char *names[2] = {"left eye (blue ring): ", "right eye (magenta dot): "};
  for (int e = 0; e < 2; ++e) {
    const EyeSummary &s = summary[e];
    texts += "0 0 1023 100 " + std::string(names[e]) + three(s.average) + "\u00b0 average, " +
             three(s.worst) + "\u00b0 worst; RMS-S2S " + three(s.s2s) + "\u00b0, STD " +
             three(s.std) + "\u00b0\n";
  }
  texts.pop_back();
  return texts;
}

// What a results picture lacks: marks (see ValidationRehearsal.faults) and texts.
std::string picture_faults(const std::string &which, const std::string &layout,
                           const std::string &texts) {
  jclass v = vt::cls("vlw7test/ValidationRehearsal");
  const char *sig = "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;";
  // The texts first: a line may pass under the clear field of a text found.
  std::string said = vt::to_utf8(static_cast<jstring>(
      vt::call_object(v, "missingTexts", sig, vt::jstr(which.c_str()), java_text(texts))));
  if (!vt::last_exception().empty()) return vt::last_exception();
  said += vt::to_utf8(static_cast<jstring>(
      vt::call_object(v, "faults", sig, vt::jstr(which.c_str()), vt::jstr(layout.c_str()))));
  if (!vt::last_exception().empty()) return vt::last_exception();
  return said;
}

// The figures that a validation's report holds, as Validation.report prints them.
void read_report(const std::string &out, std::vector<ValidationTarget> *targets,
                 EyeSummary summary[2]) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    ValidationTarget t;
    EyeFigures &l = t.eye[0], &r = t.eye[1];
    int k = 0;
    char name[8] = {};
    EyeSummary s;
    const char *at = "validation target %d at %d,%d: left %n";
    int used = 0;
    if (std::sscanf(line.c_str(), at, &k, &t.x, &t.y, &used) != 3 || used == 0) {
      if (std::sscanf(line.c_str(),
                      "validation %7s eye: accuracy %lf average, %lf worst; precision "
                      "rms-s2s %lf, std %lf (deg, over %d targets)",
                      name, &s.average, &s.worst, &s.s2s, &s.std, &s.targets) == 6) {
        summary[std::string(name) == "left" ? 0 : 1] = s;
      }
      continue;
    }
    EXPECT_EQ(k, static_cast<int>(targets->size()) + 1) << line;
    // Each eye: "X,Y A deg, rms-s2s S, std D, N samples" or "none".
    const char *eye = "%lf,%lf %lf deg, rms-s2s %lf, std %lf, %d samples";
    const size_t right = line.find("; right ");
    ASSERT_NE(right, std::string::npos) << line;
    const std::string parts[2] = {line.substr(used, right - used), line.substr(right + 8)};
    for (int e = 0; e < 2; ++e) {
      EyeFigures &f = e == 0 ? l : r;
      if (parts[e] == "none") continue;
      EXPECT_EQ(
          std::sscanf(parts[e].c_str(), eye, &f.x, &f.y, &f.accuracy, &f.s2s, &f.std, &f.samples),
          6)
          << line;
    }
    targets->push_back(t);
  }
}

// What the screen shows: the results picture (the left eye's marks), a
// target (the centre of its one small black disc: the pixels' mean is the
// target's pixel, to half a pixel of the disc's rasterisation), or neither
// (the screen without the window is black far and wide).
struct Look {
  bool picture = false, target = false;
  double x = 0, y = 0;
};

Look look_at(const vt::Screenshot &shot, uint32_t left, uint32_t centre) {
  Look look;
  long long lefts = 0, n = 0, sx = 0, sy = 0;
  int x0 = shot.width, y0 = shot.height, x1 = -1, y1 = -1;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const uint32_t c = shot.at(x, y);
      if (c == left) ++lefts;
      if (c != centre) continue;
      ++n;
      sx += x;
      sy += y;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  look.picture = lefts > 20;
  look.target = !look.picture && n >= 20 && x1 - x0 <= 10 && y1 - y0 <= 10;
  look.x = n > 0 ? static_cast<double>(sx) / n : 0;
  look.y = n > 0 ? static_cast<double>(sy) / n : 0;
  return look;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? NAN : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

// The example host's own validation, as seen: `ExampleHost --validate
// --pointer-gaze`, the test finding each target on the screen and moving the
// pointer onto it. The targets appear where the figures say; with the gaze on
// them, accuracy and precision are those of eyes that rest on a target; the
// median gaze is the data file's over each target's window; the results
// picture, on the screen and saved, holds each target's ring and each eye's
// mark where the printed figures put them, and a key closes it.
TEST(CalibrationWindow, TheExamplesValidationShowsWhereTheGazeWas) {
  vt::LocalFrame frame;
  ASSERT_TRUE(vt::xdotool("mousemove 20 20"));
  sim_reset();
  // The host receives its data file into the working folder: the test's own.
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(testing::TempDir());
  const std::string png =
      testing::TempDir() + "vlw7_validation." + std::to_string(getpid()) + ".png";
  const std::string args =
      "--validate\n--pointer-gaze\n--validation-picture\n" + png +
      "\n--seconds\n1\n--command\nsetup_pace = instant\n--command\ndropouts_per_minute = 0";
  jclass v = vt::cls("vlw7test/ValidationRehearsal");
  const uint32_t left =
      static_cast<uint32_t>(vt::call_int(v, "rgb", "(Ljava/lang/String;)I", vt::jstr("left")));
  const uint32_t centre =
      static_cast<uint32_t>(vt::call_int(v, "rgb", "(Ljava/lang/String;)I", vt::jstr("centre")));
  const std::string shown = testing::TempDir() + "vlw7_validation." + std::to_string(getpid()) +
                            ".xwd";             // the screen with the results picture
  std::vector<std::pair<double, double>> seen;  // each target as it appeared
  bool picture = false;
  std::string state;
  std::string out;
  {
    struct Back {
      std::filesystem::path to;
      ~Back() { std::filesystem::current_path(to); }
    } back{was};
    vt::StdoutCapture capture;
    vt::call_void(v, "start", "(Ljava/lang/String;)V", vt::jstr(args.c_str()));
    const auto started = Clock::now();
    while (ms_since(started) < 120000) {
      state = vt::to_utf8(
          static_cast<jstring>(vt::call_object(v, "state", "(J)Ljava/lang/String;", jlong{1})));
      if (state != "running") break;
      const vt::Screenshot shot = vt::screenshot();
      ASSERT_GT(shot.width, 0);
      const Look look = look_at(shot, left, centre);
      if (look.picture && !picture) {
        picture = true;
        std::ofstream(shown, std::ios::binary) << shot.dump;
        ASSERT_TRUE(vt::xdotool("key space"));
      } else if (look.target && (seen.empty() || std::hypot(look.x - seen.back().first,
                                                            look.y - seen.back().second) > 2)) {
        seen.push_back({look.x, look.y});
        ASSERT_TRUE(vt::xdotool("mousemove " + std::to_string(std::lround(look.x)) + " " +
                                std::to_string(std::lround(look.y))));
      }
    }
    out = capture.finish();
  }
  ASSERT_EQ(state, "done") << out;
  EXPECT_TRUE(picture) << "the results picture was never on the screen";

  std::vector<ValidationTarget> targets;
  EyeSummary summary[2];
  read_report(out, &targets, summary);
  ASSERT_EQ(targets.size(), 9u) << out;
  // A 3 x 3 grid at 15, 50 and 85 % of the screen, the centre first.
  EXPECT_EQ(targets[0].x, 512);
  EXPECT_EQ(targets[0].y, 384);
  std::set<std::pair<int, int>> grid;
  for (const ValidationTarget &t : targets) {
    EXPECT_TRUE(t.x == 153 || t.x == 512 || t.x == 870) << t.x;
    EXPECT_TRUE(t.y == 115 || t.y == 384 || t.y == 652) << t.y;
    grid.insert({t.x, t.y});
  }
  EXPECT_EQ(grid.size(), 9u);
  EXPECT_NE(out.find("validation picture saved in " + png + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("validation picture closed by key 32\n"), std::string::npos) << out;
  // A key pressed after setup never goes to the tracker.
  EXPECT_EQ(sim_last_call(SIM_OP_SEND_KEY_BUTTON).count, 0u);

  // The targets as they appeared on the screen, in order, the last nine seen
  // (the calibration's came before them).
  ASSERT_GE(seen.size(), targets.size());
  const size_t first = seen.size() - targets.size();
  std::string layout;
  for (size_t i = 0; i < targets.size(); ++i) {
    const ValidationTarget &t = targets[i];
    SCOPED_TRACE("target " + std::to_string(i + 1));
    EXPECT_NEAR(seen[first + i].first, t.x, 1);
    EXPECT_NEAR(seen[first + i].second, t.y, 1);
    for (int e = 0; e < 2; ++e) {
      SCOPED_TRACE(e == 0 ? "left" : "right");
      const EyeFigures &f = t.eye[e];
      // A second at 1000 Hz, taken by polling the newest sample.
      EXPECT_GE(f.samples, 500);
      EXPECT_LE(f.samples, 1010);
      // Accuracy is the angle from the target to the median gaze printed,
      // and the eyes rest on the pointer, which rests on the target.
      EXPECT_NEAR(f.accuracy, degrees_apart(t.x, t.y, f.x, f.y), 0.002);
      EXPECT_LT(f.accuracy, 1.5);
      // Precision: the tracker's noise and the fixation's drift and
      // microsaccades: above nothing, well under a degree.
      EXPECT_GT(f.s2s, 0.001);
      EXPECT_LT(f.s2s, 0.3);
      EXPECT_GT(f.std, f.s2s / 4);
      EXPECT_LT(f.std, 1.0);
    }
    layout += (i > 0 ? ";" : "") + std::to_string(t.x) + " " + std::to_string(t.y);
    for (const EyeFigures &f : t.eye)
      layout += " " + std::to_string(f.x) + " " + std::to_string(f.y);
  }
  for (int e = 0; e < 2; ++e) {
    SCOPED_TRACE(e == 0 ? "left eye" : "right eye");
    double sum[3] = {}, worst = 0;
    for (const ValidationTarget &t : targets) {
      sum[0] += t.eye[e].accuracy;
      sum[1] += t.eye[e].s2s;
      sum[2] += t.eye[e].std;
      worst = std::max(worst, t.eye[e].accuracy);
    }
    EXPECT_EQ(summary[e].targets, 9);
    EXPECT_NEAR(summary[e].average, sum[0] / 9, 0.001);
    EXPECT_NEAR(summary[e].worst, worst, 0.0005);
    EXPECT_NEAR(summary[e].s2s, sum[1] / 9, 0.001);
    EXPECT_NEAR(summary[e].std, sum[2] / 9, 0.001);
    EXPECT_LT(summary[e].average, 1.0);
  }

  // The median gaze of each target's window, from the tracker's own record:
  // the samples between the messages that open and close the window.
  std::ifstream in(testing::TempDir() + "example.vtd");
  ASSERT_TRUE(in.good());
  std::vector<double> gaze[4];
  int window = 0, windows = 0;
  double shown_at = 0, collect_at = 0;  // the messages' times
  for (std::string line; std::getline(in, line);) {
    int n = 0, x = 0, y = 0;
    long long t = 0;
    double c[6], at = 0;
    if (std::sscanf(line.c_str(), "MSG\t%lf\tvalidation_target %d %d %d", &at, &n, &x, &y) == 4) {
      ASSERT_LE(static_cast<size_t>(n), targets.size());
      EXPECT_EQ(x, targets[n - 1].x);
      EXPECT_EQ(y, targets[n - 1].y);
      shown_at = at;
    } else if (std::sscanf(line.c_str(), "MSG\t%lf\tvalidation_collect %d", &at, &n) == 2) {
      window = n;
      collect_at = at;
      // Held for the settling time (messages carry whole milliseconds).
      EXPECT_GE(at - shown_at, 999) << line;
      for (auto &g : gaze) g.clear();
    } else if (std::sscanf(line.c_str(), "MSG\t%lf\tvalidation_collected %d", &at, &n) == 2) {
      ASSERT_EQ(n, window);
      ASSERT_LE(static_cast<size_t>(n), targets.size());
      SCOPED_TRACE("data file, target " + std::to_string(n));
      EXPECT_GE(at - collect_at, 999) << line;
      ++windows;
      const ValidationTarget &v = targets[n - 1];
      for (int e = 0; e < 2; ++e) {
        EXPECT_NEAR(median(gaze[2 * e]), v.eye[e].x, 1.0);
        EXPECT_NEAR(median(gaze[2 * e + 1]), v.eye[e].y, 1.0);
        EXPECT_LE(v.eye[e].samples, static_cast<int>(gaze[2 * e].size()) + 2);
      }
      window = 0;
    } else if (window > 0 && std::sscanf(line.c_str(), "%lld\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf", &t,
                                         &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]) == 7) {
      for (int e = 0; e < 2; ++e) {
        if (c[3 * e] <= -32767) continue;
        gaze[2 * e].push_back(c[3 * e]);
        gaze[2 * e + 1].push_back(c[3 * e + 1]);
      }
    }
  }
  in.close();
  std::remove((testing::TempDir() + "example.vtd").c_str());
  EXPECT_EQ(windows, 9);

  // The picture, as the window showed it and as it was saved.
  const std::string texts = picture_texts(targets, summary);
  for (const std::string &which : {shown, png}) {
    SCOPED_TRACE(which);
    EXPECT_EQ(picture_faults(which, layout, texts), "");
  }
  EXPECT_EQ(vt::call_int(v, "differences", "(Ljava/lang/String;Ljava/lang/String;)I",
                         vt::jstr(shown.c_str()), vt::jstr(png.c_str())),
            0);
  // For the guide's picture.
  if (const char *save = std::getenv("VLW7_SAVE_VALIDATION_PICTURE")) {
    std::filesystem::copy_file(png, save, std::filesystem::copy_options::overwrite_existing);
  }
  std::remove(png.c_str());
  std::remove(shown.c_str());
}

// The validation's figures from samples whose answers are known: accuracy
// from the median gaze, RMS-S2S over successive samples only, STD about the
// mean; gaze that is missing is left out.
TEST(HostValidation, FiguresOfKnownSamples) {
  // A sample every 2 half milliseconds: 1000 Hz.
  auto samples = [](std::vector<std::array<double, 3>> xy) {
    std::string layout;
    for (const auto &s : xy) {
      auto number = [](double v) { return std::isnan(v) ? std::string("NaN") : std::to_string(v); };
      layout += (layout.empty() ? "" : ";") + std::to_string(static_cast<long long>(s[0])) + " " +
                number(s[1]) + " " + number(s[2]);
    }
    return layout;
  };
  auto run = [&](const std::vector<std::array<double, 3>> &xy, int rate = 1000) {
    jstring said = static_cast<jstring>(vt::call_object(
        vt::cls("vlw7test/ValidationRehearsal"), "figures",
        "(Ljava/lang/String;I)Ljava/lang/String;", vt::jstr(samples(xy).c_str()), rate));
    EXPECT_EQ(vt::last_exception(), "");
    std::array<double, 6> f{};
    EXPECT_EQ(std::sscanf(vt::to_utf8(said).c_str(), "%lf %lf %lf %lf %lf %lf", &f[0], &f[1], &f[2],
                          &f[3], &f[4], &f[5]),
              6);
    return f;
  };
  const double a = degrees_apart(512, 384, 532, 384);  // 20 pixels to the right
  vt::LocalFrame frame;
  struct Case {
    const char *what;
    std::vector<std::array<double, 3>> xy;
    int rate;
    double samples, gx, gy, accuracy, s2s, std;
  };
  std::vector<std::array<double, 3>> steady, alternating, jump, gap, slow, blinks, outliers;
  for (int i = 0; i < 100; ++i) {
    steady.push_back({2.0 * i, 532, 384});
    alternating.push_back({2.0 * i, i % 2 ? 522.0 : 502.0, 384});
    jump.push_back({2.0 * i, i < 50 ? 512.0 : 532.0, 384});
    gap.push_back({2.0 * i + (i < 50 ? 0 : 10), i < 50 ? 512.0 : 532.0, 384});
    slow.push_back({8.0 * i, i < 50 ? 512.0 : 532.0, 384});
    // Every fifth sample without gaze: the pairs around it are not successive.
    blinks.push_back({2.0 * i, i % 5 == 0 ? -32768.0 : i % 2 ? 522.0 : 502.0, 384});
    outliers.push_back({2.0 * i, i % 10 == 0 ? 900.0 : 512.0, 384});
  }
  const double ten = degrees_apart(502, 384, 512, 384);
  const double twenty = degrees_apart(502, 384, 522, 384);
  const Case cases[] = {
      {"steady, 20 pixels off", steady, 1000, 100, 532, 384, a, 0, 0},
      {"alternating about the target", alternating, 1000, 100, 512, 384, 0, twenty, ten},
      {"a jump between successive samples", jump, 1000, 100, 522, 384,
       degrees_apart(512, 384, 522, 384), a / std::sqrt(99.0), a / 2},
      {"the same jump across a gap", gap, 1000, 100, 522, 384, degrees_apart(512, 384, 522, 384), 0,
       a / 2},
      {"the same jump at 250 Hz", slow, 250, 100, 522, 384, degrees_apart(512, 384, 522, 384),
       a / std::sqrt(99.0), a / 2},
      {"missing gaze left out", blinks, 1000, 80, 512, 384, 0, twenty, ten},
      {"a tenth far off", outliers, 1000, 100, 512, 384, 0,
       degrees_apart(512, 384, 900, 384) * std::sqrt(19.0 / 99), -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::array<double, 6> f = run(c.xy, c.rate);
    EXPECT_EQ(f[0], c.samples);
    EXPECT_NEAR(f[1], c.gx, 1e-4);
    EXPECT_NEAR(f[2], c.gy, 1e-4);
    EXPECT_NEAR(f[3], c.accuracy, 1e-5);
    EXPECT_NEAR(f[4], c.s2s, 2e-5);
    if (c.std >= 0) {
      EXPECT_NEAR(f[5], c.std, 2e-5);
    }
  }
  // At 2000 Hz no two samples of 1000 Hz are successive: no RMS-S2S.
  EXPECT_TRUE(std::isnan(run(jump, 2000)[4]));
  // No gaze at all: no figures.
  const std::array<double, 6> none = run({{0, -32768, -32768}, {2, NAN, 300}});
  EXPECT_EQ(none[0], 0);
  for (int i = 1; i < 6; ++i) {
    EXPECT_TRUE(std::isnan(none[i])) << i;
  }
}

// The example host refuses what its options cannot take before it connects,
// and a command of --command that the tracker refuses once connected.
TEST(HostValidation, TheExampleRefusesOptionsItCannotTake) {
  struct Case {
    const char *args;  // one a line
    const char *says;
    uint64_t connections;
  };
  const Case cases[] = {
      {"--validate\n--bogus", "IllegalArgumentException: unknown option --bogus", 0},
      {"--seconds", "IllegalArgumentException: --seconds needs a value", 0},
      {"--rate\nfast", "IllegalArgumentException: --rate: fast is not a number", 0},
      {"--distance-mm\n5", "IllegalArgumentException: --distance-mm: 5 is not within 100 and 10000",
       0},
      {"--screen-mm\n500", "IllegalArgumentException: --screen-mm needs a value", 0},
      {"--validation-picture", "IllegalArgumentException: --validation-picture needs a value", 0},
      {"--validate\n--validation-picture\n/nonexistent-vlw7/v.png",
       "IllegalArgumentException: --validation-picture: there is no folder /nonexistent-vlw7", 0},
      {"--rate\n1000.5", "IllegalArgumentException: --rate: 1000.5 is not a whole number", 0},
      {"--command\nseed = 3\n--command\nrate = 7",
       "IllegalStateException: command rate = 7 failed with status -2", 1},
  };
  jclass v = vt::cls("vlw7test/ValidationRehearsal");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    vt::LocalFrame frame;
    sim_reset();
    vt::StdoutCapture out;
    vt::call_void(v, "start", "(Ljava/lang/String;)V", vt::jstr(c.args));
    const std::string state = vt::to_utf8(
        static_cast<jstring>(vt::call_object(v, "state", "(J)Ljava/lang/String;", jlong{10000})));
    out.finish();
    EXPECT_EQ(state, std::string("failed: java.lang.") + c.says);
    EXPECT_EQ(sim_last_call(SIM_OP_OPEN_CONNECTION).count, c.connections);
    sim_reset();
  }
}

// The results picture of figures with large errors and an eye never seen:
// each target's ring, each eye's mark and a line to it where the figures
// put them, no mark for the eye never seen, and the figures written, also
// where the gaze lay below the target and its lines run under the figures.
TEST(HostValidation, ThePictureShowsEachTargetAndGazeWhereTheFiguresSay) {
  vt::LocalFrame frame;
  const std::string layout =
      "153 115 195.25 110.5 120.75 100; 512 384 NaN NaN 540 384; 870 652 850.5 620 880 630.25; "
      "300 500 306.5 547.25 290 541";
  const std::string out = vt::to_utf8(static_cast<jstring>(
      vt::call_object(vt::cls("vlw7test/ValidationRehearsal"), "draw",
                      "(Ljava/lang/String;)Ljava/lang/String;", vt::jstr(layout.c_str()))));
  ASSERT_EQ(vt::last_exception(), "");
  std::vector<ValidationTarget> targets;
  EyeSummary summary[2];
  read_report(out, &targets, summary);
  ASSERT_EQ(targets.size(), 4u) << out;
  EXPECT_NE(out.find("validation target 2 at 512,384: left none; right 540.00,384.00 "),
            std::string::npos)
      << out;
  EXPECT_EQ(targets[1].eye[0].samples, 0);
  EXPECT_NEAR(targets[0].eye[0].accuracy, degrees_apart(153, 115, 195.25, 110.5), 0.0005);
  EXPECT_NEAR(summary[0].worst, degrees_apart(153, 115, 195.25, 110.5), 0.0005);
  EXPECT_EQ(summary[0].targets, 4);
  EXPECT_EQ(picture_faults("drawn", layout, picture_texts(targets, summary)), "");
}
