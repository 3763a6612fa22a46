// The conversion of foreign text to modified UTF-8, checked against the rules
// for every input of one to three bytes and for random full buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "modified_utf8.h"
#include "text_model.h"

namespace {

std::string convert(const uint8_t *in, size_t size) {
  // Exactly sized buffers, so a read or write past either shows under ASan.
  std::vector<char> src(in, in + size);
  std::vector<char> out(vlw7::modified_utf8_capacity(size));
  const size_t n = vlw7::to_modified_utf8(src.data(), size, out.data());
  EXPECT_LT(n, out.size());
  EXPECT_EQ(out[n], '\0');
  return std::string(out.data(), n);
}

// The same for inputs of up to four bytes, without the heap (millions of them).
std::string convert_small(const uint8_t *in, size_t size) {
  char out[vlw7::modified_utf8_capacity(4)];
  const size_t n = vlw7::to_modified_utf8(reinterpret_cast<const char *>(in), size, out);
  return n < sizeof out && out[n] == '\0' ? std::string(out, n) : std::string("\xFF overflow");
}

bool is_valid(const std::string &s) {
  std::u16string ignored;
  return vt::decode_modified_utf8(s, &ignored);
}

// Checks one input; returns "" or what is wrong.
std::string check(const uint8_t *in, size_t size) {
  const std::string got = size <= 4 ? convert_small(in, size) : convert(in, size);
  std::u16string chars;
  if (!vt::decode_modified_utf8(got, &chars)) return "not modified UTF-8";
  if (chars != vt::expected_utf16(in, size)) return "wrong characters";
  size_t text = 0;
  while (text < size && in[text] != 0) ++text;
  const std::string original(reinterpret_cast<const char *>(in), text);
  if (is_valid(original) && got != original) return "valid text changed";
  return "";
}

std::string hex(const uint8_t *in, size_t size) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(b, sizeof b, "%02X ", in[i]);
    s += b;
  }
  return s;
}

// Every buffer of one, two and three bytes: alone (the character may be cut
// by the buffer's end) and followed by a NUL (it may not).
TEST(TextConversion, EveryInputOfOneToThreeBytes) {
  uint8_t in[4];
  uint64_t failures = 0, checked = 0;
  for (size_t size = 1; size <= 3; ++size) {
    const uint32_t count = 1u << (8 * size);
    for (uint32_t v = 0; v < count; ++v) {
      for (size_t k = 0; k < size; ++k) in[k] = static_cast<uint8_t>(v >> (8 * k));
      in[size] = 0;
      for (size_t with_nul = 0; with_nul <= 1; ++with_nul) {
        const std::string fault = check(in, size + with_nul);
        ++checked;
        if (!fault.empty() && ++failures <= 10) {
          ADD_FAILURE() << fault << " for " << hex(in, size + with_nul);
        }
      }
    }
  }
  EXPECT_EQ(failures, 0u) << "of " << checked;
}

TEST(TextConversion, RandomFullBuffers) {
  const uint64_t seed = 0x5EED2026;
  std::mt19937_64 rng(seed);
  // Bytes drawn to make well-formed, broken and cut sequences all common.
  const uint8_t pool[] = {'a',  0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED,
                          0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x90, 0x8F, 0x00};
  std::uniform_int_distribution<size_t> pick(0, sizeof pool - 1);
  std::uniform_int_distribution<int> any(0, 255), mode(0, 2);
  uint8_t buf[256];
  for (int n = 0; n < 100000; ++n) {
    const int m = mode(rng);
    for (auto &b : buf) {
      b = m == 0 ? static_cast<uint8_t>(any(rng)) : pool[pick(rng)];
      if (m == 2 && b == 0) b = 0xE2;  // no NUL: the end of the buffer cuts
    }
    const std::string fault = check(buf, sizeof buf);
    ASSERT_EQ(fault, "") << "seed " << seed << ", buffer " << n << ": " << hex(buf, sizeof buf);
  }
}

TEST(TextConversion, WorstCaseFillsTheCapacity) {
  uint8_t buf[256];
  std::fill(std::begin(buf), std::end(buf), 0xFF);
  EXPECT_EQ(convert(buf, sizeof buf).size(), 512u);
}

}  // namespace
