// The tracker's accuracy model on its own: what an exact calibration on the
// 3 x 3 grid leaves at its targets, between them and beyond; how participants
// and their eyes differ; the drift since calibration; a drift check's
// correction; calibrations that cannot be fitted; and the exact tracker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "accuracy.h"
#include "viewer.h"

using namespace sim;

namespace {

// The default screen in degrees: 1920 x 1080 px, 531 x 299 mm, 600 mm away.
struct Screen {
  double w, h;
};
Screen default_screen() {
  double ppd[2];
  pixels_per_degree(Viewer{}, 1920, 1080, ppd);
  return {1920 / ppd[0], 1080 / ppd[1]};
}

// A point given in the screen's normalised coordinates (-1 to 1 each way).
struct Point {
  double x, y;
};
Point at(const Accuracy &a, double u, double v) {
  return {(u + 1) * 0.5 * a.w_deg, (v + 1) * 0.5 * a.h_deg};
}

Accuracy participant(const Viewer &v) {
  const Screen s = default_screen();
  Accuracy a;
  accuracy_reset(a, v, s.w, s.h);
  return a;
}

Accuracy participant(uint64_t seed) {
  Viewer v;
  v.seed = seed;
  return participant(v);
}

// The core's grid: a tenth of the screen from its edges, and its middle.
std::vector<Point> targets(const Accuracy &a) {
  std::vector<Point> out;
  for (double v : {-0.8, 0.0, 0.8}) {
    for (double u : {-0.8, 0.0, 0.8}) out.push_back(at(a, u, v));
  }
  return out;
}

// Calibrates `eye` from exactly what the tracker measures at each target at `t_ms`.
bool calibrate_exactly(Accuracy &a, int eye, double t_ms, std::vector<Point> points = {}) {
  if (points.empty()) points = targets(a);
  std::vector<double> xy, raw;
  for (const Point &p : points) {
    double m[2];
    accuracy_raw(a, eye, t_ms, p.x, p.y, m);
    xy.insert(xy.end(), {p.x, p.y});
    raw.insert(raw.end(), {m[0], m[1]});
  }
  return accuracy_calibrate(a, eye, xy.data(), raw.data(), static_cast<int>(points.size()), t_ms);
}

double error_at(const Accuracy &a, int eye, double t_ms, const Point &p) {
  double r[2];
  accuracy_reported(a, eye, t_ms, p.x, p.y, r);
  return std::hypot(r[0] - p.x, r[1] - p.y);
}

// The mean error of `eye` over the points, on a lattice of tenths of the
// screen's half size, that `keep` keeps (given in tenths).
template <typename Keep>
double mean_error(const Accuracy &a, int eye, double t_ms, Keep keep) {
  double sum = 0;
  int n = 0;
  for (int j = -10; j <= 10; ++j) {
    for (int i = -10; i <= 10; ++i) {
      if (!keep(i, j)) continue;
      sum += error_at(a, eye, t_ms, at(a, i / 10.0, j / 10.0));
      ++n;
    }
  }
  return sum / n;
}

bool everywhere(int, int) {
  return true;
}
bool on_grid(int c) {
  return c == 0 || c == 8 || c == -8;
}
bool inside(int c) {
  return c >= -8 && c <= 8;
}
bool in_square(int i, int j) {
  return inside(i) && inside(j);
}
bool half_way(int c) {
  return c % 4 == 0 && inside(c);
}
// Every fifth of the calibrated square's half size across it.
bool across_square(int i, int j) {
  return i % 2 == 0 && j % 2 == 0 && in_square(i, j);
}

constexpr double kT = 1800000;  // half an hour into the session

}  // namespace

