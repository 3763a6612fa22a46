// Scenario files of the simulated tracker, run through the bridge from Java:
// the two shipped examples, and a file with a bad line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "jvm.h"
#include "sim.h"

namespace {

// VLW7_SOURCE_DIR has to be a string literal set by the build, since it is joined to the path at
// compile time. The trailing slash lets tests append a bare file name.
const std::string kScenarios = VLW7_SOURCE_DIR "/simcore/scenarios/";

// Puts the scenario file in effect as a host would, through the environment,
// and returns what the simulated core wrote to standard error on reading it.
std::string use_scenario(const std::string &path) {
  // The final 1 overwrites an earlier value, so one test can switch through many scenario files in
  // the same process.
  setenv(SIM_SCENARIO_VARIABLE, path.c_str(), 1);
  // Without the reset the core would keep the scenario it has already read, and the new path would
  // have no effect.
  sim_reset();
  // Capture starts only after the reset, so the returned text holds just what the reading call
  // below reports. Tests compare that text as a whole.
  vt::StderrCapture err;
  vt::vl_int("vlVistrelIsConnected", "()I");  // the first call reads the file
  return err.finish();
}

// gtest builds a new fixture for each test, so the frame spans the test body and TearDown.
// TearDown drops the variable before resetting, so that the next test's first call does not pick
// up this test's scenario.
struct Scenarios : testing::Test {
  vt::LocalFrame frame;
  void TearDown() override {
    unsetenv(SIM_SCENARIO_VARIABLE);
    sim_reset();
  }
};

// Calls a native that takes one Java string and returns an int, which covers the command, message
// and open-data-file calls.
jint text_call(const char *method, const char *text) {
  return vt::vl_int(method, "(Ljava/lang/String;)I", vt::jstr(text));
}

TEST_F(Scenarios, FailingDataFile) {
  const std::string path = kScenarios + "failing-data-file.scenario";
  EXPECT_EQ(use_scenario(path), "vistrel_core64: scenario " + path + " in effect\n");
  // The scenario fails only data file calls, so the connection must still open. The two codes
  // after it differ (-3 and -5), which shows that each operation has its own status.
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
  // The braces make the argument a jdouble, matching the D in the signature. A session of 3.6 s
  // runs past the connection loss at 3 s, so the report can cover what follows it.
  auto r = static_cast<jstring>(vt::call_object(vt::cls("vlw7test/ScenarioSession"), "record",
                                                "(D)Ljava/lang/String;", jdouble{3.6}));
  // Checked before the string is converted, because the value returned by a JNI call that threw
  // cannot be used.
  ASSERT_EQ(vt::last_exception(), "");
  const std::string report = vt::to_utf8(r);
  std::printf("flaky recording: %s\n", report.c_str());
  std::smatch m;
  // regex_match needs the whole report to fit the pattern. The matches in m point into report,
  // which is why report is a named variable that outlives them. A negative lostAtMs is let through
  // here and then fails the lower bound below.
  ASSERT_TRUE(std::regex_match(report, m,
                               std::regex("samples=(\\d+) blinks=(\\d+) longestGapMs=(\\d+) "
                                          "lostAtMs=(-?\\d+) nullAfterLoss=(true|false)")));
  EXPECT_GT(std::stol(m[1]), 500) << "samples arrive between the events";
  EXPECT_GT(std::stol(m[2]), 0) << "blinks show as blink samples";
  // Half a second is 500 ms; the bound leaves 50 ms for samples that arrive a little off their
  // time.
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
  // One bad line rejects the whole file: the valid "at 1 lose_connection" after it is not applied,
  // and even opening a connection or a dummy link fails.
  EXPECT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), -1);
  EXPECT_EQ(vt::vl_int("vlVistrelDummyOpen", "()I"), -1);
  EXPECT_EQ(vt::vl_int("vlVistrelIsConnected", "()I"), 0) << "not connected, not a dummy link";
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
  // The same path is rewritten each round. That works because opening the stream truncates the
  // file and use_scenario resets the core, which then reads it afresh.
  for (const auto &b : bad) {
    std::ofstream(path) << b.text;
    EXPECT_NE(use_scenario(path).find(b.fault), std::string::npos) << b.text;
  }
  EXPECT_NE(use_scenario(path + ".missing").find("cannot be read"), std::string::npos);
}

