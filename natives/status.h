// Conversions between Java integers and the core's narrow values.
#ifndef VLW7_NATIVES_STATUS_H
#define VLW7_NATIVES_STATUS_H

#include <jni.h>
#include <stdint.h>

namespace vlw7 {

// A core status reaches Java sign-extended: 0xFFFF becomes -1.
inline jint widen_status(int16_t status) {
  return static_cast<jint>(status);
}

// The low 16 or 8 bits of a Java integer, with no range test.
inline uint16_t low16(jint value) {
  return static_cast<uint16_t>(value);
}
inline uint8_t low8(jint value) {
  return static_cast<uint8_t>(value);
}

}  // namespace vlw7

#endif  // VLW7_NATIVES_STATUS_H
