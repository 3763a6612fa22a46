// The eye model's events in the data file, without a VM: in time order among
// the samples, each saccade where a velocity detector of our own finds it on
// the same samples, the blinks and short losses where the gaze is missing,
// and none of it with recordEvents 0, the samples unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "event_lines.h"
#include "sim_api.h"
#include "vistrel_core.h"

namespace {

using vt::FileLine;

std::string file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Thirty seconds of the generated viewer at 1000 Hz, recorded with the clock
// moved ahead: nearly noiseless (no measurement noise, and none that grows
// with the eyes' speed, which would move the peaks the detector finds), with
// many blinks and short losses. Without the slow drift after saccades: drifting on at the saccade's
// end, it keeps the detector's velocity over its threshold a few ms past the saccade's told end,
// which the saccades' times are judged by. The samples tell where the eyes look, without the
// tracker's accuracy error, which bends the amplitudes a little.
std::vector<FileLine> record(uint8_t record_events) {
  sim_reset();
  EXPECT_EQ(core_open_connection(0), 0);
  sim_set_rate(1000);
  // Blinks and losses at the rates set (loss_spread 0: not this recording's
  // own draw), so that the minute holds many of each.
  for (const char *c :
       {"seed = 7", "noise_deg = 0.001", "blinks_per_minute = 20", "dropouts_per_minute = 60",
        "loss_spread = 0", "slow_share = 0", "noise_speed = 0", "accuracy = off"}) {
    EXPECT_EQ(core_send_command(c), 0) << c;
  }
  EXPECT_EQ(core_open_data_file("events.vtd"), 0);
  EXPECT_EQ(core_start_recording(1, record_events, 0, 0), 0);
  sim_advance_clock(30000);
  core_stop_recording();
  EXPECT_EQ(core_close_data_file(), 0);
  const std::string path = testing::TempDir() + "vlw7_events.vtd";
  EXPECT_GT(core_receive_data_file("events.vtd", path.c_str(), 0), 0);
  std::vector<FileLine> lines = vt::read_lines(file_text(path));
  std::remove(path.c_str());
  core_close_connection();
  return lines;
}

// Pixels per degree of the default geometry (1920 x 1080 px, 531 x 299 mm,
// 600 mm away), at the screen's centre.
const double kPpdX = 1920 / 531.0 * 600 * std::tan(3.14159265358979 / 180);
const double kPpdY = 1080 / 299.0 * 600 * std::tan(3.14159265358979 / 180);

struct Found {
  double t0, t1, amplitude, peak;
};

// A velocity detector: speed from the samples on either side; a saccade where
// it passes 40 degrees a second, from the last sample before that under 5
// degrees a second to the first after its peak under 5 or at a minimum (where
// an overshoot turns back).
std::vector<Found> detect(const std::vector<FileLine> &s) {
  const size_t n = s.size();
  std::vector<double> v(n, -1);  // -1: unknown (an end, or missing gaze beside)
  for (size_t i = 1; i + 1 < n; ++i) {
    if (s[i - 1].missing || s[i].missing || s[i + 1].missing) continue;
    if (s[i + 1].t0 - s[i - 1].t0 != 2) continue;
    v[i] =
        std::hypot((s[i + 1].a - s[i - 1].a) / kPpdX, (s[i + 1].b - s[i - 1].b) / kPpdY) / 2 * 1000;
  }
  std::vector<Found> out;
  for (size_t i = 1; i + 1 < n; ++i) {
    if (v[i] < 40) continue;
    size_t on = i, off = i;
    while (on > 0 && v[on - 1] >= 0 && v[on] >= 5) --on;
    while (off + 1 < n && v[off + 1] >= v[off]) ++off;  // to the peak
    const size_t peak = off;
    // Down to the velocity's minimum, passing over the noise's small rises
    // while the saccade still moves at a fifth of its peak or more.
    while (off + 1 < n && v[off + 1] >= 0 && (v[off + 1] < v[off] || v[off] > 0.2 * v[peak]) &&
           v[off] >= 5)
      ++off;
    if (v[on] < 0 || v[off] < 0 || off + 1 >= n) {
      i = off;
      continue;
    }
    out.push_back({s[on].t0, s[off].t0,
                   std::hypot((s[off].a - s[on].a) / kPpdX, (s[off].b - s[on].b) / kPpdY),
                   v[peak]});
    i = off;
  }
  return out;
}

bool any_missing(const std::vector<FileLine> &samples, double t0, double t1) {
  for (const FileLine &s : samples) {
    if (s.t0 >= t0 && s.t0 <= t1 && s.missing) return true;
  }
  return false;
}

}  // namespace