// Files and commands a hostile or careless host may hand the simulated core:
// each gives a clear message (or status) and a core that fails every
// operation, never a hang, an abort or a silent acceptance.
TEST_F(Scenarios, HostileFilesAreRefusedWithAClearMessage) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing::TempDir()) / "vlw7_hostile";
  fs::create_directories(dir);
  const std::string fifo = (dir / "fifo").string();
  // mkfifo fails if the name exists, for example after an interrupted run. The result is ignored
  // because normally there is nothing to remove.
  unlink(fifo.c_str());
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would wait forever. The
  // core has to check the file type before it opens or reads the path.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Writes the bytes unchanged, in binary mode, and returns the full path, so that a table row can
  // create its file while the table is being built.
  auto file = [&](const char *name, const std::string &bytes) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  // One byte short of 1 MiB, so the size check passes and the parser meets a single giant word.
  // The report must cut it to 60 characters and "...".
  const std::string huge_word = std::string(1024 * 1024 - 1, 'x');
  // Rows with a replay file use the comma operator: the inner call writes the CSV, and the
  // scenario text after it becomes the argument. Bare replay names are looked up beside the
  // scenario, so messages show dir plus the name. The "nul" row passes its length, 30, because a
  // plain literal would end at the zero byte. Limits are tried one step outside: 32768 for a
  // 16-bit status, 2147483648 for a 32-bit one, 1 MiB plus one byte for the file.
  const struct {
    std::string path;
    std::string message;  // what follows the path in the report
  } hostile[] = {
      {"/dev/zero", ": cannot be read: not a regular file"},
      {"/dev/urandom", ": cannot be read: not a regular file"},
      {fifo, ": cannot be read: not a regular file"},
      {dir.string(), ": cannot be read: not a regular file"},
      {(dir / "absent").string(), ": cannot be read: No such file or directory"},
      {file("big", std::string(1024 * 1024 + 1, '#')), ": is larger than 1 MiB"},
      {file("nul", std::string("status open_data_file -3\0junk\n", 30)),
       " line 1: control byte 0x00"},
      {file("escape", "# fine\nat 1 lose\x1b[2Jconnection\n"), " line 2: control byte 0x1B"},
      {file("delete", "# fine\nat 1 lose\x7f_connection\n"), " line 2: control byte 0x7F"},
      {file("word", huge_word), " line 1: unknown keyword '" + std::string(60, 'x') + "...'"},
      {file("wide", "status open_data_file 32768\n"),
       " line 1: status needs a value from -32768 to 32767"},
      {file("range", "status receive_data_file 2147483648\n"),
       " line 1: status needs a value from -2147483648 to 2147483647"},
      {file("overflow", "status send_message -99999999999999999999999\n"),
       " line 1: status needs a value from -32768 to 32767"},
      {file("replay_absent", "replay absent.csv\n"),
       " line 1: replay " + (dir / "absent.csv").string() +
           ": cannot be read: No such file or directory"},
      {file("replay_dir", "replay /dev/zero\n"),
       " line 1: replay /dev/zero: cannot be read: not a regular file"},
      {file("replay_back", (file("back.csv", "time,x,y\n10,1,2\n5,1,2\n"), "replay back.csv\n")),
       " line 1: replay " + (dir / "back.csv").string() + ": line 3: the time goes back"},
      {file("replay_text", (file("text.csv", "0,1,2\n1,one,2\n"), "replay text.csv\n")),
       " line 1: replay " + (dir / "text.csv").string() +
           ": line 2: gaze 'one,2' is no value from -32768 to 32767"},
      {file("replay_edge", (file("edge.csv", "0,32768,2\n"), "replay edge.csv\n")),
       " line 1: replay " + (dir / "edge.csv").string() +
           ": line 1: gaze '32768,2' is no value from -32768 to 32767"},
      {file("replay_long_line",
            (file("long.csv", std::string(2 * 1024 * 1024, '#')), "replay long.csv\n")),
       " line 1: replay " + (dir / "long.csv").string() + ": line 1: longer than 1 MiB"},
      {file("replay_empty", (file("empty.csv", "time,x,y\n"), "replay empty.csv\n")),
       " line 1: replay " + (dir / "empty.csv").string() + ": holds no samples"},
      {file("replay_header", (file("header.csv", "when,where\n1,2\n"), "replay header.csv\n")),
       " line 1: replay " + (dir / "header.csv").string() +
           ": line 1: the header names no time, x and y columns"},
      {file("replay_span",
            (file("span.csv", "time,x,y\n0,1,2\n43000000,1,2\n"), "replay span.csv\n")),
       " line 1: replay " + (dir / "span.csv").string() + ": line 3: spans more than 11 hours"},
      {file("setting_unknown", "seed = 3\ncolour = red\n"), " line 2: unknown setting 'colour'"},
      {file("setting_value", "fixation_ms = 5\n"), " line 1: 'fixation_ms' cannot be ' 5'"},
      {file("setting_seed", "seed = -1\n"), " line 1: 'seed' cannot be ' -1'"},
      {file("setting_names", "gaze pointer = 1\n"), " line 1: a setting needs one name before '='"},
  };
  for (const auto &h : hostile) {
    SCOPED_TRACE(h.path);
    const std::string said = use_scenario(h.path);
    // Whole-text equality also proves that only the first fault is reported and that nothing else
    // is printed.
    EXPECT_EQ(said, "vistrel_core64: scenario " + h.path + h.message + "; every operation fails\n");
    // Holds for the giant word as well, since its quoted part is cut short.
    EXPECT_LT(said.size(), 400u) << "a readable report";
    EXPECT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), -1);
    EXPECT_EQ(text_call("vlSendCommand", "rate = 500"), -1);
  }
  // The same instructions, well formed and with Windows line ends, are taken.
  const std::string fine =
      file("fine",
           "status receive_data_file -2147483648\r\nat 1 "
           "lose_connection\r\n\tstatus open_data_file -32768\r\n"
           "seed = 18446744073709551615\r\nscreen_mm = 600 340\r\n"
           "distance_mm=700 # near\r\ngaze = generated\r\n"
           "fixation_ms = 300\r\nblinks_per_minute = 0\r\n"
           "pointer_threshold_deg = 1.5\r\nnoise_deg = 0.02 0.03\r\n"
           "noise_color = 0.5\r\nnoise_spread = 0\r\nnoise_color_spread = 0.1\r\n"
           "saccade_spread = 0.2\r\n"
           "pso_deg = 0\r\n"
           "dropouts_per_minute = 3\r\nloss_spread = 0.5\r\nlatency_ms = 250\r\n");
  // A single comment line without a line end, so only the size limit is tested. Together with the
  // "big" file, one byte longer, it pins the limit exactly.
  const std::string exact = file("exact", std::string(1024 * 1024, '#'));
  EXPECT_EQ(use_scenario(exact), "vistrel_core64: scenario " + exact + " in effect\n")
      << "a file of exactly 1 MiB is taken";
  // Loaded after the other file, so its statuses are the ones in effect for the calls below.
  EXPECT_EQ(use_scenario(fine), "vistrel_core64: scenario " + fine + " in effect\n");
  // "at 1 lose_connection" does no harm here, because scenario times count from a start of
  // recording and this test starts none.
  EXPECT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), 0);
  EXPECT_EQ(text_call("vlOpenDataFile", "a.vtd"), -32768);
  // The lowest 32-bit value has to come back through the bridge unchanged, although a normal
  // result of this call is positive.
  EXPECT_EQ(vt::vl_int("vlReceiveDataFile", "(Ljava/lang/String;Ljava/lang/String;I)I",
                       vt::jstr("a.vtd"), vt::jstr(""), 0),
            INT32_MIN);
  fs::remove_all(dir);
}

