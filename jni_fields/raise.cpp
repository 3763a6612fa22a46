// Raising java.lang.RuntimeException, with a plain or a composed message.
#include <cstdio>
#include <cstring>

#include "jni_fields.h"
#include "message.h"

jint ThrowRuntimeException(JNIEnv *env, const char *message) {
  env->ExceptionClear();  // the failed call's own error gives way to ours
  jclass cls = env->FindClass("java/lang/RuntimeException");
  if (cls == nullptr) return JNI_ERR;  // the VM's error is pending instead
  return env->ThrowNew(cls, message);
}

jint ThrowRuntimeExceptionWithCode(JNIEnv *env, const char *message, jint code) {
  // The line feed and code always fit whole; a long message is cut before them.
  char suffix[16];
  const int suffix_len = std::snprintf(suffix, sizeof suffix, "\n%d", static_cast<int>(code));
  char buffer[kMessageBufferSize];
  const size_t room = sizeof buffer - 1 - static_cast<size_t>(suffix_len);
  const size_t kept = vlw7::utf8_prefix_length(message, room);
  std::memcpy(buffer, message, kept);
  std::memcpy(buffer + kept, suffix, static_cast<size_t>(suffix_len) + 1);
  // No exception may be pending at FindClass; this clears it as the plain raise does.
  return ThrowRuntimeException(env, buffer);
}
