// A newest-sample fill that finds a new sample, through the core's own
// operations only, so that the same program built against an older core
// (one without sim_advance_clock, whose every fill computed afresh) measures
// that core's figure side by side: at 500, 1000 and 2000 Hz, the core's
// clock moved ahead one sample (2 ms at 500 Hz, else 1 ms) before each fill,
// the step's own cost measured alone and taken off. Prints figures; asserts
// none.
//
//   vlw7_fill_cost [ROUNDS]     ns per fill, median of the rounds
//   vlw7_fill_cost calls N      N fills at 1000 Hz and nothing else (for valgrind,
//                               --toggle-collect=core_newest_float_sample)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sim_api.h"

// Absent from cores before the clock could be moved ahead.
extern "C" __attribute__((weak)) void sim_advance_clock(int64_t ms);

namespace {

using Clock = std::chrono::steady_clock;

double ns_per_call(int calls, int step_ms, bool fill) {
  FloatSampleRecord rec;
  const auto t0 = Clock::now();
  for (int i = 0; i < calls; ++i) {
    if (step_ms > 0) sim_advance_clock(step_ms);
    if (fill) core_newest_float_sample(&rec);
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / calls;
}

void start(int rate) {
  sim_reset();
  core_open_connection(0);
  const std::string command = "rate = " + std::to_string(rate);
  core_send_command(command.c_str());
  core_start_recording(1, 1, 1, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 2 && std::strcmp(argv[1], "calls") == 0) {
    start(1000);
    const int calls = std::atoi(argv[2]);
    ns_per_call(calls, sim_advance_clock != nullptr ? 1 : 0, true);
    core_stop_recording();
    return 0;
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
  const int calls = 20000;
  for (const int rate : {500, 1000, 2000}) {
    start(rate);
    const int step = sim_advance_clock == nullptr ? 0 : rate == 500 ? 2 : 1;
    std::vector<double> fresh;
    for (int r = 0; r < rounds; ++r) {
      const double both = ns_per_call(calls, step, true);
      const double alone = step > 0 ? ns_per_call(calls, step, false) : 0;
      fresh.push_back(both - alone);
    }
    core_stop_recording();
    std::printf("a fill that finds a new sample at %4d Hz: %.0f ns (median of %d rounds)%s\n", rate,
                median(fresh), rounds, step > 0 ? "" : ", every fill computed afresh");
  }
  return 0;
}
