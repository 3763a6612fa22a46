// Measurement noise: what the tracker adds to each sample, keyed by the
// sample's index so that it costs one hash and no state. Tremor-level noise
// of 0.01 degree RMS on each eye and axis.
#include "parts.h"

namespace sim {
namespace eyes {
namespace {

constexpr double kNoiseDeg = 0.01;
constexpr double kPupilNoise = 1.5;

// Two noise values with a standard deviation of 1 from one hash: each the
// sum of two uniform values, 16-bit quarters of the hash.
void noise_pair(uint64_t key, double *a, double *b) {
  const uint64_t h = mix(key);
  const double q0 = static_cast<double>(h & 0xFFFF), q1 = static_cast<double>((h >> 16) & 0xFFFF);
  const double q2 = static_cast<double>((h >> 32) & 0xFFFF), q3 = static_cast<double>(h >> 48);
  *a = ((q0 + q1) / 65536.0 - 1.0) * 2.4494897;
  *b = ((q2 + q3) / 65536.0 - 1.0) * 2.4494897;
}

}  // namespace

void measurement_noise(const EyeModel &m, int64_t index, int eye, double *nx, double *ny) {
  noise_pair(m.noise_key + static_cast<uint64_t>(index) * 4 + static_cast<uint64_t>(eye), nx, ny);
  *nx *= kNoiseDeg;
  *ny *= kNoiseDeg;
}

void pupil_noise(const EyeModel &m, int64_t index, double *left, double *right) {
  noise_pair(m.noise_key + static_cast<uint64_t>(index) * 4 + 2, left, right);
  *left *= kPupilNoise;
  *right *= kPupilNoise;
}

}  // namespace eyes
}  // namespace sim
