// Scripting and inspection API of the simulated core library. Tests, the demo
// and the benchmark use it; the bridge never links against it. Operations are
// named by their ordinal (SIM_OP_*).
#ifndef VLW7_SIMCORE_SIM_API_H
#define VLW7_SIMCORE_SIM_API_H

#include <stddef.h>
#include <stdint.h>

#include "vistrel_core.h"

// --- the simulated tracker's language ----------------------------------------
// Commands (vlSendCommand), each "key = value"; any other command is accepted
// and changes nothing, as a tracker accepts settings it keeps for later:
//   screen = LEFT TOP RIGHT BOTTOM   the display's pixel corners, e.g. screen = 0 0 1919 1079;
//                                    each from -32768 to 32767, RIGHT > LEFT, BOTTOM > TOP
//   rate = HZ                        samples per second: one of SIM_RATES_HZ
//   calibration = grid9              the calibration pattern (nine targets, the only one)
//   gaze = pointer | generated       the eyes follow the desktop pointer (-2 with the reason on
//                                    standard error when it cannot be read), or the eye model
//   screen_mm = WIDTH HEIGHT         the screen's size, 10-10000 mm each (default 531 299)
//   distance_mm = D                  the eyes' distance from it, 100-10000 mm (default 600)
//   seed = N                         the eye model's seed (default 1)
//   pointer_threshold_deg = D        how far the pointer must rest to draw a saccade (0.5)
//   fixation_ms = MS                 mean fixation duration, 150-1000 (default 250)
//   blinks_per_minute = N            0-60 (default 15)
//   These seven take effect at the next start of recording and are scenario lines too.
//   setup_pace = person | instant    tracker setup at a person's pace, or at once (default person)
//   setup_rest_ms = MS               the steady rest that accepts a target, 50-5000 (500)
//   setup_give_up_ms = MS            a target is given up after this long, 100-120000 (8000)
//   setup_radius_deg = D             how far from the target the rest may lie, 0.1-60 (3)
//   validation_points = calibration | between
//   validation_good_deg = AVG WORST, validation_fair_deg = AVG WORST   the rating (0.5 1, 1 2)
//   drift_correction = report | apply
//   These take effect at the next setup and are scenario lines too.
// Keys (vlSendKeyButton) steer a running setup, as Java's key codes: C 67 calibrate, V 86
// validate, D 68 drift check, Enter 10 accept, Backspace 8 redo the previous target, Escape 27
// leave; 0 when setup took the key, 1 when it changes nothing.
//   accuracy = on | off              the tracker's accuracy error (default on; off: samples give
//                                    exactly where the eyes look); accuracy_deg, accuracy_spread
//                                    and accuracy_drift_deg set it (HOST-GUIDE.md). A new seed,
//                                    screen size, screen_mm, distance_mm or accuracy setting
//                                    seats another participant at once, with no calibration.
// Messages (vlSendMessage) are free text, stored in the data file with the
// tracker's time; the demo marks its trials with "trial_start N" and "trial_end N".
// Start recording takes record_samples, record_events (into the data file),
// send_samples and send_events (to the host); newest samples need send_samples.
// Address (vlSetVistrelAddress): dotted IPv4; the default is SIM_DEFAULT_ADDRESS.
// Data files are named NAME.vtd by convention; a name is a plain file name: not
// empty, no folder separator or drive, not "." or ".." (else -2).
// They are kept by name for the session; opening one closes the one still
// open, and only a closed one can be received (else SIM_FILE_STILL_OPEN).
//
// Scenarios: the file that the environment variable SIM_SCENARIO_VARIABLE
// names is read at the first operation and after every sim_reset: only a
// regular file of up to 1 MiB, without control bytes other than tabs (a CRLF
// line end is taken). One instruction a line; "#" starts a comment; times
// count in seconds from the start of recording, anew at every start:
//   status OPERATION VALUE        the operation answers VALUE, e.g. status open_data_file -3;
//                                 16-bit, 32-bit for receive_data_file
//   at SECONDS lose_connection    the link drops: recording ends, is connected gives 0 and
//                                 what needs the link answers SIM_LINK_LOST until reconnected
//   at SECONDS no_samples for SECONDS   no new sample for that stretch
//   every SECONDS blink for SECONDS     blinks: SIM_SAMPLE_BLINK in the sample's status,
//                                        pupil 0 and gaze SIM_MISSING_GAZE on both eyes
// OPERATION is one of is_connected, send_command, send_message, newest_int_sample,
// newest_float_sample, eye_available, send_key_button, dummy_open, tracker_version,
// open_connection, receive_data_file, open_data_file, start_recording, tracker_setup,
// close_data_file, set_tracker_address.
//   setup at SECONDS lose_connection    the link drops that long into each tracker setup
//   setup target N look_away | blink    the participant looks away from, or keeps the eyes
//                                       shut through, the Nth target shown in each setup
//   replay FILE                   samples from a recorded CSV (relative to the scenario's
//                                 folder): time in ms, x, y, pupil, by header or in that
//                                 order; looped; rows without gaze arrive as blinks; up to
//                                 4 GiB, 32 Mi rows and 11 hours, 28 bytes a row in memory
//   KEY = VALUE                   one of the viewer's settings above
// A file that cannot be read or a bad line is reported on standard error, and
// then every operation answers -1, but is connected, which answers 0.
#define SIM_SCENARIO_VARIABLE "VISTREL_SIM_SCENARIO"
#define SIM_SAMPLE_BLINK 0x0002
// A sample's flags: both eyes, and the sample that lies half a millisecond
// after its time stamp, which counts whole milliseconds (at 2000 Hz every
// second sample), so that (time, SIM_FLAG_HALF_MS) tells every sample apart.
#define SIM_FLAG_BOTH_EYES 0x0003
#define SIM_FLAG_HALF_MS 0x8000
#define SIM_MISSING_GAZE (-32768)
// Statuses of their own: an operation that needs the link after the link was
// lost, until the host reconnects; receiving a data file that is still open;
// receiving a data file of 2 GiB or more, whose size the 32-bit result cannot hold.
#define SIM_LINK_LOST (-4)
#define SIM_FILE_STILL_OPEN (-3)
#define SIM_FILE_TOO_LARGE (-5)
// Tracker setup called while a setup runs (on another thread, or from
// inside a display method of the running one): answered at once.
#define SIM_SETUP_BUSY (-6)
#define SIM_DEFAULT_ADDRESS "192.0.2.10"
#define SIM_RATES_HZ \
  { 250, 500, 1000, 2000 }

