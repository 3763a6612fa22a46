// The tracker's online filter: a moving mean over its newest measurements.
#include "filter.h"

#include <algorithm>

#include "sim_api.h"

namespace sim {

namespace {

bool seen(const GazePoint &g, int eye) {
  return g.gx[eye] != static_cast<float>(SIM_MISSING_GAZE) &&
         g.gy[eye] != static_cast<float>(SIM_MISSING_GAZE);
}

// The measurement at `index`, from the filter's slots or measured now.
const GazePoint &measurement(SampleFilter &f, int64_t index, GazePoint (*measure)(void *, int64_t),
                             void *context) {
  const int slot = static_cast<int>(index % kMaxFilterSamples);
  if (!f.kept[slot] || f.index[slot] != index) {
    f.measured[slot] = measure(context, index);
    f.index[slot] = index;
    f.kept[slot] = true;
  }
  return f.measured[slot];
}

}  // namespace

void filter_reset(SampleFilter &f, int samples) {
  f = SampleFilter{};
  f.samples = std::min(std::max(samples, 1), kMaxFilterSamples);
}

GazePoint filtered_sample(SampleFilter &f, int64_t index,
                          GazePoint (*measure)(void *context, int64_t index), void *context) {
  if (f.samples <= 1 || index < 0) return measure(context, index);
  GazePoint out = measurement(f, index, measure, context);
  double sum[2][3] = {};
  int n[2] = {};
  // The window's measurements are fewer than the slots, each in its own.
  for (int64_t i = std::max<int64_t>(0, index - f.samples + 1); i <= index; ++i) {
    const GazePoint &g = measurement(f, i, measure, context);
    for (int eye = 0; eye < 2; ++eye) {
      if (!seen(g, eye)) continue;
      sum[eye][0] += g.gx[eye];
      sum[eye][1] += g.gy[eye];
      sum[eye][2] += g.pa[eye];
      ++n[eye];
    }
  }
  for (int eye = 0; eye < 2; ++eye) {
    if (!seen(out, eye) || n[eye] == 0) continue;
    out.gx[eye] = static_cast<float>(sum[eye][0] / n[eye]);
    out.gy[eye] = static_cast<float>(sum[eye][1] / n[eye]);
    out.pa[eye] = static_cast<float>(sum[eye][2] / n[eye]);
  }
  return out;
}

}  // namespace sim
