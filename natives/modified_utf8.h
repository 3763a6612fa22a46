// Turning a foreign text (the core's version text) into the modified UTF-8
// that NewStringUTF requires, so that Java receives the characters the core
// meant and never an undefined byte sequence.
#ifndef VLW7_NATIVES_MODIFIED_UTF8_H
#define VLW7_NATIVES_MODIFIED_UTF8_H

#include <cstddef>

namespace vlw7 {

// The most bytes that converting `input_size` bytes can give, NUL included:
// every byte can become a two-byte character.
constexpr size_t modified_utf8_capacity(size_t input_size) {
  return 2 * input_size + 1;
}

// Converts the text in `in` (up to its first NUL, or all `size` bytes when it
// has none) into `out`, which holds modified_utf8_capacity(size) bytes, and
// NUL-terminates it. Returns the length written, NUL excluded.
//  - a well-formed modified UTF-8 sequence is copied byte for byte (C0 80 and
//    surrogates written as three-byte sequences included);
//  - a well-formed standard UTF-8 four-byte sequence becomes its surrogate pair;
//  - a sequence cut short by the end of the `size` bytes, with no NUL, is dropped;
//  - every other byte is taken as the Latin-1 character of the same value.
size_t to_modified_utf8(const char *in, size_t size, char *out);

}  // namespace vlw7

#endif  // VLW7_NATIVES_MODIFIED_UTF8_H
