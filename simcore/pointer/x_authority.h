// The cookie that lets this process use an X display: the entry of the X
// authority file (XAUTHORITY, or ~/.Xauthority) that names the display, read
// from a regular file of at most kXAuthorityMaxBytes that nothing can hold.
#ifndef VLW7_SIMCORE_X_AUTHORITY_H
#define VLW7_SIMCORE_X_AUTHORITY_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "x_display.h"

namespace sim {

constexpr size_t kXAuthorityMaxBytes = 1024 * 1024;

// The one kind of cookie sent: a secret that the server compares.
constexpr const char *kXCookieName = "MIT-MAGIC-COOKIE-1";

struct XCookie {
  std::string name;  // "" for none
  std::string data;
};

// The first entry of an authority file's `text` for the display `number`
// at `peer` (or for any display there, or any address) that holds a cookie
// of kXCookieName; none when no entry fits. The file's entries: a family
// (two bytes, big-endian), then the address, the display's number, the
// cookie's name and its data, each a two-byte length and its bytes.
XCookie x_cookie_in(const std::string &text, const XPeer &peer, int number);

// The cookie for the display from the authority file. Returns "" (`out`
// without a name when there is no file or no entry) or why the file cannot
// be used.
std::string x_find_cookie(const XPeer &peer, int number, XCookie *out);

}  // namespace sim

#endif  // VLW7_SIMCORE_X_AUTHORITY_H
