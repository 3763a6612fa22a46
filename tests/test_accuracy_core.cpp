// The tracker's accuracy in the simulated core's samples, without a VM: a
// recording of the same seed with accuracy off tells where the eyes looked,
// sample by sample, and the model (linked here on its own) what the tracker
// should report there, before a calibration and after one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "accuracy.h"
#include "core_recording.h"
#include "sim_api.h"
#include "viewer.h"
#include "vistrel_core.h"

using namespace sim;
using vt::record;
using vt::Sample;

namespace {

// Where the eyes looked: the same recording with accuracy off at the end.
std::vector<Sample> truth(const std::vector<std::string> &before, std::vector<std::string> after) {
  after.push_back("accuracy = off");
  return record(before, false, after);
}

// The model's participant for seed 9 on a screen of `w` x `h` px, calibrated
// exactly on the core's own grid when `calibrate`.
Accuracy model(const Viewer &v, int w, int h, bool calibrate, double ppd[2]) {
  pixels_per_degree(v, w, h, ppd);
  Accuracy a;
  accuracy_reset(a, v, w / ppd[0], h / ppd[1]);
  if (!calibrate) return a;
  // The core's grid: a tenth of the screen in from each edge, and the middle.
  const int xs[3] = {w / 10, w / 2, w - 1 - w / 10}, ys[3] = {h / 10, h / 2, h - 1 - h / 10};
  std::vector<double> targets, raw;
  for (int y : ys) {
    for (int x : xs) targets.insert(targets.end(), {x / ppd[0], y / ppd[1]});
  }
  raw.resize(targets.size());
  for (int eye = 0; eye < 2; ++eye) {
    for (size_t i = 0; i < targets.size(); i += 2) {
      accuracy_raw(a, eye, 0, targets[i], targets[i + 1], &raw[i]);
    }
    EXPECT_TRUE(accuracy_calibrate(a, eye, targets.data(), raw.data(), 9, 0));
  }
  return a;
}

// The samples compared: as many as every recording holds (each holds a few
// more, for the real time that passes while it records).
constexpr size_t kCompared = 2990;

Viewer seed9() {
  Viewer v;
  v.seed = 9;
  v.accuracy_drift_deg = 0;
  return v;
}

// The largest distance in pixels between what the core reported and what
// the model reports where the eyes looked; the mean error in degrees.
struct Against {
  double worst_px = 0, mean_deg = 0;
};
Against compare(const std::vector<Sample> &got, const std::vector<Sample> &eyes, const Accuracy &a,
                const double ppd[2], int left = 0, int top = 0) {
  Against out;
  EXPECT_GT(got.size(), kCompared);
  EXPECT_GT(eyes.size(), kCompared);
  int n = 0;
  for (size_t i = 0; i < kCompared && i < got.size() && i < eyes.size(); ++i) {
    EXPECT_EQ(got[i].missing, eyes[i].missing) << i;
    if (got[i].missing || eyes[i].missing) continue;
    for (int eye = 0; eye < 2; ++eye) {
      double r[2];
      accuracy_reported(a, eye, 0, (eyes[i].x[eye] - left) / ppd[0],
                        (eyes[i].y[eye] - top) / ppd[1], r);
      out.worst_px = std::max(out.worst_px, std::hypot(got[i].x[eye] - left - r[0] * ppd[0],
                                                       got[i].y[eye] - top - r[1] * ppd[1]));
      out.mean_deg += std::hypot((got[i].x[eye] - eyes[i].x[eye]) / ppd[0],
                                 (got[i].y[eye] - eyes[i].y[eye]) / ppd[1]);
      ++n;
    }
  }
  out.mean_deg /= n;
  return out;
}

}  // namespace

// Before any calibration the samples carry the participant's raw error;
// after an exact calibration the residual, smaller; each exactly as the
// model says for where the eyes looked, also on a screen whose corner is not
// at 0, 0. The rounding of the data file's pixels and of the eyes' own
// positions there come to a tenth of a pixel or two.
TEST(AccuracyInTheCore, SamplesCarryTheRawErrorThenWhatTheCalibrationLeaves) {
  const struct {
    std::vector<std::string> screen;
    int left, top;
  } screens[] = {{{}, 0, 0}, {{"screen = 100 50 2019 1129"}, 100, 50}};
  for (const auto &c : screens) {
    SCOPED_TRACE(testing::Message() << "screen from " << c.left << ", " << c.top);
    double ppd[2];
    const std::vector<Sample> eyes = truth(c.screen, {});
    const Against raw = compare(record(c.screen, false, {}), eyes,
                                model(seed9(), 1920, 1080, false, ppd), ppd, c.left, c.top);
    const Against calibrated = compare(record(c.screen, true, {}), eyes,
                                       model(seed9(), 1920, 1080, true, ppd), ppd, c.left, c.top);
    EXPECT_LT(raw.worst_px, 0.2);
    EXPECT_LT(calibrated.worst_px, 0.2);
    SCOPED_TRACE(testing::Message()
                 << "raw " << raw.mean_deg << ", calibrated " << calibrated.mean_deg);
    EXPECT_GT(raw.mean_deg, 0.3);
    EXPECT_GT(calibrated.mean_deg, 0.05);
    EXPECT_LT(calibrated.mean_deg, 0.7 * raw.mean_deg);
  }
}

// The calibration stays through settings that leave the participant and the
// geometry as they are, and goes with a new seed, a screen of another size,
// another geometry or other accuracy settings: the samples then carry the
// new participant's raw error. With accuracy_deg = 0 an exact calibration
// leaves nothing, so a kept one shows as exact gaze.
TEST(AccuracyInTheCore, ANewParticipantOrGeometryDropsTheCalibration) {
  const struct {
    const char *command;
    bool keeps;
  } cases[] = {
      {"seed = 9", true},
      {"screen = 100 50 2019 1129", true},  // moved, the same size
      {"accuracy_deg = 0", true},
      {"noise_deg = 0.03", true},
      {"seed = 10", false},
      {"screen = 0 0 1279 1023", false},
      {"distance_mm = 700", false},
      {"screen_mm = 400 300", false},
      {"accuracy_spread = 0.2", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    const std::vector<std::string> before = {"accuracy_deg = 0"}, after = {c.command};
    const std::vector<Sample> got = record(before, true, after), eyes = truth(before, after);
    ASSERT_GT(got.size(), kCompared);
    ASSERT_GT(eyes.size(), kCompared);
    double worst = 0;
    for (size_t i = 0; i < kCompared; ++i) {
      if (got[i].missing) continue;
      worst = std::max(worst, std::hypot(got[i].x[0] - eyes[i].x[0], got[i].y[0] - eyes[i].y[0]));
    }
    if (c.keeps) {
      EXPECT_LT(worst, 0.2);
    } else {
      EXPECT_GT(worst, 5);
    }
  }
}

// accuracy = off gives where the eyes look before and after a calibration:
// the two recordings agree to the last printed digit.
TEST(AccuracyInTheCore, OffIsExact) {
  const std::vector<Sample> exact = truth({}, {});
  for (bool calibrate : {false, true}) {
    const std::vector<Sample> got = record({"accuracy = off"}, calibrate, {});
    ASSERT_GT(got.size(), kCompared);
    ASSERT_GT(exact.size(), kCompared);
    for (size_t i = 0; i < kCompared; ++i) {
      ASSERT_EQ(got[i].x[0], exact[i].x[0]) << i;
      ASSERT_EQ(got[i].y[1], exact[i].y[1]) << i;
    }
  }
}
