// Long sessions against the simulated core, with its clock moved ahead so that
// an hour passes in seconds: resident memory over an hour of recording at
// 2000 Hz with the data file written as it goes, the longest newest-sample
// call around stop and receive, what a sample from the eye model costs, an
// hour of replayed gaze at 1000 Hz, and the room that the data files' store
// keeps when one name is used over and over. Prints figures; asserts none.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sim_api.h"

namespace {

using Clock = std::chrono::steady_clock;

double rss_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A host's polling thread at 2000 Hz that keeps the longest call it saw.
struct Poller {
  std::atomic<bool> running{true};
  std::atomic<int64_t> longest_ns{0};
  std::thread thread{[this] {
    auto next = Clock::now();
    while (running) {
      FloatSampleRecord r;
      const auto t0 = Clock::now();
      core_newest_float_sample(&r);
      const int64_t ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
      int64_t seen = longest_ns.load();
      while (ns > seen && !longest_ns.compare_exchange_weak(seen, ns)) {
      }
      next += std::chrono::microseconds(500);
      std::this_thread::sleep_until(next);
    }
  }};
  // The longest call since the last take, in ms.
  double take() { return longest_ns.exchange(0) / 1e6; }
  ~Poller() {
    running = false;
    thread.join();
  }
};

// ns per call of a fill, median of 11 rounds; with `step` the core's clock
// moves 1 ms ahead before each call (and without `fill` only that is done).
double fill_ns(int calls, bool step = false, bool fill = true) {
  std::vector<double> rounds;
  for (int r = 0; r < 11; ++r) {
    FloatSampleRecord rec;
    const auto t0 = Clock::now();
    for (int i = 0; i < calls; ++i) {
      if (step) sim_advance_clock(1);
      if (fill) core_newest_float_sample(&rec);
    }
    rounds.push_back(ms_since(t0) * 1e6 / calls);
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[5];
}

void sample_cost() {
  sim_reset();
  sim_set_fixed(1);
  const double fixed = fill_ns(200000);
  sim_reset();
  core_open_connection(0);
  core_send_command("rate = 2000");
  core_start_recording(1, 1, 1, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const double live = fill_ns(200000);
  // Every call a new sample: the clock's step, measured alone, taken off.
  const double fresh = fill_ns(20000, true) - fill_ns(20000, true, false);
  core_stop_recording();
  std::printf(
      "newest float sample from the core, every call a fill: eye model at 2000 Hz %.0f ns, "
      "fixed answer %.0f ns; every call a new sample %.0f ns\n",
      live, fixed, fresh);
}

// Waits until the data file has taken in the recording, as the core's own thread writes it.
void wait_for_writer() {
  while (sim_data_file_backlog() > 400) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void long_recording(int minutes, const std::string &folder) {
  sim_reset();
  core_open_connection(0);
  core_send_command("rate = 2000");
  core_open_data_file("hour.vtd");
  Poller poller;
  core_start_recording(1, 1, 1, 1);
  core_send_message("trial_start 1");
  std::printf(
      "\nrecording at 2000 Hz into the data file, the tracker's clock moved ahead a minute at a "
      "time:\n%8s %12s %18s\n",
      "minutes", "resident MiB", "longest call ms");
  const auto start = Clock::now();
  std::printf("%8d %12.1f %18s\n", 0, rss_mib(), "-");
  for (int m = 1; m <= minutes; ++m) {
    sim_advance_clock(60000);
    wait_for_writer();
    if (m % 5 == 0 || m == minutes) std::printf("%8d %12.1f %18.3f\n", m, rss_mib(), poller.take());
  }
  const double catch_up_s = ms_since(start) / 1000;
  poller.take();
  auto t0 = Clock::now();
  core_stop_recording();
  const double stop_ms = ms_since(t0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const double around_stop = poller.take();
  core_close_data_file();
  const std::string path = folder + "/hour.vtd";
  t0 = Clock::now();
  const int32_t bytes = core_receive_data_file("hour.vtd", path.c_str(), 0);
  const double receive_ms = ms_since(t0);
  const double around_receive = poller.take();
  std::printf(
      "writing %d minutes took %.1f s of real time; stop took %.3f ms (longest sample call "
      "around it %.1f us); receive of %.1f MB took %.0f ms (longest sample call meanwhile "
      "%.1f us); resident %.1f MiB\n",
      minutes, catch_up_s, stop_ms, around_stop * 1000, bytes / 1e6, receive_ms,
      around_receive * 1000, rss_mib());
  std::remove(path.c_str());
  core_close_connection();
}

void long_replay(int minutes, const std::string &folder) {
  const std::string csv = folder + "/replay.csv", scenario = folder + "/replay.scenario";
  {
    std::FILE *f = std::fopen(csv.c_str(), "w");
    std::fprintf(f, "time,left_gx,left_gy,left_pa,right_gx,right_gy,right_pa\n");
    for (int64_t i = 0; i < int64_t{minutes} * 60 * 1000; ++i) {
      std::fprintf(f, "%lld,%.1f,%.1f,%d,%.1f,%.1f,%d\n", static_cast<long long>(1000000 + i),
                   960 + 400 * ((i / 300) % 7) / 7.0, 540 + 0.1 * (i % 100), 1200, 964.5, 541.0,
                   1210);
    }
    std::fclose(f);
    std::ofstream(scenario) << "replay replay.csv\n";
  }
  std::ifstream size_of(csv, std::ios::ate | std::ios::binary);
  const double csv_mib = static_cast<double>(size_of.tellg()) / (1024.0 * 1024.0);
  setenv(SIM_SCENARIO_VARIABLE, scenario.c_str(), 1);
  const double before = rss_mib();
  sim_reset();
  auto t0 = Clock::now();
  core_open_connection(0);  // the first operation reads the scenario
  const double load_ms = ms_since(t0);
  const double loaded = rss_mib();
  Poller poller;
  core_start_recording(1, 1, 1, 1);
  for (int m = 1; m <= minutes; ++m) {
    sim_advance_clock(60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  core_stop_recording();
  std::printf(
      "\nreplay of %d minutes at 1000 Hz (%.0f MiB of CSV): read in %.0f ms before the first "
      "operation answered; resident memory %.1f MiB more after reading; longest sample call "
      "while playing %.3f ms\n",
      minutes, csv_mib, load_ms, loaded - before, poller.take());
  unsetenv(SIM_SCENARIO_VARIABLE);
  sim_reset();
  std::remove(csv.c_str());
  std::remove(scenario.c_str());
}

// The size and the allocated room of the data files' store, the one file the
// process holds open in `folder`; false when there is none.
bool store_room(const std::string &folder, double *size_kib, double *kept_kib) {
  for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    struct stat st;
    if (!ec && target.rfind(folder + "/", 0) == 0 && stat(e.path().c_str(), &st) == 0) {
      *size_kib = static_cast<double>(st.st_size) / 1024;
      *kept_kib = static_cast<double>(st.st_blocks) * 512 / 1024;
      return true;
    }
  }
  return false;
}

// Data files of 100 KB, each opened under the name of the one before, so that
// each closed one lets the one before go.
void released_files(int files, const std::string &folder) {
  setenv("TMPDIR", folder.c_str(), 1);
  sim_reset();
  core_open_connection(0);
  const std::string message(200, 'm');
  const auto t0 = Clock::now();
  for (int i = 0; i < files; ++i) {
    core_open_data_file("trial.vtd");
    for (int k = 0; k < 470; ++k) core_send_message(message.c_str());
    core_close_data_file();
  }
  const double took_s = ms_since(t0) / 1000;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last lines written
  const std::string path = folder + "/trial.vtd";
  const int32_t bytes = core_receive_data_file("trial.vtd", path.c_str(), 0);
  std::remove(path.c_str());
  double size_kib = 0, kept_kib = 0;
  if (store_room(folder, &size_kib, &kept_kib)) {
    std::printf(
        "\n%d data files of %.0f KB under one name (%.1f s): the store is %.0f KiB long and "
        "keeps %.0f KiB of room for the one kept\n",
        files, bytes / 1e3, took_s, size_kib, kept_kib);
  }
  sim_reset();
  unsetenv("TMPDIR");
}

}  // namespace

int main(int argc, char **argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  char folder[] = "/tmp/vlw7-core-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  sample_cost();
  long_recording(quick ? 10 : 60, folder);
  long_replay(quick ? 10 : 60, folder);
  released_files(quick ? 200 : 2000, folder);
  rmdir(folder);
  return 0;
}
