// Tracker setup's settings (each a tracker command "key = value" and a
// scenario line) and what a scenario makes happen during setup.
#ifndef VLW7_SIMCORE_SETUP_SETTINGS_H
#define VLW7_SIMCORE_SETUP_SETTINGS_H

#include <cstdint>
#include <map>
#include <string>

namespace sim {

struct SetupSettings {
  // setup_pace = instant: the whole sequence at once, for hosts' automated
  // tests; person: each target held until the eyes have rested on it.
  bool instant = false;
  // setup_rest_ms: how long the eyes must rest steadily on a target before it
  // is accepted. Chosen: longer than a mean fixation in scene perception
  // (Rayner, 1998: 260 to 330 ms), so that a glance that passes over the
  // target, or a fixation that a corrective saccade cuts short, is not taken
  // for a rest.
  double rest_ms = 500;
  // setup_give_up_ms: a target on which the eyes never rest is given up
  // after this long and counted as failed. Chosen.
  double give_up_ms = 8000;
  // setup_radius_deg: how far from the target the resting gaze may lie. The
  // tracker cannot know its error before calibrating, so this is generous:
  // chosen, a few degrees, so that a gaze resting on another part of the
  // screen fails.
  double radius_deg = 3;
  // validation_points = calibration | between: validation shows the
  // calibration's targets again, or points between them.
  bool validation_between = false;
  // drift_correction = report | apply: a drift check reports the offset it
  // measured, or also moves later samples back by it.
  bool drift_apply = false;
  // validation_good_deg = AVERAGE WORST and validation_fair_deg: the
  // validation's rating. Good: under 0.5 degree on average and 1.0 at
  // worst, as published practice asks (Holmqvist, Nystrom and Mulvey, 2012,
  // ETRA; Nystrom et al., 2013, Behavior Research Methods 45:272); fair:
  // chosen, twice that.
  double good_deg[2] = {0.5, 1.0};
  double fair_deg[2] = {1.0, 2.0};
};

// What the simulated participant does at one target (with the generated
// viewer): looks elsewhere, or keeps the eyes closed, while it is shown.
enum class TargetFault : uint8_t { kNone, kLookAway, kBlink };

// A scenario's events during setup, counted from the start of each setup.
struct SetupEvents {
  double lose_connection_s = -1;      // < 0: never
  std::map<int, TargetFault> faults;  // by the number of the target shown, from 1
};

// Applies one setup setting. Returns -1 when `key` is no setup setting, 0
// when it was applied, -2 when the value is not one the setting takes (then
// nothing changes).
int apply_setup_setting(SetupSettings &s, const std::string &key, const char *value);

}  // namespace sim

#endif  // VLW7_SIMCORE_SETUP_SETTINGS_H
