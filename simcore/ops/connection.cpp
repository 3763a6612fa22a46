// Connection, address, version, eye and key operations of the simulated tracker.
#include <chrono>
#include <cstring>
#include <thread>

#include "export.h"
#include "setup_keys.h"
#include "shield.h"
#include "state.h"

using namespace sim;

namespace {

// A dotted IPv4 address of four numbers 0..255.
bool valid_address(const char *text) {
  int parts = 0;
  const char *p = text;
  while (parts < 4) {
    // The cap of four digits keeps `value` at 9999 or less, so a long run of digits cannot
    // overflow it. "1234" fails the range check; "00001" stops after four zeros and fails because
    // a digit stands where the dot belongs.
    int value = 0, digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 4) value = value * 10 + (*p++ - '0'), ++digits;
    if (digits == 0 || value > 255) return false;
    ++parts;
    // At the end of the text this steps past the NUL, but returns at once, so nothing beyond it is
    // read.
    if (parts < 4 && *p++ != '.') return false;
  }
  // Anything after the fourth number fails, such as a fifth part or a trailing space.
  return *p == '\0';
}

}  // namespace

CORE_OP int16_t core_is_connected(void) {
  return shielded_op("core_is_connected", int16_t{-1}, [&]() -> int16_t {
    // The fixed and echo modes answer before the state is touched, so these calls take no lock and
    // are not recorded.
    if (g_fixed) return 0;
    if (g_echo) return 1;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    int32_t scripted;
    // `scripted` is uninitialized until here and is read only when `record_call` returns true.
    if (record_call(s, SIM_OP_IS_CONNECTED, {}, {}, &scripted))
      return static_cast<int16_t>(scripted);
    switch (s.link) {
      case Link::kLinked:
        return 1;
      case Link::kDummy:
        return -1;
      default:
        return 0;
    }
  });
}

CORE_OP int16_t core_open_connection(uint16_t mode) {
  return shielded_op("core_open_connection", int16_t{-1}, [&]() -> int16_t {
    if (g_fixed) return 0;
    if (g_echo) return static_cast<int16_t>(mode);
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    int32_t scripted;
    // A scripted answer, even 0, leaves `link` as it was: only the unscripted path below links.
    if (record_call(s, SIM_OP_OPEN_CONNECTION, {mode}, {}, &scripted)) {
      return static_cast<int16_t>(scripted);
    }
    s.link = Link::kLinked;
    return 0;
  });
}

CORE_OP int16_t core_dummy_open(void) {
  return shielded_op("core_dummy_open", int16_t{-1}, [&]() -> int16_t {
    if (g_fixed) return 0;
    if (g_echo) return 0;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    int32_t scripted;
    if (record_call(s, SIM_OP_DUMMY_OPEN, {}, {}, &scripted)) return static_cast<int16_t>(scripted);
    s.link = Link::kDummy;
    return 0;
  });
}

// Unlike the open operations, this one ignores whether the call was scripted: the link closes
// either way.
CORE_OP void core_close_connection(void) {
  shielded_op_void("core_close_connection", [&] {
    if (g_fixed || g_echo) return;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    int32_t scripted;
    record_call(s, SIM_OP_CLOSE_CONNECTION, {}, {}, &scripted);
    // Writes the remaining samples, messages and the END line while the lock is held. The data
    // file itself stays open.
    if (s.recording) flush_recording(s);
    s.recording = false;
    s.link = Link::kClosed;
  });
}

CORE_OP int16_t core_set_tracker_address(const char *address) {
  return shielded_op("core_set_tracker_address", int16_t{-1}, [&]() -> int16_t {
    if (g_fixed) return 0;
    if (g_echo) return echo_text(address);
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    int32_t scripted;
    if (record_call(s, SIM_OP_SET_TRACKER_ADDRESS, {}, {address}, &scripted)) {
      return static_cast<int16_t>(scripted);
    }
    // A refused address leaves the one stored before in place.
    if (!valid_address(address)) return -1;
    s.address = address;
    return 0;
  });
}

// The text is copied before the scripted answer is looked at, so a script changes the result but
// not the buffer. `buffer` must have room for CORE_VERSION_BUFFER_SIZE bytes.
CORE_OP int16_t core_tracker_version(char *buffer) {
  return shielded_op("core_tracker_version", int16_t{-1}, [&]() -> int16_t {
    if (g_fixed) {
      // Six bytes: the five letters and their NUL.
      std::memcpy(buffer, "FIXED", 6);
      return 0;
    }
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    int32_t scripted;
    const bool is_scripted = record_call(s, SIM_OP_TRACKER_VERSION, {}, {}, &scripted);
    const size_t n = s.version_text.size();
    // A text exactly as long as the buffer already takes this branch, since its NUL would need one
    // byte more.
    if (n >= CORE_VERSION_BUFFER_SIZE) {
      std::memcpy(buffer, s.version_text.data(), CORE_VERSION_BUFFER_SIZE);  // no NUL
    } else {
      std::memcpy(buffer, s.version_text.c_str(), n + 1);
    }
    if (is_scripted) return static_cast<int16_t>(scripted);
    return s.link == Link::kLinked || s.link == Link::kDummy ? s.version_status : 0;
  });
}

CORE_OP int16_t core_eye_available(void) {
  return shielded_op("core_eye_available", int16_t{-1}, [&]() -> int16_t {
    if (g_fixed) return 0;
    if (g_echo) return 2;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    int32_t scripted;
    if (record_call(s, SIM_OP_EYE_AVAILABLE, {}, {}, &scripted))
      return static_cast<int16_t>(scripted);
    return s.link == Link::kLinked || s.link == Link::kDummy ? 2 : -1;  // 2: both eyes
  });
}

CORE_OP int16_t core_send_key_button(int32_t code, uint16_t modifiers, int16_t state_arg) {
  return shielded_op("core_send_key_button", int16_t{-1}, [&]() -> int16_t {
    if (g_fixed) return 0;
    // The unsigned sum wraps for a negative code, and the remainder fits the result: code -1 with
    // no modifiers gives 4294967295 % 32768 = 32767.
    if (g_echo) return static_cast<int16_t>((static_cast<uint32_t>(code) + modifiers) % 32768);
    {
      // This scope releases the lock before `setup_key` is called.
      State &s = state();
      std::lock_guard<std::mutex> lock(s.mu);
      int32_t scripted;
      if (record_call(s, SIM_OP_SEND_KEY_BUTTON, {code, modifiers, state_arg}, {}, &scripted)) {
        return static_cast<int16_t>(scripted);
      }
    }
    // To the running setup, if any (modifiers do not matter): 0 when it took
    // the key, 1 when the key changes nothing.
    return setup_key(code);
  });
}

CORE_OP void core_pump_delay(int32_t delay) {
  shielded_op_void("core_pump_delay", [&] {
    if (g_fixed || g_echo) return;
    {
      State &s = state();
      std::lock_guard<std::mutex> lock(s.mu);
      int32_t scripted;
      record_call(s, SIM_OP_PUMP_DELAY, {delay}, {}, &scripted);
    }
    // Sleeps with the lock released, so that other operations go on meanwhile. A delay of zero or
    // less is recorded but does not sleep.
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  });
}

CORE_OP void core_set_offline_mode(void) {
  shielded_op_void("core_set_offline_mode", [&] {
    if (g_fixed || g_echo) return;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    int32_t scripted;
    record_call(s, SIM_OP_SET_OFFLINE_MODE, {}, {}, &scripted);
    // Ends a recording as closing the connection does, but keeps the link.
    if (s.recording) flush_recording(s);
    s.recording = false;
  });
}
