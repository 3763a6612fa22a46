// The simulated core's eye model, judged from its sample stream alone by
// velocity-threshold detectors of our own, as a host's analysis would judge it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "eye_model.h"
#include "parts.h"

using namespace sim;

namespace {

struct Stream {
  double rate;
  std::vector<double> x, y, pupil;  // left eye, degrees
  std::vector<double> disparity;    // right minus left, horizontal
  std::vector<bool> missing;        // a blink or a loss
  std::vector<bool> lost;
};

// `before(t_ms)`, when given, runs before each sample: it hands the pointer
// viewer what the pointer did up to then.
Stream record(EyeModel &m, double rate, double seconds,
              const std::function<void(double)> &before = nullptr) {
  Stream s{rate, {}, {}, {}, {}, {}, {}};
  const auto n = static_cast<int64_t>(rate * seconds);
  for (int64_t i = 0; i < n; ++i) {
    if (before) before(i * 1000.0 / rate);
    const EyeSample e = eye_at(m, i * 1000.0 / rate, i);
    s.x.push_back(e.x[0]);
    s.y.push_back(e.y[0]);
    s.pupil.push_back(e.pupil[0]);
    s.disparity.push_back(e.x[1] - e.x[0]);
    s.missing.push_back(e.blink || e.lost);
    s.lost.push_back(e.lost);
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

// Runs of samples without gaze: blinks, or with `lost` the short losses.
std::vector<std::pair<size_t, size_t>> blinks(const Stream &s, bool lost = false) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < s.missing.size(); ++i) {
    if (!s.missing[i] || s.lost[i] != lost) continue;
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

double mean_of(const std::vector<double> &values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / values.size();
}

double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[static_cast<size_t>(q * (values.size() - 1))];
}

// A pointer viewer fixating one point for `seconds`, the pointer never moving.
Stream steady(Viewer v, double rate, double seconds, std::vector<MoveLog> *made = nullptr) {
  v.pointer = true;
  EyeModel m;
  m.move_log = made;
  eye_reset(m, v, 1920, 1080, 0, {0, 20, 12, false});
  for (double t = 0; t < seconds * 1000; t += 2) eye_observe(m, {t, 20, 12, false});
  return record(m, rate, seconds);
}

// Sample-to-sample RMS of x, and the RMS displacement at `lag` samples over
// that at one, over stretches without a saccade or loss; with `rms_y` and
// `rms_2d`, that of y and the two-dimensional one (the root of the mean
// squared step's length).
void fixation_noise(const Stream &s, double *rms, double *lag_ratio, size_t lag = 5,
                    double *rms_y = nullptr, double *rms_2d = nullptr) {
  const Velocity v = velocity(s);
  std::vector<bool> quiet(s.x.size(), false);
  for (size_t i = 0; i < s.x.size(); ++i) {
    quiet[i] = v.valid[i] && std::hypot(v.vx[i], v.vy[i]) < 20;
  }
  double d1 = 0, dl = 0, dy = 0;
  size_t n1 = 0, nl = 0;
  for (size_t i = 0; i + lag < s.x.size(); ++i) {
    bool ok = true;
    for (size_t k = i; k <= i + lag && ok; ++k) ok = quiet[k];
    if (!ok) continue;
    d1 += std::pow(s.x[i + 1] - s.x[i], 2);
    dy += std::pow(s.y[i + 1] - s.y[i], 2);
    ++n1;
    dl += std::pow(s.x[i + lag] - s.x[i], 2);
    ++nl;
  }
  *rms = std::sqrt(d1 / n1);
  *lag_ratio = std::sqrt(dl / nl) / *rms;
  if (rms_y != nullptr) *rms_y = std::sqrt(dy / n1);
  if (rms_2d != nullptr) *rms_2d = std::sqrt((d1 + dy) / n1);
}

}  // namespace

// The generated viewer's saccades follow the main sequence the model states,
// with a skewed profile; blinks come at the set rate, counted onset to
// onset, with gamma intervals; the eyes stand a little apart.
TEST(EyeModel, GeneratedViewerMatchesItsSettingsAndTheMainSequence) {
  // The main sequence itself, tight: a changed constant shows here.
  // Proportional below 1.5 degrees, the square root to 25, constant past.
  EXPECT_NEAR(main_sequence_peak_deg_s(0.3), 31.84, 0.05);
  EXPECT_NEAR(main_sequence_peak_deg_s(1), 106.14, 0.05);
  EXPECT_NEAR(main_sequence_peak_deg_s(4), 260.00, 0.05);
  EXPECT_NEAR(main_sequence_peak_deg_s(10), 411.10, 0.05);
  EXPECT_NEAR(main_sequence_peak_deg_s(20), 581.38, 0.05);
  EXPECT_NEAR(main_sequence_peak_deg_s(30), 650.00, 0.05);
  EXPECT_NEAR(main_sequence_duration_ms(2), 24.63, 0.05);
  EXPECT_NEAR(main_sequence_duration_ms(10), 55.07, 0.05);
  struct Case {
    double fixation_ms, blinks_per_minute, rate;
    uint64_t seed;
  };
  // The first case is the default viewer's.
  for (const Case c : {Case{300, 3, 2000, 1}, Case{400, 10, 1000, 7}, Case{180, 20, 500, 42}}) {
    SCOPED_TRACE("fixation " + std::to_string(c.fixation_ms) + " ms, " +
                 std::to_string(c.blinks_per_minute) + " blinks a minute, " +
                 std::to_string(c.rate) + " Hz");
    std::vector<MoveLog> made;
    std::vector<double> blinked;
    EyeModel m;
    m.move_log = &made;
    m.blink_log = &blinked;
    Viewer v = viewer(c.fixation_ms, c.blinks_per_minute, c.seed);
    v.pso_deg = 0;      // the landing on its own: amplitudes as the detector sees them
    v.noise_speed = 0;  // the peaks the eyes make, without the tracker's error at speed
    v.dropouts_per_minute = 0;
    v.saccade_spread = 0;  // the main sequence itself, not this recording's draw from it
    v.loss_spread = 0;     // and the blink rate set, not this recording's
    eye_reset(m, v, 1920, 1080, 0, {});
    const double minutes = 8;
    const Stream s = record(m, c.rate, minutes * 60);
    const Velocity vel = velocity(s);

    // Saccades: as many found as made, their peaks on the main sequence, the
    // peak early in each (about three tenths of the way at every amplitude).
    std::vector<Event> found;
    for (const Event &e : saccades(s, vel)) {
      if (e.amplitude >= 1.0) found.push_back(e);
    }
    size_t big = 0;
    for (const MoveLog &l : made) big += !l.micro && l.amplitude_deg >= 1.0 ? 1 : 0;
    // Amplitudes spread from under a degree to past ten, as in free viewing
    // (the saccades made; the detector finds as many, below).
    std::vector<double> amplitudes;
    for (const MoveLog &l : made) {
      if (!l.micro) amplitudes.push_back(l.amplitude_deg);
    }
    const auto share = [&](double lo, double hi) {
      return std::count_if(amplitudes.begin(), amplitudes.end(),
                           [&](double a) { return a >= lo && a < hi; }) /
             static_cast<double>(amplitudes.size());
    };
    EXPECT_GT(share(0, 1), 0.04);
    EXPECT_GT(share(10, 1000), 0.08);
    EXPECT_NEAR(static_cast<double>(found.size()), static_cast<double>(big), 0.05 * big);
    std::vector<double> ratios, to_peak;
    for (const Event &e : found) {
      ratios.push_back(e.peak / main_sequence_peak_deg_s(e.amplitude));
      if (e.amplitude < 5) continue;
      size_t at = e.on;
      for (size_t i = e.on; i <= e.off; ++i) {
        if (std::hypot(vel.vx[i], vel.vy[i]) > std::hypot(vel.vx[at], vel.vy[at])) at = i;
      }
      to_peak.push_back((at - e.on + 0.5) / (e.off - e.on + 1));
    }
    // Five-point velocities at 500 Hz smooth the peak a little.
    EXPECT_NEAR(median_of(ratios), c.rate < 1000 ? 0.94 : 1.0, 0.05);
    EXPECT_GT(quantile(ratios, 0.025), 0.7);
    EXPECT_LT(quantile(ratios, 0.975), 1.45);
    EXPECT_GT(median_of(to_peak), 0.25);
    EXPECT_LT(median_of(to_peak), 0.4);
    // The shape itself, read off the detected saccades and not through the
    // model's function: in each band of amplitude the median peak is 130
    // sqrt(A), as in the human recordings (a saturating main sequence through
    // the same middle is 15% fast at 4-8 degrees and slow past 16). At 500 Hz
    // the five-point velocity smooths short saccades' peaks more than long
    // ones', so the bands are read at 1000 Hz and faster.
    for (const auto &band : {std::pair<double, double>{2, 4}, {4, 8}, {8, 16}, {16, 25}}) {
      if (c.rate < 1000) break;
      std::vector<double> root;
      for (const Event &e : found) {
        if (e.amplitude >= band.first && e.amplitude < band.second) {
          root.push_back(e.peak / (130 * std::sqrt(e.amplitude)));
        }
      }
      ASSERT_GE(root.size(), 40u) << band.first << "-" << band.second << " degrees";
      EXPECT_NEAR(median_of(root), 1.0, 0.06) << band.first << "-" << band.second << " degrees";
    }

    // Blinks: the rate set, 40-400 ms each, the pupil dipping before them.
    const auto b = blinks(s);
    EXPECT_EQ(b.size(), blinked.size());
    EXPECT_NEAR(b.size() / minutes, c.blinks_per_minute, 0.25 * c.blinks_per_minute);
    const size_t before = static_cast<size_t>(c.rate * 0.3);
    size_t previous_end = 0;
    for (const auto &blink : b) {
      const bool alone = blink.first > previous_end + 2 * before;
      previous_end = blink.second;
      const double ms = (blink.second - blink.first + 1) * 1000.0 / c.rate;
      EXPECT_GE(ms, 40 - 1000.0 / c.rate);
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

// Blink intervals count from onset to onset (the rate is the one set, not
// lowered by the blinks' own length) and are gamma-distributed of shape 2
// (less bunched than a Poisson process: coefficient of variation near 0.7,
// where exponential intervals give 1). At 60 a minute a blink's length is a
// fifth of the interval, so counting from a blink's end shows.
TEST(EyeModel, BlinkIntervalsRunOnsetToOnsetAndAreGamma) {
  std::vector<double> blinked;
  EyeModel m;
  m.blink_log = &blinked;
  Viewer v = viewer(300, 60, 9);
  v.dropouts_per_minute = 0;
  eye_reset(m, v, 1920, 1080, 0, {});
  // Two hours: the mean of the intervals strays by about 8 ms by chance.
  for (double t = 0; t < 120 * 60000.0; t += 20) {
    eye_at(m, t, static_cast<int64_t>(t));
    if (static_cast<int64_t>(t) % 10000 == 0) eye_forget_before(m, t - 2000);
  }
  std::vector<double> intervals;
  for (size_t k = 1; k < blinked.size(); ++k) intervals.push_back(blinked[k] - blinked[k - 1]);
  ASSERT_GT(intervals.size(), 4500u);
  const double mean = mean_of(intervals);
  double var = 0;
  for (double i : intervals) var += (i - mean) * (i - mean) / intervals.size();
  EXPECT_NEAR(mean, 1000, 50);
  EXPECT_NEAR(std::sqrt(var) / mean, 0.66, 0.08);
}

// A recording blinks at the set rate from its start, as if blinking had gone
// on before: many short recordings hold as many blinks as one long one.
TEST(EyeModel, ShortRecordingsBlinkAtTheSetRate) {
  Viewer v = viewer(300, 15, 5);
  v.loss_spread = 0;  // every recording at the set rate
  size_t blinks = 0;
  const int recordings = 4000;
  for (int r = 0; r < recordings; ++r) {
    std::vector<double> blinked;
    EyeModel m;
    m.blink_log = &blinked;
    eye_reset(m, v, 1920, 1080, static_cast<uint64_t>(r), {});
    for (double t = 0; t < 3000; t += 50) eye_at(m, t, static_cast<int64_t>(t));
    blinks += std::count_if(blinked.begin(), blinked.end(), [](double t) { return t < 2000; });
  }
  // 15 a minute: 0.5 in 2 s.
  EXPECT_NEAR(static_cast<double>(blinks) / recordings, 0.5, 0.04);
}

// How long the eyes stay at a place, as drawn: log-normal with the set
// mean, median about 0.81 of it, a long tail without a cap, never under 40 ms.
TEST(EyeModel, FixationDurationsHaveTheSetMeanAndALongTail) {
  for (const double mean_ms : {300.0, 150.0, 1000.0}) {
    SCOPED_TRACE(mean_ms);
    EyeModel m;
    eye_reset(m, viewer(mean_ms, 8, 4), 1920, 1080, 0, {});
    std::vector<double> d;
    for (int i = 0; i < 40000; ++i) d.push_back(eyes::fixation_duration(m));
    EXPECT_NEAR(mean_of(d), mean_ms, 0.03 * mean_ms);
    EXPECT_NEAR(median_of(d) / mean_of(d), 0.81, 0.03);
    EXPECT_GT(quantile(d, 0.99), 3.3 * mean_ms);
    EXPECT_GT(*std::max_element(d.begin(), d.end()), 5 * mean_ms);
    EXPECT_GE(*std::min_element(d.begin(), d.end()), 40);
  }
}

// The data file's fixation lines: a corrective saccade splits the stay it
// interrupts (the 100-150 ms before it are a line of their own) and so does a
// blink, so at the defaults the lines average about 0.79 of `fixation_ms`,
// their median about 0.71 of their mean. On a screen too small for a saccade
// to fall short (6 by 3.4 degrees: no saccade reaches 8), without blinks, the lines are the drawn
// durations themselves: mean `fixation_ms`, median 0.81 of it.
TEST(EyeModel, FixationLinesAreTheDurationsSplitByCorrectionsAndBlinks) {
  struct Case {
    double distance_mm, blinks_per_minute, mean_ratio, median_ratio;
  };
  for (const Case c : {Case{600, 3, 0.79, 0.71}, Case{5000, 0, 1.0, 0.81}}) {
    SCOPED_TRACE("at " + std::to_string(c.distance_mm) + " mm");
    std::vector<double> lines;
    for (uint64_t stream = 0; stream < 24; ++stream) {
      Viewer v = viewer(300, c.blinks_per_minute, 8);
      v.distance_mm = c.distance_mm;
      EyeModel m;
      eye_reset(m, v, 1920, 1080, stream, {});
      for (int64_t i = 0; i < 500 * 100; ++i) {
        eye_at(m, i * 2.0, i);
        for (EyeEvent e{}; eye_next_event(m, i * 2.0, &e);) {
          if (!e.pointer && std::string(e.kind) == "fixation" && e.t0_ms > 0) {
            lines.push_back(e.t1_ms - e.t0_ms);
          }
        }
        if (i % 4096 == 0) eye_forget_before(m, i * 2.0 - 2000);
      }
    }
    ASSERT_GT(lines.size(), 6000u);
    EXPECT_NEAR(mean_of(lines) / 300, c.mean_ratio, 0.03);
    EXPECT_NEAR(median_of(lines) / mean_of(lines), c.median_ratio, 0.03);
  }
}

// A steady fixation: microsaccades of 0.15 to 1 degree, most near 0.35,
// 1 to 2 a second, and the eyes stay on their point. Seen through a precise
// tracker, so that the detector finds the small ones too.
TEST(EyeModel, SteadyFixationCarriesMicrosaccadesAndStaysOnItsPoint) {
  std::vector<MoveLog> made;
  Viewer v;
  v.noise_deg[0] = v.noise_deg[1] = 0.003;
  const Stream s = steady(v, 1000, 120, &made);
  const std::vector<Event> found = microsaccades(s, velocity(s));
  std::vector<double> amplitudes;
  for (const Event &e : found) amplitudes.push_back(e.amplitude);
  EXPECT_GE(found.size() / 120.0, 1.0);
  EXPECT_LE(found.size() / 120.0, 2.0);
  EXPECT_NEAR(static_cast<double>(found.size()), static_cast<double>(made.size()),
              0.15 * made.size());
  EXPECT_LT(quantile(amplitudes, 1.0), 1.1);
  EXPECT_GT(quantile(amplitudes, 0.05), 0.12);
  EXPECT_NEAR(median_of(amplitudes), 0.38, 0.07);
  EXPECT_GT(quantile(amplitudes, 0.9), 0.55);
  for (size_t i = 0; i < s.x.size(); i += 10) {
    if (s.missing[i]) continue;
    // The drift's random walk turns back; over two minutes its widest
    // excursions reach past a degree (0.9 to 1.34 in ten recordings).
    EXPECT_LT(std::hypot(s.x[i] - 20, s.y[i] - 12), 1.5) << "at " << i << " ms";
  }
}

// The tracker's noise has the set precision (sample-to-sample RMS at 500 Hz
// on each axis, so that the two-dimensional RMS that precision is often
// quoted as is the square root of 2 times it) and colour (white: the
// displacement grows not with the lag; coloured: it does); the drift wanders
// slowly and turns back.
TEST(EyeModel, NoiseHasTheSetPrecisionAndColourAndDriftTurnsBack) {
  struct Case {
    double noise_deg, color, lag_lo, lag_hi;
  };
  for (const Case c :
       {Case{0.022, 1.2, 2.0, 3.2}, Case{0.05, 0, 0.9, 1.5}, Case{0.01, 2, 2.6, 4.5}}) {
    SCOPED_TRACE(std::to_string(c.noise_deg) + " deg, colour " + std::to_string(c.color));
    Viewer v;
    v.noise_deg[0] = v.noise_deg[1] = c.noise_deg;
    v.noise_color = c.color;
    v.noise_spread = v.noise_color_spread = 0;
    v.dropouts_per_minute = 0;
    const Stream s = steady(v, 500, 60);
    double rms, lag, rms_y, rms_2d;
    fixation_noise(s, &rms, &lag, 5, &rms_y, &rms_2d);
    EXPECT_NEAR(rms, c.noise_deg, 0.12 * c.noise_deg);
    EXPECT_NEAR(rms_y, c.noise_deg, 0.12 * c.noise_deg);
    EXPECT_NEAR(rms_2d, std::sqrt(2.0) * c.noise_deg, 0.12 * c.noise_deg);
    EXPECT_GT(lag, c.lag_lo);
    EXPECT_LT(lag, c.lag_hi);
  }
  // Each eye its own precision.
  {
    Viewer v;
    ASSERT_EQ(apply_viewer_setting(v, "noise_deg", "0.012 0.024"), 0);
    v.noise_spread = v.noise_color_spread = 0;
    v.dropouts_per_minute = 0;
    const Stream left = steady(v, 500, 60);
    Stream right = left;
    for (size_t i = 0; i < right.x.size(); ++i) right.x[i] = left.x[i] + left.disparity[i];
    double rms_left, rms_right, lag;
    fixation_noise(left, &rms_left, &lag);
    fixation_noise(right, &rms_right, &lag);
    EXPECT_NEAR(rms_left, 0.012, 0.0015);
    EXPECT_NEAR(rms_right, 0.024, 0.003);
  }
  // Drift alone: a linear fit over 200 ms moves at about a degree a second;
  // over four seconds the eyes get hardly further than over one (a random
  // walk would get twice as far).
  Viewer v;
  v.noise_deg[0] = v.noise_deg[1] = 0;
  v.dropouts_per_minute = 0;
  EyeModel m;
  v.pointer = true;
  eye_reset(m, v, 1920, 1080, 0, {0, 20, 12, false});
  std::vector<double> x, speeds;
  for (int i = 0; i < 600000; ++i) {
    double dx, dy;
    eyes::drift_at(m, i, &dx, &dy);
    x.push_back(dx);
  }
  for (size_t a = 0; a + 200 < x.size(); a += 200) {
    double st = 0, sx = 0, stt = 0, stx = 0;
    for (size_t i = a; i < a + 200; ++i) {
      const double t = (i - a) / 1000.0;
      st += t, sx += x[i], stt += t * t, stx += t * x[i];
    }
    speeds.push_back(std::abs((200 * stx - st * sx) / (200 * stt - st * st)));
  }
  EXPECT_GT(median_of(speeds), 0.3);
  EXPECT_LT(median_of(speeds), 1.5);
  auto spread = [&](size_t lag) {
    double sum = 0;
    for (size_t i = 0; i + lag < x.size(); i += 7) sum += std::pow(x[i + lag] - x[i], 2);
    return std::sqrt(sum / ((x.size() - lag) / 7));
  };
  EXPECT_GT(spread(100) / spread(10), 2.0);  // persistent over tens of ms
  EXPECT_LT(spread(4000) / spread(1000), 1.3);
}

// A sample takes the drift and the noise from one cubic per 8 ms; it must
// be what the two give summed, at any time and in any order of asking
// (forwards, backwards, far apart), for both eyes.
TEST(EyeModel, TheSummedNoiseIsTheDriftAndTheNoise) {
  EyeModel m;
  Viewer v;
  v.noise_deg[0] = 0.03;
  v.noise_deg[1] = 0.05;
  v.noise_white = 0.4;
  v.drift_walk = 0.04;
  v.tremor_deg = 0.0025;
  eye_reset(m, v, 1920, 1080, 3, {});
  EyeModel separate = m;
  std::vector<double> times;
  for (int i = 0; i < 3000; ++i) times.push_back(i * 0.37);
  for (int i = 3000; i > 0; --i) times.push_back(i * 1.9);
  for (int i = 0; i < 200; ++i) times.push_back(1e6 + i * 7919.0);
  double worst = 0;
  int64_t index = 0;
  for (const double t : times) {
    double summed[4], noise[4], tremor[4], dx, dy;
    eyes::tracker_offsets(m, t, index, summed);
    eyes::measurement_noise(separate, t, index++, noise);
    eyes::drift_at(separate, t, &dx, &dy);
    eyes::tremor_at(separate, t, tremor);
    const double expected[4] = {noise[0] + dx + tremor[0], noise[1] + dy + tremor[1],
                                noise[2] + dx + tremor[2], noise[3] + dy + tremor[3]};
    for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(summed[c] - expected[c]));
  }
  EXPECT_LT(worst, 1e-12);
}

// A sample takes its position and velocity from one evaluation of its piece
// (their exponential shared); they must be what the two functions give
// apart, to the bit, through the whole of every kind of piece, ends and a
// move cut short by a blink included.
TEST(EyeModel, OneEvaluationGivesThePositionAndVelocityOfEachPiece) {
  std::vector<Piece> pieces;
  Piece move{};
  move.t0 = 100;
  move.t1 = 160;
  move.span = 60;
  move.kind = PieceKind::kMove;
  move.x0 = 3;
  move.y0 = 4;
  move.x1 = 15;
  move.y1 = -2;
  pieces.push_back(move);
  move.t1 = 130;  // cut short: its span stays
  pieces.push_back(move);
  Piece settle = move;
  settle.t0 = 160;
  settle.t1 = 188;
  settle.kind = PieceKind::kSettle;
  settle.vx = 0.3;
  settle.vy = -0.1;
  pieces.push_back(settle);
  settle.x1 = settle.x0;  // settling while the eyes stay
  settle.y1 = settle.y0;
  pieces.push_back(settle);
  Piece pursue = move;
  pursue.kind = PieceKind::kPursue;
  pursue.vx = 0.01;
  pursue.vy = 0.002;
  pieces.push_back(pursue);
  for (const Piece &p : pieces) {
    SCOPED_TRACE(static_cast<int>(p.kind));
    for (double t = p.t0; t <= p.t1; t += 0.25) {
      double x, y, vx, vy, fx, fy, fvx, fvy;
      eyes::position_in(p, t, &x, &y);
      eyes::velocity_in(p, t, &vx, &vy);
      eyes::motion_in(p, t, &fx, &fy, &fvx, &fvy);
      ASSERT_EQ(fx, x) << t;
      ASSERT_EQ(fy, y) << t;
      ASSERT_EQ(fvx, vx) << t;
      ASSERT_EQ(fvy, vy) << t;
    }
  }
}

// The tracker's noise apart from the eyes: its white part has the set
// precision (sample-to-sample RMS per axis, at any rate), each eye its own,
// and no memory from sample to sample (the displacement does not grow with
// the lag); mixed with the coloured part it keeps the precision and grows
// with the lag. The drift's walk below 64 ms diffuses at the set
// coefficient (the increments' variance over twice the lag), where without
// it the drift is smooth at those lags; the tremor has the set RMS, each eye
// its own.
TEST(EyeModel, TheTrackersNoiseAndTheEyesWalkAndTremorHaveTheirSetFigures) {
  struct Case {
    double rate, white;
  };
  for (const Case c : {Case{500, 1}, Case{1000, 1}, Case{250, 1}, Case{500, 0.5}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, white " + std::to_string(c.white));
    Viewer v;
    ASSERT_EQ(apply_viewer_setting(v, "noise_deg", "0.02 0.04"), 0);
    ASSERT_EQ(apply_viewer_setting(v, "noise_white", std::to_string(c.white).c_str()), 0);
    v.noise_spread = v.noise_color_spread = 0;
    EyeModel m;
    eye_reset(m, v, 1920, 1080, 0, {});
    const int n = 40000;
    std::vector<double> x(n), y(n), r(n);
    for (int i = 0; i < n; ++i) {
      double o[4];
      eyes::measurement_noise(m, i * 1000.0 / c.rate, i, o);
      x[i] = o[0], y[i] = o[1], r[i] = o[2];
    }
    auto displacement = [&](const std::vector<double> &s, int lag) {
      double sum = 0;
      for (int i = 0; i + lag < n; ++i) sum += std::pow(s[i + lag] - s[i], 2);
      return std::sqrt(sum / (n - lag));
    };
    EXPECT_NEAR(displacement(x, 1), 0.02, 0.001);
    EXPECT_NEAR(displacement(y, 1), 0.02, 0.001);
    EXPECT_NEAR(displacement(r, 1), 0.04, 0.002);
    for (const int lag : {2, 5, 20}) {
      const double ratio = displacement(x, lag) / displacement(x, 1);
      if (c.white == 1) {
        EXPECT_NEAR(ratio, 1, 0.03) << lag;
      } else if (lag >= 5) {
        EXPECT_GT(ratio, 1.3) << lag;
      }
    }
  }
  // The walk: off, the drift hardly moves over 2 to 16 ms; on, it diffuses
  // at the set coefficient there and still turns back over seconds.
  for (const double walk : {0.0, 0.04, 0.1}) {
    SCOPED_TRACE(walk);
    Viewer v;
    v.drift_walk = walk;
    EyeModel m;
    eye_reset(m, v, 1920, 1080, 0, {});
    const int n = 400000;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) {
      double dy;
      eyes::drift_at(m, i, &x[i], &dy);
    }
    for (const int lag : {2, 4, 8, 16}) {
      double sum = 0;
      for (int i = 0; i + lag < n; ++i) sum += std::pow(x[i + lag] - x[i], 2);
      const double d = sum / (n - lag) / (2.0 * lag) * 1000;  // degrees^2 a second
      if (walk == 0 && lag <= 4) {
        EXPECT_LT(d, 0.002) << lag;
      } else if (walk > 0) {
        EXPECT_GT(d, 0.7 * walk) << lag;
        EXPECT_LT(d, 1.5 * walk) << lag;
      }
    }
    double near = 0, far = 0;
    for (int i = 0; i + 4000 < n; i += 7) {
      near += std::pow(x[i + 1000] - x[i], 2);
      far += std::pow(x[i + 4000] - x[i], 2);
    }
    EXPECT_LT(std::sqrt(far / near), 1.3);
  }
  // The tremor: the set RMS on each axis, each eye its own.
  {
    Viewer v;
    ASSERT_EQ(apply_viewer_setting(v, "tremor_deg", "0.0025"), 0);
    EyeModel m;
    eye_reset(m, v, 1920, 1080, 0, {});
    double sq[4] = {}, cross = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
      double o[4];
      eyes::tremor_at(m, i * 0.5, o);
      for (int k = 0; k < 4; ++k) sq[k] += o[k] * o[k];
      cross += o[0] * o[2];
    }
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(std::sqrt(sq[k] / n), 0.0025, 0.00025) << k;
    EXPECT_LT(std::abs(cross / std::sqrt(sq[0] * sq[2])), 0.1);
  }
}

// The guide's commands for a 1000 Hz desk-mounted tracker: each line parses
// (the rate 1000, a rate the core takes, the rest viewer settings), and the noise
// they give is white with a two-dimensional sample-to-sample RMS of 0.043
// degree in the median recording, the displacement not growing with the lag.
TEST(EyeModel, TheGuidesSecondTrackerHasItsStatedNoise) {
  std::ifstream guide(std::string(VLW7_SOURCE_DIR) + "/HOST-GUIDE.md");
  ASSERT_TRUE(guide.good());
  std::string line;
  bool inside = false;
  double rate = 0;
  Viewer v;
  int settings = 0;
  while (std::getline(guide, line)) {
    if (line == "<!-- second-tracker: begin -->") inside = true;
    if (line == "<!-- second-tracker: end -->") break;
    if (!inside || line.find('=') == std::string::npos) continue;
    const std::string key = line.substr(0, line.find(" = "));
    const std::string value = line.substr(line.find(" = ") + 3);
    if (key == "rate") {
      rate = std::stod(value);
    } else {
      EXPECT_EQ(apply_viewer_setting(v, key, value.c_str()), 0) << line;
      ++settings;
    }
  }
  ASSERT_EQ(rate, 1000);
  ASSERT_GT(settings, 0);
  std::vector<double> rms, lags;
  for (uint64_t stream = 0; stream < 301; ++stream) {
    EyeModel m;
    eye_reset(m, v, 1920, 1080, stream, {});
    const int n = 4000;
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
      double o[4];
      eyes::measurement_noise(m, i * 1000.0 / rate, i, o);
      x[i] = o[0], y[i] = o[1];
    }
    double d1 = 0, d5 = 0;
    for (int i = 0; i + 5 < n; ++i) {
      d1 += std::pow(x[i + 1] - x[i], 2) + std::pow(y[i + 1] - y[i], 2);
      d5 += std::pow(x[i + 5] - x[i], 2) + std::pow(y[i + 5] - y[i], 2);
    }
    rms.push_back(std::sqrt(d1 / (n - 5)));
    lags.push_back(std::sqrt(d5 / d1));
  }
  EXPECT_NEAR(median_of(rms), 0.043, 0.0025);
  EXPECT_NEAR(median_of(lags), 1, 0.04);
}

// Each recording draws its own precision and colour around the set ones:
// spreads of 0 give the set precision and colour in every recording; a
// spread gives recordings whose precisions differ by about that much (the
// standard deviation of their logarithm), the median recording near the set
// one, both eyes alike, and a colour spread recordings whose noise grows
// with the lag by different amounts. The two are drawn apart: a recording's
// colour leaves its precision as drawn (a colour spread alone keeps every
// recording's precision the set one), and the two do not go together.
TEST(EyeModel, EachRecordingDrawsItsPrecisionAndColourFromTheSpreads) {
  struct Case {
    double spread, color_spread, sd_lo, sd_hi, lag_sd_lo, lag_sd_hi;
  };
  for (const Case c : {Case{0, 0, 0, 0.03, 0, 0.03}, Case{0.2, 0, 0.14, 0.26, 0, 0.03},
                       Case{0, 0.4, 0, 0.03, 0.1, 1}, Case{0.4, 0.4, 0.3, 0.55, 0.1, 1}}) {
    SCOPED_TRACE(std::to_string(c.spread) + " " + std::to_string(c.color_spread));
    Viewer v;
    v.noise_deg[0] = v.noise_deg[1] = 0.03;
    v.noise_spread = c.spread;
    v.noise_color_spread = c.color_spread;
    std::vector<double> logs, lags;
    for (uint64_t stream = 0; stream < 60; ++stream) {
      EyeModel m;
      eye_reset(m, v, 1920, 1080, stream, {});
      const int n = 5000;
      std::vector<double> x(n + 1);
      double sum[2] = {}, previous[4] = {};
      for (int i = 0; i <= n; ++i) {
        double o[4];
        eyes::measurement_noise(m, i * 2.0, i, o);
        for (int k = 0; k < 4 && i > 0; ++k) sum[k / 2] += std::pow(o[k] - previous[k], 2);
        for (int k = 0; k < 4; ++k) previous[k] = o[k];
        x[i] = o[0];
      }
      const double left = std::sqrt(sum[0] / (2.0 * n)), right = std::sqrt(sum[1] / (2.0 * n));
      EXPECT_NEAR(left / right, 1, 0.08);
      if (c.spread == 0) {
        EXPECT_NEAR(left, 0.03, 0.0025);
      }
      logs.push_back(std::log(left / 0.03));
      double d1 = 0, d5 = 0;
      for (int i = 0; i + 5 <= n; ++i) {
        d1 += std::pow(x[i + 1] - x[i], 2);
        d5 += std::pow(x[i + 5] - x[i], 2);
      }
      lags.push_back(0.5 * std::log(d5 / d1));
    }
    auto sd_of = [](const std::vector<double> &values) {
      const double mean = mean_of(values);
      double var = 0;
      for (double l : values) var += (l - mean) * (l - mean);
      return std::sqrt(var / (values.size() - 1));
    };
    EXPECT_GE(sd_of(logs), c.sd_lo);
    EXPECT_LE(sd_of(logs), c.sd_hi);
    EXPECT_NEAR(std::exp(median_of(logs)), 1, 0.05 + 0.3 * c.spread);
    EXPECT_GE(sd_of(lags), c.lag_sd_lo);
    EXPECT_LE(sd_of(lags), c.lag_sd_hi);
    if (c.spread > 0 && c.color_spread > 0) {
      const double ml = mean_of(logs), mg = mean_of(lags);
      double sxy = 0;
      for (size_t k = 0; k < logs.size(); ++k) sxy += (logs[k] - ml) * (lags[k] - mg);
      const double r = sxy / (logs.size() - 1) / (sd_of(logs) * sd_of(lags));
      EXPECT_LT(std::abs(r), 0.35) << "precision and colour go together";
    }
  }
}

// People differ in how fast their saccades are: each recording's peaks lie
// around the main sequence times e^(saccade_spread z), bent to stay within
// 0.74 to 1.35 of it, the spread of normal people. Spread 0 puts every
// recording on it; a spread gives recordings whose median peak ratios
// differ by about that much, the median recording on the main sequence;
// even the largest spread keeps every recording inside the bounds.
TEST(EyeModel, EachRecordingDrawsItsSaccadeSpeedFromTheSpread) {
  struct Case {
    double spread, sd_lo, sd_hi;
  };
  for (const Case c : {Case{0, 0, 0.03}, Case{0.3, 0.14, 0.26}, Case{1, 0.22, 0.32}}) {
    SCOPED_TRACE(c.spread);
    Viewer v = viewer(300, 0, 3);
    v.saccade_spread = c.spread;
    std::vector<double> logs;
    for (uint64_t stream = 0; stream < 60; ++stream) {
      std::vector<MoveLog> made;
      EyeModel m;
      m.move_log = &made;
      eye_reset(m, v, 1920, 1080, stream, {});
      for (double t = 0; t < 20000; t += 100) eye_at(m, t, static_cast<int64_t>(t));
      std::vector<double> ratios;
      for (const MoveLog &l : made) {
        if (!l.micro) ratios.push_back(l.peak_deg_s / main_sequence_peak_deg_s(l.amplitude_deg));
      }
      ASSERT_GT(ratios.size(), 30u);
      logs.push_back(std::log(median_of(ratios)));
    }
    const double mean = mean_of(logs);
    double var = 0;
    for (double l : logs) var += (l - mean) * (l - mean);
    const double sd = std::sqrt(var / (logs.size() - 1));
    EXPECT_GE(sd, c.sd_lo);
    EXPECT_LE(sd, c.sd_hi);
    if (c.spread <= 0.3) {
      EXPECT_NEAR(std::exp(median_of(logs)), 1, 0.04 + 0.3 * c.spread);
    }
    // Each saccade's own variation (a seventh) moves the median of a
    // recording's few dozen by a few percent: within a tenth past the bounds.
    EXPECT_GT(std::exp(*std::min_element(logs.begin(), logs.end())), 0.74 / 1.1);
    EXPECT_LT(std::exp(*std::max_element(logs.begin(), logs.end())), 1.35 * 1.1);
  }
}

// Saccades to a pointer jumping 27 degrees (falling short by about a tenth):
// at the default spread and at the largest, every recording's median peak
// velocity lies within 0.74 to 1.35 times the main sequence's, about 640
// degrees a second, and its median duration (as of a saccade of 24 degrees)
// within 63 to 115 ms, with the
// slack of a median of 20 saccades: 430 to 950 degrees a second and 57 to
// 127 ms, as the guide says.
TEST(EyeModel, LargeSaccadesStayInsideTheHumanRangeInEveryRecording) {
  for (const double spread : {0.3, 1.0}) {
    SCOPED_TRACE(spread);
    double slowest = 1e9, fastest = 0;
    for (uint64_t seed = 1; seed <= 24; ++seed) {
      Viewer v;
      v.pointer = true;
      v.seed = seed;
      v.saccade_spread = spread;
      v.dropouts_per_minute = 0;
      std::vector<MoveLog> made;
      EyeModel m;
      m.move_log = &made;
      eye_reset(m, v, 1920, 1080, 0, {0, 10, 12, false});
      for (double t = 0; t < 24000; t += 10) {
        const bool away = static_cast<int64_t>(t / 1200) % 2 == 1;
        eye_observe(m, {t, away ? 37.0 : 10.0, 12, false});
        eye_at(m, t, static_cast<int64_t>(t));
      }
      std::vector<double> peaks, durations;
      for (const MoveLog &l : made) {
        if (!l.micro && l.amplitude_deg > 20) {
          peaks.push_back(l.peak_deg_s);
          // Scaled to a 24-degree saccade's: past 25 degrees the duration
          // grows with the amplitude itself.
          durations.push_back(l.duration_ms * main_sequence_duration_ms(24) /
                              main_sequence_duration_ms(l.amplitude_deg));
        }
      }
      ASSERT_GE(peaks.size(), 15u) << "seed " << seed;
      EXPECT_GT(median_of(peaks), 0.74 / 1.1 * main_sequence_peak_deg_s(24)) << "seed " << seed;
      EXPECT_LT(median_of(peaks), 1.35 * 1.1 * main_sequence_peak_deg_s(24)) << "seed " << seed;
      EXPECT_GT(median_of(durations), 63 / 1.1) << "seed " << seed;
      EXPECT_LT(median_of(durations), 115 * 1.1) << "seed " << seed;
      slowest = std::min(slowest, median_of(peaks));
      fastest = std::max(fastest, median_of(peaks));
    }
    // The recordings do differ.
    EXPECT_GT(fastest / slowest, 1.3);
  }
}

// After a saccade the eyes overshoot and settle; `pso_deg = 0` lands them
// without.
TEST(EyeModel, SaccadesOvershootAndSettleUnlessSwitchedOff) {
  for (const double pso : {0.4, 0.0}) {
    SCOPED_TRACE(pso);
    Viewer v = viewer(300, 0, 5);
    v.pso_deg = pso;
    v.noise_deg[0] = v.noise_deg[1] = 0.003;
    v.noise_speed = 0;  // nor its error at speed
    v.dropouts_per_minute = 0;
    v.slow_share = 0;  // a slow drift back after landing would read as an overshoot
    EyeModel m;
    eye_reset(m, v, 1920, 1080, 0, {});
    const Stream s = record(m, 1000, 240);
    const Velocity vel = velocity(s);
    size_t big = 0, over = 0;
    std::vector<double> sizes, angles;
    const std::vector<Event> found = saccades(s, vel);
    for (size_t k = 0; k < found.size(); ++k) {
      const Event &e = found[k];
      if (e.amplitude < 3 || e.on < 5 || e.off + 80 >= s.x.size()) continue;
      // Where the eyes settled is read 50-70 ms after the end: a saccade
      // followed that soon by the next has no such place.
      if (k + 1 < found.size() && found[k + 1].on < e.off + 80) continue;
      const double ux = (s.x[e.off] - s.x[e.on - 3]), uy = (s.y[e.off] - s.y[e.on - 3]);
      const double u = std::hypot(ux, uy);
      double fx = 0, fy = 0;
      for (size_t i = e.off + 50; i < e.off + 70; ++i) fx += s.x[i] / 20, fy += s.y[i] / 20;
      double furthest = -1;
      for (size_t i = e.on; i < e.off + 40; ++i) {
        furthest = std::max(furthest, ((s.x[i] - fx) * ux + (s.y[i] - fy) * uy) / u);
      }
      ++big;
      over += furthest > 0.1 ? 1 : 0;
      sizes.push_back(furthest);
      // The overshoot's direction against the saccade's (from where it
      // started to where the eyes settled): the point past the settled one
      // furthest from it.
      const double sx = fx - s.x[e.on - 3], sy = fy - s.y[e.on - 3];
      double best = 0.1, angle = 0;
      bool past = false;
      for (size_t i = e.on; i < e.off + 40; ++i) {
        const double dx = s.x[i] - fx, dy = s.y[i] - fy;
        if (dx * sx + dy * sy <= 0 || std::hypot(dx, dy) <= best) continue;
        best = std::hypot(dx, dy);
        angle = std::atan2(sx * dy - sy * dx, sx * dx + sy * dy);
        past = true;
      }
      if (past) angles.push_back(angle);
    }
    ASSERT_GT(big, 200u);
    if (pso > 0) {
      EXPECT_GT(over, 0.6 * big);
      EXPECT_LT(over, 0.95 * big);
      EXPECT_NEAR(median_of(sizes), 0.35, 0.12);
      // Mostly along the saccade's line, now and then off it to either side.
      ASSERT_GT(angles.size(), 0.6 * big);
      std::vector<double> off;
      for (double a : angles) off.push_back(std::abs(a));
      const double left =
          std::count_if(angles.begin(), angles.end(), [](double a) { return a > 0; });
      EXPECT_GT(median_of(off), 0.25);
      EXPECT_LT(median_of(off), 0.65);
      EXPECT_NEAR(left / angles.size(), 0.5, 0.12);
    } else {
      EXPECT_LT(over, 0.1 * big);  // drift alone carries a few past 0.1 degree
    }
  }
}

namespace {

// Slow segments as a detector of smooth movement finds them: speed over 20
// ms of 2 to 15 degrees a second, held 80 ms or more, away from saccades
// (within 20 samples of a speed over 30 degrees a second). Each is its
// first sample and its mean speed.
struct SlowSegment {
  size_t start;
  double speed;
};
std::vector<SlowSegment> slow_segments(const Stream &s, const Velocity &vel) {
  std::vector<bool> near_saccade(s.x.size(), false);
  for (size_t i = 0; i < s.x.size(); ++i) {
    if (!vel.valid[i] || std::hypot(vel.vx[i], vel.vy[i]) <= 30) continue;
    for (size_t k = i >= 20 ? i - 20 : 0; k < std::min(s.x.size(), i + 21); ++k) {
      near_saccade[k] = true;
    }
  }
  std::vector<SlowSegment> out;
  size_t run = 0;
  double run_speed = 0;
  for (size_t i = 10; i + 10 < s.x.size(); ++i) {
    const double speed = std::hypot(s.x[i + 10] - s.x[i - 10], s.y[i + 10] - s.y[i - 10]) * 50;
    if (!near_saccade[i] && speed > 2 && speed < 15) {
      ++run;
      run_speed += speed;
      continue;
    }
    if (run >= 80) out.push_back({i - run, run_speed / run});
    run = 0;
    run_speed = 0;
  }
  return out;
}

}  // namespace

// After saccades of a degree or more the eyes drift on or back along the
// saccade's line for a fifth of a second or so at a degree or a few a
// second: the detector of slow segments finds the faster of them, after a
// fifth to a half of such saccades, and hardly any without (`slow_share =
// 0`: drift alone; the slow movements within fixations, tested below, left
// out).
TEST(EyeModel, SlowDriftFollowsSaccadesUnlessSwitchedOff) {
  for (const double share : {1.0, 0.0}) {
    SCOPED_TRACE(share);
    Viewer v = viewer(300, 0, 5);
    v.slow_share = share;
    v.slow_per_second = 0;
    v.pso_deg = 0;
    v.noise_deg[0] = v.noise_deg[1] = 0.003;
    v.noise_speed = 0;  // nor its error at speed
    v.dropouts_per_minute = 0;
    EyeModel m;
    eye_reset(m, v, 1920, 1080, 0, {});
    const Stream s = record(m, 1000, 240);
    const Velocity vel = velocity(s);
    size_t large = 0;
    for (const Event &e : saccades(s, vel)) large += e.amplitude >= 1.5 ? 1 : 0;
    std::vector<double> speeds;
    for (const SlowSegment &g : slow_segments(s, vel)) speeds.push_back(g.speed);
    const size_t segments = speeds.size();
    ASSERT_GT(large, 300u);
    if (share > 0) {
      // The slower ones, under 2 degrees a second, go uncounted.
      EXPECT_GT(segments, 0.15 * large);
      EXPECT_LT(segments, 0.6 * large);
      EXPECT_GT(median_of(speeds), 2.5);
      EXPECT_LT(median_of(speeds), 6);
    } else {
      EXPECT_LT(segments, 0.05 * large);
    }
  }
  // The model's own drifts after saccades: each at most 320 ms, along the
  // saccade's line, their extent up to about 6 % of the saccades' amplitude
  // (their median, when no saccade comes first), about 4 % on average.
  Viewer v = viewer(300, 0, 5);
  v.slow_per_second = 0;
  EyeModel m;
  eye_reset(m, v, 1920, 1080, 0, {});
  eye_at(m, 60000, 0);
  double amplitudes = 0, extents = 0, along = 0;
  double line_x = 0, line_y = 0;
  for (const Piece &p : m.pieces) {
    if (p.kind == PieceKind::kMove && !p.micro) {
      const double a = std::hypot(p.x1 - p.x0, p.y1 - p.y0);
      if (a >= 1) amplitudes += a;
      line_x = (p.x1 - p.x0) / a, line_y = (p.y1 - p.y0) / a;
    }
    if (p.kind != PieceKind::kRest || (p.vx == 0 && p.vy == 0) || p.t1 > 60000) continue;
    EXPECT_LE(p.t1 - p.t0, 320);
    const double extent = std::hypot(p.vx, p.vy) * (p.t1 - p.t0);
    extents += extent;
    along += std::abs(p.vx * line_x + p.vy * line_y) * (p.t1 - p.t0);
  }
  ASSERT_GT(amplitudes, 500);
  EXPECT_GT(extents / amplitudes, 0.03);  // the next saccade cuts some short
  EXPECT_LT(extents / amplitudes, 0.06);
  EXPECT_GT(along / extents, 0.95);
}

// The generated viewer's eyes glide slowly within fixations too, at the set
// rate a second of fixation, in any direction: the model's own glides (rests
// that move and start after a still stretch, not where a saccade lands) come
// at about the set rate, never during another, a median 0.4 degree over 80
// to 240 ms at a median 2 to 3.5 degrees a second, their
// directions unrelated to the saccade before (the mean |cosine| of uniform
// directions is 2 / pi); the detector of slow segments finds them late in
// fixations, 350 ms and more after the saccade, where without them (`0`) it
// finds hardly any.
TEST(EyeModel, SlowMovementsWithinFixationsComeAtTheSetRateInAnyDirection) {
  struct Case {
    double rate, late_lo, late_hi;  // detected late slow segments a minute
  };
  for (const Case c : {Case{0, 0, 3}, Case{1, 6, 20}, Case{3, 14, 60}}) {
    SCOPED_TRACE(c.rate);
    Viewer v = viewer(600, 0, 7);
    v.slow_per_second = c.rate;
    v.slow_share = 0;  // the drift after saccades apart
    v.pso_deg = 0;
    v.noise_deg[0] = v.noise_deg[1] = 0.003;
    v.noise_speed = 0;
    v.dropouts_per_minute = 0;
    EyeModel m;
    eye_reset(m, v, 1920, 1080, 0, {});
    const double seconds = 600;
    eye_at(m, seconds * 1000, 0);
    // A glide may be split into pieces (a microsaccade or a blink within it):
    // pieces gliding at the velocity of the one before are the same glide.
    double still_ms = 0, cosines = 0, line_x = 1, line_y = 0, last_vx = 0, last_vy = 0;
    double east = 0, north = 0;  // their directions' resultant
    std::vector<double> extents, speeds;
    bool gliding = false;  // the piece before glides
    for (const Piece &p : m.pieces) {
      if (p.t1 > seconds * 1000) break;
      const bool was_gliding = gliding;
      gliding = p.kind == PieceKind::kRest && (p.vx != 0 || p.vy != 0);
      if (p.kind == PieceKind::kMove && !p.micro) {
        const double a = std::hypot(p.x1 - p.x0, p.y1 - p.y0);
        line_x = (p.x1 - p.x0) / a, line_y = (p.y1 - p.y0) / a;
      }
      if (p.kind != PieceKind::kRest) continue;
      const double speed = std::hypot(p.vx, p.vy);
      if (speed == 0) {
        still_ms += p.t1 - p.t0;
        continue;
      }
      if (p.vx == last_vx && p.vy == last_vy) {
        extents.back() += speed * (p.t1 - p.t0);
        continue;
      }
      last_vx = p.vx, last_vy = p.vy;
      EXPECT_FALSE(was_gliding) << "a glide started during another, at " << p.t0;
      EXPECT_LE(p.t1 - p.t0, 240);
      speeds.push_back(speed * 1000);
      extents.push_back(speed * (p.t1 - p.t0));
      cosines += std::abs(p.vx * line_x + p.vy * line_y) / speed;
      east += p.vx / speed;
      north += p.vy / speed;
    }
    // Per second of still fixation (a glide takes no start while it lasts),
    // fewer in a fixation's last 100 ms.
    const double per_second = extents.size() / (still_ms / 1000);
    EXPECT_GE(per_second, 0.7 * c.rate);
    EXPECT_LE(per_second, 1.1 * c.rate);
    if (c.rate > 0) {
      // The next saccade cuts some short.
      EXPECT_GT(median_of(extents), 0.25);
      EXPECT_LT(median_of(extents), 0.45);
      EXPECT_GT(median_of(speeds), 2);  // degrees a second
      EXPECT_LT(median_of(speeds), 3.5);
      EXPECT_NEAR(cosines / extents.size(), 2 / 3.14159265, 0.06);
      EXPECT_LT(std::hypot(east, north) / extents.size(), 0.1);
    }
    // Late in fixations, as the detector finds them.
    EyeModel recorded;
    eye_reset(recorded, v, 1920, 1080, 0, {});
    const double minutes = 4;
    const Stream s = record(recorded, 1000, minutes * 60);
    const Velocity vel = velocity(s);
    std::vector<size_t> saccade_ends;
    for (const Event &e : saccades(s, vel)) saccade_ends.push_back(e.off);
    size_t late = 0;
    for (const SlowSegment &g : slow_segments(s, vel)) {
      const auto after = std::upper_bound(saccade_ends.begin(), saccade_ends.end(), g.start);
      if (after != saccade_ends.begin() && g.start - *(after - 1) >= 350) ++late;
    }
    EXPECT_GE(late / minutes, c.late_lo);
    EXPECT_LE(late / minutes, c.late_hi);
  }
}

namespace {

// The samples' scatter about a 7-sample quadratic smoothing (14 ms at 500
// Hz), along the smoothed movement and across it, in bins of the smoothed
// speed: RMS in degrees, and the samples in each bin.
struct Scatter {
  double along, across;
  size_t n;
};

std::vector<Scatter> scatter_by_speed(const Stream &s, const std::vector<double> &edges) {
  static constexpr double kSmooth[7] = {-2, 3, 6, 7, 6, 3, -2};  // / 21
  static constexpr double kSlope[7] = {-3, -2, -1, 0, 1, 2, 3};  // / 28 a sample
  std::vector<double> along(edges.size() - 1), across(edges.size() - 1);
  std::vector<size_t> n(edges.size() - 1);
  for (size_t i = 3; i + 3 < s.x.size(); ++i) {
    bool ok = true;
    double sx = 0, sy = 0, vx = 0, vy = 0;
    for (int k = 0; k < 7; ++k) {
      ok = ok && !s.missing[i + k - 3];
      sx += kSmooth[k] * s.x[i + k - 3] / 21;
      sy += kSmooth[k] * s.y[i + k - 3] / 21;
      vx += kSlope[k] * s.x[i + k - 3] / 28 * s.rate;
      vy += kSlope[k] * s.y[i + k - 3] / 28 * s.rate;
    }
    const double speed = std::hypot(vx, vy);
    if (!ok || speed <= 0) continue;
    const double rx = s.x[i] - sx, ry = s.y[i] - sy, ux = vx / speed, uy = vy / speed;
    for (size_t b = 0; b + 1 < edges.size(); ++b) {
      if (speed < edges[b] || speed >= edges[b + 1]) continue;
      along[b] += std::pow(rx * ux + ry * uy, 2);
      across[b] += std::pow(ry * ux - rx * uy, 2);
      ++n[b];
    }
  }
  std::vector<Scatter> out;
  for (size_t b = 0; b < n.size(); ++b) {
    out.push_back(
        {n[b] ? std::sqrt(along[b] / n[b]) : 0, n[b] ? std::sqrt(across[b] / n[b]) : 0, n[b]});
  }
  return out;
}

}  // namespace

// The tracker's error grows with the eyes' speed: at the default
// (`noise_speed = 1`) the samples scatter about a 14-ms smoothing by about
// 0.15 degree along the movement at 200 to 300 degrees a second and 0.21 at
// 450 to 700, about half that across it, as in the human free-viewing
// recordings; below 10 degrees a second as in fixations; in proportion to
// the setting, and with 0 hardly more than in fixations.
TEST(EyeModel, TheTrackersErrorGrowsWithTheEyesSpeed) {
  const struct {
    double setting, fast_lo, fast_hi;  // along, at 200 to 300 degrees a second
  } cases[] = {{1, 0.12, 0.18}, {2, 0.25, 0.35}, {0, 0, 0.035}};
  const std::vector<double> edges = {0, 5, 10, 200, 300, 450, 700};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.setting);
    Viewer v = viewer(300, 0, 4);
    v.noise_speed = c.setting;
    v.noise_spread = 0;  // the set precision, not this recording's draw
    v.dropouts_per_minute = 0;
    EyeModel m;
    eye_reset(m, v, 1920, 1080, 0, {});
    const std::vector<Scatter> b = scatter_by_speed(record(m, 500, 480), edges);
    const Scatter &still = b[0], &slow = b[1], &fast = b[3], &fastest = b[5];
    ASSERT_GT(still.n, 10000u);
    ASSERT_GT(slow.n, 10000u);
    ASSERT_GT(fast.n, 2000u);
    ASSERT_GT(fastest.n, 500u);
    EXPECT_LT(still.along, 0.015);
    EXPECT_LT(slow.along, 1.3 * still.along);
    EXPECT_GE(fast.along, c.fast_lo);
    EXPECT_LE(fast.along, c.fast_hi);
    if (c.setting > 0) {
      EXPECT_NEAR(fastest.along / fast.along, 1.4, 0.2);  // about as the root of the speed
      EXPECT_NEAR(fast.across / fast.along, 0.5, 0.12);
    }
  }
}

