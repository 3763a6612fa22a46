// Tracker setup through the real VM with checked JNI: a Java display at a
// person's pace, keys from Java threads, the result lines in the data file,
// a lost link, a setup called from inside a display method, a display that
// blocks and a flood of keys. Pace is judged by the tracker's time stamps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "capture.h"
#include "jvm.h"
#include "setup_display.h"
#include "sim.h"

namespace {

using vt::Line;

jint text_call(const char *method, const char *text) {
  return vt::vl_int(method, "(Ljava/lang/String;)I", vt::jstr(text));
}

std::string java_log() {
  auto s = static_cast<jstring>(
      vt::call_object(vt::cls("vlw7test/Log"), "take", "()Ljava/lang/String;"));
  return vt::to_utf8(s);
}

std::string stop_keys() {
  auto s = static_cast<jstring>(
      vt::call_object(vt::cls("vlw7test/SetupKeys"), "stop", "()Ljava/lang/String;"));
  return s ? vt::to_utf8(s) : "";
}

struct JvmSetup : testing::Test {
  vt::LocalFrame frame;
  std::string scenario;
  // A session with a data file, a Java display and setup's settings.
  void start(const char *display, const std::vector<const char *> &commands,
             const char *scenario_text = nullptr) {
    if (scenario_text != nullptr) {
      scenario = testing::TempDir() + "/jvm-setup.scenario";
      std::ofstream(scenario) << scenario_text;
      setenv(SIM_SCENARIO_VARIABLE, scenario.c_str(), 1);
    }
    sim_reset();
    vt::StderrCapture err;  // the scenario's "in effect"
    ASSERT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), 0);
    err.finish();
    ASSERT_EQ(text_call("vlOpenDataFile", "jvm-setup.vtd"), 0);
    for (const char *c : commands) ASSERT_EQ(text_call("vlSendCommand", c), 0) << c;
    vt::vl_void("vlCreateHook", "(Ljava/lang/Object;)V", vt::env()->AllocObject(vt::cls(display)));
    ASSERT_EQ(vt::last_exception(), "");
    java_log();
  }
  // Runs setup with standard output and error captured.
  jint setup() {
    vt::StdoutCapture out;
    vt::StderrCapture err;
    const jint status = vt::vl_int("vlDoTrackerSetup", "()I");
    out.finish();
    said = err.finish();
    return status;
  }
  std::string said;
  void TearDown() override {
    vt::vl_int("vlRemoveHook", "()I");
    unsetenv(SIM_SCENARIO_VARIABLE);
    if (!scenario.empty()) std::remove(scenario.c_str());
    sim_reset();
  }
};

std::string grid_log() {
  std::string log;
  for (int y : {108, 540, 971}) {
    for (int x : {192, 960, 1727}) {
      log += "draw " + std::to_string(x) + "," + std::to_string(y) + ";erase;";
    }
  }
  return log;
}

// The generated viewer at a person's pace: each target held for the eyes'
// latency, saccade and rest; the calls in order; the results in the data file.
TEST_F(JvmSetup, APersonsPaceThroughAJavaDisplay) {
  start("vlw7test/RecordingDisplay", {"setup_rest_ms = 300"});
  EXPECT_EQ(setup(), 0);
  EXPECT_EQ(vt::last_exception(), "");
  EXPECT_EQ(java_log(), "clear;" + grid_log() + "clear;" + grid_log() + "clear;");
  const auto lines = vt::data_file_lines("jvm-setup.vtd");
  const auto held = vt::held_ms(lines, "accepted");
  ASSERT_EQ(held.size(), 18u);
  for (const auto &h : held) {
    EXPECT_GE(h.second, 300 + 70) << "target " << h.first << ": latency and saccade, then rest";
    EXPECT_LT(h.second, 8000) << "target " << h.first;
  }
  EXPECT_EQ(vt::of_kind(lines, "CALIBRATED").size(), 2u);
  EXPECT_EQ(vt::of_kind(lines, "ACCURACY").size(), 18u);
  const auto average = vt::of_kind(lines, "ACCURACY_AVERAGE");
  ASSERT_EQ(average.size(), 2u);
  EXPECT_EQ(average[0].f[2] + " " + average[0].f[8] + " " + average[0].f[9], "LEFT 9 9");
  EXPECT_NE(said.find("vistrel_core64: validation RIGHT: average "), std::string::npos) << said;
}

