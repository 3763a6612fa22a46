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

std::vector<std::string> split_fields(const std::string &line) {
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == ',') {
      fields.emplace_back();
    } else if (c != ' ' && c != '\t') {
      fields.back() += c;
    }
  }
  return fields;
}

bool number(const std::string &text, double *out) {
  if (text.empty()) return false;
  char *end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(*out);
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// Column positions from a header line; "" or what is wrong.
std::string read_header(const std::vector<std::string> &fields, int *pos) {
  for (size_t f = 0; f < fields.size(); ++f) {
    const std::string name = lower(fields[f]);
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
bool gaze_value(const std::string &text, float *out, bool *missing) {
  double v = 0;
  if (text.empty() || lower(text) == "nan") {
    *missing = true;
    return true;
  }
  if (!number(text, &v) || v >= 32768) return false;
  if (v <= -32768) *missing = true;
  *out = static_cast<float>(v);
  return true;
}

std::string read_row(const std::vector<std::string> &fields, const int *pos, ReplayRow *row) {
  auto field = [&](int c) -> const std::string * {
    return pos[c] >= 0 && static_cast<size_t>(pos[c]) < fields.size() ? &fields[pos[c]] : nullptr;
  };
  for (int c : {kTime, kLeftX, kLeftY}) {
    if (field(c) == nullptr) return "too few columns";
  }
  if (!number(*field(kTime), &row->t_ms)) return "time '" + shown(*field(kTime)) + "' is no number";
  row->missing = false;
  for (int eye = 0; eye < 2; ++eye) {
    const std::string *x = field(eye ? kRightX : kLeftX), *y = field(eye ? kRightY : kLeftY);
    if (x == nullptr) x = field(kLeftX);
    if (y == nullptr) y = field(kLeftY);
    if (!gaze_value(*x, &row->gx[eye], &row->missing) ||
        !gaze_value(*y, &row->gy[eye], &row->missing)) {
      return "gaze '" + shown(*x) + "," + shown(*y) + "' is no value from -32768 to 32767";
    }
    const std::string *p = field(eye ? kRightPupil : kLeftPupil);
    if (p == nullptr) p = field(kLeftPupil);
    double pupil = kDefaultPupil;
    if (p != nullptr && !p->empty() && (!number(*p, &pupil) || pupil < 0 || pupil > 65535)) {
      return "pupil '" + shown(*p) + "' is no value from 0 to 65535";
    }
    row->pa[eye] = static_cast<float>(pupil);
  }
  return "";
}

}  // namespace

std::string load_replay(const std::string &path, Replay *out) {
  std::string text;
  const std::string fault = read_bounded_file(path, kMaxReplayBytes, &text);
  if (!fault.empty()) return fault;
  int pos[kColumns] = {0, 1, 2, 3, -1, -1, -1};
  bool first = true;
  std::vector<ReplayRow> rows;
  const std::string bad_line = for_each_line(text, [&](const std::string &line) -> std::string {
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') return "";
    const std::vector<std::string> fields = split_fields(line);
    double ignored = 0;
    if (first && !number(fields[0], &ignored)) {
      std::fill(pos, pos + kColumns, -1);
      const std::string bad = read_header(fields, pos);
      if (!bad.empty()) return bad;
      first = false;
      return "";
    }
    first = false;
    ReplayRow row{};
    const std::string bad = read_row(fields, pos, &row);
    if (!bad.empty()) return bad;
    if (!rows.empty() && row.t_ms < rows.back().t_ms) return "the time goes back";
    rows.push_back(row);
    return "";
  });
  if (!bad_line.empty()) return bad_line;
  if (rows.empty()) return "holds no samples";
  const double t0 = rows.front().t_ms, span = rows.back().t_ms - t0;
  for (ReplayRow &r : rows) r.t_ms -= t0;
  // One pass lasts the recording and one more mean sample interval.
  out->period_ms = rows.size() > 1 && span > 0 ? span + span / (rows.size() - 1) : 1.0;
  out->rows = std::move(rows);
  return "";
}

const ReplayRow &replay_row_at(const Replay &r, double t_ms) {
  const double p = std::fmod(t_ms < 0 ? 0 : t_ms, r.period_ms);
  auto it = std::upper_bound(r.rows.begin(), r.rows.end(), p,
                             [](double t, const ReplayRow &row) { return t < row.t_ms; });
  return it == r.rows.begin() ? r.rows.front() : *(it - 1);
}

}  // namespace sim
