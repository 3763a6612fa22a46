// The floor of each native: the same JNI work as the bridge does by hand, with
// no core call. The benchmark compares each native with its floor.
#include <cstring>

#include "vlw7bench_Floor.h"

extern "C" {

JNIEXPORT jint JNICALL Java_vlw7bench_Floor_plain(JNIEnv *, jclass) {
  return 0;
}

JNIEXPORT void JNICALL Java_vlw7bench_Floor_plainVoid(JNIEnv *, jclass) {}

JNIEXPORT jint JNICALL Java_vlw7bench_Floor_plainInt(JNIEnv *, jclass, jint v) {
  return v;
}

JNIEXPORT jint JNICALL Java_vlw7bench_Floor_plainInts(JNIEnv *, jclass, jint a, jint, jint, jint) {
  return a;
}

JNIEXPORT jint JNICALL Java_vlw7bench_Floor_text(JNIEnv *env, jclass, jstring s) {
  const char *bytes = env->GetStringUTFChars(s, nullptr);
  if (bytes == nullptr) return 0;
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

JNIEXPORT void JNICALL Java_vlw7bench_Floor_hook(JNIEnv *env, jclass, jobject display) {
  env->GetJavaVM(&g_vm);
  jclass local = env->GetObjectClass(display);
  g_class = static_cast<jclass>(env->NewGlobalRef(local));
  if (env->GetStaticMethodID(local, "drawCalTarget", "(SS)V") == nullptr) return;
  if (env->GetStaticMethodID(local, "eraseCalTarget", "()V") == nullptr) return;
  env->GetStaticMethodID(local, "clearCalDisplay", "()V");
}

JNIEXPORT jint JNICALL Java_vlw7bench_Floor_unhook(JNIEnv *env, jclass) {
  env->DeleteGlobalRef(g_class);
  return g_vm->DetachCurrentThread();
}

}  // extern "C"
