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
// The profile's velocity at `u` of the duration, in the same units, and
// where it peaks (it rises until then and falls after).
double profile_speed(double u);
double profile_peak_at();
// saccade_profile(u) and profile_speed(u) at once, the same values.
void profile_and_speed(double u, double *position, double *speed);

// The settling oscillation after an overshoot: the share of the overshoot
// left `dt_ms` after landing.
double pso_offset(double dt_ms);
// Its rate of change, per ms.
double pso_rate(double dt_ms);
// pso_offset(dt_ms) and pso_rate(dt_ms) at once, the same values.
void pso_offset_and_rate(double dt_ms, double *offset, double *rate);

// The eyes' transient divergence during a move, in degrees.
double vergence_transient(const Piece &p, double t);

}  // namespace eyes
}  // namespace sim

#endif  // VLW7_SIMCORE_EYES_SACCADE_H
