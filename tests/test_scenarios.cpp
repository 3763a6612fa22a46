// Scenario files of the simulated tracker, run through the bridge from Java:
// the two shipped examples, and a file with a bad line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "capture.h"
#include "jvm.h"
#include "sim.h"

namespace {

const std::string kScenarios = VLW7_SOURCE_DIR "/simcore/scenarios/";

// Puts the scenario file in effect as a host would, through the environment,
// and returns what the simulated core wrote to standard error on reading it.
std::string use_scenario(const std::string &path) {
  setenv(SIM_SCENARIO_VARIABLE, path.c_str(), 1);
  sim_reset();
  vt::StderrCapture err;
  vt::vl_int("vlVistrelIsConnected", "()I");  // the first call reads the file
  return err.finish();
}

struct Scenarios : testing::Test {
  vt::LocalFrame frame;
  void TearDown() override {
    unsetenv(SIM_SCENARIO_VARIABLE);
    sim_reset();
  }
};

jint text_call(const char *method, const char *text) {
  return vt::vl_int(method, "(Ljava/lang/String;)I", vt::jstr(text));
}

TEST_F(Scenarios, FailingDataFile) {
  const std::string path = kScenarios + "failing-data-file.scenario";
  EXPECT_EQ(use_scenario(path), "vistrel_core64: scenario " + path + " in effect\n");
  EXPECT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), 0);
  EXPECT_EQ(text_call("vlOpenDataFile", "session.vtd"), -3);
  EXPECT_EQ(vt::vl_int("vlReceiveDataFile", "(Ljava/lang/String;Ljava/lang/String;I)I",
                       vt::jstr("session.vtd"), vt::jstr("/tmp/vlw7-none.vtd"), 0),
            -5);
  EXPECT_EQ(vt::vl_int("vlVistrelIsConnected", "()I"), 1) << "the rest works as usual";
  EXPECT_EQ(text_call("vlSendMessage", "trial_start 1"), 0);
}

TEST_F(Scenarios, FlakyRecording) {
  use_scenario(kScenarios + "flaky-recording.scenario");
  auto r = static_cast<jstring>(vt::call_object(vt::cls("vlw7test/ScenarioSession"), "record",
                                                "(D)Ljava/lang/String;", jdouble{3.6}));
  ASSERT_EQ(vt::last_exception(), "");
  const std::string report = vt::to_utf8(r);
  std::printf("flaky recording: %s\n", report.c_str());
  std::smatch m;
  ASSERT_TRUE(std::regex_match(report, m,
                               std::regex("samples=(\\d+) blinks=(\\d+) longestGapMs=(\\d+) "
                                          "lostAtMs=(-?\\d+) nullAfterLoss=(true|false)")));
  EXPECT_GT(std::stol(m[1]), 500) << "samples arrive between the events";
  EXPECT_GT(std::stol(m[2]), 0) << "blinks show as blink samples";
  EXPECT_GE(std::stol(m[3]), 450) << "the half second without samples";
  EXPECT_GE(std::stol(m[4]), 2950) << "the connection drops at 3 s";
  EXPECT_LE(std::stol(m[4]), 3400);
  EXPECT_EQ(m[5], "true") << "no sample after the connection dropped";
}

TEST_F(Scenarios, BadLineIsReportedAndEveryOperationFails) {
  const std::string path = testing::TempDir() + "vlw7-bad.scenario";
  std::ofstream(path) << "# fine\nstatus open_file -3\nat 1 lose_connection\n";
  EXPECT_EQ(use_scenario(path), "vistrel_core64: scenario " + path +
                                    " line 2: unknown operation 'open_file'; every operation "
                                    "fails\n");
  EXPECT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), -1);
  EXPECT_EQ(vt::vl_int("vlVistrelDummyOpen", "()I"), -1);
  EXPECT_EQ(vt::vl_int("vlDoTrackerSetup", "()I"), -1);
  EXPECT_EQ(text_call("vlSendCommand", "rate = 1000"), -1);
  EXPECT_EQ(vt::vl_int("vlGetTrackerVersion", "()I"), -1);
  EXPECT_EQ(vt::vl_object("vlGetNewestFloatSample", "()Leyetracking/quorvexlab/FSample;"), nullptr);
  const struct {
    const char *text;
    const char *fault;
  } bad[] = {
      {"every 2 blink for 3\n", "line 1: every needs 'blink for SECONDS', shorter than the period"},
      {"at -1 lose_connection\n", "line 1: at needs a time in seconds"},
      {"status open_data_file 40000\n", "line 1: status needs a value from -32768 to 32767"},
      {"\n\nfly away\n", "line 3: unknown keyword 'fly'"},
      {"status stop_recording -1\n", "line 1: stop_recording answers no status"},
      {"at 1 no_samples for 1 please\n", "line 1: unexpected 'please'"},
  };
  for (const auto &b : bad) {
    std::ofstream(path) << b.text;
    EXPECT_NE(use_scenario(path).find(b.fault), std::string::npos) << b.text;
  }
  EXPECT_NE(use_scenario(path + ".missing").find("cannot be read"), std::string::npos);
}

}  // namespace
