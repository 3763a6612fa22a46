// Reading a data file's lines for the tests of the eye model's events: the
// samples and the model's event lines in the order they stand.
#ifndef VLW7_TESTS_EVENT_LINES_H
#define VLW7_TESTS_EVENT_LINES_H

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace vt {

struct FileLine {
  enum Kind { kSample, kEvent, kPointer, kMessage, kOther } kind = kOther;
  std::string name;      // an event's or the pointer's kind, a message's text
  double t0 = 0;         // a sample's (at 2000 Hz with its half millisecond), message's or
                         // pointer's time; an event's start
  double t1 = 0;         // an event's end (the time it is ordered by)
  double a = 0, b = 0;   // a sample's mean x and y of both eyes; a saccade's amplitude and
                         // peak velocity; the pointer's x and y
  bool missing = false;  // a sample with no gaze
  std::string text;
};

inline std::vector<FileLine> read_lines(const std::string &text) {
  std::vector<FileLine> out;
  std::istringstream lines(text);
  long long last_sample = -1;  // the whole millisecond of the sample line before
  for (std::string line; std::getline(lines, line);) {
    FileLine f;
    f.text = line;
    char name[32] = {};
    long long t = 0;
    double v[6];
    if (line.rfind("VIEWER\t", 0) == 0) {
      const int n = std::sscanf(line.c_str(), "VIEWER\t%31[a-z]\t%lf\t%lf\t%lf\t%lf", name, &f.t0,
                                &f.t1, &f.a, &f.b);
      f.kind = n == 3 || n == 5 ? FileLine::kEvent : FileLine::kOther;
    } else if (line.rfind("POINTER\t", 0) == 0) {
      const int n =
          std::sscanf(line.c_str(), "POINTER\t%31[a-z]\t%lf\t%lf\t%lf", name, &f.t0, &f.a, &f.b);
      f.t1 = f.t0;
      f.kind = n == 4 ? FileLine::kPointer : FileLine::kOther;
    } else if (line.rfind("MSG\t", 0) == 0 && std::sscanf(line.c_str(), "MSG\t%lf", &f.t0) == 1) {
      f.kind = FileLine::kMessage;
      f.t1 = f.t0;
      f.name = line.substr(line.find('\t', 4) + 1);
    } else if (std::sscanf(line.c_str(), "%lld\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf", &t, &v[0], &v[1],
                           &v[2], &v[3], &v[4], &v[5]) == 7) {
      f.kind = FileLine::kSample;
      // At 2000 Hz the second sample line of a millisecond lies half a
      // millisecond after its time.
      f.t0 = f.t1 = static_cast<double>(t) + (t == last_sample ? 0.5 : 0.0);
      last_sample = t;
      f.missing = v[0] <= -32767;
      f.a = (v[0] + v[3]) / 2;
      f.b = (v[1] + v[4]) / 2;
    }
    if (f.kind == FileLine::kEvent || f.kind == FileLine::kPointer) f.name = name;
    out.push_back(f);
  }
  return out;
}

}  // namespace vt

#endif  // VLW7_TESTS_EVENT_LINES_H