// Fetches what the Java test classes have logged. Callers rely on take also emptying the log: they
// discard one result to start clean, then read only what came after.
std::string java_log() {
  auto s = static_cast<jstring>(
      vt::call_object(vt::cls("vlw7test/Log"), "take", "()Ljava/lang/String;"));
  return vt::to_utf8(s);
}

// Screens whose corners do not fit 16-bit target coordinates, or lie the wrong
// way round, are refused; on any screen that is taken, every calibration
// target lies inside it.
TEST_F(Scenarios, ScreensAreCheckedAndTargetsLieInside) {
  // No scenario file is used here; the reset gives the default core, so the screen set below does
  // not depend on earlier tests.
  sim_reset();
  ASSERT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), 0);
  // About where targets lie: setup's immediate sequence.
  ASSERT_EQ(text_call("vlSendCommand", "setup_pace = instant"), 0);
  // -2 is the answer for a refused command on an open link, unlike the -1 of a core with a bad
  // scenario. The cases cover a corner one past 32767, right of the screen lying left of left,
  // bottom above top, too few or too many numbers, trailing text, and a number too long for an
  // integer.
  for (const char *refused :
       {"screen = -2147483648 0 2147483647 1079", "screen = 0 0 99999 99999",
        "screen = 0 0 32768 1079", "screen = 100 0 50 1079", "screen = 0 500 1919 100",
        "screen = 0 0 1919", "screen = 0 0 1919 1079 9", "screen = 0 0 1919x 1079",
        "screen = 99999999999999999999 0 1 1"}) {
    EXPECT_EQ(text_call("vlSendCommand", refused), -2) << refused;
  }
  // The bounds repeat the numbers in the command, so the two must be changed together. The second
  // row is the widest screen 16-bit coordinates allow, the third the smallest tried, with only 0
  // and 1 on each axis.
  const struct {
    const char *command;
    int left, top, right, bottom;
  } screens[] = {{"screen = -1920 0 -1 1079", -1920, 0, -1, 1079},
                 {"screen = -32768 -32768 32767 32767", -32768, -32768, 32767, 32767},
                 {"screen = 0 0 1 1", 0, 0, 1, 1},
                 {"screen = 100 200 1123 967", 100, 200, 1123, 967}};
  vt::call_void(vt::cls("vlw7test/Log"), "take", "()Ljava/lang/String;");
  // AllocObject creates the display without running a constructor, so RecordingDisplay must work
  // with its fields at their default values.
  vt::vl_void("vlCreateHook", "(Ljava/lang/Object;)V",
              vt::env()->AllocObject(vt::cls("vlw7test/RecordingDisplay")));
  for (const auto &sc : screens) {
    SCOPED_TRACE(sc.command);
    ASSERT_EQ(text_call("vlSendCommand", sc.command), 0);
    // Discards what was logged before this screen's setup, so that targets of the previous screen
    // are not counted or checked against the wrong bounds.
    java_log();
    vt::StdoutCapture out;
    EXPECT_EQ(vt::vl_int("vlDoTrackerSetup", "()I"), 0);
    out.finish();
    const std::string log = java_log();
    std::regex draw("draw (-?\\d+),(-?\\d+)");
    int targets = 0;
    // The iterator refers into log, which therefore has to stay alive for the whole loop. A
    // default-built iterator marks the end, and targets advances once per match.
    for (auto it = std::sregex_iterator(log.begin(), log.end(), draw); it != std::sregex_iterator();
         ++it, ++targets) {
      const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]);
      // Both edges belong to the screen: on "0 0 1 1" a target at 1,1 is still inside.
      EXPECT_TRUE(x >= sc.left && x <= sc.right && y >= sc.top && y <= sc.bottom) << x << "," << y;
    }
    // Without this count an empty log would pass, since the loop above would check nothing.
    EXPECT_EQ(targets, 9);
  }
  vt::vl_int("vlRemoveHook", "()I");
}

