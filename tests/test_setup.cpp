// Tracker setup of the simulated core without a VM (so that the
// ThreadSanitizer build runs it too): its pace, its keys, validation and the
// drift check, and hosts that misbehave. Pace is judged by the tracker's time
// stamps in the data file, with generous bounds, never by the machine's speed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "setup_display.h"
#include "stderr_pipe.h"

namespace {

using Clock = std::chrono::steady_clock;
using vt::Line;

// Key codes as a Swing window forwards them.
constexpr int32_t kC = 67, kV = 86, kD = 68, kEnter = 10, kBackspace = 8, kEscape = 27;

// The latency floor of the eyes' saccade to a target: the pointer viewer
// never starts one sooner than 70 ms.
constexpr double kLeastLatencyMs = 70;

void command(const std::string &c) {
  ASSERT_EQ(core_send_command(c.c_str()), 0) << c;
}

// A session with a data file, and setup's own settings for the test.
struct Setup : testing::Test {
  std::string scenario_path;
  void SetUp() override { start({}); }
  void start(const std::vector<std::string> &commands, const std::string &scenario = "") {
    if (!scenario.empty()) {
      scenario_path = testing::TempDir() + "/setup.scenario";
      std::ofstream(scenario_path) << scenario;
      setenv(SIM_SCENARIO_VARIABLE, scenario_path.c_str(), 1);
    }
    sim_reset();
    ASSERT_EQ(core_open_connection(0), 0);
    ASSERT_EQ(core_open_data_file("setup.vtd"), 0);
    for (const auto &c : commands) command(c);
  }
  void TearDown() override {
    unsetenv(SIM_SCENARIO_VARIABLE);
    if (!scenario_path.empty()) std::remove(scenario_path.c_str());
    sim_reset();
  }
};

std::vector<int16_t> grid() {
  std::vector<int16_t> xy;
  for (int y : {108, 540, 971}) {
    for (int x : {192, 960, 1727}) {
      xy.push_back(static_cast<int16_t>(x));
      xy.push_back(static_cast<int16_t>(y));
    }
  }
  return xy;
}

std::string draws_of(const std::vector<int16_t> &xy) {
  std::string log;
  for (size_t i = 0; i + 1 < xy.size(); i += 2) {
    log += "draw " + std::to_string(xy[i]) + "," + std::to_string(xy[i + 1]) + ";erase;";
  }
  return log;
}

// The TARGET lines' states in order, as "number state".
std::vector<std::string> target_states(const std::vector<Line> &lines) {
  std::vector<std::string> out;
  for (const Line &l : vt::of_kind(lines, "TARGET")) out.push_back(l.f[3] + " " + l.f[6]);
  return out;
}

// Each target stays drawn until the eyes have got there and rested on it:
// the latency and saccade of the eyes plus the rest, never less, and the
// calibration, then the validation, each begin with a clear; setup ends
// with one.
TEST_F(Setup, EachTargetStaysUntilTheEyesHaveReachedItAndRested) {
  command("setup_rest_ms = 300");
  vt::install_setup_display();
  EXPECT_EQ(core_tracker_setup(), 0);
  EXPECT_EQ(vt::setup_log(), "clear;" + draws_of(grid()) + "clear;" + draws_of(grid()) + "clear;");
  const auto lines = vt::data_file_lines("setup.vtd");
  std::vector<std::string> states;
  for (int n = 1; n <= 18; ++n) {
    states.push_back(std::to_string(n) + " shown");
    states.push_back(std::to_string(n) + " accepted");
  }
  EXPECT_EQ(target_states(lines), states);
  const auto held = vt::held_ms(lines, "accepted");
  ASSERT_EQ(held.size(), 18u);
  for (const auto &h : held) {
    EXPECT_GE(h.second, 300 + kLeastLatencyMs) << "target " << h.first;
    EXPECT_LT(h.second, 8000) << "target " << h.first;
  }
  for (const Line &l : vt::of_kind(lines, "TARGET")) {
    EXPECT_EQ(l.f[2], std::stoi(l.f[3]) <= 9 ? "calibration" : "validation");
  }
  const auto calibrated = vt::of_kind(lines, "CALIBRATED");
  ASSERT_EQ(calibrated.size(), 2u);
  EXPECT_EQ(calibrated[0].f[2] + " " + calibrated[0].f[3] + " " + calibrated[0].f[4], "LEFT 9 9");
  EXPECT_EQ(calibrated[1].f[2], "RIGHT");
  const auto accuracy = vt::of_kind(lines, "ACCURACY");
  ASSERT_EQ(accuracy.size(), 18u);
  for (const Line &l : accuracy) {
    ASSERT_EQ(l.f.size(), 8u);
    // Accepted within the radius of the target; the tracker's noise is that
    // of a fixation, hundredths of a degree.
    EXPECT_LE(std::stod(l.f[5]), 3.0);
    EXPECT_GT(std::stod(l.f[6]), 0.0);
    EXPECT_LT(std::stod(l.f[6]), 0.5);
    EXPECT_GT(std::stod(l.f[7]), 0.0);
  }
  const auto average = vt::of_kind(lines, "ACCURACY_AVERAGE");
  ASSERT_EQ(average.size(), 2u);
  for (const Line &l : average) {
    ASSERT_EQ(l.f.size(), 10u);
    EXPECT_LE(std::stod(l.f[3]), std::stod(l.f[4])) << "the average lies below the worst";
    EXPECT_TRUE(std::set<std::string>({"good", "fair", "poor"}).count(l.f[7])) << l.f[7];
    EXPECT_EQ(l.f[8] + " " + l.f[9], "9 9");
  }
  EXPECT_TRUE(vt::of_kind(lines, "TRUE_ERROR").empty()) << "no recording asked for events";
}

// Keys sent by the display as it draws: the script's key at a draw's
// number, Enter at every other. The display first waits a little, so that
// the tracker has samples of the target when the key arrives.
struct KeyScript {
  std::map<int, int32_t> keys;
  std::vector<int16_t> statuses;
  std::mutex mu;
};

// Each key is pressed once the eyes have had the tracker's 800 ms to reach
// the target drawn (the clock moved ahead): a calibration accepted by keys
// then measures the eyes on its targets, as an operator's would.
void press_at_draws(KeyScript *script) {
  vt::install_setup_display([script](int16_t, int16_t) {
    sim_advance_clock(800);
    const auto it = script->keys.find(vt::setup_draws());
    const int16_t status =
        core_send_key_button(it == script->keys.end() ? kEnter : it->second, 0x41, 10);
    std::lock_guard<std::mutex> lock(script->mu);
    script->statuses.push_back(status);
  });
}

// What the keys do: Enter accepts, Backspace shows the previous target
// again and drops its acceptance, Escape leaves, C, V and D end the
// procedure under way unfinished and run theirs (a calibration with its
// validation); then setup returns.
TEST_F(Setup, KeysSteerIt) {
  const std::vector<int16_t> g = grid();
  auto at = [&](std::initializer_list<int> indices) {
    std::vector<int16_t> xy;
    for (int i : indices) {
      xy.push_back(g[2 * i]);
      xy.push_back(g[2 * i + 1]);
    }
    return xy;
  };
  const std::string all = draws_of(g);
  const std::string centre = "draw 960,540;erase;";
  const struct {
    const char *what;
    std::map<int, int32_t> keys;
    std::string log;
    std::vector<std::string> some_states;  // among the TARGET lines
    std::vector<std::string> results;      // the result lines' names and first fields
  } cases[] = {
      {"Enter at each",
       {},
       "clear;" + all + "clear;" + all + "clear;",
       {"9 accepted"},
       {"CALIBRATED LEFT", "CALIBRATED RIGHT", "ACCURACY_AVERAGE LEFT", "ACCURACY_AVERAGE RIGHT"}},
      {"Backspace at the third",
       {{3, kBackspace}},
       "clear;" + draws_of(at({0, 1, 2, 1, 2, 3, 4, 5, 6, 7, 8})) + "clear;" + all + "clear;",
       {"3 unfinished", "2 dropped", "4 accepted", "11 accepted"},
       {"CALIBRATED LEFT", "CALIBRATED RIGHT", "ACCURACY_AVERAGE LEFT", "ACCURACY_AVERAGE RIGHT"}},
      {"Backspace at the first",
       {{1, kBackspace}},
       "clear;" + draws_of(at({0, 0, 1, 2, 3, 4, 5, 6, 7, 8})) + "clear;" + all + "clear;",
       {"1 unfinished", "2 accepted"},
       {"CALIBRATED LEFT", "CALIBRATED RIGHT", "ACCURACY_AVERAGE LEFT", "ACCURACY_AVERAGE RIGHT"}},
      {"Escape at the third",
       {{3, kEscape}},
       "clear;" + draws_of(at({0, 1, 2})) + "clear;",
       {"2 accepted", "3 unfinished"},
       {"NOT_CALIBRATED LEFT", "NOT_CALIBRATED RIGHT"}},
      {"V at the second",
       {{2, kV}},
       "clear;" + draws_of(at({0, 1})) + "clear;" + all + "clear;",
       {"2 unfinished", "11 accepted"},
       {"NOT_CALIBRATED LEFT", "NOT_CALIBRATED RIGHT", "ACCURACY_AVERAGE LEFT",
        "ACCURACY_AVERAGE RIGHT"}},
      {"D at the second",
       {{2, kD}},
       "clear;" + draws_of(at({0, 1})) + "clear;" + centre + "clear;",
       {"3 accepted"},
       {"NOT_CALIBRATED LEFT", "NOT_CALIBRATED RIGHT", "DRIFT_OFFSET LEFT", "DRIFT_OFFSET RIGHT"}},
      {"C in the validation",
       {{11, kC}},
       "clear;" + all + "clear;" + draws_of(at({0, 1})) + "clear;" + all + "clear;" + all +
           "clear;",
       {"11 unfinished", "29 accepted"},
       {"CALIBRATED LEFT", "CALIBRATED RIGHT", "CALIBRATED LEFT", "CALIBRATED RIGHT",
        "ACCURACY_AVERAGE LEFT", "ACCURACY_AVERAGE RIGHT"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    start({"setup_rest_ms = 5000"});
    KeyScript script;
    script.keys = c.keys;
    press_at_draws(&script);
    EXPECT_EQ(core_tracker_setup(), 0);
    EXPECT_EQ(vt::setup_log(), c.log);
    EXPECT_EQ(script.statuses, std::vector<int16_t>(script.statuses.size(), 0))
        << "setup took every key";
    EXPECT_EQ(core_send_key_button(kEnter, 0, 10), 1) << "no setup runs any more";
    const auto lines = vt::data_file_lines("setup.vtd");
    const auto states = target_states(lines);
    for (const auto &s : c.some_states) {
      EXPECT_NE(std::find(states.begin(), states.end(), s), states.end()) << s;
    }
    std::vector<std::string> results;
    for (const Line &l : lines) {
      if (l.kind() == "CALIBRATED" || l.kind() == "NOT_CALIBRATED" ||
          l.kind() == "ACCURACY_AVERAGE" || l.kind() == "DRIFT_OFFSET") {
        results.push_back(l.kind() + " " + l.f[2]);
      }
    }
    EXPECT_EQ(results, c.results);
    for (const Line &l : vt::of_kind(lines, "NOT_CALIBRATED")) EXPECT_EQ(l.f[5], "unfinished");
    for (const Line &l : vt::of_kind(lines, "DRIFT_OFFSET")) EXPECT_EQ(l.f[6], "reported");
  }
}

// Keys wait in a queue of 32 while the display holds setup up; the 33rd is
// refused, and so is a key that is no setup key. Outside setup every key
// answers 1, and a scripted status still stands in for the answer.
TEST_F(Setup, KeysQueueUpToThirtyTwoAndOutsideSetupChangeNothing) {
  for (int32_t code : {kC, kV, kD, kEnter, kBackspace, kEscape, 65, -1}) {
    EXPECT_EQ(core_send_key_button(code, 0, 10), 1) << code;
  }
  sim_script_status(SIM_OP_SEND_KEY_BUTTON, 7, 1);
  EXPECT_EQ(core_send_key_button(kEnter, 0, 10), 7);
  std::vector<int16_t> answers;
  int16_t other = 0;
  vt::install_setup_display([&](int16_t, int16_t) {
    if (!answers.empty()) return;
    other = core_send_key_button(65, 0, 10);
    // Enter keeps a target from waiting; Escape, the last, ends setup once
    // the queue has come to it (none does: it is the 33rd).
    for (int i = 0; i < 32; ++i) answers.push_back(core_send_key_button(kEnter, 0, 10));
    answers.push_back(core_send_key_button(kEscape, 0, 10));
  });
  command("setup_rest_ms = 5000");
  EXPECT_EQ(core_tracker_setup(), 0);
  EXPECT_EQ(other, 1);
  std::vector<int16_t> expected(32, 0);
  expected.push_back(1);
  EXPECT_EQ(answers, expected);
  // Thirty-two Enters: the nine calibration targets and then the nine of
  // the validation, each judged at once (most fail: the tracker has not yet
  // seen the eyes on them); the rest were dropped when setup returned.
  const auto lines = vt::data_file_lines("setup.vtd", {"TARGET"});
  EXPECT_EQ(vt::held_ms(lines, "failed").size() + vt::held_ms(lines, "accepted").size(), 18u);
}

// A target on which the eyes never rest (they look away, or stay shut) is
// given up after setup_give_up_ms and counted as failed, with a line on
// standard error; the calibration still fits the others.
TEST_F(Setup, TargetsTheEyesNeverRestOnAreGivenUp) {
  start({"latency_ms = 100"},
        "setup target 2 look_away\nsetup target 4 blink\n"
        "setup_give_up_ms = 1000\nsetup_rest_ms = 200\n");
  vt::install_setup_display();
  vt::StderrPipe err;
  EXPECT_EQ(core_tracker_setup(), 0);
  const std::string said = err.text();
  const auto lines = vt::data_file_lines("setup.vtd");
  const auto failed = vt::held_ms(lines, "failed");
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed.begin()->first, 2);
  EXPECT_EQ(failed.rbegin()->first, 4);
  for (const auto &f : failed) {
    EXPECT_GE(f.second, 1000) << f.first;
    EXPECT_LT(f.second, 3000) << f.first;
  }
  EXPECT_EQ(vt::held_ms(lines, "accepted").size(), 16u);
  const auto calibrated = vt::of_kind(lines, "CALIBRATED");
  ASSERT_EQ(calibrated.size(), 2u);
  EXPECT_EQ(calibrated[0].f[3] + " of " + calibrated[0].f[4], "7 of 9");
  EXPECT_NE(said.find("vistrel_core64: calibration target 2 at 960,108 failed: the eyes did not "
                      "rest on it in time\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("vistrel_core64: calibration LEFT: applied from 7 of 9 targets\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("vistrel_core64: validation LEFT: average "), std::string::npos) << said;
}

// A participant whose tracker noise wanders slowly (a noise of 1/f^2 at
// 0.03 degree from sample to sample) still rests steadily enough on each
// target: steadiness is judged on the wider axis of the rest's spread, which
// such noise keeps within a degree, where the two axes' sum passed it on
// every target and no calibration came about.
TEST_F(Setup, ANoisyParticipantIsStillCalibrated) {
  start({"noise_spread = 0", "noise_color_spread = 0", "noise_deg = 0.03", "noise_color = 2"});
  vt::install_setup_display();
  EXPECT_EQ(core_tracker_setup(), 0);
  const auto lines = vt::data_file_lines("setup.vtd");
  EXPECT_EQ(vt::held_ms(lines, "failed").size(), 0u);
  const auto calibrated = vt::of_kind(lines, "CALIBRATED");
  ASSERT_EQ(calibrated.size(), 2u);
  for (const auto &c : calibrated) EXPECT_EQ(c.f[3] + " of " + c.f[4], "9 of 9");
}

// A link lost during setup (a scenario's "setup at SECONDS
// lose_connection"): setup erases its target, clears and answers
// SIM_LINK_LOST, and the link stays lost. With no display installed the
// core's own entries are called, at the same pace: a target or two by then.
TEST_F(Setup, ALostLinkEndsItWithLinkLost) {
  start({}, "setup at 0.4 lose_connection\n");
  const uint64_t draws = sim_default_hook_calls(kHookSlotDrawTarget);
  const auto began = Clock::now();
  EXPECT_EQ(core_tracker_setup(), SIM_LINK_LOST);
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(20));
  EXPECT_EQ(core_is_connected(), 0);
  const uint64_t drawn = sim_default_hook_calls(kHookSlotDrawTarget) - draws;
  EXPECT_GE(drawn, 1u);
  EXPECT_LE(drawn, 2u) << "paced, not the immediate sequence";
  EXPECT_EQ(sim_default_hook_calls(kHookSlotEraseTarget), drawn);
  EXPECT_EQ(sim_default_hook_calls(kHookSlotClearDisplay), 2u);
  EXPECT_EQ(core_tracker_setup(), SIM_LINK_LOST) << "until the host connects again";
}

// A second setup, on another thread or from inside a display method of the
// running one, answers SIM_SETUP_BUSY at once.
TEST_F(Setup, ASecondSetupAnswersBusyAtOnce) {
  for (bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "from a display method" : "from another thread");
    start({"setup_rest_ms = 5000"});
    std::atomic<int> busy{1};
    std::promise<void> drawn;
    std::atomic<bool> first{true};
    vt::install_setup_display([&](int16_t, int16_t) {
      if (!first.exchange(false)) return;
      if (inside) {
        busy = core_tracker_setup();
        core_send_key_button(kEscape, 0, 10);
      }
      drawn.set_value();
    });
    auto setup = std::async(std::launch::async, [] { return core_tracker_setup(); });
    drawn.get_future().wait();
    if (!inside) {
      const auto asked = Clock::now();
      busy = core_tracker_setup();
      EXPECT_LT(Clock::now() - asked, std::chrono::seconds(2));
      EXPECT_EQ(core_send_key_button(kEscape, 0, 10), 0);
    }
    ASSERT_EQ(setup.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(setup.get(), 0);
    EXPECT_EQ(busy.load(), SIM_SETUP_BUSY);
    EXPECT_EQ(sim_last_call(SIM_OP_TRACKER_SETUP).count, 2u);
  }
}

// A display that blocks holds setup up; the target's time runs on while it
// blocks, so that it is judged on the samples of that time: accepted at
// once when the eyes rested meanwhile, failed at once when its time to
// give up has passed.
TEST_F(Setup, ADisplayThatBlocksHoldsSetupUpWhileTheTargetsTimeRunsOn) {
  const int16_t two[] = {300, 300, 1500, 800};
  const struct {
    const char *what;
    const char *scenario;
    const char *judged;
  } cases[] = {
      {"the eyes rest meanwhile", "setup_rest_ms = 500\n", "accepted"},
      {"they look away",
       "setup_give_up_ms = 1000\nsetup target 1 look_away\n"
       "setup target 2 look_away\n",
       "failed"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    start({"latency_ms = 100"}, c.scenario);
    sim_set_calibration_targets(two, 2);
    vt::install_setup_display([](int16_t, int16_t) {
      if (vt::setup_draws() <= 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      } else {
        core_send_key_button(kEscape, 0, 10);
      }
    });
    EXPECT_EQ(core_tracker_setup(), 0);
    const auto held = vt::held_ms(vt::data_file_lines("setup.vtd", {"TARGET"}), c.judged);
    ASSERT_EQ(held.size(), 2u);
    for (const auto &h : held) {
      EXPECT_GE(h.second, 1500) << h.first;
      EXPECT_LT(h.second, 2300) << h.first << ": judged on the samples of its time";
    }
  }
}

// Keys flooding in from several threads: each answers 0 or 1 and setup
// never hangs; it ends by the keys' own doing, or with the Escape that
// follows the flood.
TEST_F(Setup, AFloodOfKeysFromSeveralThreadsNeverHangsIt) {
  command("setup_rest_ms = 5000");
  vt::install_setup_display();
  auto setup = std::async(std::launch::async, [] { return core_tracker_setup(); });
  while (vt::setup_draws() == 0 &&
         setup.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
  }
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> taken{0}, refused{0}, wrong{0};
  std::vector<std::thread> flood;
  for (int t = 0; t < 4; ++t) {
    flood.emplace_back([&, t] {
      // C starts the calibration again, so that setup runs on through most of the flood.
      const int32_t codes[] = {kC, kEnter, kBackspace, 65, -1, 0x7FFFFFFF, kEnter, kBackspace};
      for (uint64_t n = t; !stop; ++n) {
        const int32_t code = codes[n % 8];
        const int16_t answer = core_send_key_button(code, static_cast<uint16_t>(n), 10);
        if (answer == 0 && (code == 65 || code < 0 || code == 0x7FFFFFFF)) ++wrong;
        (answer == 0 ? taken : answer == 1 ? refused : wrong)++;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  stop = true;
  for (auto &f : flood) f.join();
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (setup.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         core_send_key_button(kEscape, 0, 10) != 0 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(setup.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(setup.get(), 0);
  std::printf("key flood: %llu keys taken, %llu refused\n",
              static_cast<unsigned long long>(taken.load()),
              static_cast<unsigned long long>(refused.load()));
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_GT(taken.load(), 0u);
  EXPECT_GT(refused.load(), 0u);
  EXPECT_EQ(core_send_key_button(kEnter, 0, 10), 1);
}

// setup_pace = instant, as a command or a scenario line: 1.3.0's immediate
// sequence, no validation, no keys; it still calibrates, silently.
TEST_F(Setup, InstantPaceShowsTheImmediateSequenceAndStillCalibrates) {
  for (bool by_scenario : {false, true}) {
    SCOPED_TRACE(by_scenario ? "scenario" : "command");
    if (by_scenario) {
      start({}, "setup_pace = instant\n");
    } else {
      start({"setup_pace = instant"});
    }
    std::vector<int16_t> keys;
    vt::install_setup_display(
        [&](int16_t, int16_t) { keys.push_back(core_send_key_button(kEscape, 0, 10)); });
    vt::StderrPipe err;
    EXPECT_EQ(core_tracker_setup(), 0);
    EXPECT_EQ(vt::setup_log(), "clear;" + draws_of(grid()) + "clear;");
    EXPECT_EQ(keys, std::vector<int16_t>(9, 1)) << "instant setup takes no keys";
    std::vector<std::string> kinds;
    for (const Line &l : vt::data_file_lines("setup.vtd")) {
      if (l.kind()[0] != '*') kinds.push_back(l.kind() + " " + l.f[2] + " " + l.f[3]);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"CALIBRATED LEFT 9", "CALIBRATED RIGHT 9"}));
    const std::string said = err.text();
    EXPECT_EQ(said.find("vistrel_core64: calibration"), std::string::npos) << said;
  }
}

// Setup's settings check their values; sim_reset puts them back.
TEST_F(Setup, SettingsAreCheckedAndResetPutsThemBack) {
  for (const char *refused :
       {"setup_pace = fast", "setup_pace = instant person", "setup_rest_ms = 10",
        "setup_rest_ms = 5001", "setup_give_up_ms = soon", "setup_give_up_ms = 99",
        "setup_radius_deg = 0", "validation_points = middle", "drift_correction = yes",
        "validation_good_deg = 0.5", "validation_fair_deg = 1 2 3", "validation_good_deg = -1 1"}) {
    EXPECT_EQ(core_send_command(refused), -2) << refused;
  }
  for (const char *taken :
       {"setup_pace = person", "setup_rest_ms = 50", "setup_give_up_ms = 120000",
        "setup_radius_deg = 5", "validation_points = between", "validation_points = calibration",
        "drift_correction = apply", "drift_correction = report", "validation_good_deg = 0.4 0.8",
        "validation_fair_deg = 1 2", "setup_pace = instant"}) {
    EXPECT_EQ(core_send_command(taken), 0) << taken;
  }
  start({});
  vt::install_setup_display([](int16_t, int16_t) { core_send_key_button(kEscape, 0, 10); });
  EXPECT_EQ(core_tracker_setup(), 0);
  EXPECT_EQ(vt::setup_log(), "clear;draw 192,108;erase;clear;") << "paced again";
  // A bad setup line makes the scenario broken, as any bad line does.
  for (const char *bad : {"setup target 0 blink\n", "setup target 3 wink\n",
                          "setup at soon lose_connection\n", "setup_pace = fast\n"}) {
    SCOPED_TRACE(bad);
    scenario_path = testing::TempDir() + "/setup.scenario";
    std::ofstream(scenario_path) << bad;
    setenv(SIM_SCENARIO_VARIABLE, scenario_path.c_str(), 1);
    sim_reset();
    vt::StderrPipe err;
    EXPECT_EQ(core_open_connection(0), -1);
    EXPECT_EQ(core_tracker_setup(), -1);
    EXPECT_NE(err.text().find("line 1: "), std::string::npos) << err.text();
  }
}

// The model's truth at each validated target, when the latest start of
// recording asked for the events; none otherwise. A setup during a
// recording places its lines among the samples.
TEST_F(Setup, TrueErrorLinesComeWithRecordedEvents) {
  const struct {
    const char *what;
    uint8_t events;
    bool during;
    size_t lines;
  } cases[] = {{"after a recording with events", 1, false, 18},
               {"after a recording without", 0, false, 0},
               {"during a recording with events", 1, true, 18}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    start({"setup_rest_ms = 5000"});
    ASSERT_EQ(core_start_recording(1, c.events, 0, 0), 0);
    if (!c.during) core_stop_recording();
    KeyScript script;
    press_at_draws(&script);
    EXPECT_EQ(core_tracker_setup(), 0);
    if (c.during) core_stop_recording();
    const auto lines = vt::data_file_lines("setup.vtd");
    const auto truth = vt::of_kind(lines, "TRUE_ERROR");
    EXPECT_EQ(truth.size(), c.lines);
    for (const Line &l : truth) EXPECT_EQ(l.f.size(), 7u);
    if (!c.during) continue;
    // Between the recording's START and END, in time order with the samples.
    double last = 0;
    bool inside = false;
    size_t placed = 0;
    for (const Line &l : lines) {
      if (l.kind() == "START") inside = true;
      if (l.kind() == "END") inside = false;
      if (l.kind() == "TRUE_ERROR" && inside) ++placed;
      if (inside && std::isdigit(static_cast<unsigned char>(l.kind()[0]))) {
        last = std::stod(l.kind());
      } else if (inside && l.kind() == "TARGET") {
        EXPECT_GE(l.ms(), last);
      }
    }
    EXPECT_EQ(placed, c.lines);
  }
}

// validation_points = between shows points halfway between each target and
// the targets' middle; the rating follows the thresholds set.
TEST_F(Setup, ValidationPointsAndRatingFollowTheSettings) {
  start({"setup_rest_ms = 5000", "validation_points = between"});
  KeyScript script;
  press_at_draws(&script);
  EXPECT_EQ(core_tracker_setup(), 0);
  // The middle is (959.7, 539.7): halfway rounds to the nearest pixel.
  const std::vector<int16_t> between = {576,  324, 960, 324, 1343, 324, 576,  540,
                                        1343, 540, 576, 755, 960,  755, 1343, 755};
  EXPECT_EQ(vt::setup_log(), "clear;" + draws_of(grid()) + "clear;" + draws_of(between) + "clear;");
  vt::data_file_lines("setup.vtd");
  const struct {
    const char *good, *fair, *word;
  } ratings[] = {
      // The keys accept with the eyes still on the way: the worst lies well over a degree.
      {"60 60", "60 60", "good"},
      {"60 1", "60 60", "fair"},
      {"0 0", "60 60", "fair"},
      {"0 0", "60 1", "poor"},
      {"0 0", "0 0", "poor"}};
  for (const auto &r : ratings) {
    SCOPED_TRACE(r.word);
    start({"setup_rest_ms = 5000", std::string("validation_good_deg = ") + r.good,
           std::string("validation_fair_deg = ") + r.fair});
    press_at_draws(&script);
    EXPECT_EQ(core_tracker_setup(), 0);
    for (const Line &l : vt::data_file_lines("setup.vtd", {"ACCURACY_AVERAGE"})) {
      EXPECT_EQ(l.f[7], r.word);
    }
  }
}

// A drift check reports the offset it measured at the screen's middle, or
// applies it with drift_correction = apply.
TEST_F(Setup, DriftCheckReportsOrApplies) {
  for (const char *how : {"report", "apply"}) {
    SCOPED_TRACE(how);
    start({"setup_rest_ms = 200", std::string("drift_correction = ") + how});
    bool asked = false;
    vt::install_setup_display([&](int16_t, int16_t) {
      if (!asked) asked = core_send_key_button(kD, 0, 10) == 0;
    });
    EXPECT_EQ(core_tracker_setup(), 0);
    EXPECT_EQ(vt::setup_log(), "clear;draw 192,108;erase;clear;draw 960,540;erase;clear;");
    const auto offsets = vt::data_file_lines("setup.vtd", {"DRIFT_OFFSET"});
    ASSERT_EQ(offsets.size(), 2u);
    for (const Line &l : offsets) {
      ASSERT_EQ(l.f.size(), 7u);
      EXPECT_NEAR(std::hypot(std::stod(l.f[3]), std::stod(l.f[4])), std::stod(l.f[5]), 0.002);
      EXPECT_LE(std::stod(l.f[5]), 3.0) << "accepted within the radius";
      EXPECT_EQ(l.f[6], std::string(how) == "apply" ? "applied" : "reported");
    }
  }
}

}  // namespace