#if defined(_WIN32)
#define SIM_API __declspec(dllexport)
#else
#define SIM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum SimOp {
  SIM_OP_IS_CONNECTED = 13,
  SIM_OP_SEND_COMMAND = 20,
  SIM_OP_SEND_MESSAGE = 24,
  SIM_OP_NEWEST_INT_SAMPLE = 51,
  SIM_OP_NEWEST_FLOAT_SAMPLE = 53,
  SIM_OP_EYE_AVAILABLE = 54,
  SIM_OP_SEND_KEY_BUTTON = 73,
  SIM_OP_DUMMY_OPEN = 81,
  SIM_OP_TRACKER_VERSION = 90,
  SIM_OP_OPEN_CONNECTION = 101,
  SIM_OP_CLOSE_CONNECTION = 102,
  SIM_OP_PUMP_DELAY = 109,
  SIM_OP_RECEIVE_DATA_FILE = 129,
  SIM_OP_OPEN_DATA_FILE = 132,
  SIM_OP_SET_OFFLINE_MODE = 133,
  SIM_OP_START_RECORDING = 136,
  SIM_OP_STOP_RECORDING = 138,
  SIM_OP_TRACKER_SETUP = 140,
  SIM_OP_CLOSE_DATA_FILE = 141,
  SIM_OP_SET_TRACKER_ADDRESS = 150,
  SIM_OP_SET_HOOK_TABLE = 406,
  SIM_OP_GET_HOOK_TABLE = 411,
  SIM_OP_LIMIT = 412
};

// What an operation received at its latest call. Integer arguments are kept
// as the operation received them (after its own parameter type), texts whole.
typedef struct SimCall {
  uint64_t count;  // calls since the last reset
  int64_t args[4];
  uint32_t text_count;
} SimCall;

// Back to the state of a fresh load: closed connection, no data file, no
// scripts, the core's own hook table, the default calibration grid.
SIM_API void sim_reset(void);

