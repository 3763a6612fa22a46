// The saccade's shape, shared by the pieces that draw it and the figures the
// tests and the guide quote.
#ifndef VLW7_SIMCORE_EYES_SACCADE_H
#define VLW7_SIMCORE_EYES_SACCADE_H

#include "eye_model.h"

namespace sim {
namespace eyes {

// Position along a saccade, 0..1, at `u` of its duration.
double saccade_profile(double u);

// The highest velocity of the profile, in units of amplitude per duration.
double profile_peak();

// The settling oscillation after an overshoot: the share of the overshoot
// left `dt_ms` after landing.
double pso_offset(double dt_ms);

// The eyes' transient divergence during a move, in degrees.
double vergence_transient(const Piece &p, double t);

}  // namespace eyes
}  // namespace sim

#endif  // VLW7_SIMCORE_EYES_SACCADE_H
