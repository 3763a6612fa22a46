// The simulated core's data files and replay files without a VM, so that a
// test may lower the process's limits: descriptors held, a full disk, an
// unwritable temporary folder, many threads writing at once, the replay's
// bounds, and the sample time stamps at 2000 Hz.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "replay.h"
#include "sim_api.h"
#include "stderr_pipe.h"
#include "vistrel_core.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Descriptors of the process open on files in `dir`.
std::vector<int> descriptors_in(const std::string &dir) {
  std::vector<int> found;
  for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (!ec && target.rfind(dir + "/", 0) == 0) found.push_back(std::stoi(e.path().filename()));
  }
  return found;
}

// Waits up to ten seconds for `done`.
bool eventually(const std::function<bool()> &done) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Each test has a temporary folder of its own as TMPDIR, and leaves no data
// file behind: the core lets go of its temporary file once it keeps none.
class DataFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir = testing::TempDir() + "vlw7_data_files_" + std::to_string(getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("TMPDIR", dir.c_str(), 1);
    sim_reset();
    ASSERT_EQ(core_open_connection(0), 0);
  }
  void TearDown() override {
    sim_reset();
    EXPECT_TRUE(eventually([&] { return descriptors_in(dir).empty(); }))
        << "the temporary file is let go once no data file is kept";
    unsetenv("TMPDIR");
    fs::remove_all(dir);
  }
  // Receives data file `name`; its text, or "" with the result in `result`.
  std::string received(const char *name, int32_t *result = nullptr) {
    const std::string path = dir + "/received-" + name;
    const int32_t r = core_receive_data_file(name, path.c_str(), 0);
    if (result != nullptr) *result = r;
    std::string text = r > 0 ? file_text(path) : "";
    std::remove(path.c_str());
    return text;
  }
  // The size of the core's temporary file, or -1 when it has none.
  int64_t store_size() {
    const std::vector<int> fds = descriptors_in(dir);
    struct stat st;
    if (fds.size() != 1 || stat(("/proc/self/fd/" + std::to_string(fds[0])).c_str(), &st) != 0) {
      return -1;
    }
    return st.st_size;
  }
  std::string dir;
};

// Thousands of data files opened and closed under a low descriptor limit: the
// core holds one descriptor for all of them, each stays receivable, and the
// host can still open files of its own.
TEST_F(DataFiles, ClosedDataFilesHoldNoDescriptor) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  constexpr int kFiles = 2000;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".vtd";
    ASSERT_EQ(core_open_data_file(name.c_str()), 0) << name;
    ASSERT_EQ(core_send_message(("in " + name).c_str()), 0);
    ASSERT_EQ(core_close_data_file(), 0);
  }
  EXPECT_EQ(descriptors_in(dir).size(), 1u) << "one temporary file for every data file";
  for (const char *name : {"f0.vtd", "f1000.vtd", "f1999.vtd"}) {
    int32_t size = 0;
    const std::string text = received(name, &size);
    EXPECT_GT(size, 0) << name;
    EXPECT_NE(text.find(std::string("\tin ") + name + "\n"), std::string::npos) << name;
  }
  const int own = open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(own, 0) << "the host's own files still open";
  if (own >= 0) close(own);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
}

// A temporary folder where no file can be made: the data file works from
// memory, and one line on standard error says so.
TEST_F(DataFiles, AnUnusableTemporaryFolderKeepsTheFileInMemoryAndSaysSo) {
  setenv("TMPDIR", "/proc", 1);
  std::string said;
  {
    vt::StderrPipe err;
    ASSERT_EQ(core_open_data_file("kept.vtd"), 0);
    ASSERT_EQ(core_send_message("held in memory"), 0);
    ASSERT_EQ(core_close_data_file(), 0);
    said = err.text();
  }
  const std::string head =
      "vistrel_core64: data file kept.vtd is kept in memory: no temporary file can be made in "
      "/proc (";
  EXPECT_EQ(said.rfind(head, 0), 0u) << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
  EXPECT_NE(received("kept.vtd").find("\theld in memory\n"), std::string::npos);
}

