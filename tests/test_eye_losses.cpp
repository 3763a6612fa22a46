// The simulated eyes' losses, judged from the sample stream by a detector of
// the tests' own: each recording's propensity to lose the eye (blinks and
// the tracker's short losses), and the durations of what is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "eye_model.h"

using namespace sim;

namespace {

constexpr double kRate = 500;  // the human recordings' tracker

// What one recording lost: its blinks and short losses (runs of samples
// flagged so) a minute and their durations, the share of samples without
// gaze, and each run of samples without gaze in ms, whatever made it.
struct Lost {
  double blinks_per_minute = 0, losses_per_minute = 0, share = 0;
  std::vector<double> runs_ms, blinks_ms, losses_ms;
};

Lost record_losses(const Viewer &v, uint64_t stream, double minutes) {
  EyeModel m;
  eye_reset(m, v, 1024, 768, stream, {});
  Lost out;
  const auto n = static_cast<int64_t>(kRate * 60 * minutes);
  int64_t missing = 0, run = 0, blink_run = 0, loss_run = 0;
  const double ms = 1000.0 / kRate;
  for (int64_t i = 0; i <= n; ++i) {
    const EyeSample e = eye_at(m, i * ms, i);
    const bool blink = i < n && e.blink, lost = i < n && e.lost;
    if (blink) {
      ++blink_run;
    } else if (blink_run > 0) {
      out.blinks_ms.push_back(blink_run * ms);
      blink_run = 0;
    }
    if (lost) {
      ++loss_run;
    } else if (loss_run > 0) {
      out.losses_ms.push_back(loss_run * ms);
      loss_run = 0;
    }
    if (blink || lost) {
      ++missing;
      ++run;
    } else if (run > 0) {
      out.runs_ms.push_back(run * ms);
      run = 0;
    }
    if (i % 4096 == 0) eye_forget_before(m, i * ms - 2000);
  }
  out.blinks_per_minute = static_cast<double>(out.blinks_ms.size()) / minutes;
  out.losses_per_minute = static_cast<double>(out.losses_ms.size()) / minutes;
  out.share = static_cast<double>(missing) / static_cast<double>(n);
  return out;
}

double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1))];
}

// The spread of log(value) across recordings: a standard deviation.
double log_spread(const std::vector<double> &values, double floor) {
  double sum = 0, sum2 = 0;
  for (double v : values) {
    const double l = std::log(v + floor);
    sum += l;
    sum2 += l * l;
  }
  const double n = static_cast<double>(values.size());
  return std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n)));
}

}  // namespace

// Each recording loses the eye as often as its participant does: its blink
// rate and its rate of short losses are the set rates (those of the median
// recording) times e^(loss_spread z), a z of its own for each, so the share
// of samples lost differs widely between recordings. With no spread every
// recording has the set rates, and only chance tells them apart.
TEST(EyeLosses, EachRecordingHasItsOwnPropensity) {
  const struct {
    double spread;
    double low, high;  // the log-spread of each rate across recordings
    double share_low, share_high;
  } cases[] = {
      {1, 0.75, 1.3, 0.7, 1.6},  // the default
      {0, 0, 0.3, 0, 0.45},
      {2, 1.5, 2.6, 1.4, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.spread);
    Viewer v;
    v.seed = 3;
    v.loss_spread = c.spread;
    std::vector<double> blinks, losses, shares;
    for (uint64_t r = 0; r < 48; ++r) {
      const Lost l = record_losses(v, r, 10);
      blinks.push_back(l.blinks_per_minute);
      losses.push_back(l.losses_per_minute);
      shares.push_back(l.share);
    }
    // A tenth of a minute's rate, a thousandth of a percent: recordings that lost nothing count.
    EXPECT_GE(log_spread(blinks, 0.05), c.low);
    EXPECT_LE(log_spread(blinks, 0.05), c.high);
    EXPECT_GE(log_spread(losses, 0.05), c.low);
    EXPECT_LE(log_spread(losses, 0.05), c.high);
    EXPECT_GE(log_spread(shares, 1e-5), c.share_low);
    EXPECT_LE(log_spread(shares, 1e-5), c.share_high);
    // The median recording keeps the set rates (3 a minute each). The median of 48 recordings
    // strays by about 1.25 S / sqrt(48) in the log, too much at the widest spread to tell.
    if (c.spread <= 1) {
      EXPECT_NEAR(std::log(quantile(blinks, 0.5) / v.blinks_per_minute), 0, 0.4);
      EXPECT_NEAR(std::log(quantile(losses, 0.5) / v.dropouts_per_minute), 0, 0.4);
    }
    if (c.spread == 1) {
      // The guide's figures at the defaults: the median recording loses
      // about 0.6 % of its samples, one in ten under 0.2 %, one in ten over
      // 1.7 %.
      EXPECT_NEAR(quantile(shares, 0.5), 0.006, 0.002);
      EXPECT_LT(quantile(shares, 0.1), 0.003);
      EXPECT_GT(quantile(shares, 0.9), 0.012);
    }
  }
}

// What a recording loses is of two kinds, as in human recordings: short
// losses of the tracker, a few ms to a few tens (median near 6 ms), and
// blinks, while the lid covers the pupil (median near 90 ms, 40 to 400 ms);
// at the default rates (the median recording's) about half of all episodes
// last under 50 ms and their median is some tens of ms. Pooled over
// recordings of differing propensities the shares follow the few that lose
// most, so here every recording has the default rates.
TEST(EyeLosses, EpisodesAreShortOrBlinkLength) {
  Viewer v;
  v.seed = 5;
  v.loss_spread = 0;
  std::vector<double> runs, short_runs, blink_runs;
  for (uint64_t r = 0; r < 16; ++r) {
    const Lost l = record_losses(v, r, 10);
    runs.insert(runs.end(), l.runs_ms.begin(), l.runs_ms.end());
    short_runs.insert(short_runs.end(), l.losses_ms.begin(), l.losses_ms.end());
    blink_runs.insert(blink_runs.end(), l.blinks_ms.begin(), l.blinks_ms.end());
  }
  ASSERT_GT(short_runs.size(), 200u);
  ASSERT_GT(blink_runs.size(), 200u);
  const double under_50 = static_cast<double>(std::count_if(runs.begin(), runs.end(),
                                                            [](double ms) { return ms < 50; })) /
                          static_cast<double>(runs.size());
  EXPECT_GT(under_50, 0.35);
  EXPECT_LT(under_50, 0.65);
  EXPECT_GT(quantile(runs, 0.5), 35);
  EXPECT_LT(quantile(runs, 0.5), 60);
  EXPECT_GE(quantile(short_runs, 0.5), 4);
  EXPECT_LE(quantile(short_runs, 0.5), 10);
  EXPECT_GE(quantile(blink_runs, 0.5), 75);
  EXPECT_LE(quantile(blink_runs, 0.5), 110);
  EXPECT_GE(quantile(blink_runs, 0), 40);
  EXPECT_GE(quantile(blink_runs, 0.9), 120);
  EXPECT_LE(quantile(blink_runs, 1), 400);
  EXPECT_LE(quantile(short_runs, 1), 80);
}