// After the link is lost, everything that needs it answers SIM_LINK_LOST until
// the host reconnects; the data file stays on the tracker and can be closed
// and received after that.
TEST_F(Scenarios, ALostLinkFailsEveryOperationThatNeedsItUntilReconnected) {
  const std::string path = testing::TempDir() + "vlw7-lost.scenario";
  // The loss comes 20 ms after recording starts. Pumping for 60 ms below leaves a wide margin.
  std::ofstream(path) << "at 0.02 lose_connection\n";
  use_scenario(path);
  ASSERT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), 0);
  // Opened before the loss on purpose: this is the file that must survive on the tracker and be
  // closed after reconnecting.
  ASSERT_EQ(text_call("vlOpenDataFile", "lost.vtd"), 0);
  ASSERT_EQ(vt::vl_int("vlStartRecording", "(IIII)I", 1, 1, 1, 1), 0);
  vt::vl_void("vlPumpDelay", "(I)V", 60);
  EXPECT_EQ(vt::vl_int("vlVistrelIsConnected", "()I"), 0);
  const std::string out = testing::TempDir() + "vlw7-lost.vtd";
  // The calls run here, in the order written, while the link is down; the loop below only compares
  // their stored results. Adding a call that reconnects would change the answers of the rows after
  // it.
  const struct {
    const char *what;
    jint got;
  } needing_the_link[] = {
      {"command", text_call("vlSendCommand", "rate = 500")},
      {"message", text_call("vlSendMessage", "trial_start 1")},
      {"start recording", vt::vl_int("vlStartRecording", "(IIII)I", 1, 1, 1, 1)},
      {"open data file", text_call("vlOpenDataFile", "other.vtd")},
      {"close data file", vt::vl_int("vlCloseDataFile", "()I")},
      {"receive data file",
       vt::vl_int("vlReceiveDataFile", "(Ljava/lang/String;Ljava/lang/String;I)I",
                  vt::jstr("lost.vtd"), vt::jstr(out.c_str()), 0)},
      {"setup", vt::vl_int("vlDoTrackerSetup", "()I")},
  };
  for (const auto &n : needing_the_link) EXPECT_EQ(n.got, SIM_LINK_LOST) << n.what;
  EXPECT_EQ(vt::vl_object("vlGetNewestFloatSample", "()Leyetracking/quorvexlab/FSample;"), nullptr);

  // Opening again is enough to restore the link. The file opened before the loss is still open, so
  // closing it now succeeds where it failed above.
  ASSERT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), 0);
  EXPECT_EQ(vt::vl_int("vlVistrelIsConnected", "()I"), 1);
  EXPECT_EQ(vt::vl_int("vlCloseDataFile", "()I"), 0);
  EXPECT_GT(vt::vl_int("vlReceiveDataFile", "(Ljava/lang/String;Ljava/lang/String;I)I",
                       vt::jstr("lost.vtd"), vt::jstr(out.c_str()), 0),
            0);
  std::remove(out.c_str());
}