// The next `times` calls of `op` return `status` instead of their own result
// (times < 0: every call until sim_reset). For the sample operations this
// scripts both the probe and the fill; see sim_script_sample.
SIM_API void sim_script_status(int op, int32_t status, int32_t times);

SIM_API SimCall sim_last_call(int op);

// Copies text `index` (0 or 1) of the latest call of `op` into `out` (at most
// `capacity` - 1 bytes and a NUL); returns the text's whole length in bytes.
SIM_API size_t sim_last_text(int op, int index, char *out, size_t capacity);

// Answers computed from the arguments, so that concurrent callers can check
// their own: a text operation returns the sum of its bytes mod 32768; open
// connection returns its mode as int16; start recording returns the sum of
// its four bytes; send key button returns (code + modifiers) mod 32768.
// Nothing is recorded while it is on, and no state changes.
SIM_API void sim_set_echo(int on);

// Fixed answers with no recording and no lock, for measuring the bridge alone:
// every status operation returns 0, the sample operations return 1 and a
// fixed record.
SIM_API void sim_set_fixed(int on);

// Version text and status the tracker version operation reports. A text of
// 256 bytes or more fills the whole buffer with no NUL.
SIM_API void sim_set_version(const char *text, int16_t status);

// --- hook table and calibration ---------------------------------------------
// The core's own entries, as they stand in a fresh table.
SIM_API void sim_default_hook_entries(HookTable *out);
// Calls of the core's own entry in `slot` since the last reset.
SIM_API uint64_t sim_default_hook_calls(int slot);
// While on, get hook table returns null.
SIM_API void sim_set_hook_table_missing(int on);
// Replaces the calibration targets that tracker setup shows (pairs of x, y).
SIM_API void sim_set_calibration_targets(const int16_t *xy, size_t count);
// While on, tracker setup runs the calibration on a thread of the core's own,
// which is not attached to any Java VM, and waits for it.
SIM_API void sim_set_setup_on_own_thread(int on);

// Calibrates both eyes at once from exactly what the tracker measures now at
// the calibration targets (those tracker setup shows): the eyes taken to look
// at each target's very centre. Answers how many eyes it calibrated (two; none
// when the targets leave the mapping undetermined, fewer than six say).
SIM_API int sim_calibrate_exactly(void);

// While `op` is set (an operation, or -1 for none), every call of that
// operation waits inside the core, holding the core's lock, until the stall is
// lifted: a core that is busy, for tests of what must not wait for it.
SIM_API void sim_stall(int op);
// How many calls wait in a stall now; read without the core's lock.
SIM_API int sim_stalled_calls(void);
// The largest data file, in bytes, that receiving hands over (default and
// most 2147483647, what the 32-bit result can hold); a larger one answers
// SIM_FILE_TOO_LARGE. Lower it to try that answer without a 2 GiB recording.
SIM_API void sim_set_receive_limit(int32_t bytes);

// Moves the tracker's clock `ms` ahead (never back), at once: a recording
// then holds that much more, as if the time had passed. For the benchmark's
// hour-long sessions in minutes; sim_reset does not move it back.
SIM_API void sim_advance_clock(int64_t ms);
// The largest span of the recording, in samples, that the data file still
// has to take in: what the core's own thread has not yet written.
SIM_API int64_t sim_data_file_backlog(void);
// How many stretches of the eyes' path the eye model keeps now: those a
// later sample or the data file's writer may still need.
SIM_API int64_t sim_eye_pieces(void);

// --- samples -----------------------------------------------------------------
// Scripts a sample operation (SIM_OP_NEWEST_FLOAT_SAMPLE or _INT_SAMPLE): the
// probe (null record) returns `probe_status`, a fill copies `size` bytes of
// `record` (at most the record's size) and returns `fill_status`. Stays until
// sim_clear_sample_script or sim_reset.
SIM_API void sim_script_sample(int op, int16_t probe_status, int16_t fill_status,
                               const void *record, size_t size);
SIM_API void sim_clear_sample_script(int op);
// Calls of a sample operation with a null record and with a record.
SIM_API uint64_t sim_sample_probes(int op);
SIM_API uint64_t sim_sample_fills(int op);

// Samples produced per second while recording (default 1000).
SIM_API void sim_set_rate(int32_t hz);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VLW7_SIMCORE_SIM_API_H