TEST(EventLines, TheModelsEventsStandInTimeOrderAndAgreeWithTheSamples) {
  const std::vector<FileLine> lines = record(1);
  std::vector<FileLine> samples, events;
  // In time order: an event line stands after the samples before its end and
  // before the first sample at or after it (times to a tenth of a ms).
  double last_sample = -1, last_event = -1;
  std::vector<size_t> waiting;  // event lines not yet followed by a sample
  for (const FileLine &l : lines) {
    if (l.text.rfind("VIEWER\t", 0) == 0) {
      ASSERT_EQ(l.kind, FileLine::kEvent) << l.text;
    }
    if (l.kind == FileLine::kSample) {
      for (size_t w : waiting) EXPECT_LE(events[w].t1, l.t0 + 0.05) << events[w].text;
      waiting.clear();
      last_sample = l.t0;
      samples.push_back(l);
    } else if (l.kind == FileLine::kEvent) {
      EXPECT_GT(l.t1, last_sample - 0.05) << l.text;
      EXPECT_GE(l.t1, last_event - 0.05) << l.text;
      EXPECT_LT(l.t0, l.t1) << l.text;
      last_event = l.t1;
      waiting.push_back(events.size());
      events.push_back(l);
    }
  }
  ASSERT_GT(samples.size(), 29000u);

  // The pieces' events tile the time, microsaccades inside fixations.
  std::vector<FileLine> tiles;
  size_t kinds[6] = {};
  const char *names[6] = {"fixation", "saccade", "settle", "blink", "loss", "microsaccade"};
  for (const FileLine &e : events) {
    for (int k = 0; k < 6; ++k) kinds[k] += e.name == names[k];
    if (e.name != "loss" && e.name != "microsaccade") tiles.push_back(e);
  }
  // (Free viewing holds few microsaccades: about one in ten seconds.)
  for (int k = 0; k < 6; ++k) EXPECT_GT(kinds[k], k == 5 ? 0u : 3u) << names[k];
  for (size_t k = 1; k < tiles.size(); ++k) {
    EXPECT_NEAR(tiles[k].t0, tiles[k - 1].t1, 0.051) << tiles[k - 1].text << " / " << tiles[k].text;
    EXPECT_FALSE(tiles[k].name == tiles[k - 1].name && tiles[k].name != "saccade")
        << "one event told in two: " << tiles[k].text;
  }
  for (const FileLine &e : events) {
    if (e.name != "microsaccade") continue;
    bool inside = false;
    for (const FileLine &f : tiles) {
      inside = inside || (f.name == "fixation" && f.t0 <= e.t0 + 0.05 && e.t1 <= f.t1 + 0.05);
    }
    EXPECT_TRUE(inside) << e.text;
  }

  // The gaze is missing exactly inside blinks and short losses (a sample
  // within 0.06 ms of an edge is not judged: the times are rounded).
  size_t judged = 0, missing = 0;
  for (const FileLine &s : samples) {
    bool in = false, edge = false;
    for (const FileLine &e : events) {
      if (e.name != "blink" && e.name != "loss") continue;
      edge = edge || std::abs(s.t0 - e.t0) < 0.06 || std::abs(s.t0 - e.t1) < 0.06;
      in = in || (s.t0 >= e.t0 && s.t0 < e.t1);
    }
    if (edge) continue;
    ++judged;
    missing += s.missing;
    EXPECT_EQ(s.missing, in) << "sample at " << s.t0;
  }
  EXPECT_GT(missing, 500u);  // some ten blinks of about 90 ms and 30 short losses
  // A loss that a blink covers wholly shows nowhere: it has no line.
  for (const FileLine &l : events) {
    for (const FileLine &b : events) {
      EXPECT_FALSE(l.name == "loss" && b.name == "blink" && b.t0 <= l.t0 && l.t1 <= b.t1) << l.text;
    }
  }
  EXPECT_GT(judged, 29000u);

  // Each saccade where the detector finds it, and each saccade it finds of
  // 1.5 degrees or more told: start and end within 2 ms (a sample on either
  // side and the minimum's place) and the part of the duration that moves
  // too slowly for any velocity threshold (a saccade starts and ends
  // smoothly: about a tenth at its start, a quarter at its end), amplitude
  // (to the end of the overshoot) within 0.08 degree or 3%, peak velocity
  // within 6%.
  const std::vector<Found> found = detect(samples);
  size_t matched = 0;
  for (const FileLine &e : events) {
    // A saccade slower than the detector's 40 degrees a second, with a
    // margin, is not looked for.
    if (e.name != "saccade" || e.b < 60 || any_missing(samples, e.t0 - 5, e.t1 + 5)) continue;
    SCOPED_TRACE(e.text);
    const Found *f = nullptr;
    for (const Found &c : found) {
      if (c.t0 <= e.t1 && c.t1 >= e.t0) f = &c;
      if (f != nullptr) break;
    }
    ASSERT_NE(f, nullptr) << "no saccade found there";
    const double duration = e.t1 - e.t0;
    EXPECT_GE(f->t0, e.t0 - 2);
    EXPECT_LE(f->t0, e.t0 + 2 + 0.1 * duration);
    EXPECT_LE(f->t1, e.t1 + 2);
    EXPECT_GE(f->t1, e.t1 - 2 - 0.25 * duration);
    EXPECT_NEAR(f->amplitude, e.a, std::max(0.08, 0.03 * e.a));
    EXPECT_NEAR(f->peak, e.b, 0.06 * e.b);
    ++matched;
  }
  EXPECT_GT(matched, 40u);
  // (A saccade still going on when the recording stops is not told.)
  const double last = samples.back().t0;
  for (const Found &f : found) {
    if (f.amplitude < 1.5 || any_missing(samples, f.t0 - 5, f.t1 + 5) || f.t1 >= last - 1) continue;
    bool told = false;
    for (const FileLine &e : events)
      told = told || (e.name == "saccade" && e.t0 <= f.t1 && e.t1 >= f.t0);
    EXPECT_TRUE(told) << "a saccade of " << f.amplitude << " degrees at " << f.t0;
  }

  // A settling oscillation follows its saccade's end and brings the eyes
  // back against the saccade's direction.
  std::vector<double> backs;
  for (size_t k = 1; k < tiles.size(); ++k) {
    if (tiles[k].name != "settle" || any_missing(samples, tiles[k].t0 - 1, tiles[k].t1 + 1))
      continue;
    ASSERT_EQ(tiles[k - 1].name, "saccade") << tiles[k].text;
    auto at = [&](double t) {
      for (const FileLine &s : samples) {
        if (s.t0 >= t) return s;
      }
      return samples.back();
    };
    const FileLine a = at(tiles[k - 1].t0), b = at(tiles[k].t0), c = at(tiles[k].t1);
    const double dx = (b.a - a.a) / kPpdX, dy = (b.b - a.b) / kPpdY;
    const double back = -((c.a - b.a) / kPpdX * dx + (c.b - b.b) / kPpdY * dy) / std::hypot(dx, dy);
    backs.push_back(back);
  }
  // The overshoot varies from saccade to saccade; a small one can be lost
  // in the tracker's noise.
  ASSERT_GT(backs.size(), 10u);
  EXPECT_GT(std::count_if(backs.begin(), backs.end(), [](double b) { return b > 0.05; }),
            0.9 * backs.size());
}

