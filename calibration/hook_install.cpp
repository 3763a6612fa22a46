// vlCreateHook and vlRemoveHook: putting the bridge's callbacks into the
// core's hook table, and giving the core its own entries back. Both do their
// table work and state change under the bridge lock, so a callback running on
// another thread sees either the old installation or the new one, whole.
// Unlike the other natives, these two read the control class they are called
// on: it keeps this copy loaded while a display method runs, and it tells the
// control classes of several class loaders apart when they share this copy.
#include "bridge_state.h"
#include "jni_fields.h"
#include "morav_engine_controls_eyetracking_quorvexlab_Vistrel.h"
#include "text_args.h"

namespace vlw7 {

BridgeLock g_bridge_mutex;
BridgeState g_bridge;
std::atomic<int> g_unprotected_callbacks{0};

namespace {

// The display class and its three methods, and the control class, found
// before anything changes.
struct Display {
  jweak display_class = nullptr;
  jweak owner_class = nullptr;
  jmethodID draw = nullptr;
  jmethodID erase = nullptr;
  jmethodID clear = nullptr;
};

void delete_weak(JNIEnv *env, jweak ref) {
  if (ref != nullptr) env->DeleteWeakGlobalRef(ref);
}

// A weak global reference to `local`, or null with an exception pending.
jweak weak_reference(JNIEnv *env, jobject local) {
  jweak weak = env->NewWeakGlobalRef(local);
  // The VM returns null without raising when it cannot make the reference.
  if (weak == nullptr && !env->ExceptionCheck()) {
    ThrowRuntimeException(env, "vlCreateHook: cannot make a global reference to the display class");
  }
  return weak;
}

// The control class whose native is running: the class itself for a static
// native, the object's class for an instance native. Holding it holds the
// class loader that keeps this copy of vlW7 loaded.
jclass owner_of(JNIEnv *env, jobject self) {
  if (self == nullptr) return nullptr;
  jclass class_class = env->FindClass("java/lang/Class");
  if (class_class == nullptr) return nullptr;
  if (env->IsInstanceOf(self, class_class)) return static_cast<jclass>(self);
  return env->GetObjectClass(self);
}

// Looks the display up; on failure returns an empty Display with an exception
// pending and nothing left behind.
Display look_up_display(JNIEnv *env, jobject self, jobject display) {
  jclass local = env->GetObjectClass(display);
  if (local == nullptr) return {};
  Display d;
  d.draw = env->GetStaticMethodID(local, "drawCalTarget", "(SS)V");
  if (d.draw != nullptr) d.erase = env->GetStaticMethodID(local, "eraseCalTarget", "()V");
  if (d.erase != nullptr) d.clear = env->GetStaticMethodID(local, "clearCalDisplay", "()V");
  if (d.clear == nullptr) return {};  // NoSuchMethodError pending
  // A VM always passes the class or object; without one there is nothing to hold.
  jclass owner = owner_of(env, self);
  if (self != nullptr && owner == nullptr) return {};  // the VM's own error is pending
  d.display_class = weak_reference(env, local);
  if (d.display_class == nullptr) return {};
  if (owner == nullptr) return d;
  d.owner_class = weak_reference(env, owner);
  if (d.owner_class == nullptr) {
    delete_weak(env, d.display_class);
    return {};
  }
  return d;
}

// Whose display is installed. One file loaded under two names (a hard link,
// say) is mapped once, so the control classes of several class loaders may be
// bound to this one copy: each installation belongs to the control class that
// made it, for as long as that class lives.
enum class Holder { kNone, kCaller, kAnotherControlClass };

// Called with g_bridge_mutex held. `caller` is the calling control class
// (strongly held by the running native) or null when unknown, which counts as
// the installer. A display whose control class has been collected is nobody's:
// its plug-in is gone and its callbacks pass every request to the core.
Holder holder_of_display(JNIEnv *env, jobject caller) {
  if (!g_bridge.installed) return Holder::kNone;
  if (caller == nullptr || g_bridge.owner_class == nullptr ||
      env->IsSameObject(g_bridge.owner_class, caller)) {
    return Holder::kCaller;
  }
  return env->IsSameObject(g_bridge.owner_class, nullptr) ? Holder::kNone
                                                          : Holder::kAnotherControlClass;
}

enum class Refusal { kNone, kAnotherCopy, kAnotherControlClass };

void raise_refusal(JNIEnv *env, Refusal refusal) {
  if (refusal == Refusal::kNone) return;
  jclass illegal_state = env->FindClass("java/lang/IllegalStateException");
  if (illegal_state == nullptr) return;  // the VM's own error is pending
  env->ThrowNew(illegal_state,
                refusal == Refusal::kAnotherCopy
                    ? "vlCreateHook: another copy of vlW7 in this process has a display "
                      "installed; it must remove it before this one can install one"
                    : "vlCreateHook: the control class of another class loader has a display "
                      "installed through this same vlW7 (one library file loaded under two "
                      "names); it must remove it before this one can install one");
}

}  // namespace
}  // namespace vlw7