// Pointer latencies follow the LATER model: right-skewed about the set
// median with a tail past 300 ms and some express saccades, none under 70
// ms. Large saccades mostly fall short by about a tenth and a corrective
// saccade follows; the eyes end on the pointer. During a horizontal saccade
// the eyes diverge for a moment.
TEST(EyeModel, PointerLatenciesAreLaterAndLargeSaccadesAreCorrected) {
  Viewer v;
  v.pointer = true;
  v.dropouts_per_minute = 0;
  EyeModel m;
  eye_reset(m, v, 1920, 1080, 0, {0, 10, 10, false});
  const int jumps = 400;
  const Stream s = record(m, 1000, jumps * 1.5, [&](double t) {
    const double x = static_cast<int64_t>(t / 1500) % 2 == 1 ? 24 : 10;  // 14 degrees
    eye_observe(m, {t, x, 10, false});
  });
  const Velocity vel = velocity(s);
  const std::vector<Event> found = saccades(s, vel);
  std::vector<double> latencies, divergence, short_by;
  size_t corrected = 0, primaries = 0;
  size_t k = 0;
  for (int j = 1; j < jumps; ++j) {
    const size_t at = static_cast<size_t>(j) * 1500;
    // The first saccade of 5 degrees or more after the jump: microsaccades
    // may come before it.
    while (k < found.size() && (found[k].on < at || found[k].amplitude < 5)) ++k;
    if (k >= found.size() || found[k].on >= at + 1400) continue;
    const Event &first = found[k];
    latencies.push_back(static_cast<double>(first.on - at));
    ++primaries;
    const double target = j % 2 == 1 ? 24 : 10;
    if (k + 1 < found.size() && found[k + 1].on < first.off + 300 && found[k + 1].amplitude > 0.5) {
      ++corrected;
      short_by.push_back(std::abs(target - s.x[first.off + 45]));
    }
    double most = 0;
    for (size_t i = first.on; i <= first.off; ++i) most = std::max(most, s.disparity[i]);
    divergence.push_back(most - s.disparity[first.on - 20]);
    EXPECT_NEAR(s.x[at + 1450], target, 1.3) << "jump " << j;
  }
  ASSERT_GT(primaries, 380u);
  EXPECT_NEAR(median_of(latencies), 200, 12);
  // Right-skewed: apart from the express saccades, the upper tail reaches
  // further from the median than the lower (a normal curve: as far).
  std::vector<double> regular;
  for (double l : latencies) {
    if (l >= 130) regular.push_back(l);
  }
  const double mid = median_of(regular);
  EXPECT_GT(quantile(regular, 0.9) - mid, 1.3 * (mid - quantile(regular, 0.1)));
  EXPECT_GT(quantile(latencies, 0.98), 300);
  std::vector<double> reciprocal;
  for (double l : latencies) reciprocal.push_back(1 / l);
  const double express =
      std::count_if(latencies.begin(), latencies.end(), [](double l) { return l < 130; }) /
      static_cast<double>(latencies.size());
  EXPECT_GT(express, 0.04);
  EXPECT_LT(express, 0.15);
  EXPECT_GE(quantile(latencies, 0), 68);
  EXPECT_GT(corrected, 0.72 * primaries);
  EXPECT_LT(corrected, 0.88 * primaries);
  EXPECT_NEAR(median_of(short_by), 1.4, 0.5);  // a tenth of 14 degrees
  EXPECT_GT(median_of(divergence), 0.3);
}

