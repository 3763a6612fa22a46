// The eye model's mechanisms, one file each, as the model's evaluation and
// its two viewers use them. Internal to the eyes: the operations see only
// eye_model.h.
#ifndef VLW7_SIMCORE_EYES_PARTS_H
#define VLW7_SIMCORE_EYES_PARTS_H

#include <cstddef>
#include <cstdint>
#include <limits>

#include "eye_model.h"

namespace sim {
namespace eyes {

constexpr double kPi = 3.14159265358979323846;
constexpr double kOpen = std::numeric_limits<double>::infinity();

// random.cpp: the seeded stream every mechanism draws from.
// A 64-bit mixing function; inline, as the noise hashes with it at every
// sample.
inline uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}
double uniform(EyeModel &m);
double normal(EyeModel &m);
double exponential(EyeModel &m, double mean);
// A normal value kept within 3 drawn once for the recording, by `salt`.
double recording_z(const EyeModel &m, uint64_t salt);

// pieces.cpp: the eyes' path as stretches of time.
void position_in(const Piece &p, double t, double *x, double *y);
// The eyes' velocity along the piece at t, degrees per ms (none in a blink).
void velocity_in(const Piece &p, double t, double *vx, double *vy);
// Both at once, as a sample needs them: the same values, the functions of
// time they share evaluated once.
void motion_in(const Piece &p, double t, double *x, double *y, double *vx, double *vy);
void push_still(EyeModel &m, PieceKind kind, double t1);  // from the generation point to t1
void close_open(EyeModel &m, double t);                   // ends the open piece at t
// Ends the eyes' path at t, wherever they are: a move or settling under way
// stops there, what follows it goes. True when that stopped a saccade (not a
// microsaccade) before it arrived, or one due to start after t.
bool cut_at(EyeModel &m, double t);

// noise.cpp: what the tracker adds to the measurement `index` at a time (x
// and y of the left eye, then of the right), the eyes' drift (both eyes
// alike) and their tremor (each its own).
void noise_setup(EyeModel &m);
void measurement_noise(EyeModel &m, double t_ms, int64_t index, double out[4]);
void drift_at(EyeModel &m, double t_ms, double *x, double *y);
void tremor_at(EyeModel &m, double t_ms, double out[4]);
// All at once, as a sample needs them: the drift and tremor plus the noise
// on each channel, within a rounding error of the three summed.
void tracker_offsets(EyeModel &m, double t_ms, int64_t index, double out[4]);
void pupil_noise(const EyeModel &m, int64_t index, double *left, double *right);
// The tracker's error that grows with the eyes' speed, for eyes moving at
// (vx, vy) degrees per ms, added to `out` (x and y of each eye).
void speed_noise(const EyeModel &m, int64_t index, double vx, double vy, double out[4]);

// dropout.cpp: short losses of the eye.
void dropout_setup(EyeModel &m);
bool dropout_at(EyeModel &m, double t_ms);
// The loss that starts in the slot `slot` of 500 ms, as [start, end) in ms;
// false when none does.
bool dropout_of_slot(const EyeModel &m, int64_t slot, double *start_ms, double *end_ms);
constexpr double kDropoutSlotMs = 500;

// events.cpp: the pointer's changes kept for the data file.
void seen_reset(EyeModel &m, const PointerObservation &start);
void seen_pointer(EyeModel &m, const PointerObservation &o);

// saccade.cpp: a saccade from the generation point towards (to_x, to_y),
// with its overshoot and settling; sets correction_at when it fell short.
void push_move(EyeModel &m, double to_x, double to_y, bool micro);
// A recording's saccade speed against the main sequence, e^(spread z) bent
// into the range of normal people.
double recording_saccade_speed(double spread, double z);

// fixation.cpp: durations and microsaccades.
double fixation_duration(EyeModel &m);
double micro_interval(EyeModel &m);
void push_micro(EyeModel &m);
constexpr double kMicroRefractoryMs = 150;

// blink.cpp: blinks and the pupil around them.
void blink_setup(EyeModel &m);  // the recording's blink rate
double blink_duration(EyeModel &m);
double blink_interval(EyeModel &m);
double first_blink(EyeModel &m);  // from the recording's start
double pupil_at(const EyeModel &m, size_t at, double t);
constexpr double kDipBeforeMs = 60;  // the lid lowering before a blink

// pursuit.cpp: the pointer viewer's smooth pursuit, updated every tick.
constexpr double kPursuitTickMs = 10;
void pursuit_tick(EyeModel &m);  // takes in the pointer as last observed
void pointer_velocity_now(const EyeModel &m, double *vx, double *vy);  // degrees per ms
void push_pursue(EyeModel &m);  // opens a piece of pursuit at the eyes' velocity
// The overshoot of a saccade made while the eyes pursue, from the one it
// would have at rest.
double catch_up_overshoot(EyeModel &m, double over);

// slow.cpp: the slow drift after a saccade, drawn when it lands (from where
// it started), and a rest that carries it while it lasts.
void slow_after_saccade(EyeModel &m, double from_x, double from_y);
void push_rest(EyeModel &m, double t1);
// Slow movements within fixations: the time to the next one's start (open
// when none are set), and one starting at the generation point.
double slow_interval(EyeModel &m);
void slow_in_fixation(EyeModel &m);

// generated_viewer.cpp and pointer_viewer.cpp
void generated_start(EyeModel &m);
void generate_until(EyeModel &m, double until);
void pointer_start(EyeModel &m, const PointerObservation &start);
void follow_until(EyeModel &m, double until);

}  // namespace eyes
}  // namespace sim

#endif  // VLW7_SIMCORE_EYES_PARTS_H
