// The simulated core's eye model, judged from its sample stream alone by
// velocity-threshold detectors of our own, as a host's analysis would judge it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <thread>
#include <vector>

#include "eye_model.h"

using namespace sim;

namespace {

struct Stream {
  double rate;
  std::vector<double> x, y, pupil;  // left eye, degrees
  std::vector<double> disparity;    // right minus left, horizontal
  std::vector<bool> missing;
};

Stream record(EyeModel &m, double rate, double seconds) {
  Stream s{rate, {}, {}, {}, {}, {}};
  const auto n = static_cast<int64_t>(rate * seconds);
  for (int64_t i = 0; i < n; ++i) {
    const EyeSample e = eye_at(m, i * 1000.0 / rate, i);
    s.x.push_back(e.x[0]);
    s.y.push_back(e.y[0]);
    s.pupil.push_back(e.pupil[0]);
    s.disparity.push_back(e.x[1] - e.x[0]);
    s.missing.push_back(e.blink);
    if (i % 4096 == 0) eye_forget_before(m, i * 1000.0 / rate - 2000);
  }
  return s;
}

struct Velocity {
  std::vector<double> vx, vy;
  std::vector<bool> valid;
};

// Five-point velocity in degrees per second, as eye-movement analyses use.
Velocity velocity(const Stream &s) {
  const size_t n = s.x.size();
  Velocity v{std::vector<double>(n), std::vector<double>(n), std::vector<bool>(n)};
  for (size_t i = 2; i + 2 < n; ++i) {
    bool ok = true;
    for (size_t k = i - 2; k <= i + 2; ++k) ok = ok && !s.missing[k];
    if (!ok) continue;
    v.vx[i] = (s.x[i + 2] + s.x[i + 1] - s.x[i - 1] - s.x[i - 2]) * s.rate / 6;
    v.vy[i] = (s.y[i + 2] + s.y[i + 1] - s.y[i - 1] - s.y[i - 2]) * s.rate / 6;
    v.valid[i] = true;
  }
  return v;
}

struct Event {
  size_t on, off;  // first and last sample above the threshold
  double amplitude, peak;
};

// Runs of samples whose velocity lies above the threshold; runs closer than
// 5 ms join. `above(i)` tells whether sample i is above it.
template <typename Above>
std::vector<Event> runs(const Stream &s, const Velocity &v, size_t min_samples, Above above) {
  std::vector<Event> out;
  const size_t gap = static_cast<size_t>(s.rate * 0.005);
  for (size_t i = 0; i < s.x.size(); ++i) {
    if (!v.valid[i] || !above(i)) continue;
    if (!out.empty() && i - out.back().off <= gap) {
      out.back().off = i;
    } else {
      out.push_back({i, i, 0, 0});
    }
  }
  std::vector<Event> kept;
  for (Event e : out) {
    if (e.off - e.on + 1 < min_samples) continue;
    const size_t a = e.on >= 2 ? e.on - 2 : 0, b = std::min(e.off + 2, s.x.size() - 1);
    if (s.missing[a] || s.missing[b]) continue;
    e.amplitude = std::hypot(s.x[b] - s.x[a], s.y[b] - s.y[a]);
    for (size_t i = e.on; i <= e.off; ++i) e.peak = std::max(e.peak, std::hypot(v.vx[i], v.vy[i]));
    kept.push_back(e);
  }
  return kept;
}

// Saccades: speed above 30 degrees per second.
std::vector<Event> saccades(const Stream &s, const Velocity &v) {
  return runs(s, v, 3, [&](size_t i) { return std::hypot(v.vx[i], v.vy[i]) > 30; });
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Microsaccades: the velocity outside an ellipse of six median-based
// standard deviations of the velocity, the usual adaptive threshold.
std::vector<Event> microsaccades(const Stream &s, const Velocity &v) {
  std::vector<double> x2, x1, y2, y1;
  for (size_t i = 0; i < s.x.size(); ++i) {
    if (!v.valid[i]) continue;
    x1.push_back(v.vx[i]);
    x2.push_back(v.vx[i] * v.vx[i]);
    y1.push_back(v.vy[i]);
    y2.push_back(v.vy[i] * v.vy[i]);
  }
  const double mx = median_of(x1), my = median_of(y1);
  const double sx = 6 * std::sqrt(median_of(x2) - mx * mx);
  const double sy = 6 * std::sqrt(median_of(y2) - my * my);
  return runs(s, v, static_cast<size_t>(s.rate * 0.006),
              [&](size_t i) { return std::pow(v.vx[i] / sx, 2) + std::pow(v.vy[i] / sy, 2) > 1; });
}

std::vector<std::pair<size_t, size_t>> blinks(const Stream &s) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < s.missing.size(); ++i) {
    if (!s.missing[i]) continue;
    if (!out.empty() && out.back().second + 1 == i) {
      out.back().second = i;
    } else {
      out.push_back({i, i});
    }
  }
  return out;
}