TEST(EventLines, WithoutRecordEventsTheFileIsAsBefore) {
  const std::vector<FileLine> with = record(1);
  const std::vector<FileLine> without = record(0);
  std::vector<std::string> a, b;
  for (const FileLine &l : with) {
    if (l.kind == FileLine::kSample) a.push_back(l.text);
  }
  for (const FileLine &l : without) {
    EXPECT_TRUE(l.text.rfind("VIEWER", 0) != 0 && l.text.rfind("POINTER", 0) != 0) << l.text;
    if (l.kind == FileLine::kSample) b.push_back(l.text);
  }
  // The same seed and calls give the same samples, told events or not.
  const size_t n = std::min(a.size(), b.size());
  ASSERT_GT(n, 29000u);
  for (size_t i = 0; i < n; ++i)
    ASSERT_EQ(a[i].substr(a[i].find('\t')), b[i].substr(b[i].find('\t'))) << i;
}

namespace {

// A minute of the generated viewer at `rate_hz` with many blinks and short
// losses, and a message sent every few milliseconds of the tracker's clock
// while it records (each at some moment within its millisecond).
struct Recorded {
  std::vector<FileLine> lines;
  double start = 0;  // the START line's time
  double end = 0;    // the END line's
  size_t messages_sent = 0;
};

Recorded record_with_messages(int rate_hz) {
  sim_reset();
  EXPECT_EQ(core_open_connection(0), 0);
  const std::string rate = "rate = " + std::to_string(rate_hz);
  for (const char *c : {rate.c_str(), "seed = 11", "noise_deg = 0.001", "blinks_per_minute = 20",
                        "dropouts_per_minute = 100"}) {
    EXPECT_EQ(core_send_command(c), 0) << c;
  }
  EXPECT_EQ(core_open_data_file("ordered.vtd"), 0);
  EXPECT_EQ(core_start_recording(1, 1, 0, 0), 0);
  Recorded r;
  for (int ms = 0; ms < 60000; ms += 23) {
    // A pause of its own each time: the messages fall anywhere in their
    // millisecond.
    std::this_thread::sleep_for(std::chrono::microseconds(50 + ms % 7 * 60));
    sim_advance_clock(23);
    EXPECT_EQ(core_send_message(("m " + std::to_string(r.messages_sent++)).c_str()), 0);
  }
  core_stop_recording();
  EXPECT_EQ(core_close_data_file(), 0);
  const std::string path = testing::TempDir() + "vlw7_ordered.vtd";
  EXPECT_GT(core_receive_data_file("ordered.vtd", path.c_str(), 0), 0);
  r.lines = vt::read_lines(file_text(path));
  std::remove(path.c_str());
  core_close_connection();
  for (const FileLine &l : r.lines) {
    long long t = 0;
    if (std::sscanf(l.text.c_str(), "START\t%lld", &t) == 1) r.start = static_cast<double>(t);
    if (std::sscanf(l.text.c_str(), "END\t%lld", &t) == 1) r.end = static_cast<double>(t);
  }
  return r;
}

}  // namespace