// A standard error that nobody reads (a full pipe) holds up only the call
// that has something to say on it, never another caller: the core says it
// with no lock held.
TEST_F(DataFiles, AStandardErrorNobodyReadsHoldsUpNoOtherCall) {
  struct Case {
    const char *what;
    std::function<void()> setup;
    std::function<void()> speak;
  };
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  const Case cases[] = {
      {"a data file kept in memory", [] { setenv("TMPDIR", "/proc", 1); },
       [] { core_open_data_file("quiet.vtd"); }},
      {"pointer gaze refused", [] { unsetenv("DISPLAY"); },
       [] { core_send_command("gaze = pointer"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // Fill the pipe: the next write to it waits for a reader.
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const char byte = 'x';
    while (write(ends[1], &byte, 1) == 1) {
    }
    fcntl(ends[1], F_SETFL, 0);
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(ends[1], 2);
    std::atomic<bool> said{false};
    std::thread speaker([&] {
      c.speak();
      said = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bool stuck = !said;
    auto other = std::async(std::launch::async, [] { return core_send_message("meanwhile"); });
    const bool answered = other.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    // A reader at last: everything goes on.
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    char buffer[4096];
    while (!said) {
      while (read(ends[0], buffer, sizeof buffer) > 0) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    speaker.join();
    other.get();
    dup2(saved, 2);
    close(saved);
    close(ends[0]);
    close(ends[1]);
    EXPECT_TRUE(stuck) << "the line was not held up: the case shows nothing";
    EXPECT_TRUE(answered) << "another call waited for a standard error nobody reads";
    sim_reset();
    ASSERT_EQ(core_open_connection(0), 0);
  }
  setenv("TMPDIR", dir.c_str(), 1);
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
}

// A write that fails (the file size limit reached, as on a full disk) leaves
// the data file incomplete: it is reported, and receiving it answers -2 in
// place of handing over a file that lacks lines.
TEST_F(DataFiles, AFailedWriteIsReportedAndTheFileIsNeverReceivedAsWhole) {
  ASSERT_EQ(core_open_data_file("full.vtd"), 0);
  ASSERT_TRUE(eventually([&] { return store_size() > 0; })) << "the header on disk";
  const int64_t header = store_size();
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  struct rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(header);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  std::string said;
  {
    vt::StderrPipe err;
    ASSERT_EQ(core_send_message("beyond the limit"), 0);
    EXPECT_TRUE(eventually([&] { return err.text().find("answers -2\n") != std::string::npos; }));
    said = err.text();
  }
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(said.rfind("vistrel_core64: data file full.vtd cannot be written (File too large): it "
                       "is incomplete and receiving it answers -2\n",
                       0),
            0u)
      << said;
  ASSERT_EQ(core_send_message("after the limit"), 0);
  ASSERT_EQ(core_close_data_file(), 0);
  int32_t result = 0;
  received("full.vtd", &result);
  EXPECT_EQ(result, -2);
  // The next data file is whole again.
  ASSERT_EQ(core_open_data_file("next.vtd"), 0);
  ASSERT_EQ(core_close_data_file(), 0);
  EXPECT_GT(received("next.vtd", &result).size(), 0u);
}

// While recording, the core's own thread writes the data file as it goes:
// the temporary file grows without any call of the host, also after a
// stretch with no samples, where a pass of the writer found no line to add.
TEST_F(DataFiles, TheOpenRecordingIsWrittenAsItGoes) {
  const std::string gap = dir + "/gap.scenario";
  const struct {
    const char *what;
    const char *scenario;  // nullptr: none
  } cases[] = {
      {"from the start", nullptr},
      {"after a tenth of a second with no samples", "at 0 no_samples for 0.1\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.scenario != nullptr) {
      std::ofstream(gap) << c.scenario;
      setenv("VISTREL_SIM_SCENARIO", gap.c_str(), 1);
    }
    sim_reset();
    ASSERT_EQ(core_open_connection(0), 0);
    sim_set_rate(2000);
    ASSERT_EQ(core_open_data_file("going.vtd"), 0);
    ASSERT_EQ(core_start_recording(1, 1, 0, 0), 0);
    // Two hundred sample lines at least, with no call into the core meanwhile.
    EXPECT_TRUE(eventually([&] { return store_size() > 200 * 30; })) << store_size();
    core_stop_recording();
    ASSERT_EQ(core_close_data_file(), 0);
    unsetenv("VISTREL_SIM_SCENARIO");
  }
}

// A recording written to its data file while the host polls nothing keeps
// only the recent stretch of the eyes' path: five minutes leave a few
// seconds of pieces, as a polled recording does.
TEST_F(DataFiles, AnUnpolledRecordingKeepsNoOldPathOfTheEyes) {
  sim_set_rate(1000);
  ASSERT_EQ(core_open_data_file("unpolled.vtd"), 0);
  ASSERT_EQ(core_start_recording(1, 1, 0, 0), 0);
  sim_advance_clock(5 * 60 * 1000);
  EXPECT_TRUE(eventually([&] { return sim_data_file_backlog() < 1000; }));
  EXPECT_LT(sim_eye_pieces(), 500) << "of some thousands made in five minutes";
  core_stop_recording();
  ASSERT_EQ(core_close_data_file(), 0);
}

struct SampleLine {
  long long time;
  double gx;
};

// The sample lines of a data file's text, and its messages by text (the eye
// model's event lines have tests of their own).
void parse(const std::string &text, std::vector<SampleLine> *samples,
           std::vector<std::string> *messages, std::vector<std::string> *bad) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    long long t = 0;
    double v[6];
    char tail = 0;
    if (line.rfind("** ", 0) == 0 || line.rfind("START\t", 0) == 0 || line.rfind("END\t", 0) == 0 ||
        line.rfind("VIEWER\t", 0) == 0) {
      continue;
    }
    if (line.rfind("MSG\t", 0) == 0 && line.find('\t', 4) != std::string::npos) {
      messages->push_back(line.substr(line.find('\t', 4) + 1));
    } else if (std::sscanf(line.c_str(), "%lld\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf%c", &t, &v[0], &v[1],
                           &v[2], &v[3], &v[4], &v[5], &tail) == 7) {
      samples->push_back({t, v[0]});
    } else {
      bad->push_back(line);
    }
  }
}

// Messages from several threads while the recording is written and polled:
// every line arrives whole, once, and in the order it was sent, and no
// sample line is lost or doubled.
TEST_F(DataFiles, ManyThreadsWritingAtOnceLoseNoLine) {
  sim_set_rate(2000);
  ASSERT_EQ(core_open_data_file("busy.vtd"), 0);
  ASSERT_EQ(core_start_recording(1, 1, 1, 1), 0);
  // A minute of recording at once: the core's own thread catches up a
  // stretch at a time, taking the waiting lines over and over while the
  // messages come.
  sim_advance_clock(60000);
  constexpr int kThreads = 4;
  std::vector<int> sent(kThreads, 0);
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    FloatSampleRecord r;
    while (!stop) core_newest_float_sample(&r);
  });
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    // A third of a second of messages, each thread counting its own.
    senders.emplace_back([t, &sent] {
      const auto end = Clock::now() + std::chrono::milliseconds(300);
      for (int i = 0; Clock::now() < end; ++i) {
        ASSERT_EQ(
            core_send_message(("thread " + std::to_string(t) + " message " + std::to_string(i) +
                               " " + std::string(static_cast<size_t>(i % 50), 'x'))
                                  .c_str()),
            0);
        sent[t] = i + 1;
      }
    });
  }
  for (std::thread &s : senders) s.join();
  stop = true;
  poller.join();
  core_stop_recording();
  ASSERT_EQ(core_close_data_file(), 0);
  std::vector<SampleLine> samples;
  std::vector<std::string> messages, bad;
  parse(received("busy.vtd"), &samples, &messages, &bad);
  EXPECT_TRUE(bad.empty()) << bad.size() << " broken lines, the first: " << bad.front();
  size_t total = 0;
  for (int n : sent) total += static_cast<size_t>(n);
  ASSERT_EQ(messages.size(), total);
  std::vector<int> next(kThreads, 0);
  for (const std::string &m : messages) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(m.c_str(), "thread %d message %d", &t, &i), 2) << m;
    ASSERT_TRUE(t >= 0 && t < kThreads) << m;
    EXPECT_EQ(i, next[t]) << "thread " << t << "'s messages in the order sent";
    next[t] = i + 1;
  }
  // At 2000 Hz each millisecond holds two samples: the times go t, t, t+1, t+1, ...
  ASSERT_GT(samples.size(), 100u);
  for (size_t k = 1; k < samples.size(); ++k) {
    const long long step = samples[k].time - samples[k - 1].time;
    ASSERT_EQ(step, (k % 2 == 0) ? 1 : 0) << "sample line " << k << " lost or doubled";
  }
}