Viewer viewer(double fixation_ms, double blinks_per_minute, uint64_t seed) {
  Viewer v;
  v.fixation_ms = fixation_ms;
  v.blinks_per_minute = blinks_per_minute;
  v.seed = seed;
  return v;
}

}  // namespace

TEST(EyeModel, GeneratedViewerMatchesItsSettingsAndTheMainSequence) {
  struct Case {
    double fixation_ms, blinks_per_minute, rate;
    uint64_t seed;
  };
  for (const Case c : {Case{250, 15, 2000, 1}, Case{400, 10, 1000, 7}, Case{180, 20, 500, 42}}) {
    SCOPED_TRACE("fixation " + std::to_string(c.fixation_ms) + " ms, " +
                 std::to_string(c.blinks_per_minute) + " blinks a minute, " +
                 std::to_string(c.rate) + " Hz");
    std::vector<MoveLog> made;
    std::vector<double> blinked;
    EyeModel m;
    m.move_log = &made;
    m.blink_log = &blinked;
    eye_reset(m, viewer(c.fixation_ms, c.blinks_per_minute, c.seed), 1920, 1080, 0, {});
    const double minutes = 8;
    const Stream s = record(m, c.rate, minutes * 60);
    const Velocity v = velocity(s);

    // Saccades: as many found as made, their peaks on the main sequence.
    std::vector<Event> found;
    for (const Event &e : saccades(s, v)) {
      if (e.amplitude >= 1.0) found.push_back(e);
    }
    size_t big = 0;
    for (const MoveLog &l : made) big += l.micro ? 0 : 1;
    EXPECT_NEAR(static_cast<double>(found.size()), static_cast<double>(big), 0.03 * big);
    std::vector<double> ratios;
    for (const Event &e : found) ratios.push_back(e.peak / main_sequence_peak_deg_s(e.amplitude));
    std::sort(ratios.begin(), ratios.end());
    EXPECT_NEAR(median_of(ratios), 1.0, 0.1);
    EXPECT_GT(ratios[ratios.size() / 40], 0.7);
    EXPECT_LT(ratios[ratios.size() - 1 - ratios.size() / 40], 1.3);
    // The main sequence saturates: a few hundred degrees a second at 20 degrees.
    EXPECT_GT(main_sequence_peak_deg_s(20), 400);
    EXPECT_LT(main_sequence_peak_deg_s(20), 600);
    EXPECT_LT(main_sequence_peak_deg_s(40) / main_sequence_peak_deg_s(20), 1.3);

    // Fixations between saccades, without a blink: right-skewed, mean as set.
    std::vector<double> fixations;
    for (size_t k = 1; k < found.size(); ++k) {
      const size_t a = found[k - 1].off, b = found[k].on;
      if (std::find(s.missing.begin() + a, s.missing.begin() + b, true) != s.missing.begin() + b) {
        continue;
      }
      fixations.push_back((b - a) * 1000.0 / c.rate);
    }
    double mean = 0;
    for (double f : fixations) mean += f / fixations.size();
    EXPECT_NEAR(mean, c.fixation_ms, 0.1 * c.fixation_ms);
    EXPECT_LT(median_of(fixations), mean);
    std::sort(fixations.begin(), fixations.end());
    EXPECT_GT(fixations[fixations.size() / 100], 0.35 * c.fixation_ms);
    EXPECT_LT(fixations.back(), 4.2 * c.fixation_ms);

    // Blinks: the rate set, 100-400 ms each, the pupil dipping before them.
    const auto b = blinks(s);
    EXPECT_EQ(b.size(), blinked.size());
    EXPECT_NEAR(b.size() / minutes, c.blinks_per_minute, 0.2 * c.blinks_per_minute);
    const size_t before = static_cast<size_t>(c.rate * 0.3);
    size_t previous_end = 0;
    for (const auto &blink : b) {
      const bool alone = blink.first > previous_end + 2 * before;
      previous_end = blink.second;
      const double ms = (blink.second - blink.first + 1) * 1000.0 / c.rate;
      EXPECT_GE(ms, 100 - 1000.0 / c.rate);
      EXPECT_LE(ms, 400 + 1000.0 / c.rate);
      if (alone) {
        EXPECT_LT(s.pupil[blink.first - 1], 0.8 * s.pupil[blink.first - before]);
      }
    }

    // Two eyes, a small disparity between them.
    std::vector<double> disparity;
    for (size_t i = 0; i < s.disparity.size(); i += 50) {
      if (!s.missing[i]) disparity.push_back(s.disparity[i]);
    }
    EXPECT_GT(median_of(disparity), 0.03);
    EXPECT_LT(median_of(disparity), 0.2);
  }
}