// The printed times hold exactly, without a margin for rounding: every event
// line and message stands after each sample before its time and before each
// sample at or after it (an event by its END), the sample that the tracker
// shows missing lies inside a printed blink or loss and no other does, a
// message between the two samples of a millisecond at 2000 Hz stands
// between them, every message lies within START and END, and a loss that
// runs from one of the model's 500-ms slots of losses into the next is told
// and shown whole.
TEST(EventLines, PrintedTimesPutEverySampleAndMessageOnTheirSide) {
  for (int rate : {500, 2000}) {
    SCOPED_TRACE(rate);
    const Recorded r = record_with_messages(rate);
    ASSERT_GT(r.start, 0);
    std::vector<const FileLine *> samples, gaps;
    const FileLine *last_sample = nullptr;
    const FileLine *last_mark = nullptr;  // the newest event or message line
    size_t messages = 0, between = 0, crossing = 0;
    for (const FileLine &l : r.lines) {
      if (l.kind == FileLine::kSample) {
        if (last_mark != nullptr) {
          ASSERT_LE(last_mark->t1, l.t0) << last_mark->text;
        }
        between += last_mark != nullptr && last_mark->kind == FileLine::kMessage &&
                   last_sample != nullptr && l.t0 == std::floor(l.t0) + 0.5 &&
                   last_mark->t1 > last_sample->t0;
        last_sample = &l;
        last_mark = nullptr;
        samples.push_back(&l);
      } else if (l.kind == FileLine::kEvent || l.kind == FileLine::kPointer ||
                 l.kind == FileLine::kMessage) {
        if (last_sample != nullptr) {
          ASSERT_GT(l.t1, last_sample->t0) << l.text;
        }
        if (last_mark != nullptr) {
          ASSERT_GE(l.t1, last_mark->t1) << last_mark->text << " / " << l.text;
        }
        last_mark = &l;
        if (l.kind == FileLine::kMessage) {
          ASSERT_EQ(l.name, "m " + std::to_string(messages)) << "every message, in order";
          // The last is sent just before the recording stops.
          ASSERT_GE(l.t0, r.start) << l.text;
          ASSERT_LE(l.t0, r.end) << l.text;
          ++messages;
        }
        if (l.name == "blink" || l.name == "loss") gaps.push_back(&l);
        if (l.name == "loss") {
          crossing += std::floor((l.t0 - r.start) / 500) != std::floor((l.t1 - r.start) / 500);
        }
      }
    }
    EXPECT_EQ(messages, r.messages_sent);
    ASSERT_GT(samples.size(), 59u * rate);
    if (rate == 2000) {
      EXPECT_GT(between, 100u) << "messages between the samples of a millisecond";
    }
    EXPECT_GT(crossing, 0u) << "a loss across two slots";
    // Missing exactly inside the printed blinks and losses (in time order). A
    // loss or blink still going on when the recording stops has no line: the
    // samples missing at the very end are not looked at.
    size_t g = 0, missing = 0;
    size_t told = samples.size();
    while (told > 0 && samples[told - 1]->missing) --told;
    for (size_t i = 0; i < told; ++i) {
      const FileLine *s = samples[i];
      while (g < gaps.size() && gaps[g]->t1 <= s->t0) ++g;
      bool in = false;
      for (size_t k = g; k < gaps.size() && gaps[k]->t0 <= s->t0 + 100; ++k) {
        in = in || (gaps[k]->t0 <= s->t0 && s->t0 < gaps[k]->t1);
      }
      missing += s->missing;
      ASSERT_EQ(s->missing, in) << "sample at " << s->t0;
    }
    EXPECT_GT(missing, 0.02 * samples.size());
  }
}

