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

namespace sim {

struct Stretch {
  double from_s;
  double to_s;
};

struct Scenario {
  bool checked = false;             // the environment was read since the last reset
  bool broken = false;              // a bad line: every operation fails
  std::map<int, int16_t> statuses;  // operation → the status it answers
  double lose_connection_s = -1;    // into recording; < 0: never
  std::vector<Stretch> no_samples;  // into recording
  double blink_every_s = 0;         // 0: no blinks
  double blink_for_s = 0;
};

// Reads the file that VISTREL_SIM_SCENARIO names, if any. A bad line is
// reported on standard error with the file and line, and makes the scenario
// broken.
Scenario load_scenario_from_environment();

// Whether samples `t_s` seconds into recording are missing or in a blink.
bool in_sample_gap(const Scenario &sc, double t_s);
bool in_blink(const Scenario &sc, double t_s);

}  // namespace sim

#endif  // VLW7_SIMCORE_SCENARIO_H
