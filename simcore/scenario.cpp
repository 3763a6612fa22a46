// Reading a scenario file and answering what it says about a moment of the
// recording.
#include "scenario.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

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
  // Holds the words in line order and none of them empty, since runs of separators add nothing.
  // The number readers below rely on that: they check strtod's or strtol's end pointer without
  // first ruling out an empty text.
  std::vector<std::string> words;
  size_t next = 0;

  explicit Words(const std::string &line) {
    std::string word;
    for (char c : line) {
      // Lines are split at '\n' alone, so a file with CRLF line ends leaves a carriage return at
      // the end of each line; it counts as a blank here.
      if (c == ' ' || c == '\t' || c == '\r') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    if (!word.empty()) words.push_back(word);
  }

  // Once the words run out this returns false and leaves `out` as it was; each caller turns that
  // into its own message about what is missing.
  bool operator>>(std::string &out) {
    if (next == words.size()) return false;
    out = words[next++];
    return true;
  }
};

bool read_seconds(Words &in, double *out) {
  std::string word;
  if (!(in >> word)) return false;
  char *end = nullptr;
  *out = std::strtod(word.c_str(), &end);
  // strtod stops at the first character it cannot use, so "5s" leaves `end` on the 's' and is
  // refused. It also accepts "inf" and "nan", which isfinite turns away.
  return *end == '\0' && std::isfinite(*out) && *out >= 0;
}

bool read_status(Words &in, int16_t *out) {
  std::string word;
  if (!(in >> word)) return false;
  char *end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 10);
  // On overflow strtol gives the nearest end of long, which is outside the 16-bit range, so a huge
  // number is refused here too and the cast loses nothing.
  if (*end != '\0' || v < -32768 || v > 32767) return false;
  *out = static_cast<int16_t>(v);
  return true;
}

bool expect_word(Words &in, const char *word) {
  std::string w;
  return (in >> w) && w == word;
}

// Applies one line; returns "" or what is wrong with it.
std::string apply_line(Scenario &sc, const std::string &line) {
  Words in(line.substr(0, line.find('#')));
  std::string keyword;
  if (!(in >> keyword)) return "";  // blank or a comment
  if (keyword == "status") {
    std::string op;
    int16_t status = 0;
    if (!(in >> op)) return "status needs an operation and a value";
    const auto it = kOperations.find(op);
    if (it == kOperations.end()) {
      // These names are real operations with no status to script, so they get a more exact message
      // than a misspelt name does.
      for (const char *quiet : {"close_connection", "pump_delay", "set_offline_mode",
                                "stop_recording", "get_hook_table", "set_hook_table"}) {
        if (op == quiet) return op + " answers no status";
      }
      return "unknown operation '" + op + "'";
    }
    if (!read_status(in, &status)) return "status needs a value from -32768 to 32767";
    // A later line for the same operation replaces the earlier value.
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
      // Stretches add up, whereas a second lose_connection line replaces the first. "at 2
      // no_samples for 0.5" stores 2 to 2.5.
      sc.no_samples.push_back({at, at + length});
    } else {
      return "unknown event '" + what + "'";
    }
  } else if (keyword == "every") {
    double every = 0, length = 0;
    if (!read_seconds(in, &every) || every <= 0) return "every needs a period in seconds";
    // A blink as long as its period would make in_blink true at every moment after the first
    // period, so the length must stay below it.
    if (!expect_word(in, "blink") || !expect_word(in, "for") || !read_seconds(in, &length) ||
        length >= every) {
      return "every needs 'blink for SECONDS', shorter than the period";
    }
    sc.blink_every_s = every;
    sc.blink_for_s = length;
  } else {
    return "unknown keyword '" + keyword + "'";
  }
  std::string extra;
  if (in >> extra) return "unexpected '" + extra + "'";
  return "";
}

}  // namespace

Scenario load_scenario_from_environment() {
  Scenario sc;
  // Set ahead of every return, so a session without a scenario also counts as having read the
  // environment.
  sc.checked = true;
  const char *path = std::getenv(SIM_SCENARIO_VARIABLE);
  if (path == nullptr || *path == '\0') return sc;
  std::FILE *file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "vistrel_core64: scenario %s: cannot be read; every operation fails\n",
                 path);
    sc.broken = true;
    return sc;
  }
  std::string text;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  std::fclose(file);
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string fault = apply_line(sc, text.substr(start, end - start));
    start = end + 1;
    if (!fault.empty()) {
      std::fprintf(stderr, "vistrel_core64: scenario %s line %d: %s; every operation fails\n", path,
                   number, fault.c_str());
      // Lines before the bad one have already changed `sc`, so a fresh scenario is returned and
      // none of them takes effect.
      Scenario broken;
      broken.checked = broken.broken = true;
      return broken;
    }
  }
  std::fprintf(stderr, "vistrel_core64: scenario %s in effect\n", path);
  return sc;
}

bool in_sample_gap(const Scenario &sc, double t_s) {
  for (const Stretch &g : sc.no_samples) {
    // The start belongs to the stretch and the end does not, so a length of 0 covers no moment.
    if (t_s >= g.from_s && t_s < g.to_s) return true;
  }
  return false;
}

bool in_blink(const Scenario &sc, double t_s) {
  // The first blink comes one full period in, not at time 0. With a period of 5 and a length of
  // 0.2, blinks run from 5 to 5.2, from 10 to 10.2 and so on. A period of 0 leaves before fmod
  // would divide by it.
  if (sc.blink_every_s <= 0 || t_s < sc.blink_every_s) return false;
  return std::fmod(t_s, sc.blink_every_s) < sc.blink_for_s;
}

}  // namespace sim
