// Keeps C++ exceptions inside the simulated core: each exported function runs
// its body through `shielded`, so that a failure inside (an allocation that
// fails, say) becomes the operation's failure status and a line on standard
// error, never an exception crossing the C interface into the host's VM.
#ifndef VLW7_SIMCORE_SHIELD_H
#define VLW7_SIMCORE_SHIELD_H

#include <exception>

namespace sim {

// Writes "vistrel_core64: OPERATION failed inside: WHAT" to standard error.
void report_inner_failure(const char *operation, const char *what) noexcept;

template <typename Result, typename Body>
Result shielded(const char *operation, Result on_failure, Body body) noexcept {
  try {
    return body();
  } catch (const std::exception &e) {
    report_inner_failure(operation, e.what());
  } catch (...) {
    report_inner_failure(operation, "an unknown exception");
  }
  return on_failure;
}

template <typename Body>
void shielded_void(const char *operation, Body body) noexcept {
  try {
    body();
  } catch (const std::exception &e) {
    report_inner_failure(operation, e.what());
  } catch (...) {
    report_inner_failure(operation, "an unknown exception");
  }
}

// The core's operations: each first makes sure that the session's scenario
// has been read (outside the core's lock).
void prepare_scenario();

template <typename Result, typename Body>
Result shielded_op(const char *operation, Result on_failure, Body body) noexcept {
  return shielded(operation, on_failure, [&]() -> Result {
    prepare_scenario();
    return body();
  });
}

template <typename Body>
void shielded_op_void(const char *operation, Body body) noexcept {
  shielded_void(operation, [&] {
    prepare_scenario();
    body();
  });
}

}  // namespace sim

#endif  // VLW7_SIMCORE_SHIELD_H
