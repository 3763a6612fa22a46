// The eye model's entry points: a new recording, the pointer's observations,
// the eyes at a time, and letting go of the past. The mechanisms live in the
// files beside this one.
#include "eye_model.h"

#include <algorithm>
#include <cmath>

#include "parts.h"
#include "saccade.h"

namespace sim {

using namespace eyes;

namespace {

// The pointer as the eyes take it: on the screen, whatever its reading
// said, so that no saccade, vergence or event line goes off it.
PointerObservation on_screen(const EyeModel &m, PointerObservation o) {
  o.x_deg = std::isfinite(o.x_deg) ? std::min(std::max(o.x_deg, 0.0), m.w_deg) : 0;
  o.y_deg = std::isfinite(o.y_deg) ? std::min(std::max(o.y_deg, 0.0), m.h_deg) : 0;
  return o;
}

}  // namespace

void eye_reset(EyeModel &m, const Viewer &v, int32_t screen_w, int32_t screen_h, uint64_t stream,
               const PointerObservation &pointer) {
  std::vector<MoveLog> *move_log = m.move_log;
  std::vector<double> *blink_log = m.blink_log;
  std::vector<SeenPointer> seen = std::move(m.seen);
  m = EyeModel{};
  m.move_log = move_log;
  m.blink_log = blink_log;
  m.seen = std::move(seen);
  m.viewer = v;
  pixels_per_degree(v, screen_w, screen_h, m.ppd);
  m.w_deg = screen_w / m.ppd[0];
  m.h_deg = screen_h / m.ppd[1];
  m.rng = mix(v.seed * 0x100000001B3ull + stream);
  m.noise_key = mix(m.rng ^ 0xA5A5A5A5ull);
  m.disparity = 0.1;
  noise_setup(m);
  m.saccade_speed =
      recording_saccade_speed(v.saccade_spread, recording_z(m, 0x3C6EF372FE94F82Bull));
  dropout_setup(m);
  blink_setup(m);
  if (v.pointer) {
    const PointerObservation start = on_screen(m, pointer);
    seen_reset(m, start);
    pointer_start(m, start);
    if (start.button) eye_observe(m, start);
  } else {
    generated_start(m);
  }
}

void eye_observe(EyeModel &m, const PointerObservation &observed) {
  if (!m.viewer.pointer) return;
  // What a sample already showed stays as shown: an observation that comes
  // in late counts from the latest time asked for.
  PointerObservation o = on_screen(m, observed);
  o.t_ms = std::max(o.t_ms, m.asked_until);
  if (!m.observations.empty() && o.t_ms < m.observations.back().t_ms) return;
  // A long unread stretch keeps only its last few seconds.
  if (m.observations.size() >= 8192) m.observations.pop_front();
  m.observations.push_back(o);
  seen_pointer(m, o);
}

EyeSample eye_at(EyeModel &m, double t_ms, int64_t index) {
  // A sample once given stays as given (a later pointer reading counts
  // from the latest time asked for), so the newest, asked again and again
  // by a host that polls, is kept.
  if (m.last_valid && m.last_t == t_ms && m.last_index == index) return m.last_sample;
  m.asked_until = std::max(m.asked_until, t_ms);
  if (m.viewer.pointer) {
    follow_until(m, t_ms);
  } else {
    // Ahead of the sample, so that the pupil sees a blink coming.
    generate_until(m, t_ms + kDipBeforeMs + 1);
  }
  EyeSample s{};
  if (m.pieces.empty()) return s;
  // The piece that holds `t_ms`, searched from the newest: samples are asked
  // for near the end of what was generated.
  size_t at = m.pieces.size() - 1;
  while (at > 0 && m.pieces[at].t0 > t_ms) --at;
  const Piece &p = m.pieces[at];
  const double t = std::max(t_ms, p.t0);
  // Rests move at most a few degrees a second (their slow drift), under the
  // speed at which the tracker's error starts to grow: only the other
  // pieces, blinks aside, need their velocity.
  const bool moving = p.kind != PieceKind::kRest && p.kind != PieceKind::kBlink;
  double x, y, vx = 0, vy = 0;
  if (moving) {
    motion_in(p, std::min(t, p.t1), &x, &y, &vx, &vy);
  } else {
    position_in(p, std::min(t, p.t1), &x, &y);
  }
  s.blink = p.kind == PieceKind::kBlink;
  s.lost = !s.blink && dropout_at(m, t_ms);
  const double pupil = pupil_at(m, at, t);
  double offsets[4];  // drift, tremor and the tracker's noise
  tracker_offsets(m, t_ms, index, offsets);
  if (moving) speed_noise(m, index, vx, vy, offsets);
  double disparity = p.disparity;
  if (p.kind == PieceKind::kMove) disparity += vergence_transient(p, t);
  for (int eye = 0; eye < 2; ++eye) {
    const double half = (eye ? 0.5 : -0.5) * disparity;
    s.x[eye] = x + half + offsets[2 * eye];
    s.y[eye] = y + offsets[2 * eye + 1];
  }
  double pl, pr;
  pupil_noise(m, index, &pl, &pr);
  s.pupil[0] = pupil + pl;
  s.pupil[1] = pupil * 1.02 + pr;
  m.last_valid = true;
  m.last_t = t_ms;
  m.last_index = index;
  m.last_sample = s;
  return s;
}

void eye_forget_before(EyeModel &m, double t_ms) {
  // A few pieces more stay, for the pupil's look back at a blink.
  if (m.pieces.size() < 80) return;
  size_t done = 0;
  while (done + 8 < m.pieces.size() && m.pieces[done + 4].t1 < t_ms) ++done;
  // In batches: a vector is cheaper to read than a deque, and erasing its
  // front now and then costs little.
  if (done >= 64) {
    m.pieces.erase(m.pieces.begin(), m.pieces.begin() + static_cast<std::ptrdiff_t>(done));
    // The events' place moves with the pieces; a place let go starts over at
    // the oldest kept (only when the data file took no events).
    if (m.told_piece < done) m.told_micro = false;
    m.told_piece = m.told_piece > done ? m.told_piece - done : 0;
  }
}

}  // namespace sim