// After an exact calibration the error is smallest at the targets, larger
// between them and larger still beyond them, towards the screen's edges;
// over the square the targets span it averages the eye's drawn scale.
TEST(Accuracy, AnExactCalibrationLeavesLittleAtItsTargetsMoreBetweenAndBeyond) {
  const struct {
    const char *where;
    bool (*keep)(int, int);
  } kinds[] = {
      {"the nine targets", [](int i, int j) { return on_grid(i) && on_grid(j); }},
      {"half way between them",
       [](int i, int j) { return half_way(i) && half_way(j) && !(on_grid(i) && on_grid(j)); }},
      {"beyond them", [](int i, int j) { return !in_square(i, j); }},
  };
  double mean[3] = {}, raw = 0;
  int smaller_at_targets = 0, participants = 0;
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    Accuracy a = participant(seed);
    for (int eye = 0; eye < 2; ++eye) {
      raw += mean_error(a, eye, kT, everywhere);
      ASSERT_TRUE(calibrate_exactly(a, eye, kT));
      double e[3];
      for (int k = 0; k < 3; ++k) {
        e[k] = mean_error(a, eye, kT, kinds[k].keep);
        mean[k] += e[k];
      }
      smaller_at_targets += e[0] < e[1] && e[1] < e[2];
      ++participants;
      const double square = mean_error(a, eye, kT, across_square);
      EXPECT_NEAR(square, a.eye_scale[eye], 1e-3 * a.eye_scale[eye]) << seed;
    }
  }
  for (double &m : mean) m /= participants;
  raw /= participants;
  SCOPED_TRACE(testing::Message() << "targets " << mean[0] << ", between " << mean[1] << ", beyond "
                                  << mean[2] << ", raw " << raw);
  EXPECT_LT(mean[0], 0.6 * mean[1]);
  EXPECT_GT(mean[2], 1.3 * mean[1]);
  // The figures the host guide gives for the defaults.
  EXPECT_NEAR(mean[0], 0.19, 0.03);
  EXPECT_NEAR(mean[1], 0.46, 0.05);
  EXPECT_NEAR(mean[2], 0.68, 0.07);
  EXPECT_GT(smaller_at_targets, participants * 9 / 10);
  // Before calibration: about a degree, more than after it.
  EXPECT_GT(raw, 0.7);
  EXPECT_LT(raw, 1.3);
  EXPECT_GT(raw, 1.8 * mean[1]);
}

// Participants differ: the median participant's mean error over the
// calibrated square is accuracy_deg, spread log-normally by
// accuracy_spread, so that about a quarter lie above half a degree and about
// one in a hundred above a degree; with no spread each eye of everyone is
// exactly accuracy_deg, and accuracy_deg = 0 leaves nothing after an exact
// calibration though the raw error stays.
TEST(Accuracy, ParticipantsSpreadAboutTheSetScale) {
  Viewer v;
  std::vector<double> each;
  for (uint64_t seed = 1; seed <= 2000; ++seed) {
    v.seed = seed;
    const Accuracy a = participant(v);
    each.push_back((a.eye_scale[0] + a.eye_scale[1]) / 2);
  }
  std::sort(each.begin(), each.end());
  const double n = static_cast<double>(each.size());
  const double over_half =
      std::count_if(each.begin(), each.end(), [](double e) { return e > 0.5; });
  const double over_one = std::count_if(each.begin(), each.end(), [](double e) { return e > 1.0; });
  EXPECT_NEAR(each[each.size() / 2], v.accuracy_deg, 0.05 * v.accuracy_deg);
  EXPECT_NEAR(over_half / n, 0.24, 0.05);
  EXPECT_GT(over_one / n, 0.004);
  EXPECT_LT(over_one / n, 0.025);
  EXPECT_EQ(Viewer{}.accuracy_deg, 0.35);
  EXPECT_EQ(Viewer{}.accuracy_spread, 0.45);
  EXPECT_EQ(Viewer{}.accuracy_drift_deg, 0.3);

  const struct { double deg, spread; } exact[] = {{0.6, 0}, {0, 0.45}};
  for (const auto &c : exact) {
    SCOPED_TRACE(testing::Message() << "accuracy_deg " << c.deg << ", spread " << c.spread);
    v.accuracy_deg = c.deg;
    v.accuracy_spread = c.spread;
    for (uint64_t seed = 1; seed <= 20; ++seed) {
      v.seed = seed;
      Accuracy a = participant(v);
      for (int eye = 0; eye < 2; ++eye) {
        EXPECT_GT(mean_error(a, eye, kT, everywhere), 0.1);
        ASSERT_TRUE(calibrate_exactly(a, eye, kT));
        const double square = mean_error(a, eye, kT, across_square);
        EXPECT_NEAR(square, c.deg, 1e-3 * c.deg + 1e-9) << seed;
      }
    }
  }
}

// The same place at the same moment is reported the same, whatever was asked
// in between; the two eyes of one participant differ, but share much.
TEST(Accuracy, ARevisitedPointIsTheSameAndTheEyesDifferSomewhat) {
  Accuracy a = participant(3);
  ASSERT_TRUE(calibrate_exactly(a, 0, kT));
  const Point p = at(a, 0.37, -0.52);
  double first[2], again[2], other[2];
  accuracy_reported(a, 0, kT + 5000, p.x, p.y, first);
  accuracy_reported(a, 0, kT + 5000, 3, 4, other);
  accuracy_reported(a, 1, kT + 9000, p.x, p.y, other);
  accuracy_reported(a, 0, kT + 5000, p.x, p.y, again);
  EXPECT_EQ(first[0], again[0]);
  EXPECT_EQ(first[1], again[1]);

  // Raw offsets at the screen's middle, left against right, over participants.
  double sl = 0, sr = 0, slr = 0, apart = 0, size = 0;
  for (uint64_t seed = 1; seed <= 400; ++seed) {
    const Accuracy b = participant(seed);
    const Point mid = at(b, 0, 0);
    double l[2], r[2];
    accuracy_raw(b, 0, kT, mid.x, mid.y, l);
    accuracy_raw(b, 1, kT, mid.x, mid.y, r);
    sl += (l[0] - mid.x) * (l[0] - mid.x);
    sr += (r[0] - mid.x) * (r[0] - mid.x);
    slr += (l[0] - mid.x) * (r[0] - mid.x);
    apart += std::hypot(l[0] - r[0], l[1] - r[1]);
    size += std::hypot(l[0] - mid.x, l[1] - mid.y);
  }
  const double correlation = slr / std::sqrt(sl * sr);
  EXPECT_GT(correlation, 0.35) << "about a half";
  EXPECT_LT(correlation, 0.7);
  EXPECT_GT(apart, 0.3 * size) << "each eye its own";
}

