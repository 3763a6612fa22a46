// The model's own events, told to the data file in the order of their ends:
// the runs of pieces of one kind (a fixation, a saccade, its settling, a
// blink), the microsaccades inside fixations, the short losses of the eye,
// and the pointer's changes as the model took them in. Only reads the model:
// telling events changes no sample.
#include <algorithm>
#include <cmath>

#include "parts.h"
#include "saccade.h"

namespace sim {
namespace eyes {
namespace {

// The data file's name of each kind of piece; a kind with no row is not told.
struct KindName {
  PieceKind kind;
  const char *name;
};
constexpr KindName kKindNames[] = {
    {PieceKind::kRest, "fixation"}, {PieceKind::kMove, "saccade"},   {PieceKind::kSettle, "settle"},
    {PieceKind::kBlink, "blink"},   {PieceKind::kPursue, "pursuit"},
};
constexpr const char *kMicroName = "microsaccade";  // inside the fixation around it
constexpr const char *kLossName = "loss";

// The pointer's changes kept: some seconds of a pointer read every 2 ms.
constexpr size_t kSeenKept = 4096;

const char *name_of(PieceKind kind) {
  for (const KindName &k : kKindNames) {
    if (k.kind == kind) return k.name;
  }
  return nullptr;
}

bool is_micro(const Piece &p) {
  return p.kind == PieceKind::kMove && p.micro;
}

// The kind of the event a piece belongs to: a microsaccade belongs to the
// fixation around it.
PieceKind run_kind(const Piece &p) {
  return is_micro(p) ? PieceKind::kRest : p.kind;
}

void tell_move(const Piece &p, const char *name, EyeEvent *e) {
  e->kind = name;
  e->t0_ms = p.t0;
  e->t1_ms = p.t1;
  e->move = true;
  e->amplitude_deg = std::hypot(p.x1 - p.x0, p.y1 - p.y0);
  if (p.t1 - p.t0 < p.span) {
    // Cut short by a blink: as far as it got, and its fastest by then.
    const double u = (p.t1 - p.t0) / p.span;
    e->peak_deg_s =
        profile_speed(std::min(u, profile_peak_at())) * e->amplitude_deg / p.span * 1000.0;
    e->amplitude_deg *= saccade_profile(u);
    return;
  }
  e->peak_deg_s = profile_peak() * e->amplitude_deg / (p.t1 - p.t0) * 1000.0;
}

// The next event of the pieces that ended by `t`. Pieces that go on the
// event before them are passed over here; `take_piece_event` passes the one
// told.
bool peek_piece_event(EyeModel &m, double t, EyeEvent *e) {
  while (m.told_piece + 1 < m.pieces.size()) {
    const Piece &p = m.pieces[m.told_piece];
    if (p.t1 > t) return false;
    if (is_micro(p) && !m.told_micro) {
      tell_move(p, kMicroName, e);
      return true;
    }
    const PieceKind kind = run_kind(p);
    const Piece &next = m.pieces[m.told_piece + 1];
    const char *name = name_of(kind);
    const bool goes_on = kind != PieceKind::kMove && run_kind(next) == kind;
    if (goes_on || name == nullptr || p.t1 <= m.told_run_start) {
      // Nothing to tell yet, or nothing at all.
      if (!goes_on) m.told_run_start = std::max(m.told_run_start, p.t1);
      ++m.told_piece;
      m.told_micro = false;
      continue;
    }
    if (kind == PieceKind::kMove) {
      tell_move(p, name, e);
    } else {
      e->kind = name;
      e->t0_ms = m.told_run_start;
      e->t1_ms = p.t1;
    }
    return true;
  }
  return false;
}

void take_piece_event(EyeModel &m) {
  const Piece &p = m.pieces[m.told_piece];
  if (is_micro(p) && !m.told_micro) {
    m.told_micro = true;
    return;
  }
  m.told_run_start = p.t1;
  ++m.told_piece;
  m.told_micro = false;
}

// Whether a blink piece holds all of [t0, t1): a loss there shows nowhere.
bool inside_blink(const EyeModel &m, double t0, double t1) {
  for (size_t i = m.pieces.size(); i-- > 0;) {
    const Piece &p = m.pieces[i];
    if (p.t0 <= t0) return p.kind == PieceKind::kBlink && p.t1 >= t1;
  }
  return false;
}

// The next short loss that ended by `t`, with the losses of later slots that
// overlap it; `*slots` is the number of slots it takes.
bool peek_loss(EyeModel &m, double t, EyeEvent *e, int64_t *slots) {
  for (;;) {
    const int64_t slot = m.told_loss_slot;
    double a, b;
    if (!dropout_of_slot(m, slot, &a, &b)) {
      if (m.dropout_chance <= 0 || static_cast<double>(slot + 1) * kDropoutSlotMs > t) {
        return false;
      }
      ++m.told_loss_slot;
      continue;
    }
    int64_t n = 1;
    double a2, b2;
    while (dropout_of_slot(m, slot + n, &a2, &b2) && a2 < b) {
      b = std::max(b, b2);
      ++n;
    }
    if (b > t) return false;
    if (inside_blink(m, a, b)) {
      m.told_loss_slot += n;
      continue;
    }
    e->kind = kLossName;
    e->t0_ms = a;
    e->t1_ms = b;
    *slots = n;
    return true;
  }
}

bool peek_pointer(EyeModel &m, double t, EyeEvent *e) {
  if (m.seen.empty()) return false;
  // A writer that fell far behind lost the oldest.
  if (m.seen_count - m.seen_told > m.seen.size()) m.seen_told = m.seen_count - m.seen.size();
  if (m.seen_told == m.seen_count) return false;
  const SeenPointer &s = m.seen[m.seen_told % m.seen.size()];
  if (s.o.t_ms > t) return false;
  e->kind = s.kind;
  e->pointer = true;
  e->t0_ms = e->t1_ms = s.o.t_ms;
  e->x_deg = s.o.x_deg;
  e->y_deg = s.o.y_deg;
  return true;
}

void put_seen(EyeModel &m, const PointerObservation &o, const char *kind) {
  m.seen[m.seen_count % m.seen.size()] = {o, kind};
  ++m.seen_count;
}

}  // namespace

void seen_reset(EyeModel &m, const PointerObservation &start) {
  if (m.seen.size() != kSeenKept) m.seen.assign(kSeenKept, SeenPointer{});
  m.seen_count = m.seen_told = 0;
  m.seen_last = start;
  m.seen_last.button = false;  // a button held at the start is told as pressed then
}

void seen_pointer(EyeModel &m, const PointerObservation &o) {
  if (m.seen.empty()) return;
  if (o.x_deg != m.seen_last.x_deg || o.y_deg != m.seen_last.y_deg) put_seen(m, o, "move");
  if (o.button != m.seen_last.button) put_seen(m, o, o.button ? "press" : "release");
  m.seen_last = o;
}

}  // namespace eyes

bool eye_next_event(EyeModel &m, double t_ms, EyeEvent *out) {
  using namespace eyes;
  EyeEvent piece{}, loss{}, pointer{};
  int64_t loss_slots = 0;
  const bool has_piece = peek_piece_event(m, t_ms, &piece);
  const bool has_loss = peek_loss(m, t_ms, &loss, &loss_slots);
  const bool has_pointer = peek_pointer(m, t_ms, &pointer);
  const double never = kOpen;
  const double ends[3] = {has_piece ? piece.t1_ms : never, has_loss ? loss.t1_ms : never,
                          has_pointer ? pointer.t1_ms : never};
  const int first = static_cast<int>(std::min_element(ends, ends + 3) - ends);
  if (ends[first] == never) return false;
  if (first == 0) {
    *out = piece;
    take_piece_event(m);
  } else if (first == 1) {
    *out = loss;
    m.told_loss_slot += loss_slots;
  } else {
    *out = pointer;
    ++m.seen_told;
  }
  return true;
}

}  // namespace sim
