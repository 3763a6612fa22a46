// The tracker's online filter in the simulated core's samples: a recording
// of the same seed without the filter gives the measurements, and each
// sample reported with it is their moving mean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core_recording.h"

namespace {

// RMS of the left eye's horizontal steps where both samples saw the eye.
double rms_step(const std::vector<vt::Sample> &s) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i].missing || s[i - 1].missing) continue;
    const double d = s[i].x[0] - s[i - 1].x[0];
    // Saccades aside: the steps of the eyes at rest and the tracker's noise.
    if (std::fabs(d) > 3) continue;
    sum += d * d;
    ++n;
  }
  return n > 0 ? std::sqrt(sum / n) : 0;
}

}  // namespace

// With filter_samples = N each sample is the mean of the N newest
// measurements that saw the eyes (fewer at the recording's start), in gaze
// and pupil alike, in the data file and in the newest samples polled; a
// sample whose own measurement lost the eyes stays lost; the steps between
// samples shrink as a moving mean makes them.
TEST(TrackerFilter, EachSampleIsTheMeanOfTheNewestMeasurements) {
  // Blinks and losses often, so that the windows meet them, and the noise
  // white, so that its steps show the mean.
  const std::vector<std::string> eyes = {"blinks_per_minute = 30", "dropouts_per_minute = 60",
                                         "noise_white = 1"};
  const std::vector<vt::Sample> measured = vt::record(eyes, false, {});
  ASSERT_GT(measured.size(), 2900u);
  size_t lost = 0;
  for (const vt::Sample &m : measured) lost += m.missing;
  ASSERT_GT(lost, 20u);
  double before = rms_step(measured), shrink[2] = {};
  for (int n : {2, 8}) {
    SCOPED_TRACE(n);
    std::vector<std::string> with = eyes;
    with.push_back("filter_samples = " + std::to_string(n));
    std::vector<FloatSampleRecord> polled;
    const std::vector<vt::Sample> reported = vt::record(with, false, {}, &polled);
    // Sample by sample from the recording's start: the two may end a sample
    // or two apart.
    const size_t common = std::min(reported.size(), measured.size());
    ASSERT_GT(common, 2900u);
    // The newest samples that a host polls are the data file's.
    ASSERT_GT(polled.size(), 400u);
    for (const FloatSampleRecord &p : polled) {
      const long long at = p.time - reported.front().time;
      ASSERT_GE(at, 0);
      ASSERT_LT(static_cast<size_t>(at), reported.size());
      const vt::Sample &r = reported[static_cast<size_t>(at)];
      ASSERT_EQ(r.time, p.time);
      if (r.missing) continue;
      EXPECT_NEAR(p.gx[0], r.x[0], 0.051);
      EXPECT_NEAR(p.gy[1], r.y[1], 0.051);
      EXPECT_NEAR(p.pa[1], r.pupil[1], 0.51);
    }
    size_t averaged = 0, partial = 0;
    for (size_t i = 0; i < common; ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(reported[i].missing, measured[i].missing);
      if (measured[i].missing) continue;
      double sum[6] = {};
      int seen = 0;
      for (size_t k = i + 1 - std::min<size_t>(i + 1, n); k <= i; ++k) {
        if (measured[k].missing) continue;
        const vt::Sample &m = measured[k];
        const double v[6] = {m.x[0], m.y[0], m.pupil[0], m.x[1], m.y[1], m.pupil[1]};
        for (int j = 0; j < 6; ++j) sum[j] += v[j];
        ++seen;
      }
      const vt::Sample &r = reported[i];
      const double got[6] = {r.x[0], r.y[0], r.pupil[0], r.x[1], r.y[1], r.pupil[1]};
      // The data file's tenths of a pixel and whole pupil units, rounded
      // once in each of the file's figures averaged and once in the result.
      const double within[6] = {0.101, 0.101, 1.001, 0.101, 0.101, 1.001};
      for (int j = 0; j < 6; ++j) ASSERT_NEAR(got[j], sum[j] / seen, within[j]) << j;
      ++averaged;
      partial += seen < n;
    }
    EXPECT_GT(averaged, 2800u);
    EXPECT_GE(partial, 5u);  // windows that met a blink or a loss, and the first
    shrink[n == 2 ? 0 : 1] = rms_step(reported) / before;
    std::printf("filter_samples = %d: steps %.3f of the measured\n", n, shrink[n == 2 ? 0 : 1]);
  }
  // The steps of a mean of N: those of white noise shrink to 1/N, those of
  // the eyes' own slow drift hardly at all.
  EXPECT_LT(shrink[0], 0.7);
  EXPECT_LT(shrink[1], 0.75 * shrink[0]);
}
