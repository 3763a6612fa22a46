// Obtaining a Java string's bytes, and the NullPointerException for a null
// argument.
#include "text_args.h"

#include <cstdio>

namespace vlw7 {

void raise_null_argument(JNIEnv *env, const char *method, const char *param) {
  jclass npe = env->FindClass("java/lang/NullPointerException");
  if (npe == nullptr) return;  // the VM's own error is pending
  char message[128];
  std::snprintf(message, sizeof message, "%s: %s must not be null", method, param);
  env->ThrowNew(npe, message);
}

const char *borrow_text(JNIEnv *env, jstring text, const char *method, const char *param) {
  if (text == nullptr) {
    raise_null_argument(env, method, param);
    return nullptr;
  }
  // Null here means the VM could not copy the bytes and has raised
  // OutOfMemoryError; that error is left pending for the caller.
  return env->GetStringUTFChars(text, nullptr);
}

}  // namespace vlw7