// Replayed gaze is a person's, not the model's: with recordEvents 1 its
// recording holds the replayed samples and no event line of the model.
TEST(EventLines, AReplayedRecordingHasNoEventLines) {
  const std::string csv = testing::TempDir() + "vlw7_replayed.csv";
  const std::string scenario = testing::TempDir() + "vlw7_replayed.scenario";
  {
    std::ofstream rows(csv);
    rows << "time,x,y\n";
    for (int t = 0; t <= 8000; t += 2) rows << t << "," << 100 + t / 10 << ",200\n";
  }
  std::ofstream(scenario) << "replay " << csv << "\n";
  setenv(SIM_SCENARIO_VARIABLE, scenario.c_str(), 1);
  sim_reset();
  ASSERT_EQ(core_open_connection(0), 0);
  // (The model's short losses are a function of time alone: many would show.)
  for (const char *c : {"rate = 500", "dropouts_per_minute = 100"}) {
    ASSERT_EQ(core_send_command(c), 0) << c;
  }
  ASSERT_EQ(core_open_data_file("replayed.vtd"), 0);
  ASSERT_EQ(core_start_recording(1, 1, 0, 0), 0);
  sim_advance_clock(7000);
  core_stop_recording();
  ASSERT_EQ(core_close_data_file(), 0);
  const std::string path = testing::TempDir() + "vlw7_replayed.vtd";
  ASSERT_GT(core_receive_data_file("replayed.vtd", path.c_str(), 0), 0);
  const std::vector<FileLine> lines = vt::read_lines(file_text(path));
  core_close_connection();
  unsetenv(SIM_SCENARIO_VARIABLE);
  sim_reset();
  for (const char *f : {csv.c_str(), scenario.c_str(), path.c_str()}) std::remove(f);
  size_t samples = 0;
  double first = -1;
  for (const FileLine &l : lines) {
    EXPECT_TRUE(l.kind != FileLine::kEvent && l.kind != FileLine::kPointer) << l.text;
    if (l.kind != FileLine::kSample) continue;
    if (first < 0) first = l.t0;
    // The replayed row at the sample's time, both eyes.
    EXPECT_NEAR(l.a, 100 + static_cast<int>(l.t0 - first) / 10, 0.051) << l.text;
    ++samples;
  }
  EXPECT_GT(samples, 3400u);
}
