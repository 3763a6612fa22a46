// Short losses of the tracked eye besides blinks, as a tracker has them when
// the pupil or its reflection is lost for a moment: most last a few ms, a
// few tens of ms (the human recordings: about half of all losses under 50
// ms, the rest blinks). How often differs widely from one person to the
// next, so each recording draws its own rate. A pure function of time: time
// is cut into slots of 500 ms, and one hash per slot tells whether a loss
// starts in it, where and for how long.
#include <algorithm>
#include <cmath>

#include "parts.h"

namespace sim {
namespace eyes {
namespace {

constexpr double kSlotMs = kDropoutSlotMs;
constexpr double kLongestMs = 80;
constexpr uint64_t kPropensitySalt = 0x6A09E667F3BCC909ull;

// The loss that starts in `slot`, as [start, end) in ms; empty when none.
void loss_of_slot(const EyeModel &m, int64_t slot, double *start_ms, double *end_ms) {
  *start_ms = *end_ms = 0;
  const uint64_t h = mix(m.noise_key ^ (0x2545F4914F6CDD1Dull + static_cast<uint64_t>(slot)));
  const double happens = static_cast<double>(h & 0xFFFF) / 65536.0;
  if (happens >= m.dropout_chance) return;
  const double at = static_cast<double>((h >> 16) & 0xFFFF) / 65536.0 * kSlotMs;
  // A near log-normal duration, median 6 ms: a value of standard deviation 1
  // from the sum of two uniform ones.
  const double z =
      ((static_cast<double>((h >> 32) & 0xFFFF) + static_cast<double>(h >> 48)) / 65536.0 - 1.0) *
      2.4494897;
  const double duration = std::min(kLongestMs, std::max(2.0, 6.0 * std::exp(1.1 * z)));
  *start_ms = static_cast<double>(slot) * kSlotMs + at;
  *end_ms = *start_ms + duration;
}

}  // namespace

bool dropout_of_slot(const EyeModel &m, int64_t slot, double *start_ms, double *end_ms) {
  if (m.dropout_chance <= 0 || slot < 0) return false;
  loss_of_slot(m, slot, start_ms, end_ms);
  return *end_ms > *start_ms;
}

// The recording's own propensity to lose the eye: trackers lose the pupil
// or its reflection far more often with some people than with others
// (glasses, contact lenses, mascara, droopy lids, narrow eyes, small pupils:
// Holmqvist, Nystrom and Mulvey, 2012; Nystrom et al., 2013; Blignaut and
// Wium, 2014), so the set rate is the median recording's, times
// e^(loss_spread z) (the recordings measured: 0.2 % of samples lost in one
// set of participants, 3.5 % in another of the same tracker). At most one
// loss starts in a slot.
void dropout_setup(EyeModel &m) {
  const double rate = m.viewer.dropouts_per_minute *
                      std::exp(m.viewer.loss_spread * recording_z(m, kPropensitySalt));
  m.dropout_chance = std::min(1.0, rate * kSlotMs / 60000.0);
}

bool dropout_at(EyeModel &m, double t_ms) {
  if (m.dropout_chance <= 0 || t_ms < 0) return false;
  const auto slot = static_cast<int64_t>(t_ms / kSlotMs);
  // The losses of this slot and the one before (a loss may run into the
  // next slot), hashed once a slot.
  if (!m.losses_valid || m.losses_slot != slot) {
    loss_of_slot(m, slot, &m.losses[2], &m.losses[3]);
    if (slot > 0) {
      loss_of_slot(m, slot - 1, &m.losses[0], &m.losses[1]);
    } else {
      m.losses[0] = m.losses[1] = 0;
    }
    m.losses_slot = slot;
    m.losses_valid = true;
  }
  return (t_ms >= m.losses[0] && t_ms < m.losses[1]) || (t_ms >= m.losses[2] && t_ms < m.losses[3]);
}

}  // namespace eyes
}  // namespace sim