// Plain copies of the fields the tests need, so the Java sample can be released at once. The order
// of the members matters, because poll_samples fills them by position.
struct Polled {
  jlong time;
  float gx;        // left eye
  float gx_right;  // right eye
  jint status;
  float pa;  // left eye
};

// Polls the newest float sample for `ms` milliseconds, keeping each new one.
std::vector<Polled> poll_samples(int ms, size_t at_least = 0) {
  JNIEnv *e = vt::env();
  jclass c = vt::cls("eyetracking/quorvexlab/FSample");
  // "J" is a long, "I" an int and "[F" a float array in JNI notation. The IDs are looked up once,
  // before the loop, as they stay the same for each sample.
  jfieldID time = e->GetFieldID(c, "time", "J"), gx = e->GetFieldID(c, "gx", "[F"),
           status = e->GetFieldID(c, "status", "I"), pa = e->GetFieldID(c, "pa", "[F");
  std::vector<Polled> got;
  // A busy machine may starve the polls: past `ms`, go on until `at_least`
  // samples came, within a bound.
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::milliseconds(ms);
  const auto bound = end + std::chrono::seconds(20);
  // With at_least 0 the second condition is never true and polling ends after ms. With
  // poll_samples(100, 21) it lasts at least 100 ms, then goes on until 21 samples are in or 20
  // more seconds have passed. The caller must still check the size.
  for (auto now = start; now < end || (got.size() < at_least && now < bound);
       now = std::chrono::steady_clock::now()) {
    jobject s = vt::vl_object("vlGetNewestFloatSample", "()Leyetracking/quorvexlab/FSample;");
    // Null means there is nothing new to keep. Every other result is stored, so the tests rely on
    // the bridge not handing out the same sample twice.
    if (s != nullptr) {
      auto a = static_cast<jfloatArray>(e->GetObjectField(s, gx));
      auto p = static_cast<jfloatArray>(e->GetObjectField(s, pa));
      float x[2], pupil[2];
      // Index 0 is the left eye and index 1 the right.
      e->GetFloatArrayRegion(a, 0, 2, x);
      e->GetFloatArrayRegion(p, 0, 2, pupil);
      got.push_back({e->GetLongField(s, time), x[0], x[1], e->GetIntField(s, status), pupil[0]});
      // The loop can run thousands of times in one native frame, so references left to pile up
      // could exhaust the local reference table.
      e->DeleteLocalRef(a);
      e->DeleteLocalRef(p);
      e->DeleteLocalRef(s);
    }
    // Shorter than the 1 ms between samples at 1000 Hz, so few are missed, yet the loop does not
    // spin. The tests allow for gaps.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  return got;
}

// A recorded session replayed: its samples arrive in their order at their own
// times, looped, and its rows without gaze as blinks.
TEST_F(Scenarios, ReplayPlaysARecordingInOrderWithItsBlinks) {
  // 200 rows 1 ms apart, x the row's number; rows 100 to 119 have no gaze.
  std::string csv = "time,x,y,pupil\n";
  // Row 3 reads "5003,3,300,800" and row 105 reads "5105,,,800": the pupil is there, but x and y
  // are empty, which makes it a blink.
  for (int i = 0; i < 200; ++i) {
    csv += std::to_string(5000 + i) + "," +
           (i >= 100 && i < 120 ? std::string(",") : std::to_string(i) + ",300") + ",800\n";
  }
  const std::string dir = testing::TempDir();
  std::ofstream(dir + "vlw7-replay.csv") << csv;
  std::ofstream(dir + "vlw7-replay.scenario") << "replay vlw7-replay.csv\n";
  EXPECT_EQ(use_scenario(dir + "vlw7-replay.scenario"),
            "vistrel_core64: scenario " + dir + "vlw7-replay.scenario in effect\n");
  ASSERT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), 0);
  ASSERT_EQ(text_call("vlOpenDataFile", "replay.vtd"), 0);
  ASSERT_EQ(vt::vl_int("vlStartRecording", "(IIII)I", 1, 1, 1, 1), 0);
  // More than two passes of 200 ms, so both the blink rows and the jump back to the first row are
  // seen.
  const std::vector<Polled> got = poll_samples(450);
  vt::vl_void("vlStopRecording", "()V");
  ASSERT_EQ(vt::vl_int("vlCloseDataFile", "()I"), 0);
  const std::string received = dir + "vlw7-replay.vtd";
  ASSERT_GT(vt::vl_int("vlReceiveDataFile", "(Ljava/lang/String;Ljava/lang/String;I)I",
                       vt::jstr("replay.vtd"), vt::jstr(received.c_str()), 0),
            0);
  std::stringstream file;
  file << std::ifstream(received).rdbuf();
  // Looks for y and pupil next to each other between tabs. 300 and 800 are the constants written
  // to the CSV.
  EXPECT_NE(file.str().find("\t300.0\t800\t"), std::string::npos)
      << "the data file holds the replay";
  std::remove(received.c_str());
  ASSERT_GT(got.size(), 50u);
  // At 1000 Hz the tracker's time and the row played differ by a constant
  // modulo the 200 ms of one pass.
  long offset = -1;
  int blinks = 0;
  for (const Polled &p : got) {
    // A blink has no usable x and so no row number; such samples are checked in the second loop,
    // once the offset is known.
    if (p.status & SIM_SAMPLE_BLINK) continue;
    // % keeps the sign of its left side in C++, so 200 is added before the second %. With time 50
    // and x 120, -70 becomes 130. The result is 0 to 199, which leaves -1 free to mean that no
    // offset is set yet.
    const long o = ((p.time - static_cast<long>(p.gx)) % 200 + 200) % 200;
    if (offset < 0) offset = o;
    EXPECT_EQ(o, offset) << "time " << p.time << " x " << p.gx;
  }
  for (const Polled &p : got) {
    // Works back from time to row, which also covers blinks. With offset 130, time 50 gives -80,
    // then 120, the first row with gaze again.
    const long row = ((p.time - offset) % 200 + 200) % 200;
    const bool blink = (p.status & SIM_SAMPLE_BLINK) != 0;
    EXPECT_EQ(blink, row >= 100 && row < 120) << "time " << p.time;
    if (blink) {
      EXPECT_EQ(p.gx, SIM_MISSING_GAZE);
    }
    blinks += blink;
  }
  // Makes sure the blink rows were really met, not just never contradicted.
  EXPECT_GT(blinks, 0);
  // One pass spans only 199 ms, so a longer stretch proves that the recording looped.
  EXPECT_GT(got.back().time - got.front().time, 250) << "played past one pass";

  // The demo's own CSV is taken as it is.
  std::ofstream(dir + "vlw7-demo.csv")
      << "time,flags,left_gx,left_gy,right_gx,right_gy,left_pa,right_pa,status,missed_before\n"
         "1000123,3,960.50,540.25,964.50,541.25,1200.0,1225.0,0,0\n"
         "1000124,3,-32768.00,-32768.00,-32768.00,-32768.00,0.0,0.0,2,0\n";
  // Gives the directory as well as the name, where the scenario above uses a bare name. Only
  // loading is checked: the extra columns, such as flags and missed_before, must not get in the
  // way.
  std::ofstream(dir + "vlw7-demo.scenario") << "replay " << dir << "vlw7-demo.csv\n";
  EXPECT_EQ(use_scenario(dir + "vlw7-demo.scenario"),
            "vistrel_core64: scenario " + dir + "vlw7-demo.scenario in effect\n");
}