namespace {

// Saccades to a pointer that jumps by (dx, dy) degrees and back: the share
// followed by a corrective saccade within 300 ms (after about 100 to 150),
// how far short of the
// pointer the eyes land (45 ms after the saccade) and how far they diverge
// during it, at the median.
struct Jumped {
  double corrected, short_by, divergence;
};

Jumped jump_between(double dx, double dy) {
  Viewer v;
  v.pointer = true;
  v.dropouts_per_minute = 0;
  v.noise_deg[0] = v.noise_deg[1] = 0.003;
  v.noise_speed = 0;  // nor its error at speed
  EyeModel m;
  eye_reset(m, v, 1920, 1080, 0, {0, 10, 10, false});
  const int jumps = 300;
  const Stream s = record(m, 1000, jumps * 1.5, [&](double t) {
    const bool away = static_cast<int64_t>(t / 1500) % 2 == 1;
    eye_observe(m, {t, away ? 10 + dx : 10, away ? 10 + dy : 10, false});
  });
  const std::vector<Event> found = saccades(s, velocity(s));
  const double amplitude = std::hypot(dx, dy);
  std::vector<double> short_by, divergence;
  size_t corrected = 0, primaries = 0, k = 0;
  for (int j = 1; j < jumps; ++j) {
    const size_t at = static_cast<size_t>(j) * 1500;
    while (k < found.size() && (found[k].on < at || found[k].amplitude < 0.6 * amplitude)) ++k;
    if (k >= found.size() || found[k].on >= at + 1400) continue;
    const Event &first = found[k];
    ++primaries;
    // Past the settling (whose swings a detector may split off), a move of
    // more than most microsaccades.
    for (size_t n = k + 1; n < found.size() && found[n].on < first.off + 300; ++n) {
      if (found[n].on > first.off + 60 && found[n].amplitude > 0.5) {
        ++corrected;
        break;
      }
    }
    const double tx = j % 2 == 1 ? 10 + dx : 10, ty = j % 2 == 1 ? 10 + dy : 10;
    short_by.push_back(std::hypot(tx - s.x[first.off + 45], ty - s.y[first.off + 45]));
    double most = 0;
    for (size_t i = first.on; i <= first.off; ++i) most = std::max(most, s.disparity[i]);
    divergence.push_back(most - s.disparity[first.on - 20]);
  }
  EXPECT_GT(primaries, 280u);
  return {static_cast<double>(corrected) / primaries, median_of(short_by), median_of(divergence)};
}

}  // namespace

