// Scenarios: a small text file, named by the environment variable
// VISTREL_SIM_SCENARIO, that scripts what the simulated tracker does during
// a session, so that a host can rehearse failures without hardware. The
// format is described in sim_api.h.
#ifndef VLW7_SIMCORE_SCENARIO_H
#define VLW7_SIMCORE_SCENARIO_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pointer.h"
#include "replay.h"
#include "setup_settings.h"
#include "viewer.h"

namespace sim {

// The largest scenario file read.
constexpr size_t kMaxScenarioBytes = 1024 * 1024;

struct Stretch {
  double from_s;
  double to_s;
};

struct Scenario {
  bool checked = false;             // the environment was read since the last reset
  bool broken = false;              // a bad line: every operation fails
  std::map<int, int32_t> statuses;  // operation → the status it answers
  double lose_connection_s = -1;    // into recording; < 0: never
  std::vector<Stretch> no_samples;  // into recording
  double blink_every_s = 0;         // 0: no blinks
  double blink_for_s = 0;
  Replay replay;             // recorded gaze to play back; empty: the simulated gaze stream
  Viewer viewer;             // the viewer's settings the scenario makes ("key = value" lines)
  SetupSettings setup;       // and tracker setup's
  SetupEvents setup_events;  // what happens during setup ("setup ..." lines)
  // gaze = pointer: where the pointer was when the scenario opened it.
  PointerReading pointer_first{};
};

// Reads the file that VISTREL_SIM_SCENARIO names, if any. A file that cannot
// be read, or a bad line, is reported on standard error and makes the
// scenario broken. Never throws.
Scenario load_scenario_from_environment();

// Whether samples `t_s` seconds into recording are missing or in a blink.
bool in_sample_gap(const Scenario &sc, double t_s);
bool in_blink(const Scenario &sc, double t_s);

}  // namespace sim

#endif  // VLW7_SIMCORE_SCENARIO_H
