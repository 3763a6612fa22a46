// The saccade's shape, shared by the pieces that draw it and the figures the
// tests and the guide quote.
#ifndef VLW7_SIMCORE_EYES_SACCADE_H
#define VLW7_SIMCORE_EYES_SACCADE_H

namespace sim {
namespace eyes {

// Skew of the velocity profile for a saccade of `amplitude` degrees.
double saccade_skew(double amplitude);

// Position along a saccade, 0..1, at `u` of its duration.
double saccade_profile(double u, double skew);

}  // namespace eyes
}  // namespace sim

#endif  // VLW7_SIMCORE_EYES_SACCADE_H
