// The seeded stream the mechanisms draw from: a counter through a 64-bit
// mixing function, so that a seed and a stream number give one sequence.
#include <algorithm>
#include <cmath>

#include "parts.h"

namespace sim {
namespace eyes {

double uniform(EyeModel &m) {
  m.rng += 0x9E3779B97F4A7C15ull;
  return static_cast<double>(mix(m.rng) >> 11) * (1.0 / 9007199254740992.0);
}

double normal(EyeModel &m) {
  const double u = std::max(uniform(m), 1e-12), v = uniform(m);
  return std::sqrt(-2 * std::log(u)) * std::cos(2 * kPi * v);
}

double exponential(EyeModel &m, double mean) {
  return -mean * std::log(std::max(1.0 - uniform(m), 1e-12));
}

// A normal value kept within 3, from the recording's noise key and `salt`,
// apart from the stream the mechanisms draw from: the eyes' path stays as it
// is whatever the recording's own draws.
double recording_z(const EyeModel &m, uint64_t salt) {
  const uint64_t h = mix(m.noise_key ^ salt);
  const double u = std::max(static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0), 1e-12);
  const double v = static_cast<double>(mix(h) >> 11) * (1.0 / 9007199254740992.0);
  return std::min(3.0, std::max(-3.0, std::sqrt(-2 * std::log(u)) * std::cos(2 * kPi * v)));
}

}  // namespace eyes
}  // namespace sim
