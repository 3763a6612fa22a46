// The seeded stream the mechanisms draw from: a counter through a 64-bit
// mixing function, so that a seed and a stream number give one sequence.
#include <algorithm>
#include <cmath>

#include "parts.h"

namespace sim {
namespace eyes {

uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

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

}  // namespace eyes
}  // namespace sim