// The drift: from the calibration's moment on, the error at a place changes
// by an RMS of accuracy_drift_deg over ten minutes, less over a minute, more
// over an hour; right at the calibration it adds nothing to what an exact
// calibration leaves.
TEST(Accuracy, TheDriftGrowsWithTheTimeSinceCalibrationAsSet) {
  const struct {
    double drift_deg, after_ms, low, high;
  } cases[] = {
      {0.3, 0, 0, 1e-9},         {0.3, 1000, 0.0003, 0.002}, {0.3, 60000, 0.02, 0.09},
      {0.3, 600000, 0.27, 0.33}, {0.6, 600000, 0.54, 0.66},  {0.3, 3600000, 0.4, 0.7},
      {0, 3600000, 0, 1e-9},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "drift " << c.drift_deg << " after " << c.after_ms << " ms");
    Viewer v;
    v.accuracy_drift_deg = c.drift_deg;
    double square = 0;
    int n = 0;
    for (uint64_t seed = 1; seed <= 1000; ++seed) {
      v.seed = seed;
      Accuracy a = participant(v);
      const double t = 60000.0 * static_cast<double>(seed % 97);  // calibrated at its own time
      ASSERT_TRUE(calibrate_exactly(a, 0, t));
      const Point p = at(a, 0.4, 0.4);
      double then[2], later[2];
      accuracy_reported(a, 0, t, p.x, p.y, then);
      accuracy_reported(a, 0, t + c.after_ms, p.x, p.y, later);
      square += std::pow(later[0] - then[0], 2) + std::pow(later[1] - then[1], 2);
      ++n;
    }
    const double rms = std::sqrt(square / n);
    EXPECT_GE(rms, c.low);
    EXPECT_LE(rms, c.high);
  }
  // It counts from when the participant sat down: seated at other times, the
  // same times since then give the same drift.
  Accuracy early = participant(8), late = participant(8);
  accuracy_seated(early, 1000000);
  accuracy_seated(late, 4000000);
  bool moves = false;
  for (double since : {0.0, 500.0, 61000.0, 900000.0, 500.0}) {
    double a[2], b[2];
    accuracy_drift(early, 1, 1000000 + since, a);
    accuracy_drift(late, 1, 4000000 + since, b);
    EXPECT_EQ(a[0], b[0]) << since;
    EXPECT_EQ(a[1], b[1]) << since;
    moves = moves || (since > 0 && a[0] != 0);
  }
  EXPECT_TRUE(moves);
  // Right at the calibration, the drift so far is taken away with the rest.
  Viewer still;
  still.seed = 5;
  still.accuracy_drift_deg = 0;
  Accuracy drifting = participant(5), steady = participant(still);
  ASSERT_TRUE(calibrate_exactly(drifting, 1, 2 * kT));
  ASSERT_TRUE(calibrate_exactly(steady, 1, 0));
  for (const Point &p : {at(drifting, 0, 0), at(drifting, 0.8, -0.8), at(drifting, 0.4, 0.1)}) {
    EXPECT_NEAR(error_at(drifting, 1, 2 * kT, p), error_at(steady, 1, 0, p), 1e-6);
  }
}

// A drift check's correction moves that eye's samples back by it, adding up
// over checks, until the next calibration.
TEST(Accuracy, ACorrectionIsSubtractedUntilTheNextCalibration) {
  Accuracy a = participant(11);
  ASSERT_TRUE(calibrate_exactly(a, 0, kT));
  ASSERT_TRUE(calibrate_exactly(a, 1, kT));
  const Point p = at(a, -0.3, 0.2);
  double before[2][2];
  for (int eye = 0; eye < 2; ++eye) accuracy_reported(a, eye, kT, p.x, p.y, before[eye]);
  accuracy_correct(a, 0, 0.25, -0.125);
  accuracy_correct(a, 0, 0.25, 0);
  accuracy_correct(a, 0, NAN, 1);  // not a correction
  double after[2][2];
  for (int eye = 0; eye < 2; ++eye) accuracy_reported(a, eye, kT, p.x, p.y, after[eye]);
  EXPECT_NEAR(after[0][0], before[0][0] - 0.5, 1e-12);
  EXPECT_NEAR(after[0][1], before[0][1] + 0.125, 1e-12);
  EXPECT_EQ(after[1][0], before[1][0]);
  EXPECT_EQ(after[1][1], before[1][1]);
  ASSERT_TRUE(calibrate_exactly(a, 0, kT));
  double recalibrated[2];
  accuracy_reported(a, 0, kT, p.x, p.y, recalibrated);
  EXPECT_NEAR(recalibrated[0], before[0][0], 1e-12);
  EXPECT_NEAR(recalibrated[1], before[0][1], 1e-12);
}