// Saccades over 8 degrees mostly fall short by about a tenth and a
// corrective saccade follows; shorter ones land on the pointer. The eyes
// diverge for a moment during a saccade by about 4% of its horizontal
// amplitude: in a vertical saccade hardly at all.
TEST(EyeModel, SaccadesPast8DegreesFallShortAndOnlyHorizontalOnesDiverge) {
  const struct {
    double dx, dy, corrected_lo, corrected_hi, short_lo, short_hi, diverge_lo, diverge_hi;
  } cases[] = {
      {7, 0, 0, 0.1, 0, 0.3, 0.15, 0.45},
      {9, 0, 0.72, 0.88, 0.5, 1.1, 0.2, 0.55},
      {0, 9, 0.72, 0.88, 0.5, 1.1, -0.1, 0.08},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("a jump of " + std::to_string(c.dx) + ", " + std::to_string(c.dy));
    const Jumped j = jump_between(c.dx, c.dy);
    EXPECT_GE(j.corrected, c.corrected_lo);
    EXPECT_LE(j.corrected, c.corrected_hi);
    EXPECT_GE(j.short_by, c.short_lo);
    EXPECT_LE(j.short_by, c.short_hi);
    EXPECT_GE(j.divergence, c.diverge_lo);
    EXPECT_LE(j.divergence, c.diverge_hi);
  }
}