// A data file closed and at once received while the core's own thread is
// still writing its last lines: the file received is always whole.
TEST_F(DataFiles, AFileReceivedRightAfterClosingIsWhole) {
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(core_open_data_file("quick.vtd"), 0);
    constexpr int kMessages = 400;
    for (int i = 0; i < kMessages; ++i) {
      ASSERT_EQ(core_send_message(("line " + std::to_string(i)).c_str()), 0);
    }
    ASSERT_EQ(core_close_data_file(), 0);
    std::vector<SampleLine> samples;
    std::vector<std::string> messages, bad;
    parse(received("quick.vtd"), &samples, &messages, &bad);
    ASSERT_EQ(messages.size(), static_cast<size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) ASSERT_EQ(messages[i], "line " + std::to_string(i));
  }
}

// At 2000 Hz time stamps are whole milliseconds, two samples to each; the
// half-millisecond flag tells them apart, and it marks the later one of the
// two, as the data file shows them in order: in the float records and in the
// integer ones alike.
TEST_F(DataFiles, TheHalfMillisecondFlagTellsEverySampleApartAt2000Hz) {
  sim_set_rate(2000);
  ASSERT_EQ(core_open_data_file("rate.vtd"), 0);
  ASSERT_EQ(core_start_recording(1, 1, 1, 1), 0);
  struct Polled {
    int64_t key;  // half milliseconds
    float gx;
  };
  std::vector<Polled> polled[2];  // float, int
  size_t same_time[2] = {};
  // Each kind of record keeps its own newest sample handed over.
  auto take = [&](int slot, int32_t time, uint16_t flags, float gx) {
    EXPECT_EQ(flags & ~SIM_FLAG_HALF_MS, SIM_FLAG_BOTH_EYES);
    const int64_t key = int64_t{time} * 2 + ((flags & SIM_FLAG_HALF_MS) ? 1 : 0);
    std::vector<Polled> &p = polled[slot];
    if (!p.empty()) {
      // The probe answers 1 only for a sample not handed over yet.
      EXPECT_GT(key, p.back().key) << "every new sample has a key of its own";
      same_time[slot] += key / 2 == p.back().key / 2;
    }
    p.push_back({key, gx});
  };
  const auto end = Clock::now() + std::chrono::milliseconds(300);
  while (Clock::now() < end) {
    FloatSampleRecord f;
    if (core_newest_float_sample(nullptr) == 1 && core_newest_float_sample(&f) >= 0) {
      take(0, f.time, f.flags, f.gx[0]);
    }
    IntSampleRecord i;
    if (core_newest_int_sample(nullptr) == 1 && core_newest_int_sample(&i) >= 0) {
      take(1, i.time, i.flags, i.gx[0]);
    }
  }
  core_stop_recording();
  ASSERT_EQ(core_close_data_file(), 0);
  std::vector<SampleLine> samples;
  std::vector<std::string> messages, bad;
  parse(received("rate.vtd"), &samples, &messages, &bad);
  ASSERT_GT(samples.size(), 2u);
  // The data file's lines in order: the first of a millisecond is key 2t, the second 2t+1.
  const int64_t first_key = samples[0].time * 2;
  for (int slot = 0; slot < 2; ++slot) {
    SCOPED_TRACE(slot == 0 ? "float records" : "integer records");
    EXPECT_GT(same_time[slot], 0u) << "two new samples in one millisecond were polled";
    size_t matched = 0;
    for (const Polled &p : polled[slot]) {
      const int64_t k = p.key - first_key;
      if (k < 0 || static_cast<size_t>(k) >= samples.size()) continue;
      EXPECT_EQ(samples[k].time * 2 + (k % 2), p.key);
      // (An integer record holds the gaze rounded to the pixel.)
      EXPECT_NEAR(samples[k].gx, p.gx, slot == 0 ? 0.051 : 0.551)
          << "the polled sample is the data file's line";
      ++matched;
    }
    EXPECT_EQ(matched, polled[slot].size());
  }
}

