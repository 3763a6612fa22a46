// The tracker's online filter: each sample it reports is the mean of its
// newest measurements, as a tracker that smooths its output in real time
// reports it, a little late. It keeps the few measurements it needs, so a
// host that polls the newest sample and the data file that takes every one
// cost a measurement each, and both report the same samples.
#ifndef VLW7_SIMCORE_TRACKER_FILTER_H
#define VLW7_SIMCORE_TRACKER_FILTER_H

#include <cstdint>

#include "gaze.h"

namespace sim {

// The most measurements a reported sample may average.
constexpr int kMaxFilterSamples = 8;

struct SampleFilter {
  int samples = 1;  // measurements averaged: 1 reports each as measured
  int64_t index[kMaxFilterSamples] = {};
  bool kept[kMaxFilterSamples] = {};
  GazePoint measured[kMaxFilterSamples] = {};
};

// A filter for a new recording that averages `samples` measurements
// (clamped to 1 to kMaxFilterSamples), keeping none yet.
void filter_reset(SampleFilter &f, int samples);

// The sample the tracker reports at `index`: the mean, eye by eye, of the
// measurements at `index` and the samples - 1 before it that saw that eye
// (none before the recording's first). A measurement that lost the eye or
// saw a blink is reported as measured. `measure` gives the measurement at
// an index; the filter asks it only for those it does not keep.
GazePoint filtered_sample(SampleFilter &f, int64_t index,
                          GazePoint (*measure)(void *context, int64_t index), void *context);

}  // namespace sim

#endif  // VLW7_SIMCORE_TRACKER_FILTER_H
