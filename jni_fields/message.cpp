// Composing field messages within their 256-byte buffer.
#include "message.h"

#include <cstring>

#include "jni_fields.h"

namespace vlw7 {

size_t utf8_prefix_length(const char *text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  if (text[n] == '\0') return n;
  // Cut before the lead byte of a sequence that would not fit whole.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

void compose_message(char *out, const char *prefix, const char *name) {
  const size_t prefix_len = std::strlen(prefix);
  std::memcpy(out, prefix, prefix_len);
  const size_t kept = utf8_prefix_length(name, kMessageBufferSize - 1 - prefix_len);
  std::memcpy(out + prefix_len, name, kept);
  out[prefix_len + kept] = '\0';
}

}  // namespace vlw7