// --- the replay file's bounds ------------------------------------------------

struct ReplayCase {
  const char *what;
  std::string text;
  std::string fault;  // "" when the file is taken
  size_t rows;
};

std::string comment(size_t bytes) {
  return "#" + std::string(bytes - 1, 'c');
}

// Lines of exactly 1 MiB are taken and one byte more is refused, wherever the
// reads split the line (the file is read a MiB at a time); the span is eleven
// hours exactly; the last line needs no line end.
TEST(ReplayFile, BoundsAreExactAndTheLastLineNeedsNoLineEnd) {
  constexpr size_t kMiB = 1024 * 1024;
  const std::string header = "time,x,y\n";
  const std::string row = "0,1,2\n";
  const ReplayCase cases[] = {
      {"1 MiB in the first read", comment(kMiB) + "\n" + row, "", 1},
      {"1 MiB + 1 in the first read", comment(kMiB + 1) + "\n" + row, "line 1: longer than 1 MiB",
       0},
      {"1 MiB split across reads", header + comment(kMiB) + "\n" + row, "", 1},
      {"1 MiB + 1 split across reads", header + comment(kMiB + 1) + "\n" + row,
       "line 2: longer than 1 MiB", 0},
      {"2 MiB - 1 split across reads", header + comment(2 * kMiB - 1) + "\n" + row,
       "line 2: longer than 1 MiB", 0},
      {"1 MiB with a Windows line end across reads",
       std::string(kMiB - 1, '\n') + comment(kMiB) + "\r\n" + row, "", 1},
      {"1 MiB + 1 with a Windows line end", header + comment(kMiB + 1) + "\r\n" + row,
       "line 2: longer than 1 MiB", 0},
      {"1 MiB as the last line without a line end", row + "#" + std::string(kMiB - 1, 'c'), "", 1},
      {"1 MiB + 1 as the last line", row + "#" + std::string(kMiB, 'c'),
       "line 2: longer than 1 MiB", 0},
      {"the last row without a line end", header + row + "5,3,4", "", 2},
      {"the last row with a bare Windows line end", header + row + "5,3,4\r", "", 2},
      {"eleven hours", header + row + "39600000,3,4\n", "", 2},
      {"eleven hours and a bit", header + row + "39600000.01,3,4\n",
       "line 3: spans more than 11 hours", 0},
  };
  const std::string path =
      testing::TempDir() + "vlw7_replay_bounds_" + std::to_string(getpid()) + ".csv";
  for (const ReplayCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(path, std::ios::binary) << c.text;
    sim::Replay r;
    EXPECT_EQ(sim::load_replay(path, &r), c.fault);
    ASSERT_EQ(r.rows.size(), c.rows);
    if (c.rows == 2) {
      EXPECT_EQ(r.rows[1].gx[0], 3.0f) << "the last row as written";
    }
  }
  std::remove(path.c_str());
}

}  // namespace