// Points that leave the six terms undetermined, or values that are no
// numbers, are refused, and the calibration in effect stays.
TEST(Accuracy, ACalibrationThatCannotBeFittedIsRefused) {
  Accuracy a = participant(2);
  ASSERT_TRUE(calibrate_exactly(a, 0, kT));
  const Point probe = at(a, 0.5, 0.5);
  double before[2];
  accuracy_reported(a, 0, kT, probe.x, probe.y, before);
  std::vector<Point> grid = targets(a);
  std::vector<Point> circle;
  for (int k = 0; k < 6; ++k) {
    circle.push_back(at(a, 0.6 * std::cos(k * 1.0472), 0.6 * std::sin(k * 1.0472)));
  }
  const struct {
    const char *what;
    std::vector<Point> points;
  } cases[] = {
      {"five points", {grid.begin(), grid.begin() + 5}},
      {"one row",
       {grid[0], grid[1], grid[2], at(a, -0.4, -0.8), at(a, 0.4, -0.8), at(a, 0.2, -0.8),
        at(a, 0.6, -0.8)}},
      {"one spot", std::vector<Point>(9, grid[4])},
      {"six on one circle", circle},
      {"not a number", {grid[0], grid[1], grid[2], grid[3], grid[4], grid[5], {NAN, 3}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(calibrate_exactly(a, 0, kT + 1000, c.points));
    double now[2];
    accuracy_reported(a, 0, kT, probe.x, probe.y, now);
    EXPECT_EQ(now[0], before[0]);
    EXPECT_EQ(now[1], before[1]);
  }
  double xy[18] = {}, raw[18] = {};
  EXPECT_FALSE(accuracy_calibrate(a, 2, xy, raw, 9, kT));
  EXPECT_FALSE(accuracy_calibrate(a, -1, xy, raw, 9, kT));
  EXPECT_FALSE(accuracy_calibrate(a, 0, nullptr, raw, 9, kT));
  // Six points of the grid that no conic holds are enough.
  EXPECT_TRUE(calibrate_exactly(a, 0, kT, {grid[0], grid[1], grid[2], grid[3], grid[4], grid[6]}));
}

// accuracy = off: the tracker reports where the eyes look, calibrated,
// corrected or not, at any time; the setting takes on and off only.
TEST(Accuracy, OffReportsWhereTheEyesLook) {
  Viewer v;
  ASSERT_EQ(apply_viewer_setting(v, "accuracy", " off "), 0);
  EXPECT_FALSE(v.accuracy);
  for (const char *bad : {"no", "", "off on", "0"}) {
    Viewer w;
    EXPECT_EQ(apply_viewer_setting(w, "accuracy", bad), -2) << bad;
    EXPECT_TRUE(w.accuracy);
  }
  Accuracy a = participant(v);
  const std::vector<Point> grid = targets(a);
  std::vector<double> xy, wrong;
  for (const Point &p : grid) {
    xy.insert(xy.end(), {p.x, p.y});
    wrong.insert(wrong.end(), {p.x * 1.1 + 2, p.y - 1});
  }
  for (int step = 0; step < 3; ++step) {
    if (step == 1) accuracy_calibrate(a, 0, xy.data(), wrong.data(), 9, kT);
    if (step == 2) accuracy_correct(a, 0, 1, 1);
    for (double t : {0.0, kT, 20 * kT}) {
      for (const Point &p : {at(a, -1, -1), at(a, 0.3, 0.9), at(a, 1.2, 0)}) {
        double r[2], m[2];
        accuracy_reported(a, 0, t, p.x, p.y, r);
        accuracy_raw(a, 0, t, p.x, p.y, m);
        EXPECT_EQ(r[0], p.x);
        EXPECT_EQ(r[1], p.y);
        EXPECT_EQ(m[0], p.x);
        EXPECT_EQ(m[1], p.y);
      }
    }
  }
  ASSERT_EQ(apply_viewer_setting(v, "accuracy", "on"), 0);
  EXPECT_TRUE(v.accuracy);
}
