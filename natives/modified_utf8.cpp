// Conversion of a foreign text to modified UTF-8.
#include "modified_utf8.h"

#include <cstdint>

namespace vlw7 {
namespace {

bool is_continuation(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// The bytes the second byte of a sequence may take after the lead byte `lead`
// (the ranges that rule out overlong forms and code points above U+10FFFF).
// Three-byte sequences may encode surrogates: modified UTF-8 writes them so.
bool second_byte_fits(uint8_t lead, uint8_t b) {
  if (lead == 0xE0) return b >= 0xA0 && b <= 0xBF;
  if (lead == 0xF0) return b >= 0x90 && b <= 0xBF;
  if (lead == 0xF4) return b >= 0x80 && b <= 0x8F;
  return is_continuation(b);
}

// Length of the sequence that `lead` starts if it is one we pass on or
// convert, else 0. C0 is only the start of C0 80, the two-byte NUL.
size_t sequence_length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead == 0xC0) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

void put_three_bytes(char *&out, uint32_t unit) {
  *out++ = static_cast<char>(0xE0 | (unit >> 12));
  *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  *out++ = static_cast<char>(0x80 | (unit & 0x3F));
}

void put_latin1(char *&out, uint8_t b) {
  if (b < 0x80) {
    *out++ = static_cast<char>(b);
  } else {
    *out++ = static_cast<char>(0xC0 | (b >> 6));
    *out++ = static_cast<char>(0x80 | (b & 0x3F));
  }
}

}  // namespace

size_t to_modified_utf8(const char *in, size_t size, char *out) {
  const auto *p = reinterpret_cast<const uint8_t *>(in);
  size_t end = 0;
  while (end < size && p[end] != 0) ++end;
  const bool cut_by_size = end == size;
  char *const start = out;
  size_t i = 0;
  while (i < end) {
    const uint8_t lead = p[i];
    if (lead < 0x80) {
      *out++ = static_cast<char>(lead);
      ++i;
      continue;
    }
    const size_t n = sequence_length(lead);
    // How many bytes of the sequence are present and well formed.
    size_t good = 0;
    if (n != 0) {
      good = 1;
      if (i + 1 < end && (lead == 0xC0 ? p[i + 1] == 0x80 : second_byte_fits(lead, p[i + 1]))) {
        good = 2;
        while (good < n && i + good < end && is_continuation(p[i + good])) ++good;
      }
    }
    if (n != 0 && good == n) {
      if (n == 4) {
        const uint32_t cp = ((lead & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) |
                            ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu);
        put_three_bytes(out, 0xD800 + ((cp - 0x10000) >> 10));
        put_three_bytes(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        for (size_t k = 0; k < n; ++k) *out++ = static_cast<char>(p[i + k]);
      }
      i += n;
    } else if (n != 0 && cut_by_size && i + good == end) {
      break;  // a character whose last bytes lie beyond the buffer
    } else {
      put_latin1(out, lead);
      ++i;
    }
  }
  *out = '\0';
  return static_cast<size_t>(out - start);
}

}  // namespace vlw7
