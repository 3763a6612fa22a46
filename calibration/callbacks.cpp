// The three display callbacks that the core calls through its hook table.
// Each finds its own thread's JNIEnv and calls one static method of the
// display class. A callback does nothing when it cannot call safely: no live
// display class or method, a thread that is not attached to the VM, or an
// exception already pending from an earlier display method.
#include <cstdio>

#include "bridge_state.h"

namespace vlw7 {
namespace {

// The thread's JNIEnv if a Java call can be made on it now, else null.
JNIEnv *callable_env(jmethodID method) {
  if (g_vm == nullptr || g_display_class == nullptr || method == nullptr) return nullptr;
  void *env = nullptr;
  // A thread that is not attached is not attached here either: the core is
  // expected to call on the Java thread that runs tracker setup.
  if (g_vm->GetEnv(&env, JNI_VERSION_1_6) != JNI_OK || env == nullptr) return nullptr;
  JNIEnv *jni = static_cast<JNIEnv *>(env);
  // JNI allows no call while an exception is pending; the first one is kept.
  if (jni->ExceptionCheck()) return nullptr;
  return jni;
}

}  // namespace

void clearCalDisplayHook() {
  std::fputs("CLEARING !!!!!!!!!!!!!!", stdout);  // no line end, no flush
  if (JNIEnv *env = callable_env(g_clear_display)) {
    env->CallStaticVoidMethod(g_display_class, g_clear_display);
  }
}

void eraseCalTargetHook() {
  if (JNIEnv *env = callable_env(g_erase_target)) {
    env->CallStaticVoidMethod(g_display_class, g_erase_target);
  }
}

void drawCalTargetHook(int16_t x, int16_t y) {
  if (JNIEnv *env = callable_env(g_draw_target)) {
    // Variadic arguments: each short travels sign-extended as an int.
    env->CallStaticVoidMethod(g_display_class, g_draw_target, static_cast<jint>(x),
                              static_cast<jint>(y));
  }
}

}  // namespace vlw7
