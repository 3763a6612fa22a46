// The three display callbacks that the core calls through its hook table.
// Each takes, under the bridge lock, local references to the installed display
// class and to the control class, and the method identifier, releases the
// lock, calls the static Java method and deletes its local references. The
// control class's reference holds the class loader that keeps this copy of
// vlW7 loaded, so the copy cannot be unloaded while Java runs above the
// callback. A callback does nothing when it cannot call safely: no display
// installed, a thread that is not attached to the VM, or an exception already
// pending from an earlier display method. When the display's classes have been
// collected, it passes the request to the entry the slot held before.
#include <cstdio>

#include "bridge_state.h"

namespace vlw7 {
namespace {

// Counts the callback as running without a reference that keeps this copy
// loaded, except while it holds one.
class Unprotected {
 public:
  Unprotected() { g_unprotected_callbacks.fetch_add(1); }
  ~Unprotected() { g_unprotected_callbacks.fetch_sub(1); }
  Unprotected(const Unprotected &) = delete;
  Unprotected &operator=(const Unprotected &) = delete;
};

class Protected {
 public:
  Protected() { g_unprotected_callbacks.fetch_sub(1); }
  ~Protected() { g_unprotected_callbacks.fetch_add(1); }
  Protected(const Protected &) = delete;
  Protected &operator=(const Protected &) = delete;
};

// What one callback needs for its Java call: the thread's environment, local
// references to the display class and the control class, and the method.
// `env` is null when no call can be made; `previous` is then the entry to pass
// the request to, if any.
struct JavaTarget {
  JNIEnv *env = nullptr;
  jclass display_class = nullptr;
  jclass owner_class = nullptr;
  jmethodID method = nullptr;
  CoreHook previous = nullptr;
};

JavaTarget take_target(jmethodID BridgeState::*which, int saved_index) {
  Locked lock(g_bridge_mutex);
  const jmethodID method = g_bridge.*which;
  if (g_bridge.vm == nullptr || g_bridge.display_class == nullptr || method == nullptr) return {};
  void *env = nullptr;
  // A thread that is not attached is not attached here either: the core is
  // expected to call on the Java thread that runs tracker setup.
  if (g_bridge.vm->GetEnv(&env, JNI_VERSION_1_6) != JNI_OK || env == nullptr) return {};
  JNIEnv *jni = static_cast<JNIEnv *>(env);
  // JNI allows no call while an exception is pending; the first one is kept.
  if (jni->ExceptionCheck()) return {};
  // Strong local references keep both classes, and so the method and this
  // copy, alive after the lock is released, even if a removal deletes the
  // weak ones. Null: the classes were collected, the display is gone.
  jclass owner = nullptr;
  if (g_bridge.owner_class != nullptr) {
    owner = static_cast<jclass>(jni->NewLocalRef(g_bridge.owner_class));
  }
  auto display = static_cast<jclass>(jni->NewLocalRef(g_bridge.display_class));
  if ((owner == nullptr && g_bridge.owner_class != nullptr) || display == nullptr) {
    if (owner != nullptr) jni->DeleteLocalRef(owner);
    if (display != nullptr) jni->DeleteLocalRef(display);
    JavaTarget gone;
    gone.previous = g_bridge.saved[saved_index];
    return gone;
  }
  return {jni, display, owner, method, nullptr};
}

// Calls the display method with the lock released, then drops the local
// references: a calibration makes many callbacks within one native call.
template <typename... Args>
bool call_java(const JavaTarget &t, Args... args) {
  if (t.env == nullptr) return false;
  {
    Protected held;
    t.env->CallStaticVoidMethod(t.display_class, t.method, args...);
  }
  t.env->DeleteLocalRef(t.display_class);
  if (t.owner_class != nullptr) t.env->DeleteLocalRef(t.owner_class);
  return true;
}

}  // namespace

void clearCalDisplayHook() {
  Unprotected running;
  const JavaTarget t = take_target(&BridgeState::clear_display, 0);
  if (t.previous != nullptr) return t.previous();
  std::fputs("CLEARING !!!!!!!!!!!!!!", stdout);  // no line end, no flush
  call_java(t);
}

void eraseCalTargetHook() {
  Unprotected running;
  const JavaTarget t = take_target(&BridgeState::erase_target, 1);
  if (t.previous != nullptr) return t.previous();
  call_java(t);
}

void drawCalTargetHook(int16_t x, int16_t y) {
  Unprotected running;
  const JavaTarget t = take_target(&BridgeState::draw_target, 2);
  if (t.previous != nullptr) return reinterpret_cast<CoreDrawTargetHook>(t.previous)(x, y);
  // Variadic arguments: each short travels sign-extended as an int.
  call_java(t, static_cast<jint>(x), static_cast<jint>(y));
}

}  // namespace vlw7
