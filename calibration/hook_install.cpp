// vlCreateHook and vlRemoveHook: putting the bridge's callbacks into the
// core's hook table, and giving the core its own entries back.
#include "bridge_state.h"
#include "morav_engine_controls_eyetracking_quorvexlab_Vistrel.h"
#include "text_args.h"

namespace vlw7 {

JavaVM *g_vm = nullptr;
jclass g_display_class = nullptr;
jmethodID g_draw_target = nullptr;
jmethodID g_erase_target = nullptr;
jmethodID g_clear_display = nullptr;
HookTable g_saved_table = {};
bool g_installed = false;

namespace {

void write_display_slots(HookTable *table, CoreHook draw, CoreHook erase, CoreHook clear) {
  table->slots[kHookSlotDrawTarget] = draw;
  table->slots[kHookSlotEraseTarget] = erase;
  table->slots[kHookSlotClearDisplay] = clear;
}

// Puts the saved entries of slots 10, 9 and 8 back and hands the table back.
void restore_saved_slots() {
  HookTable *table = core_get_hook_table();
  if (table == nullptr) return;
  write_display_slots(table, g_saved_table.slots[kHookSlotDrawTarget],
                      g_saved_table.slots[kHookSlotEraseTarget],
                      g_saved_table.slots[kHookSlotClearDisplay]);
  core_set_hook_table(table);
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
  env->GetJavaVM(&g_vm);
  HookTable *table = core_get_hook_table();
  if (table == nullptr) return;  // no table to edit: the core keeps its own display
  g_saved_table = *table;
  write_display_slots(table, reinterpret_cast<CoreHook>(&drawCalTargetHook), &eraseCalTargetHook,
                      &clearCalDisplayHook);
  core_set_hook_table(table);

  // The callbacks are in place; until the display class and its methods are
  // known they do nothing.
  g_display_class = nullptr;
  g_draw_target = g_erase_target = g_clear_display = nullptr;
  g_installed = true;
  jclass local = env->GetObjectClass(display);
  jclass global = static_cast<jclass>(env->NewGlobalRef(local));
  if (global == nullptr) {
    restore_saved_slots();
    g_installed = false;
    return;  // OutOfMemoryError pending
  }
  jmethodID draw = env->GetStaticMethodID(local, "drawCalTarget", "(SS)V");
  jmethodID erase = draw ? env->GetStaticMethodID(local, "eraseCalTarget", "()V") : nullptr;
  jmethodID clear = erase ? env->GetStaticMethodID(local, "clearCalDisplay", "()V") : nullptr;
  if (clear == nullptr) {
    // A display class without one of the methods: take the callbacks out again
    // and let the pending NoSuchMethodError tell the host.
    restore_saved_slots();
    env->DeleteGlobalRef(global);
    g_installed = false;
    return;
  }
  g_draw_target = draw;
  g_erase_target = erase;
  g_clear_display = clear;
  g_display_class = global;
}

JNIEXPORT jint JNICALL
Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlRemoveHook(JNIEnv *env, jclass) {
  if (!g_installed) return JNI_OK;  // nothing installed: nothing to give back
  restore_saved_slots();
  if (g_display_class != nullptr) {
    // The callbacks see no class from here on; then the reference goes.
    jclass display_class = g_display_class;
    g_display_class = nullptr;
    env->DeleteGlobalRef(display_class);
  }
  g_installed = false;
  // Refused on a Java thread with Java frames on its stack, which is always
  // so inside a native method; the refusal's status is the result.
  return g_vm->DetachCurrentThread();
}

}  // extern "C"