TEST(EyeModel, SteadyFixationCarriesMicrosaccadesAndStaysOnItsPoint) {
  Viewer v;
  v.pointer = true;
  std::vector<MoveLog> made;
  EyeModel m;
  m.move_log = &made;
  eye_reset(m, v, 1920, 1080, 0, {0, 20, 12, false});
  for (double t = 0; t < 60000; t += 2) eye_observe(m, {t, 20, 12, false});
  const Stream s = record(m, 1000, 60);
  const std::vector<Event> found = microsaccades(s, velocity(s));
  for (const Event &e : found) EXPECT_LT(e.amplitude, 1.0);
  EXPECT_GE(found.size() / 60.0, 1.0);
  EXPECT_LE(found.size() / 60.0, 2.0);
  EXPECT_NEAR(static_cast<double>(found.size()), static_cast<double>(made.size()),
              0.1 * made.size());
  for (size_t i = 0; i < s.x.size(); i += 10) {
    EXPECT_LT(std::hypot(s.x[i] - 20, s.y[i] - 12), 1.0) << "at " << i << " ms";
  }
}

TEST(EyeModel, PointerDrawsSaccadesAfterALatencyAndAButtonBlinks) {
  Viewer v;
  v.pointer = true;
  EyeModel m;
  eye_reset(m, v, 1920, 1080, 0, {0, 10, 10, false});
  for (double t = 0; t < 12000; t += 2) {
    PointerObservation o{t, 10, 10, false};
    if (t >= 2000) o.x_deg = 22;                                     // a jump of 12 degrees
    if (t >= 5000) o.button = t < 5300;                              // a blink of 300 ms
    if (t >= 7000) o.x_deg = 22 - std::min(20.0, (t - 7000) / 100);  // a glide of 2 s
    eye_observe(m, o);
  }
  const Stream s = record(m, 1000, 12);
  const Velocity vel = velocity(s);
  const std::vector<Event> found = saccades(s, vel);
  auto between = [&](size_t from, size_t to) {
    std::vector<Event> out;
    for (const Event &e : found) {
      if (e.on >= from && e.on < to && e.amplitude >= 1) out.push_back(e);
    }
    return out;
  };
  EXPECT_TRUE(between(0, 2000).empty());
  const auto jump = between(2000, 4900);
  ASSERT_EQ(jump.size(), 1u);
  EXPECT_GE(jump[0].on, 2150u);
  EXPECT_LE(jump[0].on, 2260u);
  EXPECT_NEAR(s.x[jump[0].off + 50], 22, 0.5);

  const auto b = blinks(s);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NEAR(static_cast<double>(b[0].first), 5000, 2);
  EXPECT_NEAR(static_cast<double>(b[0].second), 5299, 2);

  // A glide draws a series of saccades, and the eyes hold still between them.
  const auto glide = between(7000, 10000);
  EXPECT_GE(glide.size(), 4u);
  for (size_t k = 1; k < glide.size(); ++k) {
    const size_t a = glide[k - 1].off + 3, z = glide[k].on - 3;
    EXPECT_LT(std::abs(s.x[z] - s.x[a]), 1.0);
  }
  EXPECT_NEAR(s.x[11900], 2, 0.5);
}

