// Obtaining a Java string's bytes, with a NullPointerException for null.
#include "text_args.h"

#include <cstdio>

namespace vlw7 {

const char *borrow_text(JNIEnv *env, jstring text, const char *method, const char *param) {
  if (text == nullptr) {
    jclass npe = env->FindClass("java/lang/NullPointerException");
    if (npe == nullptr) return nullptr;  // the VM's own error is pending
    char message[128];
    std::snprintf(message, sizeof message, "%s: %s must not be null", method, param);
    env->ThrowNew(npe, message);
    return nullptr;
  }
  // Null here means the VM could not copy the bytes and has raised
  // OutOfMemoryError; that error is left pending for the caller.
  return env->GetStringUTFChars(text, nullptr);
}

}  // namespace vlw7
