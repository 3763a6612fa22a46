// Parsing the viewer's settings, each value checked before it is taken.
#include "viewer.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace sim {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Gives back the text's single word without the blanks around it: " on " yields "on". Blank text
// and text of two words, such as "on off", both yield an empty string, which the callers refuse.
std::string word(const char *text) {
  text = skip_setting_spaces(text);
  std::string w;
  while (*text != '\0' && *text != ' ' && *text != '\t') w += *text++;
  return *skip_setting_spaces(text) == '\0' ? w : std::string();
}

// The settings that take one number, with the range each takes.
struct OneNumber {
  const char *key;
  // A pointer to member lets one loop set whichever field the key names. It fits plain double
  // fields alone, so flags, whole numbers and pairs have their own branches in
  // apply_viewer_setting.
  double Viewer::*field;
  double low, high;
};
constexpr OneNumber kOneNumber[] = {
    {"distance_mm", &Viewer::distance_mm, 100, 10000},
    {"pointer_threshold_deg", &Viewer::pointer_threshold_deg, 0, 10},
    {"fixation_ms", &Viewer::fixation_ms, 150, 1000},
    {"blinks_per_minute", &Viewer::blinks_per_minute, 0, 60},
    {"noise_color", &Viewer::noise_color, 0, 2},
    {"noise_white", &Viewer::noise_white, 0, 1},
    {"drift_walk", &Viewer::drift_walk, 0, 0.5},
    {"tremor_deg", &Viewer::tremor_deg, 0, 0.01},
    {"slow_share", &Viewer::slow_share, 0, 1},
    {"noise_speed", &Viewer::noise_speed, 0, 4},
    {"slow_per_second", &Viewer::slow_per_second, 0, 10},
    {"noise_spread", &Viewer::noise_spread, 0, 1},
    {"noise_color_spread", &Viewer::noise_color_spread, 0, 1},
    {"saccade_spread", &Viewer::saccade_spread, 0, 1},
    {"pso_deg", &Viewer::pso_deg, 0, 2},
    {"dropouts_per_minute", &Viewer::dropouts_per_minute, 0, 100},
    {"loss_spread", &Viewer::loss_spread, 0, 2},
    {"latency_ms", &Viewer::latency_ms, 100, 1000},
    {"accuracy_deg", &Viewer::accuracy_deg, 0, 5},
    {"accuracy_spread", &Viewer::accuracy_spread, 0, 1.5},
    {"accuracy_drift_deg", &Viewer::accuracy_drift_deg, 0, 5},
};

}  // namespace

void pixels_per_degree(const Viewer &v, int32_t w, int32_t h, double out[2]) {
  // The length on the screen that one degree spans at this distance: 600 mm gives about 10.47 mm.
  // With 531 mm across 1920 pixels, a pixel is about 0.277 mm wide, so out[0] is about 37.9.
  const double mm_per_degree = v.distance_mm * std::tan(kPi / 180.0);
  out[0] = mm_per_degree / (v.screen_mm[0] / w);
  out[1] = mm_per_degree / (v.screen_mm[1] / h);
}

int apply_viewer_setting(Viewer &v, const std::string &key, const char *value) {
  // Numbers are parsed into this buffer first, since a failed read may already have filled part of
  // it; the viewer is written only once the whole value has passed.
  double n[2];
  for (const OneNumber &o : kOneNumber) {
    if (key != o.key) continue;
    if (!read_setting_numbers(value, 1, o.low, o.high, n)) return -2;
    v.*o.field = n[0];
    return 0;
  }
  if (key == "gaze") {
    const std::string w = word(value);
    if (w != "pointer" && w != "generated") return -2;
    v.pointer = w == "pointer";
  } else if (key == "accuracy") {
    const std::string w = word(value);
    if (w != "on" && w != "off") return -2;
    v.accuracy = w == "on";
  } else if (key == "screen_mm") {
    if (!read_setting_numbers(value, 2, 10, 10000, n)) return -2;
    v.screen_mm[0] = n[0];
    v.screen_mm[1] = n[1];
  } else if (key == "seed") {
    const std::string w = word(value);
    char *end = nullptr;
    errno = 0;
    const unsigned long long s = std::strtoull(w.c_str(), &end, 10);
    // strtoull takes a minus sign and wraps the number round, so the sign is refused here. An
    // empty word needs its own test because *end is then '\0' as well.
    if (w.empty() || w[0] == '-' || *end != '\0' || errno == ERANGE) return -2;
    v.seed = s;
  } else if (key == "filter_samples") {
    // A whole number of measurements, 1 to 8.
    if (!read_setting_numbers(value, 1, 1, 8, n) || n[0] != std::floor(n[0])) return -2;
    v.filter_samples = static_cast<int>(n[0]);
  } else if (key == "noise_deg") {
    // One precision for both eyes, or the left's and the right's.
    if (read_setting_numbers(value, 1, 0, 1, n)) {
      v.noise_deg[0] = v.noise_deg[1] = n[0];
    } else if (read_setting_numbers(value, 2, 0, 1, n)) {
      // Two numbers fail the first attempt, which allows nothing after one, so the value is read
      // again from its start.
      v.noise_deg[0] = n[0];
      v.noise_deg[1] = n[1];
    } else {
      return -2;
    }
  } else {
    return -1;
  }
  return 0;
}

const char *skip_setting_spaces(const char *p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

bool read_setting_numbers(const char *text, int count, double low, double high, double *out) {
  for (int i = 0; i < count; ++i) {
    text = skip_setting_spaces(text);
    char *end = nullptr;
    // strtod sets errno on failure but does not clear it on success, so an old ERANGE would refuse
    // a good number.
    errno = 0;
    const double v = std::strtod(text, &end);
    // NaN compares false with both bounds, so only isfinite stops it. The bounds themselves are
    // accepted.
    if (end == text || errno == ERANGE || !std::isfinite(v) || v < low || v > high) return false;
    if (*end != ' ' && *end != '\t' && *end != '\0') return false;
    out[i] = v;
    text = end;
  }
  return *skip_setting_spaces(text) == '\0';
}

}  // namespace sim