TEST(EyeModel, SamplesDependOnlyOnTheSeedAndTime) {
  EyeModel a, b, c;
  eye_reset(a, viewer(250, 15, 5), 1920, 1080, 3, {});
  eye_reset(b, viewer(250, 15, 5), 1920, 1080, 3, {});
  eye_reset(c, viewer(250, 15, 6), 1920, 1080, 3, {});
  bool differs = false;
  for (int64_t i = 0; i < 200000; i += 7) {
    const EyeSample x = eye_at(a, i, i);
    // b is asked only now and then, and forgets what lies behind it.
    if (i % 700 == 0) {
      const EyeSample y = eye_at(b, i, i);
      ASSERT_EQ(x.x[0], y.x[0]) << i;
      ASSERT_EQ(x.pupil[1], y.pupil[1]) << i;
      eye_forget_before(b, i - 1500);
    }
    differs = differs || eye_at(c, i, i).x[0] != x.x[0];
  }
  EXPECT_TRUE(differs);
}

// A pointer that comes to rest closer than the threshold draws no saccade:
// the eyes keep fixating where they looked; beyond it they go there.
TEST(EyeModel, PointerThresholdDecidesWhetherTheEyesFollow) {
  for (const double threshold : {0.5, 0.2}) {
    SCOPED_TRACE("threshold " + std::to_string(threshold));
    Viewer v;
    v.pointer = true;
    v.pointer_threshold_deg = threshold;
    EyeModel m;
    eye_reset(m, v, 1920, 1080, 0, {0, 10, 10, false});
    for (double t = 0; t < 4000; t += 2) eye_observe(m, {t, t < 500 ? 10 : 10.4, 10, false});
    const Stream s = record(m, 1000, 4);
    double mean = 0;
    for (size_t i = 1500; i < 4000; ++i) mean += s.x[i] / 2500;
    if (threshold > 0.4) {
      EXPECT_NEAR(mean, 10, 0.15);
    } else {
      EXPECT_NEAR(mean, 10.4, 0.15);
    }
  }
}

// Every setting the core accepts yields samples, at once: a screen that spans
// a degree or less (tiny, or seen from far), one that spans most of the field
// of view, the settings' bounds, both viewers. A search that never ends would
// hang here, so a watchdog names the case and fails the run.
TEST(EyeModel, EveryAcceptedSettingYieldsSamples) {
  struct Case {
    double w_mm, h_mm, distance_mm;
    int32_t w_px, h_px;
    double fixation_ms, blinks_per_minute;
    bool pointer;
  };
  const Case cases[] = {
      {10, 10, 600, 1920, 1080, 250, 15, false},        // a screen of a degree
      {400, 200, 10000, 1920, 1080, 250, 15, false},    // seen from ten metres
      {10, 10, 10000, 1920, 1080, 150, 60, false},      // a hundredth of a degree
      {10000, 10000, 100, 1920, 1080, 1000, 0, false},  // nearly the whole field
      {10, 10000, 100, 1, 1, 150, 60, false},           // one pixel
      {531, 299, 600, 65535, 65535, 250, 15, false},   {10, 10, 10000, 1920, 1080, 250, 15, true},
      {10000, 10000, 100, 1920, 1080, 250, 15, true},
  };
  std::atomic<int> current{-1};
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int waited = 0; waited < 1200 && !done; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!done) {
      std::fprintf(stderr, "case %d yields no samples within two minutes\n", current.load());
      std::_Exit(1);
    }
  });
  for (int k = 0; k < static_cast<int>(std::size(cases)); ++k) {
    const Case &c = cases[k];
    current = k;
    SCOPED_TRACE("case " + std::to_string(k));
    Viewer v = viewer(c.fixation_ms, c.blinks_per_minute, 3);
    v.screen_mm[0] = c.w_mm;
    v.screen_mm[1] = c.h_mm;
    v.distance_mm = c.distance_mm;
    v.pointer = c.pointer;
    EyeModel m;
    eye_reset(m, v, c.w_px, c.h_px, 0, {0, 0, 0, false});
    if (c.pointer) {
      for (double t = 0; t < 20000; t += 10) {
        const double f = std::fmod(t / 3000, 1.0);  // the pointer sweeps the screen
        eye_observe(m, {t, f * m.w_deg, (1 - f) * m.h_deg, false});
      }
    }
    const Stream s = record(m, 500, 20);
    ASSERT_EQ(s.x.size(), 10000u);
    size_t seen = 0;
    for (size_t i = 0; i < s.x.size(); ++i) {
      if (s.missing[i]) continue;
      ++seen;
      ASSERT_TRUE(std::isfinite(s.x[i]) && std::isfinite(s.y[i]) && std::isfinite(s.pupil[i])) << i;
    }
    EXPECT_GT(seen, s.x.size() / 2);
  }
  done = true;
  watchdog.join();
}
