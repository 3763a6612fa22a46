// Tracker setup seen from a host without a VM: a display of the test's own in
// the core's hook table that logs each request (and may act on it), and the
// result lines that setup wrote into the data file.
#ifndef VLW7_TESTS_SETUP_DISPLAY_H
#define VLW7_TESTS_SETUP_DISPLAY_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "sim_api.h"
#include "vistrel_core.h"

namespace vt {

// The display's log and what it does at a draw, guarded: setup calls it on
// its own thread.
struct SetupDisplay {
  std::mutex mu;
  std::string log;  // "clear;draw X,Y;erase;..."
  std::function<void(int16_t, int16_t)> on_draw;
  int draws = 0;
};

inline SetupDisplay &setup_display() {
  static SetupDisplay d;
  return d;
}

inline void logged_clear() {
  std::lock_guard<std::mutex> lock(setup_display().mu);
  setup_display().log += "clear;";
}
inline void logged_erase() {
  std::lock_guard<std::mutex> lock(setup_display().mu);
  setup_display().log += "erase;";
}
inline void logged_draw(int16_t x, int16_t y) {
  std::function<void(int16_t, int16_t)> act;
  {
    std::lock_guard<std::mutex> lock(setup_display().mu);
    setup_display().log += "draw " + std::to_string(x) + "," + std::to_string(y) + ";";
    ++setup_display().draws;
    act = setup_display().on_draw;
  }
  if (act) act(x, y);
}

// Puts the logging display into the core's table, with an empty log.
inline void install_setup_display(std::function<void(int16_t, int16_t)> on_draw = nullptr) {
  SetupDisplay &d = setup_display();
  {
    std::lock_guard<std::mutex> lock(d.mu);
    d.log.clear();
    d.draws = 0;
    d.on_draw = std::move(on_draw);
  }
  HookTable *t = core_get_hook_table();
  t->slots[kHookSlotClearDisplay] = &logged_clear;
  t->slots[kHookSlotEraseTarget] = &logged_erase;
  t->slots[kHookSlotDrawTarget] = reinterpret_cast<CoreHook>(&logged_draw);
}

inline int setup_draws() {
  std::lock_guard<std::mutex> lock(setup_display().mu);
  return setup_display().draws;
}

inline std::string setup_log() {
  std::lock_guard<std::mutex> lock(setup_display().mu);
  return setup_display().log;
}

// A line of the data file, split at its tabs.
struct Line {
  std::vector<std::string> f;
  const std::string &kind() const { return f[0]; }
  double ms() const { return std::stod(f.at(1)); }
};

// The lines of the data file `name`, closed and received into the test's
// folder; only those of `kinds` when given.
inline std::vector<Line> data_file_lines(const char *name, std::vector<std::string> kinds = {}) {
  EXPECT_EQ(core_close_data_file(), 0);
  const std::string path = testing::TempDir() + "/received_" + name;
  EXPECT_GT(core_receive_data_file(name, path.c_str(), 0), 0);
  std::ifstream in(path);
  std::vector<Line> lines;
  std::string text;
  while (std::getline(in, text)) {
    Line l;
    std::stringstream split(text);
    std::string field;
    while (std::getline(split, field, '\t')) l.f.push_back(field);
    if (l.f.empty()) continue;
    bool wanted = kinds.empty();
    for (const auto &k : kinds) wanted = wanted || l.kind() == k;
    if (wanted) lines.push_back(l);
  }
  std::remove(path.c_str());
  return lines;
}

inline std::vector<Line> of_kind(const std::vector<Line> &lines, const std::string &kind) {
  std::vector<Line> out;
  for (const Line &l : lines) {
    if (l.kind() == kind) out.push_back(l);
  }
  return out;
}

// How long each target was shown before it was judged ("accepted" or
// "failed"), by its number, from the TARGET lines.
inline std::map<int, double> held_ms(const std::vector<Line> &lines, const char *judged) {
  std::map<int, double> shown, held;
  for (const Line &l : of_kind(lines, "TARGET")) {
    const int n = std::stoi(l.f[3]);
    if (l.f[6] == "shown") shown[n] = l.ms();
    if (l.f[6] == judged) held[n] = l.ms() - shown.at(n);
  }
  return held;
}

}  // namespace vt

#endif  // VLW7_TESTS_SETUP_DISPLAY_H
