// Makes chosen JNI calls fail on purpose: the thread's function table is
// swapped for a copy with single entries overridden, for as long as the
// object lives. Overrides reach the real functions through real().
#ifndef VLW7_TESTS_JNI_TABLE_H
#define VLW7_TESTS_JNI_TABLE_H

#include <jni.h>

namespace vt {

struct JniTableSwap {
  explicit JniTableSwap(JNIEnv *e) : env(e), saved(e->functions), copy(*e->functions) {
    real_table() = saved;
    env->functions = &copy;
  }
  ~JniTableSwap() { env->functions = saved; }
  JniTableSwap(const JniTableSwap &) = delete;
  JniTableSwap &operator=(const JniTableSwap &) = delete;

  static const JNINativeInterface_ *&real_table() {
    static const JNINativeInterface_ *t = nullptr;
    return t;
  }

  JNIEnv *env;
  const JNINativeInterface_ *saved;
  JNINativeInterface_ copy;
};

inline const JNINativeInterface_ *real() {
  return JniTableSwap::real_table();
}

// Raises `class_name` with the message "injected" through the real table.
inline void raise_injected(JNIEnv *env, const char *class_name) {
  jclass c = real()->FindClass(env, class_name);
  if (c != nullptr) real()->ThrowNew(env, c, "injected");
}

inline constexpr char kOutOfMemoryError[] = "java/lang/OutOfMemoryError";
inline constexpr char kNoClassDefFoundError[] = "java/lang/NoClassDefFoundError";
inline constexpr char kInstantiationException[] = "java/lang/InstantiationException";

// An entry that fails as the VM's does: raises `Exception` and returns null.
// For example: swap.copy.NewFloatArray = vt::failing<kOutOfMemoryError, jfloatArray, jsize>;
template <const char *Exception, typename Result, typename... Args>
Result JNICALL failing(JNIEnv *env, Args...) {
  raise_injected(env, Exception);
  return nullptr;
}

}  // namespace vt

#endif  // VLW7_TESTS_JNI_TABLE_H