using namespace vlw7;

extern "C" {

JNIEXPORT void JNICALL Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlCreateHook(
    JNIEnv *env, jclass self, jobject display) {
  if (display == nullptr) {
    raise_null_argument(env, "vlCreateHook", "display");  // nothing is installed
    return;
  }
  JavaVM *vm = nullptr;
  if (env->GetJavaVM(&vm) != JNI_OK || vm == nullptr) return;
  const Display d = look_up_display(env, self, display);
  if (d.display_class == nullptr) return;  // the table and the bridge are as they were

  Display unused = d;
  Refusal refused = Refusal::kNone;
  {
    Locked lock(g_bridge_mutex);
    HookTable *table = nullptr;
    if (holder_of_display(env, d.owner_class) == Holder::kAnotherControlClass) {
      refused = Refusal::kAnotherControlClass;
    } else {
      table = core_get_hook_table();
    }
    // No table to edit: the core keeps its own display.
    if (table != nullptr) {
      // A replacement keeps the entries saved at the first installation: the
      // table now holds the bridge's own callbacks, not the core's entries.
      CoreHook saved[kDisplaySlotCount];
      for (int i = 0; i < kDisplaySlotCount; ++i) saved[i] = g_bridge.saved[i];
      if (claim_display_slots(table, saved) == Claim::kHeldByAnotherCopy) {
        refused = Refusal::kAnotherCopy;
      } else {
        core_set_hook_table(table);
        for (int i = 0; i < kDisplaySlotCount; ++i) g_bridge.saved[i] = saved[i];
        // The replaced display's references go once no callback can take them
        // (a callback that took them holds local references of its own).
        unused.display_class = g_bridge.display_class;
        unused.owner_class = g_bridge.owner_class;
        g_bridge.vm = vm;
        g_bridge.display_class = d.display_class;
        g_bridge.owner_class = d.owner_class;
        g_bridge.draw_target = d.draw;
        g_bridge.erase_target = d.erase;
        g_bridge.clear_display = d.clear;
        g_bridge.installed = true;
      }
    }
  }
  delete_weak(env, unused.display_class);
  delete_weak(env, unused.owner_class);
  raise_refusal(env, refused);
}

JNIEXPORT jint JNICALL
Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlRemoveHook(JNIEnv *env, jclass self) {
  jclass caller = owner_of(env, self);
  if (self != nullptr && caller == nullptr) return JNI_OK;  // the VM's own error is pending
  jweak display_class = nullptr;
  jweak owner_class = nullptr;
  JavaVM *vm = nullptr;
  {
    Locked lock(g_bridge_mutex);
    // Nothing installed by this control class: nothing to give back. Another
    // class's display stays, as another copy's does; one whose control class
    // is gone is given back by whoever removes.
    if (!g_bridge.installed || holder_of_display(env, caller) == Holder::kAnotherControlClass) {
      return JNI_OK;
    }
    HookTable *table = core_get_hook_table();
    // Only slots that still hold this copy's callbacks are given back.
    if (table != nullptr && release_display_slots(table, g_bridge.saved)) {
      core_set_hook_table(table);
    }
    // From here on no callback can take the classes; one that took them
    // before holds local references of its own.
    display_class = g_bridge.display_class;
    owner_class = g_bridge.owner_class;
    g_bridge.display_class = nullptr;
    g_bridge.owner_class = nullptr;
    g_bridge.installed = false;
    vm = g_bridge.vm;
  }
  delete_weak(env, display_class);
  delete_weak(env, owner_class);
  // Refused on a Java thread with Java frames on its stack, which is always
  // so inside a native method; the refusal's status is the result.
  return vm->DetachCurrentThread();
}

}  // extern "C"
