// The floor of each native: the same JNI work as the bridge does by hand, with
// no core call. The benchmark compares each native with its floor.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "sim_api.h"
#include "vistrel_core.h"

#include "vlw7bench_Floor.h"

extern "C" {

// Small JNI natives for measuring what crossing from Java costs: integer arguments, strings, class
// and field lookups, building a sample object, and display callbacks. Most keep no state between
// calls. The exception is the hook pair: hook stores the VM, a display class and its method
// identifiers in globals and puts this code's callbacks into the core's table, callbacks runs them
// in a loop, and unhook restores the slots. So hook has to succeed before unhook runs, which uses
// the stored VM and class.
JNIEXPORT jint JNICALL Java_vlw7bench_Floor_plain(JNIEnv *, jclass) {
  return 0;
}

JNIEXPORT void JNICALL Java_vlw7bench_Floor_plainVoid(JNIEnv *, jclass) {}

// Passes the step straight to the simulator's clock, so unlike the natives around it this one
// changes simulator state.
JNIEXPORT void JNICALL Java_vlw7bench_Floor_advanceClock(JNIEnv *, jclass, jint ms) {
  sim_advance_clock(ms);
}

JNIEXPORT jint JNICALL Java_vlw7bench_Floor_plainInt(JNIEnv *, jclass, jint v) {
  return v;
}

// Four integers cross the boundary, but only the first is used, as the result.
JNIEXPORT jint JNICALL Java_vlw7bench_Floor_plainInts(JNIEnv *, jclass, jint a, jint, jint, jint) {
  return a;
}

JNIEXPORT jint JNICALL Java_vlw7bench_Floor_text(JNIEnv *env, jclass, jstring s) {
  const char *bytes = env->GetStringUTFChars(s, nullptr);
  if (bytes == nullptr) return 0;
  // The first byte of the modified UTF-8 text is the result: "rate" gives 114, the code of 'r',
  // and an empty string gives 0, its terminator. It is copied out because the pointer is invalid
  // after the release.
  const jint r = bytes[0];
  env->ReleaseStringUTFChars(s, bytes);
  return r;
}

JNIEXPORT jint JNICALL Java_vlw7bench_Floor_twoTexts(JNIEnv *env, jclass, jstring a, jstring b,
                                                     jint) {
  const char *x = env->GetStringUTFChars(a, nullptr);
  if (x == nullptr) return 0;
  const char *y = env->GetStringUTFChars(b, nullptr);
  if (y == nullptr) {
    // The first string is already held here, so it must be released before leaving on the second
    // one's failure.
    env->ReleaseStringUTFChars(a, x);
    return 0;
  }
  const jint r = x[0] + y[0];
  env->ReleaseStringUTFChars(a, x);
  env->ReleaseStringUTFChars(b, y);
  return r;
}

JNIEXPORT jstring JNICALL Java_vlw7bench_Floor_versionString(JNIEnv *env, jclass) {
  return env->NewStringUTF("FIXED");
}

namespace {

// Builds one sample object, looking up the class and each field anew on every call. AllocObject
// runs no constructor, so fields not set here keep Java's defaults. A null result leaves the VM's
// exception pending for the Java caller.
jobject sample(JNIEnv *env, const char *cls_name, const char *array_sig, const char *pa_sig) {
  jclass cls = env->FindClass(cls_name);
  if (cls == nullptr) return nullptr;
  jobject obj = env->AllocObject(cls);
  if (obj == nullptr) return nullptr;
  env->SetLongField(obj, env->GetFieldID(cls, "time", "J"), 123456);
  env->SetIntField(obj, env->GetFieldID(cls, "flags", "I"), 3);
  const char *names[3] = {"gx", "gy", "pa"};
  for (int i = 0; i < 3; ++i) {
    const char *sig = i == 2 ? pa_sig : array_sig;
    jarray a;
    // The character after '[' picks the element type. With "[S" and "[I", as intSample passes, gx
    // and gy become short arrays and pa an int array; with "[F" twice all three are float arrays.
    if (sig[1] == 'F') {
      const jfloat v[2] = {1, 2};
      a = env->NewFloatArray(2);
      if (a == nullptr) return nullptr;
      env->SetFloatArrayRegion(static_cast<jfloatArray>(a), 0, 2, v);
    } else if (sig[1] == 'S') {
      const jshort v[2] = {1, 2};
      a = env->NewShortArray(2);
      if (a == nullptr) return nullptr;
      env->SetShortArrayRegion(static_cast<jshortArray>(a), 0, 2, v);
    } else {
      const jint v[2] = {1, 2};
      a = env->NewIntArray(2);
      if (a == nullptr) return nullptr;
      env->SetIntArrayRegion(static_cast<jintArray>(a), 0, 2, v);
    }
    env->SetObjectField(obj, env->GetFieldID(cls, names[i], sig), a);
  }
  env->SetIntField(obj, env->GetFieldID(cls, "status", "I"), 0);
  return obj;
}

JavaVM *g_vm;
jclass g_class;
jmethodID g_draw, g_erase, g_clear;
// A copy of the whole table as hook found it; unhook writes back just the three display slots from
// it.
HookTable g_saved;

// The callbacks as they would be without the bridge lock: the environment,
// the pending-exception test and the static call on the global class.
JNIEnv *floor_env() {
  void *env = nullptr;
  // g_class is null until hook has found all three methods, and again after unhook, so a callback
  // arriving then makes no Java call.
  if (g_vm == nullptr || g_class == nullptr) return nullptr;
  if (g_vm->GetEnv(&env, JNI_VERSION_1_6) != JNI_OK) return nullptr;
  auto *jni = static_cast<JNIEnv *>(env);
  return jni->ExceptionCheck() ? nullptr : jni;
}
void floor_clear() {
  // Written before the environment is tested, so the text appears even when no Java call follows.
  std::fputs("CLEARING !!!!!!!!!!!!!!", stdout);
  if (JNIEnv *e = floor_env()) e->CallStaticVoidMethod(g_class, g_clear);
}
void floor_erase() {
  if (JNIEnv *e = floor_env()) e->CallStaticVoidMethod(g_class, g_erase);
}
void floor_draw(int16_t x, int16_t y) {
  if (JNIEnv *e = floor_env()) {
    e->CallStaticVoidMethod(g_class, g_draw, static_cast<jint>(x), static_cast<jint>(y));
  }
}

}  // namespace

JNIEXPORT jobject JNICALL Java_vlw7bench_Floor_floatSample(JNIEnv *env, jclass) {
  return sample(env, "eyetracking/quorvexlab/FSample", "[F", "[F");
}

JNIEXPORT jobject JNICALL Java_vlw7bench_Floor_intSample(JNIEnv *env, jclass) {
  return sample(env, "eyetracking/quorvexlab/ISample", "[S", "[I");
}

JNIEXPORT jint JNICALL Java_vlw7bench_Floor_findClass(JNIEnv *env, jclass) {
  return env->FindClass("eyetracking/quorvexlab/FSample") != nullptr;
}

// Makes the same six lookups as a float sample, without building the object; the result is 6 when
// all are found.
JNIEXPORT jint JNICALL Java_vlw7bench_Floor_fieldLookups(JNIEnv *env, jclass) {
  jclass cls = env->FindClass("eyetracking/quorvexlab/FSample");
  if (cls == nullptr) return 0;
  jint found = 0;
  found += env->GetFieldID(cls, "time", "J") != nullptr;
  found += env->GetFieldID(cls, "flags", "I") != nullptr;
  found += env->GetFieldID(cls, "gx", "[F") != nullptr;
  found += env->GetFieldID(cls, "gy", "[F") != nullptr;
  found += env->GetFieldID(cls, "pa", "[F") != nullptr;
  found += env->GetFieldID(cls, "status", "I") != nullptr;
  return found;
}

// The floor of the pair: the same table work and lookups, with no lock.
JNIEXPORT void JNICALL Java_vlw7bench_Floor_hook(JNIEnv *env, jclass, jobject display) {
  env->GetJavaVM(&g_vm);
  jclass local = env->GetObjectClass(display);
  g_draw = env->GetStaticMethodID(local, "drawCalTarget", "(SS)V");
  if (g_draw == nullptr) return;
  g_erase = env->GetStaticMethodID(local, "eraseCalTarget", "()V");
  if (g_erase == nullptr) return;
  g_clear = env->GetStaticMethodID(local, "clearCalDisplay", "()V");
  if (g_clear == nullptr) return;
  // The local reference ends when this native returns, while the callbacks need the class later,
  // hence a global one. A missing method returns earlier, with NoSuchMethodError pending and the
  // table untouched.
  g_class = static_cast<jclass>(env->NewGlobalRef(local));
  HookTable *table = core_get_hook_table();
  g_saved = *table;
  // The slots share one function type without arguments, so the draw callback is cast to be stored
  // and must be cast back to its own type before it is called.
  table->slots[kHookSlotDrawTarget] = reinterpret_cast<CoreHook>(&floor_draw);
  table->slots[kHookSlotEraseTarget] = &floor_erase;
  table->slots[kHookSlotClearDisplay] = &floor_clear;
  core_set_hook_table(table);
}

JNIEXPORT jint JNICALL Java_vlw7bench_Floor_unhook(JNIEnv *env, jclass) {
  HookTable *table = core_get_hook_table();
  for (int slot : {kHookSlotDrawTarget, kHookSlotEraseTarget, kHookSlotClearDisplay}) {
    table->slots[slot] = g_saved.slots[slot];
  }
  core_set_hook_table(table);
  env->DeleteGlobalRef(g_class);
  g_class = nullptr;
  return g_vm->DetachCurrentThread();
}

// Calls the callback of `kind` (0 clear, 1 erase, 2 draw) `n` times, either
// the one in the core's table (after vlCreateHook: the bridge's) or the
// floor's own. Standard output goes to /dev/null meanwhile, for the clear text.
JNIEXPORT jint JNICALL Java_vlw7bench_Floor_callbacks(JNIEnv *, jclass, jint kind, jint n,
                                                      jboolean from_table) {
  const HookTable *table = core_get_hook_table();
  CoreHook plain =
      kind == 0 ? table->slots[kHookSlotClearDisplay] : table->slots[kHookSlotEraseTarget];
  auto draw = reinterpret_cast<CoreDrawTargetHook>(table->slots[kHookSlotDrawTarget]);
  if (!from_table) {
    plain = kind == 0 ? &floor_clear : &floor_erase;
    draw = &floor_draw;
  }
  // Empties the buffer first, so text printed earlier still reaches the real output and not
  // /dev/null.
  std::fflush(stdout);
  const int saved = dup(1);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 1);
  for (jint i = 0; i < n; ++i) {
    if (kind == 2) {
      // The counter is narrowed to 16 bits, so x wraps in long runs: 32768 becomes -32768.
      draw(static_cast<int16_t>(i), -1);
    } else {
      plain();
    }
  }
  // Must come before the descriptor is restored; otherwise clear text still in the buffer would
  // reach the real output.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(null_fd);
  return n;
}

}  // extern "C"
