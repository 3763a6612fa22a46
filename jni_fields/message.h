// Cutting a modified UTF-8 text to fit a message buffer.
#ifndef VLW7_JNI_FIELDS_MESSAGE_H
#define VLW7_JNI_FIELDS_MESSAGE_H

#include <cstddef>

namespace vlw7 {

// The number of bytes of `text` to keep so that at most `limit` bytes remain
// and no character is split: a cut never falls inside a multi-byte sequence.
size_t utf8_prefix_length(const char *text, size_t limit);

// "<prefix><name>" in `out` (kMessageBufferSize bytes), the name cut to fit.
void compose_message(char *out, const char *prefix, const char *name);

}  // namespace vlw7

#endif  // VLW7_JNI_FIELDS_MESSAGE_H
