// Short losses of the tracked eye besides blinks, as a tracker has them when
// the pupil or its reflection is lost for a moment: most last a few ms, a
// few tens of ms (the human recordings: about half of all losses under 50
// ms). A pure function of time: time is cut into slots of 500 ms, and one
// hash per slot tells whether a loss starts in it, where and for how long.
#include <algorithm>
#include <cmath>

#include "parts.h"

namespace sim {
namespace eyes {
namespace {

constexpr double kSlotMs = 500;
constexpr double kLongestMs = 80;

bool lost_in_slot(const EyeModel &m, int64_t slot, double t_ms) {
  const uint64_t h = mix(m.noise_key ^ (0x2545F4914F6CDD1Dull + static_cast<uint64_t>(slot)));
  const double happens = static_cast<double>(h & 0xFFFF) / 65536.0;
  if (happens >= m.dropout_chance) return false;
  const double at = static_cast<double>((h >> 16) & 0xFFFF) / 65536.0 * kSlotMs;
  // A near log-normal duration, median 6 ms: a value of standard deviation 1
  // from the sum of two uniform ones.
  const double z =
      ((static_cast<double>((h >> 32) & 0xFFFF) + static_cast<double>(h >> 48)) / 65536.0 - 1.0) *
      2.4494897;
  const double duration = std::min(kLongestMs, std::max(2.0, 6.0 * std::exp(1.1 * z)));
  const double start = static_cast<double>(slot) * kSlotMs + at;
  return t_ms >= start && t_ms < start + duration;
}

}  // namespace

void dropout_setup(EyeModel &m) {
  m.dropout_chance = m.viewer.dropouts_per_minute * kSlotMs / 60000.0;
}

bool dropout_at(const EyeModel &m, double t_ms) {
  if (m.dropout_chance <= 0 || t_ms < 0) return false;
  const auto slot = static_cast<int64_t>(t_ms / kSlotMs);
  return lost_in_slot(m, slot, t_ms) || (slot > 0 && lost_in_slot(m, slot - 1, t_ms));
}

}  // namespace eyes
}  // namespace sim
