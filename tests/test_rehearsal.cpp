// Rehearsing an experiment at a desk, on a virtual X server: gaze that the
// pointer steers (moved by xdotool), a held button as a blink, the refusal
// when no pointer can be read, and the example's calibration window checked
// on screenshots.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
