// A recording of the simulated core's samples through its C interface, read
// back from the data file it writes: for the tests of what the tracker
// reports, without a VM.
#ifndef VLW7_TESTS_CORE_RECORDING_H
#define VLW7_TESTS_CORE_RECORDING_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim_api.h"
#include "vistrel_core.h"

namespace vt {

struct Sample {
  long long time;  // the tracker's milliseconds
  bool missing;
  double x[2], y[2];  // pixels, left and right
  double pupil[2];
};

// Three seconds at 1000 Hz of seed 9 into a data file, after `before`, an
// exact calibration when `calibrate`, then `after`; the drift off, so that
// recordings made at different times compare exactly. With `polled`, the
// newest sample is read every 6 ms of the recording, into it.
inline std::vector<Sample> record(const std::vector<std::string> &before, bool calibrate,
                                  const std::vector<std::string> &after,
                                  std::vector<FloatSampleRecord> *polled = nullptr) {
  sim_reset();
  EXPECT_EQ(core_open_connection(0), 0);
  sim_set_rate(1000);
  for (const char *c : {"seed = 9", "accuracy_drift_deg = 0"}) EXPECT_EQ(core_send_command(c), 0);
  for (const std::string &c : before) EXPECT_EQ(core_send_command(c.c_str()), 0) << c;
  if (calibrate) {
    EXPECT_EQ(sim_calibrate_exactly(), 2);
  }
  for (const std::string &c : after) EXPECT_EQ(core_send_command(c.c_str()), 0) << c;
  EXPECT_EQ(core_open_data_file("rec.vtd"), 0);
  EXPECT_EQ(core_start_recording(1, 0, polled != nullptr ? 1 : 0, 0), 0);
  if (polled == nullptr) {
    sim_advance_clock(3000);
  } else {
    for (int ms = 0; ms < 3000; ms += 6) {
      sim_advance_clock(6);
      FloatSampleRecord r{};
      if (core_newest_float_sample(&r) == 1) polled->push_back(r);
    }
  }
  core_stop_recording();
  EXPECT_EQ(core_close_data_file(), 0);
  const std::string path = testing::TempDir() + "vlw7_recording.vtd";
  EXPECT_GT(core_receive_data_file("rec.vtd", path.c_str(), 0), 0);
  std::ifstream in(path);
  std::vector<Sample> out;
  for (std::string line; std::getline(in, line);) {
    long long t;
    double v[6];
    if (std::sscanf(line.c_str(), "%lld\t%lf\t%lf\t%lf\t%lf\t%lf\t%lf", &t, &v[0], &v[1], &v[2],
                    &v[3], &v[4], &v[5]) != 7) {
      continue;
    }
    out.push_back({t, v[0] <= -32767, {v[0], v[3]}, {v[1], v[4]}, {v[2], v[5]}});
  }
  in.close();
  std::remove(path.c_str());
  core_close_connection();
  sim_reset();
  return out;
}

}  // namespace vt

#endif  // VLW7_TESTS_CORE_RECORDING_H
