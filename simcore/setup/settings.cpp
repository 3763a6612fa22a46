// Parsing tracker setup's settings, each value checked before it is taken.
#include "setup_settings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "viewer.h"

namespace sim {
namespace {

// One of two words, and nothing else: 0 for the first, 1 for the second, -1.
int one_of(const char *text, const char *first, const char *second) {
  text = skip_setting_spaces(text);
  std::string w;
  while (*text != '\0' && *text != ' ' && *text != '\t') w += *text++;
  // Anything but spacing after the first word refuses the value: "instant now" stops at the space,
  // finds "now" and gives -1.
  if (*skip_setting_spaces(text) != '\0') return -1;
  // An empty value leaves `w` empty, which matches neither word, so it gives -1 too.
  return w == first ? 0 : w == second ? 1 : -1;
}

}  // namespace

// Each branch checks its whole value in `n` or `word` before it writes to `s`, which is what keeps
// the settings unchanged on -2.
int apply_setup_setting(SetupSettings &s, const std::string &key, const char *value) {
  double n[2];
  int word = -1;
  if (key == "setup_pace") {
    if ((word = one_of(value, "person", "instant")) < 0) return -2;
    // The order of the words passed above decides the flag: "person" gives 0, so false; "instant"
    // gives 1, so true.
    s.instant = word == 1;
  } else if (key == "setup_rest_ms") {
    if (!read_setting_numbers(value, 1, 50, 5000, n)) return -2;
    s.rest_ms = n[0];
  } else if (key == "setup_give_up_ms") {
    if (!read_setting_numbers(value, 1, 100, 120000, n)) return -2;
    s.give_up_ms = n[0];
  } else if (key == "setup_radius_deg") {
    if (!read_setting_numbers(value, 1, 0.1, 60, n)) return -2;
    s.radius_deg = n[0];
  } else if (key == "validation_points") {
    if ((word = one_of(value, "calibration", "between")) < 0) return -2;
    s.validation_between = word == 1;
  } else if (key == "drift_correction") {
    if ((word = one_of(value, "report", "apply")) < 0) return -2;
    s.drift_apply = word == 1;
  } else if (key == "validation_good_deg" || key == "validation_fair_deg") {
    // Both numbers must pass before either is stored, so a bad second one cannot leave a
    // half-changed pair.
    if (!read_setting_numbers(value, 2, 0, 60, n)) return -2;
    double *into = key == "validation_good_deg" ? s.good_deg : s.fair_deg;
    into[0] = n[0];
    into[1] = n[1];
  } else {
    return -1;
  }
  return 0;
}

}  // namespace sim
