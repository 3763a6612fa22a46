// libFuzzer target for the code that cuts or converts foreign text: the
// version text conversion and the composition of field messages. Every input
// is copied into buffers of exactly its size, so that ASan sees any read past
// them; each result is checked to be what NewStringUTF and ThrowNew accept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jni_fields.h"
#include "message.h"
#include "modified_utf8.h"
#include "text_model.h"

namespace {

bool valid_modified_utf8(const char *s, size_t n) {
  std::u16string ignored;
  return vt::decode_modified_utf8(std::string(s, n), &ignored);
}

void check(bool ok) {
  if (!ok) std::abort();
}

void fuzz_version_text(const uint8_t *data, size_t size) {
  const size_t n = size < 256 ? size : 256;
  if (n == 0) return;
  std::vector<char> in(data, data + n);
  std::vector<char> out(vlw7::modified_utf8_capacity(n));
  const size_t len = vlw7::to_modified_utf8(in.data(), n, out.data());
  check(len < out.size() && out[len] == '\0' && std::strlen(out.data()) == len);
  check(valid_modified_utf8(out.data(), len));
  // A text that is valid modified UTF-8 already comes back unchanged.
  const size_t text = strnlen(in.data(), n);
  if (valid_modified_utf8(in.data(), text)) {
    check(len == text && std::memcmp(in.data(), out.data(), len) == 0);
  }
}

void fuzz_message(const uint8_t *data, size_t size) {
  // A NUL-terminated field name of the input's bytes, in a buffer of its size.
  std::vector<char> name(data, data + size);
  name.push_back('\0');
  char out[kMessageBufferSize];
  std::memset(out, 0x55, sizeof out);
  const char prefix[] = "Cannot find float JNI field: ";
  vlw7::compose_message(out, prefix, name.data());
  const size_t len = strnlen(out, sizeof out);
  check(len < sizeof out);
  check(std::memcmp(out, prefix, sizeof prefix - 1) == 0);
  const size_t kept = len - (sizeof prefix - 1);
  check(std::memcmp(out + sizeof prefix - 1, name.data(), kept) == 0);
  // A valid name stays valid when cut: no character is split.
  const size_t name_len = std::strlen(name.data());
  if (valid_modified_utf8(name.data(), name_len)) check(valid_modified_utf8(out, len));
  // The cut on its own, at every limit the raise with a code can use.
  const size_t limit = size == 0 ? 0 : data[0];
  const size_t cut = vlw7::utf8_prefix_length(name.data(), limit);
  check(cut <= limit && cut <= name_len);
  if (valid_modified_utf8(name.data(), name_len)) check(valid_modified_utf8(name.data(), cut));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_version_text(data, size);
  fuzz_message(data, size);
  return 0;
}