// Enter from another Java thread accepts each target long before the rest
// that setup would wait for; once setup has returned, keys answer 1.
TEST_F(JvmSetup, KeysFromAnotherJavaThread) {
  start("vlw7test/RecordingDisplay", {"setup_rest_ms = 5000"});
  vt::call_void(vt::cls("vlw7test/SetupKeys"), "startPressing", "(II)V", jint{10}, jint{40});
  EXPECT_EQ(setup(), 0);
  EXPECT_NE(stop_keys().find("wrong 0"), std::string::npos);
  EXPECT_EQ(vt::vl_int("vlSendKeyButton", "(II)I", jint{10}, jint{0}), 1);
  const auto lines = vt::data_file_lines("jvm-setup.vtd", {"TARGET"});
  const auto accepted = vt::held_ms(lines, "accepted"), failed = vt::held_ms(lines, "failed");
  EXPECT_EQ(accepted.size() + failed.size(), 18u);
  for (const auto &h : accepted) EXPECT_LT(h.second, 5000) << "target " << h.first;
}

// A link lost two tenths of a second into setup: -4, the target erased and
// the display cleared.
TEST_F(JvmSetup, ALostLinkAnswersLinkLost) {
  start("vlw7test/RecordingDisplay", {}, "setup at 0.2 lose_connection\n");
  EXPECT_EQ(setup(), SIM_LINK_LOST);
  EXPECT_EQ(java_log(), "clear;draw 192,108;erase;clear;");
  EXPECT_EQ(vt::vl_int("vlVistrelIsConnected", "()I"), 0);
}

// vlDoTrackerSetup from inside a display method answers SIM_SETUP_BUSY at
// once; the running setup goes on and takes the Escape that follows.
TEST_F(JvmSetup, SetupFromInsideADisplayMethodIsBusy) {
  start("vlw7test/BusyDisplay", {"setup_rest_ms = 5000"});
  EXPECT_EQ(setup(), 0);
  EXPECT_EQ(vt::last_exception(), "");
  EXPECT_EQ(java_log(), "clear;draw 192,108;inner setup " + std::to_string(SIM_SETUP_BUSY) +
                            ";escape 0;erase;clear;");
}

// A display that blocks holds setup up: no target is judged before its
// draw returns.
TEST_F(JvmSetup, ADisplayThatBlocksHoldsSetupUp) {
  const int16_t two[] = {400, 300, 1500, 800};
  start("vlw7test/SlowDisplay", {"setup_rest_ms = 100", "latency_ms = 100"});
  sim_set_calibration_targets(two, 2);
  EXPECT_EQ(setup(), 0);
  EXPECT_EQ(java_log(),
            "clear;draw 400,300;erase;draw 1500,800;erase;clear;draw 400,300;erase;"
            "draw 1500,800;erase;clear;");
  const auto lines = vt::data_file_lines("jvm-setup.vtd", {"TARGET"});
  const auto held = vt::held_ms(lines, "accepted");
  ASSERT_EQ(held.size(), 4u);
  for (const auto &h : held) EXPECT_GE(h.second, 300) << "target " << h.first;
}

// Keys flooding in from four Java threads: each answers 0 or 1, and setup
// ends, by the keys' doing or with the Escape that follows the flood.
TEST_F(JvmSetup, AFloodOfKeysFromJavaThreads) {
  start("vlw7test/RecordingDisplay", {"setup_rest_ms = 5000"});
  vt::call_void(vt::cls("vlw7test/SetupKeys"), "startFlood", "(ID)V", jint{4}, jdouble{0.5});
  EXPECT_EQ(setup(), 0);
  const std::string counted = stop_keys();
  std::printf("key flood through Java: %s\n", counted.c_str());
  EXPECT_NE(counted.find("wrong 0"), std::string::npos) << counted;
  EXPECT_EQ(counted.find("taken 0,"), std::string::npos) << counted;
  EXPECT_EQ(counted.find("refused 0,"), std::string::npos) << counted;
}

}  // namespace