// Short losses of the eye besides blinks: at the set rate (with no spread
// between recordings), a few ms each (2 to 80), no blink flag; none when
// switched off.
TEST(EyeModel, ShortLossesComeAtTheSetRate) {
  for (const double rate : {3.0, 60.0, 0.0}) {  // the default first
    SCOPED_TRACE(rate);
    Viewer v = viewer(300, 0, 11);
    v.dropouts_per_minute = rate;
    v.loss_spread = 0;
    EyeModel m;
    eye_reset(m, v, 1920, 1080, 0, {});
    const double minutes = 20;
    const Stream s = record(m, 500, minutes * 60);
    const auto lost = blinks(s, true);
    EXPECT_NEAR(lost.size() / minutes, rate, 0.12 * rate + 0.01);
    if (lost.empty()) continue;
    std::vector<double> ms;
    for (const auto &l : lost) ms.push_back((l.second - l.first + 1) * 2.0);
    EXPECT_GE(quantile(ms, 0), 2);
    EXPECT_LE(quantile(ms, 1), 82);
    EXPECT_NEAR(median_of(ms), 6, 2.5);
    EXPECT_GT(quantile(ms, 0.9), 20);
  }
}

TEST(EyeModel, PointerDrawsSaccadesAfterALatencyAndAButtonBlinks) {
  Viewer v;
  v.pointer = true;
  v.dropouts_per_minute = 0;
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
  ASSERT_GE(jump.size(), 1u);
  ASSERT_LE(jump.size(), 2u);  // with a corrective saccade when the first fell short
  EXPECT_GE(jump[0].on, 2070u);
  EXPECT_LE(jump[0].on, 3000u);
  EXPECT_NEAR(s.x[jump.back().off + 80], 22, 0.5);

  const auto b = blinks(s);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NEAR(static_cast<double>(b[0].first), 5000, 2);
  EXPECT_NEAR(static_cast<double>(b[0].second), 5299, 2);

  // A glide is pursued: the eyes end on the pointer where it stopped (the
  // glide's speed: PursuitFollowsAGlideAtItsGain).
  EXPECT_NEAR(s.x[11900], 2, 0.6);
}

