// Test conveniences over the simulated core's scripting API.
#ifndef VLW7_TESTS_SIM_H
#define VLW7_TESTS_SIM_H

#include <string>

#include "sim_api.h"

namespace vt {

inline std::string last_text(int op, int index = 0) {
  const size_t n = sim_last_text(op, index, nullptr, 0);
  std::string out(n + 1, '\0');
  sim_last_text(op, index, out.data(), out.size());
  out.resize(n);
  return out;
}

inline uint64_t calls(int op) {
  return sim_last_call(op).count;
}

}  // namespace vt

#endif  // VLW7_TESTS_SIM_H
