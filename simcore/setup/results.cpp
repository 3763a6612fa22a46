// Setup's result lines: into the open data file at their times among the
// messages, and a line on standard error for each result a person reads.
#include <cstdio>

#include "setup_run.h"
#include "state.h"

namespace sim {

void put_result(const char *kind, const std::string &fields, const std::string &note) {
  {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    const int64_t now = tracker_time_tenths();
    // As a message: during a recording that the data file takes, placed
    // among the samples by its time; otherwise at once.
    if (s.writing) {
      s.pending_messages.push_back({now, fields, kind});
    } else if (s.file_open) {
      append_line(s, s.file, message_line(now, fields, kind));
    }
  }
  // With no lock held: a standard error nobody reads holds up only setup.
  if (!note.empty()) std::fprintf(stderr, "vistrel_core64: %s\n", note.c_str());
}

std::string degrees_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", v);
  return text;
}

const char *eye_name(int eye) {
  return eye == 0 ? "LEFT" : "RIGHT";
}

const char *procedure_name(Procedure p) {
  switch (p) {
    case Procedure::kCalibration:
      return "calibration";
    case Procedure::kValidation:
      return "validation";
    default:
      return "drift_check";
  }
}

std::string target_fields(Procedure p, int number, int16_t x, int16_t y, const char *what) {
  return std::string(procedure_name(p)) + "\t" + std::to_string(number) + "\t" + std::to_string(x) +
         "\t" + std::to_string(y) + "\t" + what;
}

}  // namespace sim