// A glide is pursued at the pursuit gain of its speed between catch-up
// saccades. One glide's velocity wanders by pursuit's own noise (from 0.76
// to 1.14 of the gain's in twelve recordings), so the median of twelve
// glides' medians is held within 0.4 deg/s; a gain of 1 is 1.5 away.
TEST(EyeModel, PursuitFollowsAGlideAtItsGain) {
  std::vector<double> glides;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    Viewer v;
    v.seed = seed;
    v.pointer = true;
    v.dropouts_per_minute = 0;
    EyeModel m;
    eye_reset(m, v, 1920, 1080, 0, {0, 22, 10, false});
    for (double t = 0; t < 4000; t += 2) {
      PointerObservation o{t, 22, 10, false};
      if (t >= 1000) o.x_deg = 22 - std::min(20.0, (t - 1000) / 100);  // a glide of 2 s
      eye_observe(m, o);
    }
    const Stream s = record(m, 1000, 4);
    const Velocity vel = velocity(s);
    std::vector<double> glide_vx;
    for (size_t i = 1400; i < 3000; ++i) {
      if (std::hypot(vel.vx[i], vel.vy[i]) < 30) glide_vx.push_back(vel.vx[i]);
    }
    glides.push_back(median_of(glide_vx));
  }
  EXPECT_NEAR(median_of(glides), -9 * pursuit_gain_at(9), 0.4);
}

