// Judging the gaze on a target: a steady rest near it (for accepting it),
// and the accuracy and precision of the samples at rest.
#include <algorithm>
#include <cmath>

#include "setup_run.h"

namespace sim {
namespace {

// The gaze rests when its dispersion over the rest, the wider of max x -
// min x and max y - min y per eye, stays within this, much as a
// dispersion-threshold fixation detector defines a fixation (Salvucci and
// Goldberg, 2000). Chosen: a degree, which the tracker's noise and the
// microsaccades of a steady fixation stay within and a corrective saccade of
// more than a degree does not. The wider axis, not the sum of both: a noisy
// participant's measurement wanders slowly on both axes at once, and their
// sum passed a degree on many a steady rest, so that setup never accepted a
// target for such participants.
constexpr double kDispersionDeg = 1.0;

void push_extreme(Extremes &e, uint64_t n, double v) {
  while (!e.high.empty() && e.high.back().second <= v) e.high.pop_back();
  e.high.emplace_back(n, v);
  while (!e.low.empty() && e.low.back().second >= v) e.low.pop_back();
  e.low.emplace_back(n, v);
}

void drop_extreme(Extremes &e, uint64_t n) {
  if (!e.high.empty() && e.high.front().first == n) e.high.pop_front();
  if (!e.low.empty() && e.low.front().first == n) e.low.pop_front();
}

}  // namespace

void watch_start(TargetWatch &w, const SetupRun &r, double x_deg, double y_deg, double shown_ms) {
  w = TargetWatch{};
  w.x_deg = x_deg;
  w.y_deg = y_deg;
  w.shown_ms = shown_ms;
  w.deadline_ms = shown_ms + r.set.give_up_ms;
  w.need = std::max<size_t>(1, static_cast<size_t>(std::ceil(r.set.rest_ms * r.rate_hz / 1000.0)));
}

bool watch_take(TargetWatch &w, const SetupRun &r, const Measured &m) {
  if (m.t_ms < w.shown_ms) return false;
  const uint64_t n = w.taken++;
  w.window.push_back(m);
  if (m.valid) {
    for (int eye = 0; eye < 2; ++eye) {
      for (int axis = 0; axis < 2; ++axis) {
        w.sum[eye][axis] += m.at[eye][axis];
        push_extreme(w.extremes[eye][axis], n, m.at[eye][axis]);
      }
    }
  } else {
    ++w.missing;
  }
  if (w.window.size() > w.need) {
    const Measured &old = w.window.front();
    const uint64_t first = w.taken - w.window.size();
    if (old.valid) {
      for (int eye = 0; eye < 2; ++eye) {
        for (int axis = 0; axis < 2; ++axis) {
          w.sum[eye][axis] -= old.at[eye][axis];
          drop_extreme(w.extremes[eye][axis], first);
        }
      }
    } else {
      --w.missing;
    }
    w.window.pop_front();
  }
  if (w.window.size() < w.need || w.missing > 0) return false;
  const double count = static_cast<double>(w.window.size());
  for (int eye = 0; eye < 2; ++eye) {
    double dispersion = 0;
    for (int axis = 0; axis < 2; ++axis) {
      const Extremes &e = w.extremes[eye][axis];
      dispersion = std::max(dispersion, e.high.front().second - e.low.front().second);
    }
    const double dx = w.sum[eye][0] / count - w.x_deg, dy = w.sum[eye][1] / count - w.y_deg;
    if (dispersion > kDispersionDeg || std::hypot(dx, dy) > r.set.radius_deg) return false;
  }
  return true;
}

Spot spot_of(const std::deque<Measured> &samples, int eye, double x_deg, double y_deg) {
  Spot s;
  std::vector<double> xs, ys;
  double steps = 0;
  int step_count = 0;
  const Measured *before = nullptr;
  for (const Measured &m : samples) {
    if (!m.valid) {
      before = nullptr;
      continue;
    }
    xs.push_back(m.at[eye][0]);
    ys.push_back(m.at[eye][1]);
    if (before != nullptr) {
      const double dx = m.at[eye][0] - before->at[eye][0], dy = m.at[eye][1] - before->at[eye][1];
      steps += dx * dx + dy * dy;
      ++step_count;
    }
    before = &m;
  }
  s.samples = static_cast<int>(xs.size());
  if (xs.empty()) return s;
  const double n = static_cast<double>(xs.size());
  double var = 0;
  for (int axis = 0; axis < 2; ++axis) {
    std::vector<double> &v = axis == 0 ? xs : ys;
    double sum = 0;
    for (double a : v) sum += a;
    s.mean[axis] = sum / n;
    for (double a : v) var += (a - s.mean[axis]) * (a - s.mean[axis]);
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    s.median[axis] = v[v.size() / 2];
  }
  s.offset = std::hypot(s.mean[0] - x_deg, s.mean[1] - y_deg);
  s.rms_s2s = step_count > 0 ? std::sqrt(steps / step_count) : 0;
  s.std_dev = std::sqrt(var / n);
  return s;
}

const char *rating(const SetupSettings &set, double average, double worst) {
  if (average < set.good_deg[0] && worst < set.good_deg[1]) return "good";
  if (average < set.fair_deg[0] && worst < set.fair_deg[1]) return "fair";
  return "poor";
}

}  // namespace sim