// Ten minutes of gaze at 1000 Hz, beyond what 1.1.0 would read (32 MiB), plays.
TEST_F(Scenarios, ReplayOfTenMinutesAtAThousandHertzPlays) {
  const std::string dir = testing::TempDir();
  {
    // The inner block closes the stream, so all rows are on disk before the size is taken and the
    // core reads the file.
    std::ofstream csv(dir + "vlw7-long.csv");
    csv << "time,left_gx,left_gy,left_pa,right_gx,right_gy,right_pa\n";
    char row[160];
    for (int i = 0; i < 600000; ++i) {
      // Rows average about 62 bytes, so 600000 of them make some 37 million bytes, against
      // 33554432 in 32 MiB. Shortening the format could drop the file below the size this test is
      // meant to exceed.
      std::snprintf(row, sizeof row, "%d,%d.5000,300.2500,1234.000,%d.5000,301.2500,1250.000\n",
                    2000000 + i, i % 1000, i % 1000);
      csv << row;
    }
  }
  EXPECT_GT(std::filesystem::file_size(dir + "vlw7-long.csv"), 32u * 1024 * 1024);
  std::ofstream(dir + "vlw7-long.scenario") << "replay vlw7-long.csv\n";
  EXPECT_EQ(use_scenario(dir + "vlw7-long.scenario"),
            "vistrel_core64: scenario " + dir + "vlw7-long.scenario in effect\n");
  ASSERT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), 0);
  ASSERT_EQ(vt::vl_int("vlStartRecording", "(IIII)I", 1, 1, 1, 1), 0);
  // Asks for 21 because the check below needs more than 20; on a slow machine the polling goes on
  // past 100 ms to get them.
  const std::vector<Polled> got = poll_samples(100, 21);
  vt::vl_void("vlStopRecording", "()V");
  ASSERT_GT(got.size(), 20u);
  for (const Polled &p : got) {
    // Each x in the file ends in .5, which a float holds exactly, so no tolerance is needed.
    // Generated gaze would not keep to that fraction.
    EXPECT_EQ(p.gx - std::floor(p.gx), 0.5f) << "gaze as recorded, at " << p.time;
  }
  std::filesystem::remove(dir + "vlw7-long.csv");
  std::filesystem::remove(dir + "vlw7-long.scenario");
}