// A held button is a blink from the press to the release, whatever the eyes
// were doing: a saccade or microsaccade under way stops at the press (its
// line ends there), and after the release the eyes go on to the pointer.
// The pointer jumps 10 degrees each 1.5 s and a button is pressed 150 to
// 350 ms later, while the saccade that follows the jump often flies.
TEST(EyeModel, AHeldButtonBlinksFromThePressAlsoDuringASaccade) {
  Viewer v;
  v.pointer = true;
  v.dropouts_per_minute = 0;
  EyeModel m;
  eye_reset(m, v, 1920, 1080, 0, {0, 10, 10, false});
  const size_t holds = 400;
  const double period = 1500;
  std::vector<double> press, release;
  uint64_t r = 36;
  for (size_t k = 0; k < holds; ++k) {
    r = eyes::mix(r);
    press.push_back(k * period + 150 + 2 * static_cast<double>(r % 100));
    release.push_back(press.back() + 100 + 2 * static_cast<double>((r >> 32) % 100));
  }
  auto pointer_x = [&](size_t k) { return k % 2 == 1 ? 20.0 : 10.0; };
  std::vector<EyeEvent> told;
  const Stream s = record(m, 1000, holds * period / 1000, [&](double t) {
    for (EyeEvent e{}; t > 0 && eye_next_event(m, t - 1, &e);) told.push_back(e);
    const auto k = static_cast<size_t>(t / period);
    eye_observe(m, {t, pointer_x(k), 10, t >= press[k] && t < release[k]});
  });
  size_t cut = 0;
  for (size_t k = 0; k < holds; ++k) {
    SCOPED_TRACE("hold " + std::to_string(k) + " from " + std::to_string(press[k]));
    const auto from = static_cast<size_t>(press[k]), to = static_cast<size_t>(release[k]);
    ASSERT_FALSE(s.missing[from - 1]);
    for (size_t i = from; i < to; ++i) ASSERT_TRUE(s.missing[i]) << i;
    ASSERT_FALSE(s.missing[to]);
    const size_t end = static_cast<size_t>((k + 1) * period) - 1;
    EXPECT_NEAR(s.x[end], pointer_x(k), 1.3) << "the eyes reach the pointer after the release";
  }
  size_t blinks_told = 0;
  for (size_t j = 1; j < told.size(); ++j) {
    const EyeEvent &e = told[j];
    if (e.pointer || std::string(e.kind) != "blink") continue;
    const auto k = static_cast<size_t>(e.t0_ms / period);
    EXPECT_EQ(e.t0_ms, press[k]);
    EXPECT_EQ(e.t1_ms, release[k]);
    ++blinks_told;
    // The line before the blink ends at the press; a move cut short says
    // how far it got, at no more than its peak.
    for (size_t i = j; i-- > 0;) {
      const EyeEvent &b = told[i];
      if (b.pointer || b.t1_ms != e.t0_ms || !b.move) continue;
      ++cut;
      EXPECT_GT(b.amplitude_deg, 0);
      EXPECT_LT(b.amplitude_deg, 12);
      EXPECT_LE(b.peak_deg_s, 1.3 * main_sequence_peak_deg_s(10.5));
    }
  }
  EXPECT_EQ(blinks_told, holds);
  EXPECT_GT(cut, holds / 20) << "holds that began while the eyes moved";
}

namespace {

// A pointer gliding back and forth at a set speed, resting a second at each
// end; the eyes' velocity in the glides' steady part, catch-up saccades and
// how far the eyes fall behind.
struct Pursued {
  std::vector<double> gains;    // each glide's: median eye velocity over the pointer's
  std::vector<double> onsets;   // ms from a glide's start to smooth eye speed over half the aimed
  double catch_ups_per_s;       // saccades of 0.3 degree or more in the glide's direction
  double backward_share;        // saccades against it, of all
  std::vector<double> after;    // the eyes' speed 10 to 60 ms after a catch-up saccade, over the
                                // glide's
  std::vector<double> settled;  // how far a catch-up saccade's overshoot came back, degrees
  std::vector<double> across;   // the eyes' range across the path in 0.45 s of steady pursuit
  double worst_lag_deg;  // the eyes' largest distance behind the pointer once pursuing, per glide,
                         // median
  std::vector<double> onset_lag;  // how far the eyes were behind the pointer as a catch-up began
  std::vector<double> landed;     // and after it had landed (negative: ahead of the pointer)
};

Pursued pursue(double speed, double glide_s, int glides, uint64_t seed) {
  Viewer v;
  v.pointer = true;
  v.dropouts_per_minute = 0;
  v.blinks_per_minute = 0;
  v.noise_deg[0] = v.noise_deg[1] = 0;  // the eyes themselves, for the onsets
  v.noise_speed = 0;
  v.seed = seed;
  EyeModel m;
  const double from = 8, to = 8 + speed * glide_s;
  const double period = 2 * (1000 + glide_s * 1000);
  auto pointer = [&](double t) {
    const double in = std::fmod(t, period / 2) - 1000;
    const double f = std::min(1.0, std::max(0.0, in / (glide_s * 1000)));
    const bool back = std::fmod(t, period) >= period / 2;
    return back ? to - (to - from) * f : from + (to - from) * f;
  };
  eye_reset(m, v, 1920, 1080, 0, {0, from, 12, false});
  const Stream s = record(m, 1000, glides * period / 2000, [&](double t) {
    eye_observe(m, {t, pointer(t), 12, false});
  });
  const Velocity vel = velocity(s);
  Pursued out{};
  size_t catch_ups = 0, backward = 0, all = 0;
  std::vector<double> lags;
  for (int g = 0; g < glides; ++g) {
    const double sign = g % 2 == 0 ? 1 : -1;
    const size_t start = static_cast<size_t>(g * period / 2 + 1000);
    const size_t end = start + static_cast<size_t>(glide_s * 1000);
    // Saccades: the eyes faster than the glide by 30 degrees a second.
    std::vector<bool> saccadic(s.x.size(), false);
    const auto found = runs(s, vel, 3, [&](size_t i) {
      return std::hypot(vel.vx[i] - sign * speed * 0.85, vel.vy[i]) > 40;
    });
    std::vector<double> vx;
    size_t settling_until = 0;
    for (const Event &e : found) {
      if (e.on < start || e.on >= end) continue;
      for (size_t i = e.on >= 10 ? e.on - 10 : 0; i <= std::min(e.off + 40, s.x.size() - 1); ++i)
        saccadic[i] = true;
      // The oscillation that settles a saccade's overshoot is no saccade.
      const bool settling = e.on < settling_until;
      settling_until = e.off + 30;
      if (settling || e.amplitude < 0.3) continue;
      ++all;
      if ((s.x[e.off + 2] - s.x[e.on - 2]) * sign > 0) {
        ++catch_ups;
        if (e.on >= start + 400 && e.off + 20 < end) {
          out.onset_lag.push_back(sign * (pointer(e.on - 2) - s.x[e.on - 2]));
          out.landed.push_back(sign * (pointer(e.off + 20) - s.x[e.off + 20]));
        }
        if (e.off + 60 < end) {
          out.after.push_back(sign * (s.x[e.off + 60] - s.x[e.off + 10]) / 0.05 / speed);
          // The overshoot: the farthest the eyes got along the glide, less
          // pursuit's own progress, against where they were 30 ms on.
          const double pursued = speed * pursuit_gain_at(speed) / 1000;
          double far = -1e9;
          for (size_t k = e.off - 2; k <= e.off + 15; ++k)
            far = std::max(far, sign * s.x[k] - pursued * (static_cast<double>(k) -
                                                           static_cast<double>(e.off)));
          out.settled.push_back(far - (sign * s.x[e.off + 30] - pursued * 30));
        }
      } else {
        ++backward;
      }
    }
    for (size_t i = start + 400; i < end; ++i) {
      if (!saccadic[i] && vel.valid[i]) vx.push_back(sign * vel.vx[i]);
    }
    out.gains.push_back(median_of(vx) / speed);
    for (size_t a = start + 300; a + 450 <= end; a += 450) {
      double lo = 1e9, hi = -1e9;
      size_t n = 0;
      for (size_t i = a; i < a + 450; ++i) {
        if (saccadic[i]) continue;
        lo = std::min(lo, s.y[i]);
        hi = std::max(hi, s.y[i]);
        ++n;
      }
      if (n > 225) out.across.push_back(hi - lo);
    }
    // The onset: smooth speed over half the aimed one for 30 ms on end (a
    // microsaccade's step is no onset).
    auto smooth = [&](size_t i) {
      return sign * (s.x[i + 10] - s.x[i - 10]) * 50 > speed * pursuit_gain_at(speed) / 2;
    };
    for (size_t i = start; i < end; ++i) {
      if (saccadic[i]) break;
      if (smooth(i) && smooth(i + 10) && smooth(i + 20) && smooth(i + 30)) {
        out.onsets.push_back(static_cast<double>(i - start));
        break;
      }
    }
    double lag = 0;
    for (size_t i = start + 400; i < end; ++i) lag = std::max(lag, sign * (pointer(i) - s.x[i]));
    lags.push_back(lag);
  }
  const double glide_seconds = glides * glide_s;
  out.catch_ups_per_s = catch_ups / glide_seconds;
  out.backward_share = all ? static_cast<double>(backward) / all : 0;
  out.worst_lag_deg = median_of(lags);
  return out;
}

}  // namespace

// A gliding pointer is pursued with the human gain (0.9 up to 6 degrees a
// second, falling to 0.5 at 25 and held there), starting about 100 ms after
// the glide does; the position error the gain leaves is made up by catch-up saccades
// in the glide's direction, so the eyes never fall far behind.
// A button already down when recording starts: a press at time 0 and a
// blink from then to the release, the gaze missing exactly then.
TEST(EyeModel, AButtonHeldAtTheStartIsAPressAndABlinkFromTheStart) {
  Viewer v;
  v.pointer = true;
  v.dropouts_per_minute = 0;
  EyeModel m;
  eye_reset(m, v, 1920, 1080, 0, {0, 10, 10, true});
  for (double t = 2; t < 1000; t += 2) eye_observe(m, {t, 10, 10, t < 400});
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(eye_at(m, i, i).blink, i < 400) << "at " << i << " ms";
  }
  std::vector<std::string> told;
  EyeEvent e;
  while (eye_next_event(m, 1000, &e)) {
    char line[100];
    std::snprintf(line, sizeof line, "%s %s %g %g", e.pointer ? "POINTER" : "VIEWER", e.kind,
                  e.t0_ms, e.t1_ms);
    told.push_back(line);
  }
  auto has = [&](const std::string &line) {
    return std::find(told.begin(), told.end(), line) != told.end();
  };
  EXPECT_TRUE(has("POINTER press 0 0"));
  EXPECT_TRUE(has("VIEWER blink 0 400"));
  EXPECT_TRUE(has("POINTER release 400 400"));
}

