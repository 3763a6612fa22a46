// The simulated tracker as a host meets it through the natives: misuse
// statuses, a recording kept in the data file, and receiving that file.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "jvm.h"
#include "sim.h"

namespace {

jint text_call(const char *method, const char *text) {
  return vt::vl_int(method, "(Ljava/lang/String;)I", vt::jstr(text));
}
jint receive(const char *src, const char *dst) {
  return vt::vl_int("vlReceiveDataFile", "(Ljava/lang/String;Ljava/lang/String;I)I", vt::jstr(src),
                    vt::jstr(dst), 0);
}

TEST(SimulatedTracker, MisuseGivesNegativeStatuses) {
  vt::LocalFrame frame;
  sim_reset();
  EXPECT_EQ(vt::vl_int("vlVistrelIsConnected", "()I"), 0);
  EXPECT_EQ(vt::vl_int("vlStartRecording", "(IIII)I", 1, 1, 1, 1), -1) << "recording unconnected";
  EXPECT_EQ(text_call("vlOpenDataFile", "a.vtd"), -1) << "data file unconnected";
  EXPECT_EQ(text_call("vlSendCommand", "rate = 500"), -1) << "command unconnected";
  EXPECT_EQ(vt::vl_int("vlDoTrackerSetup", "()I"), -1) << "setup unconnected";
  EXPECT_EQ(receive("", "/tmp/none.vtd"), -1) << "receiving with no data file";
  EXPECT_EQ(vt::vl_int("vlCloseDataFile", "()I"), -1) << "closing with no data file";
  EXPECT_EQ(text_call("vlSetVistrelAddress", "tracker.local"), -1) << "not an address";
  EXPECT_EQ(vt::vl_object("vlGetNewestFloatSample", "()Leyetracking/quorvexlab/FSample;"), nullptr);
  EXPECT_EQ(vt::vl_int("vlOpenVistrelConnection", "(I)I", 0), 0);
  for (const char *rate : {"rate = 0", "rate = 7", "rate = 1000x", "rate = 20000"}) {
    EXPECT_EQ(text_call("vlSendCommand", rate), -2) << "a rate the tracker lacks: " << rate;
  }
  for (const char *rate : {"rate = 250", "rate = 500 ", "rate=1000", "rate = 2000"}) {
    EXPECT_EQ(text_call("vlSendCommand", rate), 0) << rate;
  }
  EXPECT_EQ(text_call("vlOpenDataFile", ""), -2) << "empty name";
  EXPECT_EQ(text_call("vlSendCommand", "calibration = grid5"), -2) << "a pattern it lacks";
  EXPECT_EQ(text_call("vlSendCommand", "calibration = grid9"), 0);
  EXPECT_EQ(vt::vl_int("vlVistrelIsConnected", "()I"), 1);
  EXPECT_EQ(vt::vl_int("vlGetEyeAvailable", "()I"), 2);
}

TEST(SimulatedTracker, RecordingIsKeptInTheReceivedDataFile) {
  vt::LocalFrame frame;
  sim_reset();
  vt::vl_int("vlOpenVistrelConnection", "(I)I", 0);
  ASSERT_EQ(text_call("vlOpenDataFile", "sim.vtd"), 0);
  ASSERT_EQ(vt::vl_int("vlStartRecording", "(IIII)I", 1, 1, 1, 1), 0);
  ASSERT_EQ(text_call("vlSendMessage", "trial_start 7"), 0);
  vt::vl_void("vlPumpDelay", "(I)V", 30);
  jobject s = vt::vl_object("vlGetNewestFloatSample", "()Leyetracking/quorvexlab/FSample;");
  ASSERT_NE(s, nullptr);
  vt::vl_void("vlStopRecording", "()V");
  ASSERT_EQ(vt::vl_int("vlCloseDataFile", "()I"), 0);

  const std::string path = testing::TempDir() + "vlw7_sim_received.vtd";
  const jint size = receive("sim.vtd", path.c_str());
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(size, static_cast<jint>(text.str().size()));
  EXPECT_NE(text.str().find("\ttrial_start 7\n"), std::string::npos);
  EXPECT_NE(text.str().find("START\t"), std::string::npos);
  // About 30 ms at 1000 Hz, one line per sample.
  size_t lines = 0;
  for (char c : text.str()) lines += c == '\n';
  EXPECT_GT(lines, 25u);
  std::remove(path.c_str());
}

namespace {

struct Row {
  long long time;
  double gx, gy;
};

// Records for `ms` into data file `name` while polling the newest sample;
// returns the samples polled and, through `rows`, the file's sample lines.
// On a busy machine that starves the polls, it goes on past `ms` until it
// has polled 120 samples, within a bound.
std::vector<Row> record_and_poll(const char *name, int ms, std::vector<Row> *rows) {
  std::vector<Row> polled;
  EXPECT_EQ(core_open_data_file(name), 0);
  EXPECT_EQ(core_start_recording(1, 1, 1, 1), 0);
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::milliseconds(ms);
  const auto bound = end + std::chrono::seconds(20);
  for (auto now = start; now < end || (polled.size() < 120 && now < bound);
       now = std::chrono::steady_clock::now()) {
    FloatSampleRecord r;
    if (core_newest_float_sample(&r) == 1) polled.push_back({r.time, r.gx[0], r.gy[0]});
    std::this_thread::sleep_for(std::chrono::microseconds(700));
  }
  core_stop_recording();
  EXPECT_EQ(core_close_data_file(), 0);
  const std::string path = testing::TempDir() + name;
  EXPECT_GT(core_receive_data_file(name, path.c_str(), 0), 0);
  std::ifstream in(path);
  std::string line;
  bool in_block = false;
  while (std::getline(in, line)) {
    if (line.rfind("START", 0) == 0) in_block = true;
    if (line.rfind("END", 0) == 0) in_block = false;
    Row r{};
    if (in_block && std::sscanf(line.c_str(), "%lld\t%lf\t%lf", &r.time, &r.gx, &r.gy) == 3) {
      rows->push_back(r);
    }
  }
  std::remove(path.c_str());
  return polled;
}

}  // namespace

// The data file, written as the recording goes, holds exactly the samples
// that the host was handed; the same seed gives the same gaze again, and
// each recording of a session has a stream of its own. The tracker's slow
// drift follows its clock, which no two runs share to the microsecond: off.
TEST(SimulatedTracker, DataFileHoldsTheSamplesHandedOverAndASeedRepeatsThem) {
  sim_reset();
  ASSERT_EQ(core_open_connection(0), 0);
  ASSERT_EQ(core_send_command("seed = 42"), 0);
  ASSERT_EQ(core_send_command("accuracy_drift_deg = 0"), 0);
  std::vector<Row> first, second, again;
  const std::vector<Row> polled = record_and_poll("first.vtd", 400, &first);
  ASSERT_GT(polled.size(), 100u);
  ASSERT_GT(first.size(), 350u);
  size_t found = 0;
  for (const Row &p : polled) {
    for (const Row &r : first) {
      if (r.time != p.time) continue;
      ++found;
      EXPECT_NEAR(r.gx, p.gx, 0.051) << p.time;
      EXPECT_NEAR(r.gy, p.gy, 0.051) << p.time;
    }
  }
  EXPECT_EQ(found, polled.size());
  record_and_poll("second.vtd", 150, &second);
  sim_reset();
  ASSERT_EQ(core_open_connection(0), 0);
  ASSERT_EQ(core_send_command("seed = 42"), 0);
  ASSERT_EQ(core_send_command("accuracy_drift_deg = 0"), 0);
  record_and_poll("again.vtd", 150, &again);
  ASSERT_GT(again.size(), 100u);
  ASSERT_GT(second.size(), 100u);
  size_t same_again = 0, same_second = 0;
  for (size_t i = 0; i < 100; ++i) {
    same_again += again[i].gx == first[i].gx && again[i].gy == first[i].gy;
    same_second += second[i].gx == first[i].gx && second[i].gy == first[i].gy;
  }
  EXPECT_EQ(same_again, 100u) << "the same seed, the same gaze";
  EXPECT_LT(same_second, 5u) << "the next recording, a stream of its own";
  sim_reset();
}

// A data file lies in an unlinked temporary file in TMPDIR: open in the
// process, never a name in the folder.
TEST(SimulatedTracker, DataFileLiesUnlinkedInTheTemporaryFolder) {
  const std::string dir = testing::TempDir() + "vlw7-tmpdir";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  const char *saved = std::getenv("TMPDIR");
  const std::string before = saved != nullptr ? saved : "";
  setenv("TMPDIR", dir.c_str(), 1);
  // The core lets go of the temporary file of earlier tests once its own
  // thread has written their last lines: until then a new data file joins it.
  bool open_there = false;
  for (int tries = 0; tries < 200 && !open_there; ++tries) {
    if (tries > 0) {
      ASSERT_EQ(core_close_data_file(), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sim_reset();
    ASSERT_EQ(core_open_connection(0), 0);
    ASSERT_EQ(core_open_data_file("placed.vtd"), 0);
    for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
      open_there = open_there || (!ec && target.rfind(dir + "/", 0) == 0);
    }
  }
  EXPECT_TRUE(open_there) << "a file open in " << dir;
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "and no name of it there";
  ASSERT_EQ(core_close_data_file(), 0);
  if (saved != nullptr) {
    setenv("TMPDIR", before.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  sim_reset();
  std::filesystem::remove_all(dir);
}

// The viewer's settings take the values they name and refuse the rest.
TEST(SimulatedTracker, ViewerSettingsAreChecked) {
  sim_reset();
  ASSERT_EQ(core_open_connection(0), 0);
  const struct {
    const char *command;
    int16_t status;
  } cases[] = {
      {"gaze = generated", 0},
      {"gaze = mouse", -2},
      {"gaze = generated now", -2},
      {"screen_mm = 531 299", 0},
      {"screen_mm = 531", -2},
      {"screen_mm = 5 299", -2},
      {"screen_mm = 531 299 1", -2},
      {"screen_mm = nan 299", -2},
      {"distance_mm = 650", 0},
      {"distance_mm = 99", -2},
      {"distance_mm = inf", -2},
      {"seed = 0", 0},
      {"seed = 18446744073709551615", 0},
      {"seed = 18446744073709551616", -2},
      {"seed = -1", -2},
      {"seed = 1x", -2},
      {"pointer_threshold_deg = 0", 0},
      {"pointer_threshold_deg = 10.5", -2},
      {"fixation_ms = 150", 0},
      {"fixation_ms = 1001", -2},
      {"blinks_per_minute = 0", 0},
      {"blinks_per_minute = 61", -2},
      {"noise_deg = 0.02 0.03", 0},
      {"noise_deg = 0.02 0.03 0.04", -2},
      {"noise_color = 2", 0},
      {"noise_color = 2.1", -2},
      {"noise_white = 1", 0},
      {"noise_white = 1.01", -2},
      {"drift_walk = 0.5", 0},
      {"drift_walk = -0.01", -2},
      {"tremor_deg = 0.01", 0},
      {"tremor_deg = 0.02", -2},
      {"noise_speed = 4", 0},
      {"noise_speed = 4.5", -2},
      {"slow_share = 1", 0},
      {"slow_share = 1.5", -2},
      {"slow_per_second = 10", 0},
      {"slow_per_second = 10.5", -2},
      {"filter_samples = 8", 0},
      {"filter_samples = 1", 0},
      {"filter_samples = 0", -2},
      {"filter_samples = 9", -2},
      {"filter_samples = 2.5", -2},
      {"pso_deg = 0", 0},
      {"pso_deg = -0.1", -2},
      {"dropouts_per_minute = 100", 0},
      {"dropouts_per_minute = 101", -2},
      {"loss_spread = 2", 0},
      {"loss_spread = 2.1", -2},
      {"latency_ms = 1000", 0},
      {"latency_ms = 99", -2},
  };
  for (const auto &c : cases) EXPECT_EQ(core_send_command(c.command), c.status) << c.command;
  sim_reset();
}

// Settings the core accepts never freeze it: with a screen that spans a
// degree or two the first fill comes back at once with a sample.
TEST(SimulatedTracker, AcceptedViewerSettingsYieldSamples) {
  const std::vector<std::vector<const char *>> cases = {
      {"screen_mm = 10 10"},
      {"screen_mm = 400 200", "distance_mm = 10000"},
      {"screen_mm = 10 10", "distance_mm = 10000", "fixation_ms = 150"},
  };
  for (const auto &commands : cases) {
    SCOPED_TRACE(commands.back());
    sim_reset();
    ASSERT_EQ(core_open_connection(0), 0);
    ASSERT_EQ(core_send_command("screen = 0 0 1919 1079"), 0);
    for (const char *c : commands) ASSERT_EQ(core_send_command(c), 0) << c;
    ASSERT_EQ(core_start_recording(1, 1, 1, 1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto fill = std::async(std::launch::async, [] {
      FloatSampleRecord rec{};
      return core_newest_float_sample(&rec) >= 0 ? rec.gx[0] : -1.0f;
    });
    if (fill.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      std::fprintf(stderr, "a fill after \"%s\" never returned\n", commands.back());
      std::_Exit(1);  // the core is stuck under its lock: nothing more can run
    }
    EXPECT_TRUE(std::isfinite(fill.get()));
    core_stop_recording();
  }
  sim_reset();
}

// A fill that answers 0 or more has written a whole record; one that answers
// below 0 has written nothing, so no host can receive bytes nobody filled.
TEST(SimulatedTracker, FillsWriteAWholeRecordOrNothing) {
  sim_reset();
  auto fill = [](int16_t *status) {
    FloatSampleRecord rec;
    std::memset(&rec, 0xAB, sizeof rec);
    *status = core_newest_float_sample(&rec);
    return rec;
  };
  auto untouched = [](const FloatSampleRecord &rec) {
    const auto *b = reinterpret_cast<const unsigned char *>(&rec);
    for (size_t k = 0; k < sizeof rec; ++k) {
      if (b[k] != 0xAB) return false;
    }
    return true;
  };
  int16_t status = 0;
  EXPECT_TRUE(untouched(fill(&status)));
  EXPECT_LT(status, 0) << "no connection";
  core_open_connection(0);
  core_start_recording(1, 1, 1, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(core_newest_float_sample(nullptr), 1);
  const FloatSampleRecord first = fill(&status);
  EXPECT_GE(status, 0);
  EXPECT_GT(first.time, 1000000);
  EXPECT_EQ(first.flags, 3);
  EXPECT_EQ(first.reserved_74[21], 0) << "the record is written to its end";
  const FloatSampleRecord again = fill(&status);
  EXPECT_GE(status, 0) << "the newest sample, even when already handed over";
  EXPECT_GE(again.time, first.time);
  core_stop_recording();
  EXPECT_TRUE(untouched(fill(&status)));
  EXPECT_LT(status, 0) << "recording stopped";
}

std::string file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Data files are kept by name for the session: any closed one can be
// received; one still open cannot; opening a second closes the first.
TEST(SimulatedTracker, DataFilesAreKeptByNameAndOnlyClosedOnesAreReceived) {
  vt::LocalFrame frame;
  sim_reset();
  vt::vl_int("vlOpenVistrelConnection", "(I)I", 0);
  const std::string out = testing::TempDir() + "vlw7_sim_named.vtd";
  for (const char *name : {"a.vtd", "b.vtd"}) {
    ASSERT_EQ(text_call("vlOpenDataFile", name), 0);
    ASSERT_EQ(text_call("vlSendMessage", (std::string("in ") + name).c_str()), 0);
    ASSERT_EQ(vt::vl_int("vlCloseDataFile", "()I"), 0);
  }
  for (const char *name : {"a.vtd", "b.vtd"}) {
    SCOPED_TRACE(name);
    EXPECT_GT(receive(name, out.c_str()), 0);
    const std::string text = file_text(out);
    EXPECT_NE(text.find(std::string("** FILE: ") + name + "\n"), std::string::npos);
    EXPECT_NE(text.find(std::string("\tin ") + name + "\n"), std::string::npos);
  }
  EXPECT_EQ(receive("c.vtd", out.c_str()), -1) << "an unknown name";

  ASSERT_EQ(text_call("vlOpenDataFile", "c.vtd"), 0);
  ASSERT_EQ(text_call("vlSendMessage", "in c"), 0);
  ASSERT_EQ(text_call("vlOpenDataFile", "d.vtd"), 0) << "opening a second file closes the first";
  EXPECT_EQ(receive("d.vtd", out.c_str()), SIM_FILE_STILL_OPEN);
  EXPECT_EQ(receive("", out.c_str()), SIM_FILE_STILL_OPEN) << "the last file is the open one";
  EXPECT_GT(receive("c.vtd", out.c_str()), 0);
  EXPECT_NE(file_text(out).find("\tin c\n"), std::string::npos);
  ASSERT_EQ(vt::vl_int("vlCloseDataFile", "()I"), 0);
  EXPECT_GT(receive("", out.c_str()), 0);
  EXPECT_NE(file_text(out).find("** FILE: d.vtd\n"), std::string::npos);
  EXPECT_EQ(vt::vl_int("vlCloseDataFile", "()I"), -1) << "no data file is open";
  std::remove(out.c_str());
}

// The data file's layout: the header with the settings in effect when it was
// opened, then in time order each recording as a START ... END block (its
// samples and the messages sent during it) and the messages sent outside a
// recording on their own lines between the blocks. A dummy connection has no
// tracker and a recording without recordSamples records nothing: then the
// file holds the header and the messages only.
TEST(SimulatedTracker, DataFileHoldsRecordingsAsBlocksAndMessagesInTimeOrder) {
  vt::LocalFrame frame;
  const struct {
    const char *open;
    int record_samples;
    const char *shape;
  } cases[] = {
      {"vlOpenVistrelConnection", 1,
       "M:before S M:first E+ M:after first S M:second E+ M:after second"},
      {"vlOpenVistrelConnection", 0, "M:before M:first M:after first M:second M:after second"},
      {"vlVistrelDummyOpen", 1, "M:before M:first M:after first M:second M:after second"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.open) + ", recordSamples " + std::to_string(c.record_samples));
    sim_reset();
    if (std::string(c.open) == "vlVistrelDummyOpen") {
      ASSERT_EQ(vt::vl_int(c.open, "()I"), 0);
    } else {
      ASSERT_EQ(vt::vl_int(c.open, "(I)I", 0), 0);
    }
    for (const char *setting : {"rate = 2000", "screen = -1280 10 -1 1033", "screen_mm = 340.5 272",
                                "distance_mm = 700"}) {
      ASSERT_EQ(text_call("vlSendCommand", setting), 0) << setting;
    }
    ASSERT_EQ(text_call("vlOpenDataFile", "layout.vtd"), 0);
    // Changed after opening: the header keeps what was set when it was opened.
    ASSERT_EQ(text_call("vlSendCommand", "rate = 500"), 0);
    ASSERT_EQ(text_call("vlSendMessage", "before"), 0);
    for (const char *during : {"first", "second"}) {
      ASSERT_EQ(vt::vl_int("vlStartRecording", "(IIII)I", c.record_samples, 1, 1, 1), 0);
      ASSERT_EQ(text_call("vlSendMessage", during), 0);
      vt::vl_void("vlPumpDelay", "(I)V", 5);
      vt::vl_void("vlStopRecording", "()V");
      ASSERT_EQ(text_call("vlSendMessage", (std::string("after ") + during).c_str()), 0);
    }
    ASSERT_EQ(vt::vl_int("vlCloseDataFile", "()I"), 0);
    const std::string out = testing::TempDir() + "vlw7_layout.vtd";
    ASSERT_GT(receive("layout.vtd", out.c_str()), 0);
    // The header as it is; each later line reduced to its kind: M:text
    // message, S start, E end (E+ when samples came between S and E).
    std::string header, shape;
    bool samples = false, in_block = false;
    std::istringstream lines(file_text(out));
    for (std::string line; std::getline(lines, line);) {
      std::string kind;
      if (line.rfind("**", 0) == 0) {
        EXPECT_TRUE(shape.empty()) << "a header line after the header: " << line;
        header += line + "\n";
        continue;
      } else if (line.rfind("MSG\t", 0) == 0) {
        kind = "M:" + line.substr(line.rfind('\t') + 1);
      } else if (line.rfind("START\t", 0) == 0) {
        kind = "S";
        samples = false;
        in_block = true;
      } else if (line.rfind("END\t", 0) == 0) {
        kind = samples ? "E+" : "E";
        in_block = false;
      } else if (in_block) {
        samples = true;
        continue;
      } else {
        kind = "?" + line;  // a line outside a block that is no message
      }
      shape += (shape.empty() ? "" : " ") + kind;
    }
    EXPECT_EQ(header,
              "** VISTREL SIMULATED TRACKER DATA FILE\n"
              "** FILE: layout.vtd\n"
              "** RATE: 2000\n"
              "** SCREEN PIXELS: -1280 10 -1 1033\n"
              "** SCREEN MM: 340.5 272\n"
              "** DISTANCE MM: 700\n"
              "** EYES: LEFT RIGHT\n");
    EXPECT_EQ(shape, c.shape);
    std::remove(out.c_str());
  }
}

// A data file's name is a plain file name on the tracker; received, it is
// written only to a regular file, and a FIFO that nobody reads is refused at
// once instead of holding the caller (and every other caller of the core).
TEST(SimulatedTracker, DataFileNamesArePlainAndOnlyRegularFilesReceiveThem) {
  vt::LocalFrame frame;
  sim_reset();
  vt::vl_int("vlOpenVistrelConnection", "(I)I", 0);
  for (const char *name :
       {"../up.vtd", "/tmp/abs.vtd", "sub/a.vtd", "sub\\a.vtd", "C:a.vtd", ".", ".."}) {
    EXPECT_EQ(text_call("vlOpenDataFile", name), -2) << name;
  }
  for (const char *name : {"plain.vtd", "a..b", "..vtd"}) {
    EXPECT_EQ(text_call("vlOpenDataFile", name), 0) << name;
  }
  ASSERT_EQ(vt::vl_int("vlCloseDataFile", "()I"), 0);

  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing::TempDir()) / "vlw7_receive_targets";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  for (const std::string &target : {fifo, std::string("/dev/null"), dir.string()}) {
    EXPECT_EQ(receive("..vtd", target.c_str()), -2) << target;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "nothing blocked";
  const std::string file = (dir / "kept.vtd").string();
  const jint size = receive("..vtd", file.c_str());
  EXPECT_GT(size, 0);
  EXPECT_EQ(static_cast<jint>(fs::file_size(file)), size);
  // A file whose size the 32-bit result cannot hold is refused, never reported
  // as a wrapped size; the limit is lowered to its size minus one to show it.
  sim_set_receive_limit(size - 1);
  const std::string refused = (dir / "refused.vtd").string();
  EXPECT_EQ(receive("..vtd", refused.c_str()), SIM_FILE_TOO_LARGE);
  EXPECT_FALSE(fs::exists(refused)) << "nothing is written";
  sim_set_receive_limit(size);
  EXPECT_EQ(receive("..vtd", refused.c_str()), size);
  fs::remove_all(dir);
}

// At 2000 Hz two samples share each millisecond's time stamp: the example
// host tells them apart by the half-millisecond flag and counts every one.
// With the simulated core every sample that a poll receives is new.
TEST(SimulatedTracker, TheExampleHostCountsEverySampleAt2000Hz) {
  vt::LocalFrame frame;
  sim_reset();
  vt::vl_int("vlOpenVistrelConnection", "(I)I", 0);
  ASSERT_EQ(text_call("vlSendCommand", "rate = 2000"), 0);
  ASSERT_EQ(vt::vl_int("vlStartRecording", "(IIII)I", 0, 0, 1, 0), 0);
  auto counts = static_cast<jlongArray>(
      vt::call_object(vt::cls("vlw7test/NewSamples"), "poll", "(I)[J", jint{300}));
  ASSERT_EQ(vt::last_exception(), "");
  vt::vl_void("vlStopRecording", "()V");
  jlong c[3] = {};
  vt::env()->GetLongArrayRegion(counts, 0, 3, c);
  EXPECT_GT(c[0], 100);
  EXPECT_EQ(c[1], c[0]) << "every sample received is new";
  EXPECT_LT(c[2], c[0]) << "a new time stamp alone misses the second sample of a millisecond";
  sim_reset();
}

// The example host's count of samples and of those missed, by the samples'
// times, at each rate: a sample polled again is not new, a step of more than
// 2000 / rate half milliseconds holds missed samples, and at 2000 Hz the
// half-millisecond flag tells the two samples of a millisecond apart.
TEST(ExampleHost, CountsMissedSamplesByTheirTimes) {
  constexpr int kBoth = 0x0003, kHalf = 0x8003;
  const struct {
    int rate;
    std::vector<jlong> times;
    std::vector<jint> flags;
    jlong samples, missed;
  } cases[] = {
      {1000, {10, 11, 12}, {kBoth, kBoth, kBoth}, 3, 0},
      {1000, {10, 10, 13, 14}, {kBoth, kBoth, kBoth, kBoth}, 3, 2},
      {250, {0, 4, 12, 12, 16}, {kBoth, kBoth, kBoth, kBoth, kBoth}, 4, 1},
      {500, {0, 2, 10}, {kBoth, kBoth, kBoth}, 3, 3},
      {2000, {10, 10, 11, 11}, {kBoth, kHalf, kBoth, kHalf}, 4, 0},
      {2000, {10, 10, 10}, {kBoth, kHalf, kHalf}, 2, 0},
      {2000, {10, 11}, {kBoth, kBoth}, 2, 1},
      {2000, {10, 11}, {kHalf, kHalf}, 2, 1},
      {2000, {10, 11}, {kBoth, kHalf}, 2, 2},
      {2000, {10, 12}, {kHalf, kBoth}, 2, 2},
      {1000, {7}, {kBoth}, 1, 0},
  };
  for (const auto &c : cases) {
    vt::LocalFrame frame;
    std::ostringstream name;
    name << c.rate << " Hz:";
    for (size_t i = 0; i < c.times.size(); ++i) {
      name << " " << c.times[i] << ((c.flags[i] & 0x8000) != 0 ? ".5" : "");
    }
    SCOPED_TRACE(name.str());
    const auto n = static_cast<jsize>(c.times.size());
    jlongArray times = vt::env()->NewLongArray(n);
    jintArray flags = vt::env()->NewIntArray(n);
    vt::env()->SetLongArrayRegion(times, 0, n, c.times.data());
    vt::env()->SetIntArrayRegion(flags, 0, n, c.flags.data());
    auto counts = static_cast<jlongArray>(vt::call_object(vt::cls("vlw7test/NewSamples"), "count",
                                                          "(I[J[I)[J", c.rate, times, flags));
    ASSERT_EQ(vt::last_exception(), "");
    jlong got[2] = {};
    vt::env()->GetLongArrayRegion(counts, 0, 2, got);
    EXPECT_EQ(got[0], c.samples);
    EXPECT_EQ(got[1], c.missed);
  }
}

// The example host's poller, on its own thread at 2000 Hz, while the tracker's
// clock jumps 50 ms ahead (100 samples at once, of which a poll can take only
// the newest): it counts at least the other 99 as missed, and every sample of the data file between
// the first and the last one it took is either taken or counted as missed.
TEST(ExampleHost, ThePollerCountsEverySampleItMissed) {
  vt::LocalFrame frame;
  sim_reset();
  vt::vl_int("vlOpenVistrelConnection", "(I)I", 0);
  ASSERT_EQ(text_call("vlSendCommand", "rate = 2000"), 0);
  ASSERT_EQ(text_call("vlOpenDataFile", "poller.vtd"), 0);
  ASSERT_EQ(vt::vl_int("vlStartRecording", "(IIII)I", 1, 0, 1, 0), 0);
  jobject poller = vt::call_object(vt::cls("vlw7test/NewSamples"), "startPoller",
                                   "(I)Lvlw7example/ExampleHost$SamplePoller;", jint{2000});
  ASSERT_EQ(vt::last_exception(), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  sim_advance_clock(50);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  auto counts = static_cast<jlongArray>(
      vt::call_object(vt::cls("vlw7test/NewSamples"), "stopPoller",
                      "(Lvlw7example/ExampleHost$SamplePoller;)[J", poller));
  ASSERT_EQ(vt::last_exception(), "");
  vt::vl_void("vlStopRecording", "()V");
  ASSERT_EQ(vt::vl_int("vlCloseDataFile", "()I"), 0);
  jlong c[4] = {};  // samples, missed, first and last time in half milliseconds
  vt::env()->GetLongArrayRegion(counts, 0, 4, c);
  const std::string path = testing::TempDir() + "vlw7_poller_" + std::to_string(getpid()) + ".vtd";
  ASSERT_GT(receive("poller.vtd", path.c_str()), 0);
  std::ifstream in(path);
  std::string line;
  // Sample lines begin with their time; at 2000 Hz the second line of a
  // millisecond lies half a millisecond after it.
  long long previous = -1, in_span = 0;
  while (std::getline(in, line)) {
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
    const double t = std::stod(line.substr(0, line.find('\t')));
    long long half = std::llround(t * 2);
    if (line.substr(0, line.find('\t')).find('.') == std::string::npos && half == previous) {
      ++half;
    }
    previous = half;
    in_span += half >= c[2] && half <= c[3];
  }
  std::remove(path.c_str());
  EXPECT_GT(c[0], 200) << "samples taken";
  EXPECT_GE(c[1], 99) << "the jump's 100 samples, but for the newest, which a poll takes";
  EXPECT_EQ(c[0] + c[1], in_span) << "every sample from the first to the last taken";
  sim_reset();
}

// The simulated core's pump delay waits its argument in milliseconds.
TEST(SimulatedTracker, PumpDelayWaitsMilliseconds) {
  vt::LocalFrame frame;
  sim_reset();
  const auto start = std::chrono::steady_clock::now();
  vt::vl_void("vlPumpDelay", "(I)V", 60);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

// Vistrel.load as a host meets it, through a fresh copy of the control class
// each time: the first folder that holds vlW7 decides, a core beside it that is
// no file is an error, a loaded vlW7 stays the only one, and every failure
// names each path tried once, with the system's reason.
TEST(Loading, TheFirstFolderWithVlw7DecidesAndEveryFailureNamesItsPaths) {
  vt::LocalFrame frame;
  namespace fs = std::filesystem;
  const fs::path root = fs::path(testing::TempDir()) / ("vlw7_load_" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path empty = root / "empty", broken = root / "broken", good = root / "good",
                 good2 = root / "good2", core_dir = root / "core_dir",
                 core_loop = root / "core_loop";
  for (const fs::path &d : {empty, broken, good, good2, core_dir, core_loop}) {
    fs::create_directories(d);
  }
  const fs::path built = fs::path(VLW7_LIBRARY_DIR) / "libvlW7.so";
  std::ofstream(broken / "libvlW7.so") << std::string(4096, '#');
  for (const fs::path &d : {good, good2, core_dir, core_loop})
    fs::copy_file(built, d / "libvlW7.so");
  fs::create_directories(core_dir / "libvistrel_core64.so");
  fs::create_symlink(core_loop / "libvistrel_core64.so", core_loop / "libvistrel_core64.so");

  auto paths = [](std::vector<std::string> folders) {
    jobjectArray a = vt::env()->NewObjectArray(static_cast<jsize>(folders.size()),
                                               vt::cls("java/lang/String"), nullptr);
    for (size_t i = 0; i < folders.size(); ++i) {
      vt::env()->SetObjectArrayElement(a, static_cast<jsize>(i), vt::jstr(folders[i].c_str()));
    }
    auto m = static_cast<jstring>(
        vt::call_object(vt::cls("vlw7test/Loading"), "paths",
                        "(Ljava/lang/String;[Ljava/lang/String;)Ljava/lang/String;",
                        vt::jstr(VLW7_TEST_CLASSPATH), a));
    EXPECT_EQ(vt::last_exception(), "");
    return m ? vt::to_utf8(m) : "(null)";
  };
  auto search = [](const std::string &library_path) {
    auto m = static_cast<jstring>(
        vt::call_object(vt::cls("vlw7test/Loading"), "search",
                        "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;",
                        vt::jstr(VLW7_TEST_CLASSPATH), vt::jstr(library_path.c_str())));
    EXPECT_EQ(vt::last_exception(), "");
    return m ? vt::to_utf8(m) : "(null)";
  };
  auto count = [](const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  const std::string head = "vlW7 cannot be loaded; tried:\n  ";
  const std::string lib = "/libvlW7.so", core = "/libvistrel_core64.so";

  EXPECT_EQ(paths({empty.string()}), head + empty.string() + lib + ": no such file");
  const fs::path relative = fs::relative(broken);
  for (const fs::path &b : {broken, relative}) {
    SCOPED_TRACE(b);
    const std::string said = paths({b.string()});
    EXPECT_EQ(said.rfind(head + broken.string() + lib + ": ", 0), 0u) << said;
    EXPECT_NE(said.find("invalid ELF header"), std::string::npos) << "the system's reason";
    EXPECT_EQ(count(said, broken.string()), 1u) << said;
  }
  EXPECT_EQ(paths({core_dir.string()}), head + core_dir.string() + core + ": not a regular file");
  EXPECT_EQ(paths({core_loop.string()}),
            head + core_loop.string() + core + ": a symbolic link that leads to no file");

  // The first folder that holds vlW7 decides, even when a later one would load.
  const std::string decided = search(empty.string() + ":" + broken.string() + ":" + good.string());
  EXPECT_EQ(
      decided.rfind(
          head + empty.string() + lib + ": no such file\n  " + broken.string() + lib + ": ", 0),
      0u)
      << decided;
  EXPECT_EQ(decided.find(good.string()), std::string::npos) << decided;
  EXPECT_EQ(search(empty.string() + ":" + good2.string()), "");

  // Loaded once: the same folder again does nothing, another folder is refused.
  EXPECT_EQ(paths({good.string(), good.string(), good2.string()}),
            "\n--\n\n--\nvlW7 is already loaded from " + good.string() +
                "; it cannot be loaded from " + good2.string() + " as well");

  // Ten thousand folders without vlW7: the first ten by name, then a count.
  std::string many;
  for (int i = 0; i < 10000; ++i) many += (i ? ":" : "") + (empty / std::to_string(i)).string();
  const std::string short_list = search(many);
  EXPECT_EQ(count(short_list, ": no such file"), 10u);
  EXPECT_NE(short_list.find("\n  ... and 9990 more without vlW7"), std::string::npos);
  EXPECT_LT(short_list.size(), 2000u);

  // The core in the process is shared; vlW7 itself, loaded by the application's
  // class loader, is not: a reason that does not start with the path still comes
  // after the path, and the message says what to do.
  const std::string ours = fs::path(VLW7_LIBRARY_DIR).string();
  const std::string taken = paths({ours});
  EXPECT_EQ(taken.rfind(head + ours + lib + ": Native Library ", 0), 0u) << taken;
  EXPECT_NE(taken.find("give each plug-in a folder of its own"), std::string::npos) << taken;
  fs::remove_all(root);
}

}  // namespace
