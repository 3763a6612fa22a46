// The simulated core says what it is when it is loaded: one line on standard
// error, so that no lab mistakes it for the real tracker core.
#include <cstdio>

#include "version_note.h"

namespace {

struct Banner {
  Banner() {
    std::fputs("vistrel_core64: SIMULATED tracker core (vlW7 " VLW7_VERSION
               "); no eye tracker is behind it\n",
               stderr);
  }
};

const Banner g_banner;

}  // namespace

// Its version, readable from the shipped binary with standard tools.
VLW7_VERSION_NOTE("vistrel_core64 SIMULATED, vlW7 version " VLW7_VERSION)
