// Commands and messages sent to the simulated tracker.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "export.h"
#include "state.h"

using namespace sim;

namespace {

bool supported_rate(long hz) {
  for (long r : SIM_RATES_HZ) {
    if (hz == r) return true;
  }
  return false;
}

// "key = value" commands that change the simulation; any other command is
// accepted and has no effect, as a tracker accepts settings it keeps for later.
int16_t apply_command(State &s, const std::string &command) {
  const size_t eq = command.find('=');
  if (eq == std::string::npos) return 0;
  // Trailing spaces are cut, so "rate = 500" gives the key "rate"; leading spaces stay, and such a
  // key matches nothing below.
  std::string key = command.substr(0, eq);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  const char *value = command.c_str() + eq + 1;
  if (key == "rate") {
    char *end = nullptr;
    const long hz = std::strtol(value, &end, 10);
    while (*end == ' ') ++end;
    // Only spaces may follow the number: "500 Hz" stops at the H and is refused, leaving the rate
    // unchanged.
    if (!supported_rate(hz) || *end != '\0') return -2;
    s.rate_hz = static_cast<int32_t>(hz);
  } else if (key == "screen") {
    int left = 0, top = 0, right = 0, bottom = 0;
    if (std::sscanf(value, "%d %d %d %d", &left, &top, &right, &bottom) != 4 || right <= left ||
        bottom <= top) {
      return -2;
    }
    // Both corners are pixels inside the screen, hence the 1: "0 0 1919 1079" gives 1920 by 1080.
    s.screen_w = right - left + 1;
    s.screen_h = bottom - top + 1;
  }
  return 0;
}

}  // namespace

CORE_OP int16_t core_send_command(const char *text) {
  if (g_fixed) return 0;
  if (g_echo) return echo_text(text);
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  int32_t scripted;
  // Recording comes before the link check, so a command on a closed link is recorded too. A
  // scripted status is returned at once, and the command is not applied.
  if (record_call(s, SIM_OP_SEND_COMMAND, {}, {text}, &scripted)) {
    return static_cast<int16_t>(scripted);
  }
  if (s.link == Link::kClosed) return -1;
  return apply_command(s, text);
}

CORE_OP int16_t core_send_message(const char *text) {
  if (g_fixed) return 0;
  if (g_echo) return echo_text(text);
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  int32_t scripted;
  if (record_call(s, SIM_OP_SEND_MESSAGE, {}, {text}, &scripted)) {
    return static_cast<int16_t>(scripted);
  }
  if (s.link == Link::kClosed) return -1;
  const int64_t now = tracker_time_ms();
  // During a recording the message waits in pending_messages with its time, whether or not a file
  // is open. Otherwise it becomes a file line at once, or is not stored if no file is open; the
  // answer is 0 in each case.
  if (s.recording) {
    s.pending_messages.push_back({now, text});
  } else if (s.file_open) {
    s.file_lines.push_back(message_line(now, text));
  }
  return 0;
}
