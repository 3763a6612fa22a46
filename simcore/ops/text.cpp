// Commands and messages sent to the simulated tracker.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "export.h"
#include "pointer.h"
#include "shield.h"
#include "state.h"

using namespace sim;

namespace {

bool supported_rate(long hz) {
  for (long r : SIM_RATES_HZ) {
    if (hz == r) return true;
  }
  return false;
}

// Four pixel corners, each checked before any arithmetic: every one must fit
// the 16-bit coordinates in which calibration targets travel, and the right
// and bottom corners must lie beyond the left and top ones.
bool read_screen(const char *text, int32_t *corners) {
  for (int i = 0; i < 4; ++i) {
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || v < INT16_MIN || v > INT16_MAX) return false;
    if (*end != ' ' && *end != '\0') return false;
    corners[i] = static_cast<int32_t>(v);
    text = end;
  }
  while (*text == ' ') ++text;
  return *text == '\0' && corners[2] > corners[0] && corners[3] > corners[1];
}

// The key of a "key = value" command, without its spaces.
std::string command_key(const std::string &command) {
  const size_t eq = command.find('=');
  if (eq == std::string::npos) return "";
  std::string key = command.substr(0, eq);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  return key;
}

// Whether a change of the viewer's settings makes another participant, or
// the same one on another geometry: then the tracker's calibration is gone.
bool participant_differs(const Viewer &a, const Viewer &b) {
  return a.seed != b.seed || a.screen_mm[0] != b.screen_mm[0] || a.screen_mm[1] != b.screen_mm[1] ||
         a.distance_mm != b.distance_mm || a.accuracy != b.accuracy ||
         a.accuracy_deg != b.accuracy_deg || a.accuracy_spread != b.accuracy_spread ||
         a.accuracy_drift_deg != b.accuracy_drift_deg;
}

// "key = value" commands that change the simulation; any other command is
// accepted and has no effect, as a tracker accepts settings it keeps for later.
// `pointer_fault` tells why the pointer cannot be read, when it cannot;
// `pointer_first` is where it was when `gaze = pointer` opened it. A refusal
// to be told on standard error goes to `note`, for the caller to print once
// it holds no lock.
int16_t apply_command(State &s, const std::string &command, const std::string &pointer_fault,
                      const PointerReading &pointer_first, std::string *note) {
  const size_t eq = command.find('=');
  if (eq == std::string::npos) return 0;
  const std::string key = command_key(command);
  const char *value = command.c_str() + eq + 1;
  if (key == "rate") {
    char *end = nullptr;
    const long hz = std::strtol(value, &end, 10);
    while (*end == ' ') ++end;
    if (!supported_rate(hz) || *end != '\0') return -2;
    s.rate_hz = static_cast<int32_t>(hz);
  } else if (key == "screen") {
    int32_t corners[4];  // left, top, right, bottom
    if (!read_screen(value, corners)) return -2;
    const int32_t w = corners[2] - corners[0] + 1, h = corners[3] - corners[1] + 1;
    const bool other_size = w != s.screen_w || h != s.screen_h;
    s.screen_left = corners[0];
    s.screen_top = corners[1];
    s.screen_w = w;
    s.screen_h = h;
    if (other_size) refresh_accuracy(s);
  } else if (key == "calibration") {
    // The nine-point grid is the only pattern the simulated tracker knows.
    std::string pattern = value;
    const size_t first = pattern.find_first_not_of(' ');
    const size_t last = pattern.find_last_not_of(' ');
    pattern = first == std::string::npos ? "" : pattern.substr(first, last - first + 1);
    if (pattern != "grid9") return -2;
  } else if (const int setup = apply_setup_setting(s.setup, key, value); setup != -1) {
    return static_cast<int16_t>(setup);
  } else {
    Viewer v = s.viewer;
    const int applied = apply_viewer_setting(v, key, value);
    if (applied == -2) return -2;
    if (applied == 0) {
      if (key == "gaze" && v.pointer && !pointer_fault.empty()) {
        *note = "vistrel_core64: gaze = pointer refused: " + pointer_fault + "\n";
        return -2;
      }
      const bool redraw = participant_differs(s.viewer, v);
      s.viewer = v;
      if (redraw) refresh_accuracy(s);
      s.pointer_readable = v.pointer;
      if (v.pointer) {
        // A recording that starts at once begins where the pointer is.
        s.pointer_now = pointer_first;
        s.pointer_seen = true;
        ticker_wake();
      }
    }
  }
  return 0;
}

}  // namespace

CORE_OP int16_t core_send_command(const char *text) {
  return shielded_op("core_send_command", int16_t{-1}, [&]() -> int16_t {
    if (g_fixed) return 0;
    if (g_echo) return echo_text(text);
    // Opening the pointer may take a while: never with the core's lock held.
    std::string pointer_fault;
    PointerReading pointer_first{};
    if (command_key(text) == "gaze") {
      Viewer probe;
      if (apply_viewer_setting(probe, "gaze", std::strchr(text, '=') + 1) == 0 && probe.pointer) {
        pointer_fault = pointer_open(&pointer_first);
      }
    }
    State &s = state();
    std::string note;
    int16_t result;
    {
      std::lock_guard<std::mutex> lock(s.mu);
      int32_t scripted;
      if (record_call(s, SIM_OP_SEND_COMMAND, {}, {text}, &scripted)) {
        return static_cast<int16_t>(scripted);
      }
      int16_t no_link = 0;
      if (link_missing(s, &no_link)) return no_link;
      result = apply_command(s, text, pointer_fault, pointer_first, &note);
    }
    // Said with no lock held: a standard error nobody reads holds up only
    // this call.
    if (!note.empty()) std::fputs(note.c_str(), stderr);
    return result;
  });
}

CORE_OP int16_t core_send_message(const char *text) {
  return shielded_op("core_send_message", int16_t{-1}, [&]() -> int16_t {
    if (g_fixed) return 0;
    if (g_echo) return echo_text(text);
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    int32_t scripted;
    if (record_call(s, SIM_OP_SEND_MESSAGE, {}, {text}, &scripted)) {
      return static_cast<int16_t>(scripted);
    }
    int16_t no_link = 0;
    if (link_missing(s, &no_link)) return no_link;
    const int64_t now = tracker_time_tenths();
    // During a recording that the data file takes, a message is placed among
    // the samples by its time as they are written; otherwise (no recording, a
    // recording without recordSamples, a dummy link) it goes in at once.
    if (s.writing) {
      s.pending_messages.push_back({now, text});
    } else if (s.file_open) {
      append_line(s, s.file, message_line(now, text));
    }
    return 0;
  });
}