// Scenario times count from the latest start of recording.
TEST_F(Scenarios, TimesStartAgainAtEveryStartOfRecording) {
  const std::string path = testing::TempDir() + "vlw7-restart.scenario";
  std::ofstream(path) << "at 0.15 lose_connection\n";
  use_scenario(path);
  ASSERT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), 0);
  // Each run stays under the 150 ms limit, but together they record for 200 ms. If times counted
  // from the first start, the second run would lose the link.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(vt::vl_int("vlStartRecording", "(IIII)I", 1, 1, 1, 1), 0) << "run " << run;
    vt::vl_void("vlPumpDelay", "(I)V", 100);
    EXPECT_EQ(vt::vl_int("vlVistrelIsConnected", "()I"), 1) << "100 ms into run " << run;
    vt::vl_void("vlStopRecording", "()V");
  }
  ASSERT_EQ(vt::vl_int("vlStartRecording", "(IIII)I", 1, 1, 1, 1), 0);
  // Past 150 ms within a single run, so this time the loss must happen. It shows that the event is
  // still armed after two stopped recordings.
  vt::vl_void("vlPumpDelay", "(I)V", 200);
  EXPECT_EQ(vt::vl_int("vlVistrelIsConnected", "()I"), 0) << "200 ms into the third run";
}

// Replay columns are found by the names of a header line, or taken as time,
// x, y, pupil without one; the right eye copies the left when it has none.
TEST_F(Scenarios, ReplayColumnsAreFoundByNameOrPosition) {
  // The rows cover no header, short names, capitals, separate right-eye columns and missing gaze.
  // An x of -40000 counts as a blink, while 32768 in the hostile files makes the whole recording
  // an error.
  const struct {
    const char *csv;
    float left, right;  // gx of each eye; NAN: a blink
    float pupil;        // left eye's pupil; NAN: not checked
  } cases[] = {
      {"0,5,6,700\n", 5, 5, 700},
      {"t,gx,gy,pa\n0,5,6,700\n", 5, 5, 700},
      {"TIME_MS,left_x,left_y,left_pupil,right_x,right_y,right_pupil\n0,5,6,700,7,8,800\n", 5, 7,
       700},
      {"time,left_gx,left_gy,right_gx,right_gy\n0,5,6,7,8\n", 5, 7, NAN},
      {"time,x,y\n0,nan,6\n", NAN, NAN, NAN},
      {"time,x,y\n0,-40000,6\n", NAN, NAN, NAN},
      {"time,x,y\n0,,6\n", NAN, NAN, NAN},
  };
  const std::string dir = testing::TempDir();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.csv);
    std::ofstream(dir + "vlw7-columns.csv") << c.csv;
    std::ofstream(dir + "vlw7-columns.scenario") << "replay vlw7-columns.csv\n";
    ASSERT_EQ(use_scenario(dir + "vlw7-columns.scenario"),
              "vistrel_core64: scenario " + dir + "vlw7-columns.scenario in effect\n");
    ASSERT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), 0);
    ASSERT_EQ(vt::vl_int("vlStartRecording", "(IIII)I", 1, 1, 1, 1), 0);
    // The recording is a single looped row, so the first sample already shows how the columns were
    // read.
    const std::vector<Polled> got = poll_samples(30);
    vt::vl_void("vlStopRecording", "()V");
    ASSERT_FALSE(got.empty());
    // NAN compares unequal to everything, itself included, so it has to be tested with isnan.
    if (std::isnan(c.left)) {
      EXPECT_NE(got[0].status & SIM_SAMPLE_BLINK, 0);
      EXPECT_EQ(got[0].gx, SIM_MISSING_GAZE);
    } else {
      EXPECT_EQ(got[0].status & SIM_SAMPLE_BLINK, 0);
      EXPECT_EQ(got[0].gx, c.left);
      EXPECT_EQ(got[0].gx_right, c.right);
    }
    if (!std::isnan(c.pupil)) {
      EXPECT_EQ(got[0].pa, c.pupil);
    }
  }
}

