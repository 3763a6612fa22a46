// Borrowing a Java string's modified UTF-8 bytes for the length of one core
// call. forward_text and forward_two_texts release what they obtained on every
// path, and never hand the core a null text.
#ifndef VLW7_NATIVES_TEXT_ARGS_H
#define VLW7_NATIVES_TEXT_ARGS_H

#include <jni.h>

namespace vlw7 {

// Raises NullPointerException "<method>: <param> must not be null".
void raise_null_argument(JNIEnv *env, const char *method, const char *param);

// What a text-taking native returns when a text could not be had. Java never
// sees it: a NullPointerException or OutOfMemoryError is pending by then.
constexpr jint kNoTextResult = 0;

// The string's bytes, or null with an exception pending: NullPointerException
// naming `param` of `method` for a null string, or the VM's own error when
// GetStringUTFChars fails.
const char *borrow_text(JNIEnv *env, jstring text, const char *method, const char *param);

inline void give_back_text(JNIEnv *env, jstring text, const char *bytes) {
  env->ReleaseStringUTFChars(text, bytes);
}

// Calls `call(bytes)` with the borrowed text and releases it afterwards,
// whatever the result.
template <typename Call>
jint forward_text(JNIEnv *env, jstring text, const char *method, const char *param, Call call) {
  const char *bytes = borrow_text(env, text, method, param);
  if (bytes == nullptr) return kNoTextResult;
  const jint result = call(bytes);
  give_back_text(env, text, bytes);
  return result;
}

// Two texts: obtains the first, then the second; releases the first, then the
// second. If the second cannot be had, only the first is released.
template <typename Call>
jint forward_two_texts(JNIEnv *env, jstring first, const char *first_param, jstring second,
                       const char *second_param, const char *method, Call call) {
  const char *first_bytes = borrow_text(env, first, method, first_param);
  if (first_bytes == nullptr) return kNoTextResult;
  const char *second_bytes = borrow_text(env, second, method, second_param);
  if (second_bytes == nullptr) {
    give_back_text(env, first, first_bytes);
    return kNoTextResult;
  }
  const jint result = call(first_bytes, second_bytes);
  give_back_text(env, first, first_bytes);
  give_back_text(env, second, second_bytes);
  return result;
}

}  // namespace vlw7

#endif  // VLW7_NATIVES_TEXT_ARGS_H
