// The three display callbacks that the core calls through its hook table.
// Each takes, under the bridge lock, a local reference to the installed
// display class and the method identifier, releases the lock, calls the static
// Java method and deletes its local reference. A callback does nothing when it
// cannot call safely: no display installed, a thread that is not attached to
// the VM, or an exception already pending from an earlier display method.
#include <cstdio>

#include "bridge_state.h"

namespace vlw7 {
namespace {

// What one callback needs for its Java call: the thread's environment and a
// local reference to the display class that holds the method. Empty when no
// call can be made.
struct JavaTarget {
  JNIEnv *env = nullptr;
  jclass display_class = nullptr;
  jmethodID method = nullptr;
};

JavaTarget take_target(jmethodID BridgeState::*which) {
  std::lock_guard<std::mutex> lock(g_bridge_mutex);
  const jmethodID method = g_bridge.*which;
  if (g_bridge.vm == nullptr || g_bridge.display_class == nullptr || method == nullptr) return {};
  void *env = nullptr;
  // A thread that is not attached is not attached here either: the core is
  // expected to call on the Java thread that runs tracker setup.
  if (g_bridge.vm->GetEnv(&env, JNI_VERSION_1_6) != JNI_OK || env == nullptr) return {};
  JNIEnv *jni = static_cast<JNIEnv *>(env);
  // JNI allows no call while an exception is pending; the first one is kept.
  if (jni->ExceptionCheck()) return {};
  // The local reference keeps the class, and so the method, alive after the
  // lock is released, even if a removal deletes the global reference.
  auto local = static_cast<jclass>(jni->NewLocalRef(g_bridge.display_class));
  if (local == nullptr) return {};
  return {jni, local, method};
}

// Calls the display method with the lock released, then drops the local
// reference: a calibration makes many callbacks within one native call.
template <typename... Args>
void call_display(const JavaTarget &t, Args... args) {
  if (t.env == nullptr) return;
  t.env->CallStaticVoidMethod(t.display_class, t.method, args...);
  t.env->DeleteLocalRef(t.display_class);
}

}  // namespace

void clearCalDisplayHook() {
  std::fputs("CLEARING !!!!!!!!!!!!!!", stdout);  // no line end, no flush
  call_display(take_target(&BridgeState::clear_display));
}

void eraseCalTargetHook() {
  call_display(take_target(&BridgeState::erase_target));
}

void drawCalTargetHook(int16_t x, int16_t y) {
  // Variadic arguments: each short travels sign-extended as an int.
  call_display(take_target(&BridgeState::draw_target), static_cast<jint>(x), static_cast<jint>(y));
}

}  // namespace vlw7
