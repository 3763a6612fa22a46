// Reading a recorded CSV for replay. Columns are found by a header line
// (time, x or gx or left_gx, y or gy or left_gy, and optionally pupil or pa or
// left_pa, right_gx, right_gy, right_pa), or taken in the order time, x, y,
// pupil when the first line holds numbers. A row whose gaze is empty or at
// most -32768 has no gaze; it arrives as a blink.
#include "replay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bounded_file.h"

namespace sim {
namespace {

enum Column { kTime, kLeftX, kLeftY, kLeftPupil, kRightX, kRightY, kRightPupil, kColumns };

const char *const kNames[kColumns][4] = {{"time", "time_ms", "t", nullptr},
                                         {"x", "gx", "left_gx", "left_x"},
                                         {"y", "gy", "left_gy", "left_y"},
                                         {"pupil", "pa", "left_pa", "left_pupil"},
                                         {"right_gx", "right_x", nullptr, nullptr},
                                         {"right_gy", "right_y", nullptr, nullptr},
                                         {"right_pa", "right_pupil", nullptr, nullptr}};

constexpr float kDefaultPupil = 1000.0f;

constexpr size_t kMaxFields = 32;
constexpr size_t kFieldBytes = 64;

// A line's comma-separated fields, blanks and tabs taken out, each at most
// kFieldBytes - 1 bytes (a longer one is cut and then reads as no number).
struct Fields {
  char text[kMaxFields][kFieldBytes];
  size_t count = 0;

  explicit Fields(const std::string &line) {
    size_t len = 0;
    count = 1;
    bool too_long = false;
    for (char c : line) {
      if (c == ',') {
        text[count - 1][len] = '\0';
        if (count == kMaxFields) return;  // further fields are no column of ours
        ++count;
        len = 0;
        too_long = false;
      } else if (c != ' ' && c != '\t') {
        if (len + 1 < kFieldBytes) {
          text[count - 1][len++] = c;
        } else if (!too_long) {
          too_long = true;
          text[count - 1][0] = '?';  // no number
        }
      }
    }
    text[count - 1][len] = '\0';
  }
};

bool number(const char *text, double *out) {
  if (*text == '\0') return false;
  char *end = nullptr;
  *out = std::strtod(text, &end);
  return *end == '\0' && std::isfinite(*out);
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// Column positions from a header line; "" or what is wrong.
std::string read_header(const Fields &fields, int *pos) {
  for (size_t f = 0; f < fields.count; ++f) {
    const std::string name = lower(fields.text[f]);
    for (int c = 0; c < kColumns; ++c) {
      for (const char *n : kNames[c]) {
        if (n != nullptr && name == n && pos[c] < 0) pos[c] = static_cast<int>(f);
      }
    }
  }
  if (pos[kTime] < 0 || pos[kLeftX] < 0 || pos[kLeftY] < 0) {
    return "the header names no time, x and y columns";
  }
  return "";
}

// One gaze value: false for a text that is not a number or out of range;
// `missing` for an empty field or the missing value.
bool gaze_value(const char *text, float *out, bool *missing) {
  double v = 0;
  if (*text == '\0' || lower(text) == "nan") {
    *missing = true;
    return true;
  }
  if (!number(text, &v) || v >= 32768) return false;
  if (v <= -32768) *missing = true;
  *out = static_cast<float>(v);
  return true;
}

std::string read_row(const Fields &fields, const int *pos, double *t_ms, ReplayRow *row) {
  auto field = [&](int c) -> const char * {
    return pos[c] >= 0 && static_cast<size_t>(pos[c]) < fields.count ? fields.text[pos[c]]
                                                                     : nullptr;
  };
  for (int c : {kTime, kLeftX, kLeftY}) {
    if (field(c) == nullptr) return "too few columns";
  }
  if (!number(field(kTime), t_ms)) return "time '" + shown(field(kTime)) + "' is no number";
  bool missing = false;
  for (int eye = 0; eye < 2; ++eye) {
    const char *x = field(eye ? kRightX : kLeftX), *y = field(eye ? kRightY : kLeftY);
    if (x == nullptr) x = field(kLeftX);
    if (y == nullptr) y = field(kLeftY);
    if (!gaze_value(x, &row->gx[eye], &missing) || !gaze_value(y, &row->gy[eye], &missing)) {
      return "gaze '" + shown(x) + "," + shown(y) + "' is no value from -32768 to 32767";
    }
    const char *p = field(eye ? kRightPupil : kLeftPupil);
    if (p == nullptr) p = field(kLeftPupil);
    double pupil = kDefaultPupil;
    if (p != nullptr && *p != '\0' && (!number(p, &pupil) || pupil < 0 || pupil > 65535)) {
      return "pupil '" + shown(p) + "' is no value from 0 to 65535";
    }
    row->pa[eye] = static_cast<float>(pupil);
  }
  if (missing) {
    for (int eye = 0; eye < 2; ++eye) row->gx[eye] = row->gy[eye] = std::nanf("");
  }
  return "";
}

}  // namespace

std::string load_replay(const std::string &path, Replay *out) {
  int pos[kColumns] = {0, 1, 2, 3, -1, -1, -1};
  bool first = true;
  std::vector<ReplayRow> rows;
  double t0 = 0, last = 0;
  const std::string fault =
      for_each_line_of_file(path, kMaxReplayBytes, [&](const std::string &line) -> std::string {
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') return "";
        const Fields fields(line);
        double ignored = 0;
        if (first && !number(fields.text[0], &ignored)) {
          std::fill(pos, pos + kColumns, -1);
          const std::string bad = read_header(fields, pos);
          if (!bad.empty()) return bad;
          first = false;
          return "";
        }
        first = false;
        ReplayRow row{};
        double t_ms = 0;
        const std::string bad = read_row(fields, pos, &t_ms, &row);
        if (!bad.empty()) return bad;
        if (rows.empty()) t0 = t_ms;
        if (!rows.empty() && t_ms < last) return "the time goes back";
        if (t_ms - t0 > kMaxReplaySpanMs) return "spans more than 11 hours";
        if (rows.size() == kMaxReplayRows) return "holds more than 33554432 samples";
        last = t_ms;
        row.t = static_cast<uint32_t>(std::llround((t_ms - t0) / kReplayTickMs));
        rows.push_back(row);
        return "";
      });
  if (!fault.empty()) return fault;
  if (rows.empty()) return "holds no samples";
  rows.shrink_to_fit();
  const double span = last - t0;
  // One pass lasts the recording and one more mean sample interval.
  out->period_ms = rows.size() > 1 && span > 0 ? span + span / (rows.size() - 1) : 1.0;
  out->rows = std::move(rows);
  return "";
}

const ReplayRow &replay_row_at(const Replay &r, double t_ms) {
  const double p = std::fmod(t_ms < 0 ? 0 : t_ms, r.period_ms) / kReplayTickMs;
  auto it = std::upper_bound(r.rows.begin(), r.rows.end(), p,
                             [](double t, const ReplayRow &row) { return t < row.t; });
  return it == r.rows.begin() ? r.rows.front() : *(it - 1);
}

}  // namespace sim
