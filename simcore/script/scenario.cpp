// Reading a scenario file and answering what it says about a moment of the
// recording.
#include "scenario.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "bounded_file.h"
#include "pointer.h"
#include "sim_api.h"

namespace sim {
namespace {

// Operations a "status" line may name: those that answer with a status.
const std::map<std::string, int> kOperations = {
    {"is_connected", SIM_OP_IS_CONNECTED},
    {"send_command", SIM_OP_SEND_COMMAND},
    {"send_message", SIM_OP_SEND_MESSAGE},
    {"newest_int_sample", SIM_OP_NEWEST_INT_SAMPLE},
    {"newest_float_sample", SIM_OP_NEWEST_FLOAT_SAMPLE},
    {"eye_available", SIM_OP_EYE_AVAILABLE},
    {"send_key_button", SIM_OP_SEND_KEY_BUTTON},
    {"dummy_open", SIM_OP_DUMMY_OPEN},
    {"tracker_version", SIM_OP_TRACKER_VERSION},
    {"open_connection", SIM_OP_OPEN_CONNECTION},
    {"receive_data_file", SIM_OP_RECEIVE_DATA_FILE},
    {"open_data_file", SIM_OP_OPEN_DATA_FILE},
    {"start_recording", SIM_OP_START_RECORDING},
    {"tracker_setup", SIM_OP_TRACKER_SETUP},
    {"close_data_file", SIM_OP_CLOSE_DATA_FILE},
    {"set_tracker_address", SIM_OP_SET_TRACKER_ADDRESS},
};

// The words of one line, taken one after another. (No iostreams: they would
// triple the size of the statically linked Windows DLL.)
struct Words {
  // Words are copied out of the line, so they outlive the temporary strings that apply_line passes
  // in. `next` counts the words already taken.
  std::vector<std::string> words;
  size_t next = 0;

