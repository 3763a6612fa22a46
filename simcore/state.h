// Shared state of the simulated tracker and the helpers that every operation
// uses to record its call and apply scripted statuses. One mutex guards it;
// no callback into the host is ever made while it is held.
#ifndef VLW7_SIMCORE_STATE_H
#define VLW7_SIMCORE_STATE_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "accuracy.h"
#include "data_file.h"
#include "eye_model.h"
#include "filter.h"
#include "gaze.h"
#include "pointer.h"
#include "scenario.h"
#include "setup_settings.h"
#include "sim_api.h"
#include "viewer.h"

namespace sim {

// kLost: the link dropped (a scenario's lose_connection) and the host has not
// reconnected; operations that need the link answer SIM_LINK_LOST.
enum class Link { kClosed, kLinked, kDummy, kLost };

struct CallRecord {
  uint64_t count = 0;
  int64_t args[4] = {};
  std::string texts[2];
  uint32_t text_count = 0;
  int32_t scripted_status = 0;
  int32_t scripted_times = 0;  // > 0 remaining, < 0 forever
};

struct SampleScript {
  bool active = false;
  int16_t probe_status = 0;
  int16_t fill_status = 0;
  std::vector<uint8_t> record;
};

struct Message {
  int64_t time_tenths;  // the tracker's clock in tenths of a millisecond
  std::string text;
  const char *kind = "MSG";  // the line's name: a message, or one of setup's results
};

// Everything sim_reset puts back to its default.
struct StateData {
  CallRecord calls[SIM_OP_LIMIT];
  Link link = Link::kClosed;
  std::string address = SIM_DEFAULT_ADDRESS;
  std::string version_text = "VISTREL SIMULATED TRACKER 4.56";
  int16_t version_status = 4;
  int32_t rate_hz = 1000;
  int32_t screen_left = 0;  // the display's pixel corners, as the screen command set them
  int32_t screen_top = 0;
  int32_t screen_w = 1920;
  int32_t screen_h = 1080;
  // the viewer and the eyes
  Viewer viewer;
  EyeModel eye;
  Accuracy accuracy;              // the participant's error and the calibration in effect
  SampleFilter filter;            // the tracker's online filter, set as the recording starts
  uint64_t recordings = 0;        // started since the seed was set: each has a stream of its own
  SetupSettings setup;            // tracker setup's settings
  uint64_t setups = 0;            // setups started: each one's eyes have a stream of their own
  bool pointer_readable = false;  // gaze = pointer was accepted and the pointer still reads
  PointerReading pointer_now{};   // the newest reading of the pointer
  bool pointer_seen = false;
  // data file
  bool file_open = false;
  std::string file_name;           // the open data file, or the last one
  std::shared_ptr<DataFile> file;  // the open data file
  std::map<std::string, std::shared_ptr<DataFile>> closed_files;  // by name, for the session
  std::vector<std::shared_ptr<DataFile>> dirty_files;             // with lines waiting for the disk
  // recording
  bool recording = false;
  bool writing = false;  // the recording goes into the open data file
  bool writing_samples = false;
  bool writing_events = false;  // the eye model's events go into the data file with the samples
  std::chrono::steady_clock::time_point record_start;
  int64_t record_start_ms = 0;
  int64_t last_index_read[2] = {-1, -1};  // float, int
  GazePoint last_point[2] = {};           // the sample each handed over last
  int64_t written_index = -1;             // samples of the recording in the data file
  std::vector<Message> pending_messages;  // sent during recording, not yet in the data file
  // scripts
  SampleScript sample_script[2];  // float, int
  uint64_t sample_probes[2] = {};
  uint64_t sample_fills[2] = {};
  std::vector<int16_t> calibration_targets;
  bool setup_on_own_thread = false;
  bool hook_table_missing = false;
  Scenario scenario;
};

struct State : StateData {
  std::mutex mu;
};

State &state();

// Fast-path switches read without the lock.
extern std::atomic<bool> g_echo;
extern std::atomic<bool> g_fixed;
extern std::atomic<int> g_stalled_op;  // sim_stall
extern std::atomic<int> g_stalled_calls;
extern std::atomic<int32_t> g_receive_limit;   // sim_set_receive_limit
extern std::atomic<int64_t> g_clock_ahead_ms;  // sim_advance_clock

// The tracker's clock: the system's steady clock, moved ahead by sim_advance_clock.
std::chrono::steady_clock::time_point sim_clock();

// Records a call of `op` with its integer arguments and texts (the lock must be
// held) and tells whether a scripted status replaces the result.
bool record_call(State &s, int op, std::initializer_list<int64_t> args,
                 std::initializer_list<const char *> texts, int32_t *scripted);

// Whether an operation that needs the link to the tracker cannot run (lock
// held): then `status` is -1 (never connected, or closed by the host) or
// SIM_LINK_LOST.
bool link_missing(const State &s, int16_t *status);

// Closes the open data file (lock held): it stays receivable by its name.
void close_open_file(State &s);

// Seconds since recording started (lock held).
double recording_seconds(const State &s);

// The status a scenario makes `op` answer, if it does (lock held).
bool scenario_status(const State &s, int op, int32_t *status);

// The tracker's clock in milliseconds, rounded down.
int64_t tracker_time_ms();

// The tracker's clock in tenths of a millisecond, rounded up: a message
// stamped with it never lies before a sample that was already there when it
// was sent.
int64_t tracker_time_tenths();

// A time in tenths of a millisecond as the data file prints it: "1000123.4".
std::string tenths_text(int64_t tenths);

// Sum of a text's bytes mod 32768, the echo answer of text operations.
int16_t echo_text(const char *text);

// Appends the samples and messages of the recording that is ending to the
// data file, and its end (lock held). Samples come only from a real link,
// not a dummy one.
void flush_recording(State &s);

// Appends the samples of the recording up to `last` and the messages before
// them to the data file (lock held).
void catch_up_recording(State &s, int64_t last);

// The newest sample index of the recording: -1 before the first; capped at
// the moment a scenario loses the link (lock held).
int64_t recording_last_index(const State &s);

// Appends a line to a data file (lock held); the core's own thread writes it.
void append_line(State &s, const std::shared_ptr<DataFile> &f, const std::string &line);

// Moves what waits for the disk of `f` there: taken with `write_mu` held,
// before the core's lock. When `f` is the open data file of a recording, the
// recording's samples up to now come along.
void write_pending(const std::shared_ptr<DataFile> &f);

// Lets go of eye model pieces that no sample still to come can need (lock held).
void forget_old_eye_pieces(State &s);

// Reads the scenario if it has not been read since the last reset, outside
// the core's lock: the first operation waits for it.
void prepare_scenario();
extern std::atomic<bool> g_scenario_ready;

// Wakes the core's own thread (started at its first use), which reads the
// pointer for pointer gaze and writes data files as the recording goes.
void ticker_wake();

int sample_slot(int op);  // 0 float, 1 int

// Draws the participant anew for the viewer and screen in effect (lock
// held): no calibration is in effect afterwards.
void refresh_accuracy(State &s);

// Sample `index` of the recording (lock held): from the replayed recording or
// the simulated gaze stream as the tracker reports it (through its accuracy),
// on the screen that was set, in a blink where the scenario has one.
GazePoint sample_point(State &s, int64_t index);

// Appends the lines of the eye model's events that ended by `t_ms` of the
// recording to the data file (lock held), when the recording takes them.
void append_eye_events(State &s, double t_ms);

// A message's line in the data file ("MSG", time, text), or a line of
// another kind with the same layout.
std::string message_line(int64_t time_tenths, const std::string &text, const char *kind = "MSG");

}  // namespace sim

#endif  // VLW7_SIMCORE_STATE_H