TEST(EyeModel, AGlidingPointerIsPursuedWithCatchUpSaccades) {
  const struct {
    double speed, glide_s, gain_low, gain_high, catch_ups_low, catch_ups_high, lag_deg;
  } cases[] = {
      {9, 2, 0.72, 0.86, 1.6, 2.8, 1.3},
      {40, 0.8, 0.45, 0.56, 2.8, 5, 4.8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed));
    const Pursued p = pursue(c.speed, c.glide_s, 16, 21);
    const double gain = median_of(p.gains);
    EXPECT_GE(gain, c.gain_low);
    EXPECT_LE(gain, c.gain_high);
    // Each glide's own: pursuit's velocity noise spreads them.
    EXPECT_GT(quantile(p.gains, 0), c.gain_low - 0.15);
    EXPECT_LT(quantile(p.gains, 1), c.gain_high + 0.15);
    ASSERT_GE(p.onsets.size(), 8u);  // a glide may start with a saccade
    EXPECT_GE(quantile(p.onsets, 0.1), 90);
    EXPECT_LE(median_of(p.onsets), 190);
    EXPECT_GE(p.catch_ups_per_s, c.catch_ups_low);
    EXPECT_LE(p.catch_ups_per_s, c.catch_ups_high);
    EXPECT_LT(p.backward_share, 0.2);
    // The eyes go on pursuing while they settle after a catch-up saccade.
    ASSERT_GE(p.after.size(), 5u);
    EXPECT_GT(median_of(p.after), 0.25);  // the overshoot settling back takes some
    EXPECT_LT(p.worst_lag_deg, c.lag_deg);
  }
  // The pursuit depends on the pointer's history, not on when the samples
  // were asked for: a host asking now and then sees the same eyes.
  Viewer v;
  v.pointer = true;
  EyeModel a, b;
  eye_reset(a, v, 1920, 1080, 0, {0, 8, 12, false});
  eye_reset(b, v, 1920, 1080, 0, {0, 8, 12, false});
  for (double t = 0; t < 6000; t += 2) {
    const PointerObservation o{t, 8 + 9 * std::max(0.0, t - 1000) / 1000, 12, false};
    eye_observe(a, o);
    eye_observe(b, o);
  }
  for (int64_t i = 0; i < 6000; ++i) {
    const EyeSample x = eye_at(a, static_cast<double>(i), i);
    if (i % 7 == 0) {
      ASSERT_EQ(x.x[0], eye_at(b, static_cast<double>(i), i).x[0]) << i;
    }
  }
  // The glide is told as pursuit, from about when it began.
  double pursued_ms = 0, first_pursuit = -1;
  for (EyeEvent e{}; eye_next_event(a, 6000, &e);) {
    if (e.kind != nullptr && std::string(e.kind) == "pursuit") {
      pursued_ms += e.t1_ms - e.t0_ms;
      if (first_pursuit < 0) first_pursuit = e.t0_ms;
    }
  }
  EXPECT_GT(first_pursuit, 1000);
  EXPECT_LT(first_pursuit, 1400);
  EXPECT_GT(pursued_ms, 2000) << "of a glide of 5 s";
}

// A catch-up saccade comes once pursuit alone would take more than 180 ms to
// make the eyes' distance behind the pointer up, from 0.15 degree on (and at
// the pointer threshold at the most): so, a latency after that, the eyes are
// a little behind at a slow glide and more at a fast one. It is aimed where
// the pointer will be when it lands: the eyes land on the pointer or, with
// the overshoot, a little ahead, never behind.
TEST(EyeModel, CatchUpSaccadesComeAsTheSlipAddsUpAndAimAhead) {
  const struct {
    double speed, glide_s, onset_lo, onset_hi, landed_lo, landed_hi;
  } cases[] = {
      {4, 3, 0.2, 0.45, -0.3, 0.1},
      {9, 2, 0.45, 0.85, -0.35, 0},
      {40, 0.8, 3, 4.5, -1, -0.2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed));
    const Pursued p = pursue(c.speed, c.glide_s, 24, 21);
    ASSERT_GE(p.landed.size(), 20u);
    EXPECT_GE(median_of(p.onset_lag), c.onset_lo);
    EXPECT_LE(median_of(p.onset_lag), c.onset_hi);
    EXPECT_GE(median_of(p.landed), c.landed_lo);
    EXPECT_LE(median_of(p.landed), c.landed_hi);
  }
}

// Pursuit as the moving-dot recordings show it, at their two speeds: their
// gain (0.9 at 6 degrees a second, 0.5 at 25), the eyes wandering across the
// path by pursuit's own velocity noise, and two in five catch-up saccades
// or more settling in an oscillation of a quarter degree or more.
TEST(EyeModel, PursuitHasTheRecordedGainWanderAndSettling) {
  for (const double speed : {6.0, 25.0}) {
    SCOPED_TRACE("speed " + std::to_string(speed));
    const Pursued p = pursue(speed, speed < 20 ? 2.5 : 1.2, 20, 21);
    EXPECT_NEAR(median_of(p.gains), speed < 20 ? 0.9 : 0.5, 0.08);  // the recordings' gains
    ASSERT_GE(p.across.size(), 20u);
    EXPECT_GE(median_of(p.across), 0.24);  // the drift alone: under 0.2
    EXPECT_LE(median_of(p.across), 0.5);
    ASSERT_GE(p.settled.size(), 30u);
    size_t settles = 0;
    for (const double d : p.settled) settles += d > 0.25;
    const double share = static_cast<double>(settles) / static_cast<double>(p.settled.size());
    EXPECT_GE(share, 0.3);  // with the overshoot of a saccade at rest: 0.2
    EXPECT_LE(share, 0.8);
  }
}

// A pointer reading that reaches the model late never changes a sample
// already handed over: it counts from the latest time asked for.
TEST(EyeModel, ALatePointerReadingLeavesSamplesHandedOverAlone) {
  Viewer v;
  v.pointer = true;
  EyeModel m;
  eye_reset(m, v, 1920, 1080, 0, {0, 10, 10, false});
  std::vector<double> before;
  for (int i = 0; i <= 1000; ++i) before.push_back(eye_at(m, i, i).x[0]);
  eye_observe(m, {300, 20, 10, false});  // read at 300 ms, arriving at 1000
  for (int i = 0; i <= 1000; ++i)
    ASSERT_EQ(eye_at(m, i, i).x[0], before[static_cast<size_t>(i)]) << i;
  double later = 0;
  for (int i = 1001; i <= 2500; ++i) later = eye_at(m, i, i).x[0];
  EXPECT_NEAR(later, 20, 0.6) << "and the eyes go there from then on";
}

// Each viewer setting takes the value it names, and the geometry turns
// pixels into degrees exactly (distance * tan(1 degree) millimetres a degree).
TEST(EyeModel, ViewerSettingsAreStoredAndTheGeometryIsExact) {
  Viewer v;
  const struct {
    const char *key, *value;
    const double *field;
    double expected;
  } cases[] = {
      {"screen_mm", "600 340", &v.screen_mm[1], 340},
      {"distance_mm", "700", &v.distance_mm, 700},
      {"pointer_threshold_deg", "1.25", &v.pointer_threshold_deg, 1.25},
      {"fixation_ms", "420", &v.fixation_ms, 420},
      {"blinks_per_minute", "12.5", &v.blinks_per_minute, 12.5},
      {"noise_deg", "0.04", &v.noise_deg[1], 0.04},
      {"noise_deg", "0.02 0.03", &v.noise_deg[0], 0.02},
      {"noise_deg", "0.02 0.03", &v.noise_deg[1], 0.03},
      {"noise_color", "0.5", &v.noise_color, 0.5},
      {"noise_spread", "0", &v.noise_spread, 0},
      {"noise_color_spread", "0.25", &v.noise_color_spread, 0.25},
      {"saccade_spread", "0.15", &v.saccade_spread, 0.15},
      {"pso_deg", "0", &v.pso_deg, 0},
      {"dropouts_per_minute", "7", &v.dropouts_per_minute, 7},
      {"loss_spread", "1.5", &v.loss_spread, 1.5},
      {"latency_ms", "250", &v.latency_ms, 250},
      {"slow_per_second", "0.5", &v.slow_per_second, 0.5},
      {"accuracy_deg", "0.5", &v.accuracy_deg, 0.5},
      {"accuracy_spread", "0", &v.accuracy_spread, 0},
      {"accuracy_drift_deg", "1.25", &v.accuracy_drift_deg, 1.25},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(apply_viewer_setting(v, c.key, c.value), 0) << c.key;
    EXPECT_EQ(*c.field, c.expected) << c.key;
  }
  for (const char *bad :
       {"noise_deg = 1.5", "noise_deg = 0.1 0.2 0.3", "noise_color = -1", "noise_spread = 1.5",
        "noise_color_spread = -0.1", "saccade_spread = 1.1", "pso_deg = 3",
        "dropouts_per_minute = 101", "loss_spread = 2.1", "latency_ms = 99", "accuracy_deg = 5.5",
        "accuracy_spread = -0.1", "accuracy_drift_deg = 6"}) {
    std::string text(bad);
    const size_t eq = text.find(" = ");
    Viewer w;
    EXPECT_EQ(apply_viewer_setting(w, text.substr(0, eq), text.c_str() + eq + 3), -2) << bad;
  }
  // The defaults the guide states, which the tests above measure.
  EXPECT_EQ(Viewer{}.blinks_per_minute, 3);
  EXPECT_EQ(Viewer{}.dropouts_per_minute, 3);
  EXPECT_EQ(Viewer{}.loss_spread, 1);
  EXPECT_EQ(Viewer{}.noise_spread, 0.4);
  EXPECT_EQ(Viewer{}.noise_color_spread, 0.4);
  EXPECT_EQ(Viewer{}.saccade_spread, 0.3);
  EXPECT_EQ(Viewer{}.noise_deg[0], 0.022);
  EXPECT_EQ(Viewer{}.slow_per_second, 1);
  double ppd[2];
  pixels_per_degree(Viewer{}, 1920, 1080, ppd);
  EXPECT_NEAR(ppd[0], 37.869, 0.005);  // 600 mm away, 531 mm wide
  EXPECT_NEAR(ppd[1], 37.829, 0.005);
  Viewer lab;
  lab.screen_mm[0] = 380;
  lab.screen_mm[1] = 300;
  lab.distance_mm = 670;
  pixels_per_degree(lab, 1024, 768, ppd);
  EXPECT_NEAR(ppd[0], 31.515, 0.005);
  EXPECT_NEAR(ppd[1], 29.939, 0.005);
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
    const Stream s = record(m, 1000, 30, [&](double t) {
      eye_observe(m, {t, t < 500 ? 10 : 10.4, 10, false});
    });
    // Over half a minute, so that the drift's wandering averages out.
    double mean = 0;
    for (size_t i = 1500; i < 30000; ++i) mean += s.x[i] / 28500;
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
