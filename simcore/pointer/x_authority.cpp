// Reading the X authority file.
#include "x_authority.h"

#include <sys/stat.h>

#include <cstdlib>

#include "bounded_file.h"

namespace sim {
namespace {

// Finds the cookie for one display: x_find_cookie chooses the path, reads the file whole under a
// size bound and hands the text to x_cookie_in, which walks it entry by entry through counted.
// Having no path or no file is not a fault and leaves the cookie without a name.
constexpr uint16_t kFamilyWild = 65535;
constexpr size_t kMaxPathBytes = 4096;

// The next counted field of the file at `*at`; false when the file ends first.
bool counted(const std::string &text, size_t *at, std::string *out) {
  // `*at` never passes the text's end, so this unsigned subtraction cannot wrap.
  if (text.size() - *at < 2) return false;
  // High byte first: the bytes 0x00 0x12 give 18, the length of kXCookieName.
  const size_t n =
      static_cast<unsigned char>(text[*at]) << 8 | static_cast<unsigned char>(text[*at + 1]);
  *at += 2;
  if (text.size() - *at < n) return false;
  out->assign(text, *at, n);
  *at += n;
  return true;
}

std::string authority_path() {
  const char *named = std::getenv("XAUTHORITY");
  if (named != nullptr && *named != '\0') return named;
  const char *home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return "";
  return std::string(home) + "/.Xauthority";
}

}  // namespace

XCookie x_cookie_in(const std::string &text, const XPeer &peer, int number) {
  const std::string display = std::to_string(number);
  size_t at = 0;
  while (text.size() - at >= 2) {
    const uint16_t family = static_cast<uint16_t>(static_cast<unsigned char>(text[at]) << 8 |
                                                  static_cast<unsigned char>(text[at + 1]));
    at += 2;
    std::string address, entry_number, name, data;
    // All four fields are read before any is tested, so that `at` stands at the next entry's
    // family even when this entry does not fit.
    if (!counted(text, &at, &address) || !counted(text, &at, &entry_number) ||
        !counted(text, &at, &name) || !counted(text, &at, &data)) {
      break;  // a cut entry ends the file
    }
    const bool here = family == kFamilyWild || (family == peer.family && address == peer.address);
    // Compared as text: for display 5 an entry with "5" or an empty number fits, "05" does not.
    const bool display_fits = entry_number.empty() || entry_number == display;
    if (here && display_fits && name == kXCookieName) return {name, data};
  }
  return {};
}

std::string x_find_cookie(const XPeer &peer, int number, XCookie *out) {
  *out = {};
  const std::string path = authority_path();
  if (path.empty()) return "";
  if (path.size() > kMaxPathBytes) return "the X authority file's name is longer than 4096 bytes";
  // No file: the display may need none.
  struct stat st;
  // Any failure of stat counts as no file, a directory that may not be searched included.
  if (::stat(path.c_str(), &st) != 0) return "";
  std::string text;
  const std::string fault = read_bounded_file(path, kXAuthorityMaxBytes, &text);
  if (!fault.empty()) return "the X authority file " + shown(path) + " " + fault;
  *out = x_cookie_in(text, peer, number);
  return "";
}

}  // namespace sim
