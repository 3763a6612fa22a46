// A model of two eyes looking at the screen, advanced in time: fixations
// that carry drift and microsaccades, saccades on the human main sequence
// with skewed velocity profiles, overshoot and a settling oscillation,
// corrective saccades after large ones, blinks with the pupil dipping around
// them, short losses of the eye, a small disparity between the eyes, and
// the tracker's coloured measurement noise. The generated viewer picks its
// own targets and fixation durations; the pointer viewer looks, after a
// human latency, where the desktop pointer rests, pursues it while it
// glides, and blinks while a mouse button is held. Reproducible from the seed: a sample depends
// only on the seed, the settings, the pointer's history and its time. The mechanisms live in the
// files beside this one, each citing the values it follows.
#ifndef VLW7_SIMCORE_EYE_MODEL_H
#define VLW7_SIMCORE_EYE_MODEL_H

#include <cstdint>
#include <deque>
#include <vector>

#include "viewer.h"

namespace sim {

// Where the pointer was, in degrees from the screen's top left corner, at a
// time in ms since the start of recording.
struct PointerObservation {
  double t_ms;
  double x_deg;
  double y_deg;
  bool button;
};

// Both eyes at one moment, in degrees from the screen's top left corner.
struct EyeSample {
  bool blink;
  bool lost;    // a short loss of the eye: no gaze, no pupil, no blink
  double x[2];  // left, right
  double y[2];
  double pupil[2];
};

// A saccade or microsaccade the model made, for tests and the guide's figures.
struct MoveLog {
  double t0_ms;
  double duration_ms;
  double amplitude_deg;  // from where it starts to the end of its overshoot
  bool micro;
  double peak_deg_s;
};

enum class PieceKind : uint8_t { kRest, kMove, kBlink, kSettle, kPursue };

// One stretch of the eyes' path. Rests, pursuit and blinks move from
// (x0, y0) at (vx, vy) degrees per ms; moves go from (x0, y0) to (x1, y1) in
// `span` ms (a blink may cut one short: then t1 comes before t0 + span); a settling
// oscillation starts (vx, vy) degrees past (x0, y0) and dies out about a
// point that moves on to (x1, y1) (the eyes' pursuit; still without it).
struct Piece {
  double t0, t1;  // t1 is infinite for the open piece of the pointer viewer
  double span;    // a move's whole duration
  PieceKind kind;
  double x0, y0, x1, y1;
  double vx, vy;
  double disparity;  // right eye minus left eye, horizontal, degrees
  bool micro;        // a move that is a microsaccade
};

// A change of the pointer as the model took it in: a move, a press or a
// release, for the data file.
struct SeenPointer {
  PointerObservation o;
  const char *kind;
};

// An event the model made, as the data file tells it.
struct EyeEvent {
  const char *kind;      // its name in the data file
  bool pointer;          // a change of the pointer: `kind` is move, press or release
  double t0_ms, t1_ms;   // start and end (a change of the pointer has one time)
  bool move;             // a saccade or microsaccade, with:
  double amplitude_deg;  // from where it starts to the end of its overshoot
  double peak_deg_s;
  double x_deg, y_deg;  // where the pointer was
};

// The hashed values at the ends of one grid cell of a noise octave, kept
// while samples fall in that cell.
struct OctaveCell {
  bool valid = false;
  int64_t cell = 0;
  double a[4] = {};  // the values at the cell's start
  double b[4] = {};  // and at its end
  double d[4] = {};  // b - a
};

// The drift and the noise's slower octaves summed as one cubic a channel
// over the 8-ms cell the last sample fell in.
struct NoiseCubic {
  bool valid = false;
  int64_t cell = 0;
  double c[4][4] = {};  // per channel, the coefficients of 1, s, s^2, s^3
};

struct EyeModel {
  Viewer viewer;
  double ppd[2] = {1, 1};
  double w_deg = 1, h_deg = 1;
  uint64_t rng = 0;
  uint64_t noise_key = 0;
  double noise_weight[5] = {};  // the measurement noise's octaves, for a precision of 1
  double noise_scale[2] = {};   // and the precision of each eye
  double saccade_speed = 1;     // the recording's saccades against the main sequence
  double white_scale[2] = {};   // the noise's white part on each eye
  double speed_scale = 0;       // the error that grows with the eyes' speed, this recording's
  double walk_sd[5] = {};       // the drift's walk below 64 ms, its octaves
  OctaveCell octaves[15];   // the noise's five octaves, the drift's four, the walk's five, tremor
  NoiseCubic offsets;       // and the slower ones' sum over the last sample's 8 ms
  bool last_valid = false;  // the last sample given
  double last_t = 0;
  int64_t last_index = 0;
  EyeSample last_sample{};
  bool losses_valid = false;  // the short losses around the last slot asked for
  int64_t losses_slot = 0;
  double losses[4] = {};
  double dropout_chance = 0;  // that a loss starts in a slot of 500 ms, for this recording
  double blink_rate = 0;      // this recording's blinks a minute
  std::vector<Piece> pieces;  // oldest first; the oldest are let go in batches
  // Where generation stands: the end of the last closed piece.
  double t = 0, x = 0, y = 0;
  double target_x = 0, target_y = 0;
  double fixation_end = 0;
  double next_micro = 0;
  double next_blink = 0;
  double next_correction = 0;
  double correction_at = -1;  // a saccade fell short and ended here: a correction is due
  double disparity = 0;
  double slow_until = 0, slow_vx = 0, slow_vy = 0;  // the slow drift after a saccade
  // The pointer viewer.
  std::deque<PointerObservation> observations;  // not yet taken in, oldest first
  double asked_until = 0;                       // the latest time a sample was asked for
  PointerObservation last_pointer{};
  bool blinking = false;
  double pending_onset = -1;
  double rest_since = 0;
  // Pursuit of a gliding pointer: where the pointer was at the last ticks
  // (every kPursuitTickMs, a ring), and the eyes' smooth velocity.
  double next_tick = 0;
  int64_t ticks = 0;
  double track_x[32] = {}, track_y[32] = {};
  double pursuit_vx = 0, pursuit_vy = 0;  // degrees per ms
  double pursuit_gain = 1;                // this glide's share of the human gain
  double wander_vx = 0, wander_vy = 0;    // pursuit's own velocity noise, degrees per ms
  // The events told to the data file so far.
  size_t told_piece = 0;       // the first piece whose event is not told
  bool told_micro = false;     // that piece is a microsaccade, told already
  double told_run_start = 0;   // where the event that goes on began
  int64_t told_loss_slot = 0;  // the first slot of short losses not told
  // The pointer's changes, the newest kept in a ring allocated once.
  std::vector<SeenPointer> seen;
  uint64_t seen_count = 0;  // ever put in the ring
  uint64_t seen_told = 0;
  PointerObservation seen_last{};
  // Tests switch these on.
  std::vector<MoveLog> *move_log = nullptr;
  std::vector<double> *blink_log = nullptr;  // blink start times
  double next_slow = 0;                      // the next slow movement within a fixation may start
};

// Starts the model at time 0. `stream` tells the recordings of one seed
// apart. For the pointer viewer, `start` is where the pointer is at time 0:
// the eyes begin fixating it. A pointer off the screen (from 0 to w_deg,
// h_deg) is taken at the screen's edge, here and in eye_observe.
void eye_reset(EyeModel &m, const Viewer &v, int32_t screen_w, int32_t screen_h, uint64_t stream,
               const PointerObservation &start);

// Hands the pointer viewer an observation; times must not go back.
void eye_observe(EyeModel &m, const PointerObservation &o);

// The eyes at `t_ms`; `index` keys the measurement noise. Times before the
// oldest piece kept give the oldest piece's start.
EyeSample eye_at(EyeModel &m, double t_ms, int64_t index);

// The next event that ended at or before `t_ms`, the oldest end first;
// false when none is left. Events still going on are not told.
bool eye_next_event(EyeModel &m, double t_ms, EyeEvent *out);

// Lets go of pieces that end before `t_ms`.
void eye_forget_before(EyeModel &m, double t_ms);

// The main sequence the model follows: duration (ms) and peak velocity
// (degrees per second) of a saccade of `amplitude_deg`, before the random
// variation of each saccade's duration.
double main_sequence_duration_ms(double amplitude_deg);
double main_sequence_peak_deg_s(double amplitude_deg);

// The steady gain of pursuit (eye speed over pointer speed) the model aims
// at for a pointer gliding at `speed_deg_s`, before each glide's variation.
double pursuit_gain_at(double speed_deg_s);

}  // namespace sim

#endif  // VLW7_SIMCORE_EYE_MODEL_H
