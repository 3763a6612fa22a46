// What Java must receive for a foreign text, written as UTF-16 code units
// straight from the rules (independently of the library's converter), and a
// strict check and decoder of modified UTF-8.
#ifndef VLW7_TESTS_TEXT_MODEL_H
#define VLW7_TESTS_TEXT_MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vt {

// The UTF-16 text that `size` bytes stand for. `nul_ends` false means the
// bytes are the whole buffer and hold no NUL, so the last character may be cut.
inline std::u16string expected_utf16(const uint8_t *b, size_t size) {
  size_t n = 0;
  while (n < size && b[n] != 0) ++n;
  const bool cut = n == size;
  auto cont = [&](size_t i) { return i < n && (b[i] & 0xC0) == 0x80; };
  auto in = [&](size_t i, int lo, int hi) { return i < n && b[i] >= lo && b[i] <= hi; };
  std::u16string out;
  size_t i = 0;
  while (i < n) {
    const uint8_t c = b[i];
    if (c < 0x80) {
      out += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    // Well formed: a character of 2 or 3 bytes (C0 80 is U+0000, surrogates
    // allowed), or a 4-byte UTF-8 character.
    if (c == 0xC0 && in(i + 1, 0x80, 0x80)) {
      out += u'\0';
      i += 2;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) {
      out += static_cast<char16_t>(((c & 0x1F) << 6) | (b[i + 1] & 0x3F));
      i += 2;
      continue;
    }
    if (c >= 0xE0 && c <= 0xEF && in(i + 1, c == 0xE0 ? 0xA0 : 0x80, 0xBF) && cont(i + 2)) {
      out +=
          static_cast<char16_t>(((c & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F));
      i += 3;
      continue;
    }
    const int lo4 = c == 0xF0 ? 0x90 : 0x80, hi4 = c == 0xF4 ? 0x8F : 0xBF;
    if (c >= 0xF0 && c <= 0xF4 && in(i + 1, lo4, hi4) && cont(i + 2) && cont(i + 3)) {
      const uint32_t cp = ((c & 0x07u) << 18) | ((b[i + 1] & 0x3Fu) << 12) |
                          ((b[i + 2] & 0x3Fu) << 6) | (b[i + 3] & 0x3Fu);
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      i += 4;
      continue;
    }
    // Cut short by the end of the buffer: every byte to the end could still
    // belong to a well-formed character.
    if (cut) {
      bool prefix = false;
      if (c == 0xC0) prefix = i + 1 == n;
      if (c >= 0xC2 && c <= 0xDF) prefix = i + 1 == n;
      if (c >= 0xE0 && c <= 0xEF) {
        prefix = i + 1 == n || (i + 2 == n && in(i + 1, c == 0xE0 ? 0xA0 : 0x80, 0xBF));
      }
      if (c >= 0xF0 && c <= 0xF4) {
        prefix = i + 1 == n || (i + 2 == n && in(i + 1, lo4, hi4)) ||
                 (i + 3 == n && in(i + 1, lo4, hi4) && cont(i + 2));
      }
      if (prefix) break;
    }
    out += static_cast<char16_t>(c);  // Latin-1
    ++i;
  }
  return out;
}

// Decodes strict modified UTF-8 (no NUL byte, no overlong form but C0 80, no
// four-byte form) into UTF-16; false if `s` is not such a text.
inline bool decode_modified_utf8(const std::string &s, std::u16string *out) {
  out->clear();
  const auto *b = reinterpret_cast<const uint8_t *>(s.data());
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    const uint8_t c = b[i];
    auto cont = [&](size_t k) { return k < n && (b[k] & 0xC0) == 0x80; };
    if (c >= 0x01 && c <= 0x7F) {
      *out += static_cast<char16_t>(c);
      i += 1;
    } else if ((c & 0xE0) == 0xC0 && cont(i + 1)) {
      const char16_t u = static_cast<char16_t>(((c & 0x1F) << 6) | (b[i + 1] & 0x3F));
      if (u != 0 && u < 0x80) return false;
      *out += u;
      i += 2;
    } else if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
      const char16_t u =
          static_cast<char16_t>(((c & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F));
      if (u < 0x800) return false;
      *out += u;
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace vt

#endif  // VLW7_TESTS_TEXT_MODEL_H
