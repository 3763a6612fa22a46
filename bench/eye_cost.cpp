// The eye model alone, built from its sources: what a new sample costs
// (eye_at at 500, 1000 and 2000 Hz, the model's own generation included, as
// the core asks it: every sample once, the past let go now and then), and
// the samples themselves written to a file or checked against one, so that a
// change made to make samples cheaper can be shown to leave them as they
// were. Prints figures; asserts none.
//
//   vlw7_eye_cost time [ROUNDS]       ns per new sample, median of the rounds
//   vlw7_eye_cost run RATE SAMPLES    only computes them (for valgrind's counts)
//   vlw7_eye_cost write FILE          the samples of several settings and seeds
//   vlw7_eye_cost check FILE          those again, against what FILE holds
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eye_model.h"

namespace {

using namespace sim;

// The time of sample `index` as the core takes it.
double sample_ms(int64_t index, int rate) {
  return static_cast<double>(index) * 1000.0 / rate;
}

// Sums what it is given, so that the compiler keeps every sample.
double g_sink = 0;

void take(const EyeSample &s) {
  g_sink += s.x[0] + s.y[1] + s.pupil[0] + (s.blink ? 1 : 0) + (s.lost ? 2 : 0);
}

// `samples` new samples of the default generated viewer at `rate`, from
// `first` on, the past let go as the core lets it go.
void run(EyeModel &m, int rate, int64_t first, int64_t samples) {
  for (int64_t i = first; i < first + samples; ++i) {
    take(eye_at(m, sample_ms(i, rate), i));
    if ((i & 1023) == 0) eye_forget_before(m, sample_ms(i, rate) - 1000.0);
  }
}

int time_samples(int rounds) {
  const int rates[] = {500, 1000, 2000};
  for (const int rate : rates) {
    EyeModel m;
    eye_reset(m, Viewer{}, 1920, 1080, 1, {});
    const int64_t per_round = 200000;
    run(m, rate, 0, per_round);  // warm
    std::vector<double> ns;
    for (int r = 0; r < rounds; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      run(m, rate, per_round * (r + 1), per_round);
      const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - t0;
      ns.push_back(took.count() / per_round);
    }
    std::sort(ns.begin(), ns.end());
    std::printf("eye_at, a new sample at %4d Hz: %.1f ns (median of %d rounds of %lld)\n", rate,
                ns[ns.size() / 2], rounds, static_cast<long long>(per_round));
  }
  return 0;
}

// A pointer that rests, jumps, glides and holds its button now and then,
// the same whatever the model does with it.
PointerObservation pointer_at(double t) {
  const double period = 2300;
  const int64_t n = static_cast<int64_t>(t / period);
  const double in = t - static_cast<double>(n) * period;
  const double from = 5 + static_cast<double>((n * 7) % 23),
               to = 5 + static_cast<double>((n * 11) % 23);
  double x = from, y = 4 + static_cast<double>((n * 5) % 13);
  if (n % 3 == 1 && in > 600 && in < 1600) x = from + (to - from) * (in - 600) / 1000;  // glides
  if (in >= 1600) x = to;
  const bool button = n % 4 == 2 && in > 1800 && in < 2000;
  return {t, x, y, button};
}

// One stretch of samples: a viewer, a seed, a rate, and how they are asked.
struct Case {
  const char *name;
  bool pointer;
  uint64_t seed;
  int rate;
  double seconds;
  bool backwards;  // the last tenth asked again from its end to its start
  void (*set)(Viewer &v);
};

void defaults(Viewer &) {}
void busy_tracker(Viewer &v) {
  v.noise_deg[0] = 0.03;
  v.noise_deg[1] = 0.05;
  v.noise_white = 0.4;
  v.drift_walk = 0.04;
  v.pso_deg = 1.2;
  v.noise_speed = 3;
  v.blinks_per_minute = 20;
  v.dropouts_per_minute = 30;
}
void quiet_eyes(Viewer &v) {
  v.noise_deg[0] = v.noise_deg[1] = 0;
  v.tremor_deg = 0;
  v.pso_deg = 0;
  v.noise_speed = 0;
  v.dropouts_per_minute = 0;
}

const Case kCases[] = {
    {"generated, defaults", false, 1, 1000, 180, true, defaults},
    {"generated, defaults", false, 7, 500, 120, false, defaults},
    {"generated, defaults", false, 42, 2000, 120, true, defaults},
    {"generated, a busy tracker", false, 3, 1000, 120, true, busy_tracker},
    {"generated, quiet eyes", false, 5, 2000, 60, false, quiet_eyes},
    {"pointer, defaults", true, 1, 1000, 180, true, defaults},
    {"pointer, a busy tracker", true, 9, 2000, 120, false, busy_tracker},
};

// Every sample of every case, as doubles, in order.
std::vector<double> samples_of_cases() {
  std::vector<double> out;
  for (const Case &c : kCases) {
    Viewer v;
    v.pointer = c.pointer;
    v.seed = c.seed;
    c.set(v);
    EyeModel m;
    eye_reset(m, v, 1920, 1080, 2, pointer_at(0));
    const auto n = static_cast<int64_t>(c.seconds * c.rate);
    auto put = [&](int64_t i) {
      const EyeSample s = eye_at(m, sample_ms(i, c.rate), i);
      const double values[] = {s.x[0],
                               s.y[0],
                               s.x[1],
                               s.y[1],
                               s.pupil[0],
                               s.pupil[1],
                               s.blink ? 1.0 : 0.0,
                               s.lost ? 1.0 : 0.0};
      out.insert(out.end(), std::begin(values), std::end(values));
    };
    for (int64_t i = 0; i < n; ++i) {
      if (c.pointer) eye_observe(m, pointer_at(sample_ms(i, c.rate)));
      put(i);
    }
    if (c.backwards) {
      for (int64_t i = n - 1; i >= n - n / 10; --i) put(i);
    }
  }
  return out;
}

int write_samples(const char *path) {
  const std::vector<double> v = samples_of_cases();
  std::FILE *f = std::fopen(path, "wb");
  if (f == nullptr || std::fwrite(v.data(), sizeof(double), v.size(), f) != v.size()) return 1;
  std::fclose(f);
  std::printf("%zu values written\n", v.size());
  return 0;
}

int check_samples(const char *path) {
  const std::vector<double> now = samples_of_cases();
  std::vector<double> before(now.size() + 1);
  std::FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return 1;
  const size_t read = std::fread(before.data(), sizeof(double), before.size(), f);
  std::fclose(f);
  if (read != now.size()) {
    std::printf("%zu values before, %zu now\n", read, now.size());
    return 1;
  }
  size_t differ = 0;
  double worst_deg = 0, worst_pupil = 0;
  for (size_t i = 0; i < now.size(); ++i) {
    if (std::memcmp(&now[i], &before[i], sizeof(double)) == 0) continue;
    ++differ;
    const double d = std::abs(now[i] - before[i]);
    const size_t field = i % 8;
    if (field < 4) worst_deg = std::max(worst_deg, d);
    if (field >= 4) worst_pupil = std::max(worst_pupil, d);
  }
  std::printf(
      "%zu values, %zu not bit-identical; largest difference %.3g degrees in gaze, %.3g in "
      "pupil and flags\n",
      now.size(), differ, worst_deg, worst_pupil);
  return worst_deg <= 1e-9 && worst_pupil == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "time";
  int rc = 1;
  if (mode == "time") {
    rc = time_samples(argc > 2 ? std::atoi(argv[2]) : 9);
  } else if (mode == "run" && argc > 3) {
    EyeModel m;
    eye_reset(m, Viewer{}, 1920, 1080, 1, {});
    run(m, std::atoi(argv[2]), 0, std::atoll(argv[3]));
    rc = 0;
  } else if (mode == "write" && argc > 2) {
    rc = write_samples(argv[2]);
  } else if (mode == "check" && argc > 2) {
    rc = check_samples(argv[2]);
  }
  if (g_sink == 12345.678) std::printf("!\n");
  return rc;
}