// Real gaze at the 16-bit edge stays real gaze in the integer sample: it is
// kept inside -32767..32767 and never reads as the missing-gaze marker.
TEST_F(Scenarios, IntegerGazeAtTheEdgeIsNotMissing) {
  const std::string dir = testing::TempDir();
  // Three columns without a header: time, x and y by position. With no right-eye columns, the
  // right eye takes the left eye's values.
  std::ofstream(dir + "vlw7-edge.csv") << "0,32767.7,-32767.9\n";
  std::ofstream(dir + "vlw7-edge.scenario") << "replay vlw7-edge.csv\n";
  ASSERT_EQ(use_scenario(dir + "vlw7-edge.scenario"),
            "vistrel_core64: scenario " + dir + "vlw7-edge.scenario in effect\n");
  ASSERT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), 0);
  ASSERT_EQ(vt::vl_int("vlStartRecording", "(IIII)I", 1, 1, 1, 1), 0);
  vt::vl_void("vlPumpDelay", "(I)V", 20);
  jobject sample = vt::vl_object("vlGetNewestSample", "()Leyetracking/quorvexlab/ISample;");
  vt::vl_void("vlStopRecording", "()V");
  ASSERT_NE(sample, nullptr);
  JNIEnv *e = vt::env();
  jclass c = vt::cls("eyetracking/quorvexlab/ISample");
  jshort gx[2], gy[2];
  e->GetShortArrayRegion(
      static_cast<jshortArray>(e->GetObjectField(sample, e->GetFieldID(c, "gx", "[S"))), 0, 2, gx);
  e->GetShortArrayRegion(
      static_cast<jshortArray>(e->GetObjectField(sample, e->GetFieldID(c, "gy", "[S"))), 0, 2, gy);
  // Rounded to the nearest integer, 32767.7 would be 32768, which does not fit a short, and
  // -32767.9 would be -32768, the missing-gaze value. Both must stop at the last value inside the
  // range.
  EXPECT_EQ(gx[0], 32767);
  EXPECT_EQ(gx[1], 32767);
  EXPECT_EQ(gy[0], -32767);
  EXPECT_EQ(e->GetIntField(sample, e->GetFieldID(c, "status", "I")) & SIM_SAMPLE_BLINK, 0);
}

// The simulated gaze lies on the screen that was set, negative corners too.
TEST_F(Scenarios, GazeLiesOnTheScreenThatWasSet) {
  sim_reset();
  ASSERT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), 0);
  // The screen lies wholly at negative x, so gaze generated from width alone, without adding the
  // left corner, would fall outside it.
  ASSERT_EQ(text_call("vlSendCommand", "screen = -1920 -100 -1 979"), 0);
  ASSERT_EQ(vt::vl_int("vlStartRecording", "(IIII)I", 1, 1, 1, 1), 0);
  const std::vector<Polled> got = poll_samples(100);
  vt::vl_void("vlStopRecording", "()V");
  ASSERT_GT(got.size(), 10u);
  // Checks x for both eyes. A sample without gaze would fail as well, so the first 100 ms of
  // generated gaze must hold no blink.
  for (const Polled &p : got) {
    EXPECT_TRUE(p.gx >= -1920 && p.gx <= -1 && p.gx_right >= -1920 && p.gx_right <= -1)
        << p.gx << "," << p.gx_right;
  }
}

}  // namespace