  explicit Words(const std::string &line) {
    std::string word;
    for (char c : line) {
      // A blank always ends a word and there is no quoting, so a replay file whose name contains a
      // space cannot be written in a scenario.
      if (c == ' ' || c == '\t' || c == '\r') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    if (!word.empty()) words.push_back(word);
  }

  bool operator>>(std::string &out) {
    if (next == words.size()) return false;
    out = words[next++];
    return true;
  }
};

#if defined(_WIN32)
constexpr char kSeparators[] = "/\\";
// Here either slash at the start, or a colon as the second character as in "C:\data\a.csv", keeps
// the scenario's folder from being put in front.
bool is_absolute(const std::string &file) {
  return file[0] == '/' || file[0] == '\\' || (file.size() > 1 && file[1] == ':');
}
#else
constexpr char kSeparators[] = "/";
bool is_absolute(const std::string &file) {
  return file[0] == '/';
}
#endif

// A file named in the scenario: relative to the scenario's own folder.
std::string resolve(const std::string &folder, const std::string &file) {
  // `folder` ends in its separator or is empty, so plain joining is enough: "/data/" and "a.csv"
  // give "/data/a.csv". An empty folder leaves the name relative to the working directory.
  return is_absolute(file) ? file : folder + file;
}

bool read_seconds(Words &in, double *out) {
  std::string word;
  if (!(in >> word)) return false;
  char *end = nullptr;
  *out = std::strtod(word.c_str(), &end);
  // The whole word must be a finite number of at least 0; "-1", "3s" and "inf" are refused.
  return *end == '\0' && std::isfinite(*out) && *out >= 0;
}

// A status value within the range of what `op` answers: receive data file a
// 32-bit value, the others a 16-bit status.
std::string read_status(Words &in, int op, int32_t *out) {
  const bool wide = op == SIM_OP_RECEIVE_DATA_FILE;
  // Kept as long long because long has only 32 bits on Windows, where an input beyond INT32_MAX
  // could not be told from the limit by its value alone.
  const long long low = wide ? INT32_MIN : INT16_MIN, high = wide ? INT32_MAX : INT16_MAX;
  const std::string need =
      "status needs a value from " + std::to_string(low) + " to " + std::to_string(high);
  std::string word;
  if (!(in >> word)) return need;
  char *end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good value.
  errno = 0;
  const long long v = std::strtoll(word.c_str(), &end, 10);
  if (end == word.c_str() || *end != '\0' || errno == ERANGE || v < low || v > high) return need;
  *out = static_cast<int32_t>(v);
  return "";
}

bool expect_word(Words &in, const char *word) {
  std::string w;
  return (in >> w) && w == word;
}

// What happens during setup, counted from the start of each setup:
//   setup at SECONDS lose_connection
//   setup target N look_away | blink
std::string read_setup_line(Words &in, SetupEvents *events) {
  std::string what;
  if (!(in >> what))
    return "setup needs 'at SECONDS lose_connection' or 'target N look_away|blink'";
  if (what == "at") {
    double at = 0;
    // The words are taken from left to right, and the || stops at the first failure, so the event
    // word is read only after a valid time.
    if (!read_seconds(in, &at) || !expect_word(in, "lose_connection")) {
      return "setup at needs 'SECONDS lose_connection'";
    }
    events->lose_connection_s = at;
    return "";
  }
  if (what != "target") return "unknown setup event '" + shown(what) + "'";
  std::string number, fault;
  char *end = nullptr;
  if (!(in >> number)) return "setup target needs a number from 1";
  errno = 0;
  const long n = std::strtol(number.c_str(), &end, 10);
  // A word without digits leaves `end` at its start, so "x" fails the first test. The upper bound
  // also makes the cast to int below lossless.
  if (*end != '\0' || errno == ERANGE || n < 1 || n > 1000000) {
    return "setup target needs a number from 1";
  }
  if (!(in >> fault) || (fault != "look_away" && fault != "blink")) {
    return "setup target N needs look_away or blink";
  }
  // Keyed by target number, so a second line for the same target replaces its fault.
  events->faults[static_cast<int>(n)] =
      fault == "blink" ? TargetFault::kBlink : TargetFault::kLookAway;
  return "";
}

// Applies one line; returns "" or what is wrong with it.
std::string apply_line(Scenario &sc, const std::string &folder, const std::string &line) {
  // The comment is cut before '=' is looked for, so an '=' after '#' does not turn a line into a
  // setting, and a value cannot contain '#'.
  const std::string text = line.substr(0, line.find('#'));
  const size_t eq = text.find('=');
  if (eq != std::string::npos) {
    Words key_words(text.substr(0, eq));
    std::string key, extra;
    // Only the name is split into words. The value goes on as it stands after '=', including
    // blanks around it and a trailing carriage return.
    if (!(key_words >> key) || (key_words >> extra)) return "a setting needs one name before '='";
    const std::string value = text.substr(eq + 1);
    int applied = apply_viewer_setting(sc.viewer, key, value.c_str());
    // -1 means the name is not known there, so the setup settings are tried next. -2 means the
    // name is known but the value is refused, which ends the search at once.
    if (applied == -1) applied = apply_setup_setting(sc.setup, key, value.c_str());
    if (applied == -1) return "unknown setting '" + shown(key) + "'";
    if (applied == -2) return "'" + shown(key) + "' cannot be '" + shown(value) + "'";
    // The pointer is opened while the scenario loads, so a pointer that cannot be had breaks the
    // scenario here instead of failing in the middle of a session.
    if (key == "gaze" && sc.viewer.pointer) {
      const std::string why = pointer_open(&sc.pointer_first);
      if (!why.empty()) {
        std::fprintf(stderr, "vistrel_core64: gaze = pointer refused: %s\n", why.c_str());
        return "gaze = pointer: " + why;
      }
    }
    return "";
  }
  Words in(text);
  std::string keyword;
  if (!(in >> keyword)) return "";  // blank or a comment
  if (keyword == "status") {
    std::string op;
    int32_t status = 0;
    if (!(in >> op)) return "status needs an operation and a value";
    const auto it = kOperations.find(op);
    if (it == kOperations.end()) {
      for (const char *quiet : {"close_connection", "pump_delay", "set_offline_mode",
                                "stop_recording", "get_hook_table", "set_hook_table"}) {
        if (op == quiet) return op + " answers no status";
      }
      return "unknown operation '" + shown(op) + "'";
    }
    // The operation is looked up first because the range depends on it: 40000 is accepted for
    // receive_data_file and refused for the others.
    const std::string bad = read_status(in, it->second, &status);
    if (!bad.empty()) return bad;
    sc.statuses[it->second] = status;
  } else if (keyword == "at") {
    double at = 0;
    std::string what;
    if (!read_seconds(in, &at)) return "at needs a time in seconds";
    if (!(in >> what)) return "at needs an event: lose_connection or no_samples";
    if (what == "lose_connection") {
      sc.lose_connection_s = at;
    } else if (what == "no_samples") {
      double length = 0;
      if (!expect_word(in, "for") || !read_seconds(in, &length)) {
        return "no_samples needs 'for SECONDS'";
      }
      sc.no_samples.push_back({at, at + length});
    } else {
      return "unknown event '" + shown(what) + "'";
    }
  } else if (keyword == "every") {
    double every = 0, length = 0;
    if (!read_seconds(in, &every) || every <= 0) return "every needs a period in seconds";
    // The period is checked before this, so `length` is compared with a positive number; "every 5
    // blink for 5" is refused.
    if (!expect_word(in, "blink") || !expect_word(in, "for") || !read_seconds(in, &length) ||
        length >= every) {
      return "every needs 'blink for SECONDS', shorter than the period";
    }
    sc.blink_every_s = every;
    sc.blink_for_s = length;
  } else if (keyword == "setup") {
    const std::string bad = read_setup_line(in, &sc.setup_events);
    if (!bad.empty()) return bad;
  } else if (keyword == "replay") {
    std::string file;
    if (!(in >> file)) return "replay needs a file";
    const std::string path = resolve(folder, file);
    // The recording is read in full at this point, so a fault in the CSV is reported as a fault of
    // this scenario line. A second replay line replaces the first recording.
    const std::string bad = load_replay(path, &sc.replay);
    if (!bad.empty()) return "replay " + shown(path) + ": " + bad;
  } else {
    return "unknown keyword '" + shown(keyword) + "'";
  }
  std::string extra;
  // Reached by the keyword lines but not by settings, which return earlier. A trailing word is an
  // error, so a mistyped line is not half obeyed.
  if (in >> extra) return "unexpected '" + shown(extra) + "'";
  return "";
}

// Reads the scenario at `path` into `sc`; "" or what is wrong, with its line.
std::string read_scenario(const std::string &path, Scenario &sc) {
  std::string text;
  const std::string fault = read_bounded_file(path, kMaxScenarioBytes, &text);
  if (!fault.empty()) return fault;
  const size_t slash = path.find_last_of(kSeparators);
  // Keeps the separator: "/a/b.txt" gives "/a/", and a bare "b.txt" gives an empty folder.
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  return for_each_line(text, [&](const std::string &line) { return apply_line(sc, folder, line); });
}

}  // namespace

Scenario load_scenario_from_environment() {
  Scenario sc;
  sc.checked = true;
  const char *variable = std::getenv(SIM_SCENARIO_VARIABLE);
  if (variable == nullptr || *variable == '\0') return sc;
  std::string fault;
  // Strings and rows grow while reading, so running out of memory can throw. Catching it here
  // turns it into a fault like the others and keeps it from reaching the caller.
  try {
    fault = read_scenario(variable, sc);
  } catch (const std::exception &e) {
    fault = std::string("cannot be read: ") + e.what();
  }
  const std::string name = shown(variable, 200);
  if (fault.empty()) {
    std::fprintf(stderr, "vistrel_core64: scenario %s in effect\n", name.c_str());
    return sc;
  }
  // A scenario that cannot be had never runs a session the host did not ask for.
  std::fprintf(stderr, "vistrel_core64: scenario %s%s%s; every operation fails\n", name.c_str(),
               fault.compare(0, 5, "line ") == 0 ? " " : ": ", fault.c_str());
  // `sc` may hold the lines applied before the fault, so it is dropped for a fresh scenario that
  // carries only the two flags.
  Scenario broken;
  broken.checked = broken.broken = true;
  return broken;
}

bool in_sample_gap(const Scenario &sc, double t_s) {
  for (const Stretch &g : sc.no_samples) {
    // Stretches may overlap or come in any order, since each one is tested on its own; one from 2
    // to 2.5 includes 2 and excludes 2.5.
    if (t_s >= g.from_s && t_s < g.to_s) return true;
  }
  return false;
}

bool in_blink(const Scenario &sc, double t_s) {
  // Without the second test, fmod would place a blink at the very start: with a period of 4 and a
  // length of 0.3, time 0.1 would count, though the first blink is due at 4.
  if (sc.blink_every_s <= 0 || t_s < sc.blink_every_s) return false;
  return std::fmod(t_s, sc.blink_every_s) < sc.blink_for_s;
}

}  // namespace sim
