// vlCreateHook and vlRemoveHook: putting the bridge's callbacks into the
// core's hook table, and giving the core its own entries back. Both do their
// table work and state change under the bridge lock, so a callback running on
// another thread sees either the old installation or the new one, whole.
#include "bridge_state.h"
#include "jni_fields.h"
#include "morav_engine_controls_eyetracking_quorvexlab_Vistrel.h"
#include "text_args.h"

namespace vlw7 {

std::mutex g_bridge_mutex;
BridgeState g_bridge;

void write_display_slots(HookTable *table, CoreHook draw, CoreHook erase, CoreHook clear) {
  table->slots[kHookSlotDrawTarget] = draw;
  table->slots[kHookSlotEraseTarget] = erase;
  table->slots[kHookSlotClearDisplay] = clear;
}

void write_saved_display_slots(HookTable *table) {
  const HookTable &saved = g_bridge.saved_table;
  write_display_slots(table, saved.slots[kHookSlotDrawTarget], saved.slots[kHookSlotEraseTarget],
                      saved.slots[kHookSlotClearDisplay]);
}

namespace {

// The display class and its three methods, found before anything changes.
struct Display {
  jclass global = nullptr;
  jmethodID draw = nullptr;
  jmethodID erase = nullptr;
  jmethodID clear = nullptr;
};

// Looks the display up; on failure returns an empty Display with an exception
// pending and nothing left behind.
Display look_up_display(JNIEnv *env, jobject display) {
  jclass local = env->GetObjectClass(display);
  if (local == nullptr) return {};
  Display d;
  d.draw = env->GetStaticMethodID(local, "drawCalTarget", "(SS)V");
  if (d.draw != nullptr) d.erase = env->GetStaticMethodID(local, "eraseCalTarget", "()V");
  if (d.erase != nullptr) d.clear = env->GetStaticMethodID(local, "clearCalDisplay", "()V");
  if (d.clear == nullptr) return {};  // NoSuchMethodError pending
  d.global = static_cast<jclass>(env->NewGlobalRef(local));
  if (d.global == nullptr) {
    // The VM returns null without raising when it cannot make the reference.
    if (!env->ExceptionCheck()) {
      ThrowRuntimeException(env,
                            "vlCreateHook: cannot make a global reference to the display class");
    }
    return {};
  }
  return d;
}

}  // namespace
}  // namespace vlw7

using namespace vlw7;

extern "C" {

JNIEXPORT void JNICALL Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlCreateHook(
    JNIEnv *env, jclass, jobject display) {
  if (display == nullptr) {
    raise_null_argument(env, "vlCreateHook", "display");  // nothing is installed
    return;
  }
  JavaVM *vm = nullptr;
  if (env->GetJavaVM(&vm) != JNI_OK || vm == nullptr) return;
  const Display d = look_up_display(env, display);
  if (d.global == nullptr) return;  // the table and the bridge are as they were

  jclass unused = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_bridge_mutex);
    HookTable *table = core_get_hook_table();
    if (table == nullptr) {
      unused = d.global;  // no table to edit: the core keeps its own display
    } else {
      // A replacement keeps the copy taken at the first installation: the
      // table now holds the bridge's own callbacks, not the core's entries.
      if (!g_bridge.installed) g_bridge.saved_table = *table;
      write_display_slots(table, reinterpret_cast<CoreHook>(&drawCalTargetHook),
                          &eraseCalTargetHook, &clearCalDisplayHook);
      core_set_hook_table(table);
      // The replaced display's reference goes once no callback can take it
      // (a callback that took it holds a local reference of its own).
      unused = g_bridge.display_class;
      g_bridge.vm = vm;
      g_bridge.display_class = d.global;
      g_bridge.draw_target = d.draw;
      g_bridge.erase_target = d.erase;
      g_bridge.clear_display = d.clear;
      g_bridge.installed = true;
    }
  }
  if (unused != nullptr) env->DeleteGlobalRef(unused);
}

JNIEXPORT jint JNICALL
Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlRemoveHook(JNIEnv *env, jclass) {
  jclass display_class = nullptr;
  JavaVM *vm = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_bridge_mutex);
    if (!g_bridge.installed) return JNI_OK;  // nothing installed: nothing to give back
    HookTable *table = core_get_hook_table();
    if (table != nullptr) {
      write_saved_display_slots(table);
      core_set_hook_table(table);
    }
    // From here on no callback can take the class; one that took it before
    // holds a local reference of its own.
    display_class = g_bridge.display_class;
    g_bridge.display_class = nullptr;
    g_bridge.installed = false;
    vm = g_bridge.vm;
  }
  if (display_class != nullptr) env->DeleteGlobalRef(display_class);
  // Refused on a Java thread with Java frames on its stack, which is always
  // so inside a native method; the refusal's status is the result.
  return vm->DetachCurrentThread();
}

}  // extern "C"
