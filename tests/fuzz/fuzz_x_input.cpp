// libFuzzer target for what pointer gaze reads from outside the process: an
// X server's set-up, walked to the screen that DISPLAY names, an X authority
// file's entries, and DISPLAY itself. Every input is copied into a buffer of
// exactly its size, so that ASan sees any read past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "x_authority.h"
#include "x_client.h"
#include "x_display.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const int index = data[0];
  const std::vector<uint8_t> rest(data + 1, data + size);
  sim::XScreen screen;
  if (sim::x_screen_of_setup(rest.data(), rest.size(), index, &screen).empty()) {
    check(screen.width > 0 && screen.height > 0);
  }
  const std::string text(rest.begin(), rest.end());
  for (const sim::XPeer &peer : {sim::XPeer{sim::kXFamilyLocal, "host"},
                                 sim::XPeer{sim::kXFamilyInternet, std::string("\x7f\0\0\1", 4)}}) {
    const sim::XCookie cookie = sim::x_cookie_in(text, peer, index);
    check(cookie.name.empty() || (cookie.name == sim::kXCookieName && cookie.data.size() < size));
  }
  sim::XDisplayName name;
  if (sim::x_parse_display(text, &name).empty()) {
    check(name.number >= 0 && name.number <= 59535 && name.screen >= 0 && name.screen <= 255);
  }
  return 0;
}
