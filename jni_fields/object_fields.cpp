// Setters that store a new String or a new primitive array in a field.
#include "jni_fields.h"

namespace {

// Looks up the array field after the array exists; a missing field raises a
// RuntimeException that names the array type and leaves the field alone.
void store_array(JNIEnv *env, jclass cls, jobject obj, const char *name, const char *sig,
                 const char *missing, jarray array) {
  jfieldID id = env->GetFieldID(cls, name, sig);
  if (id == nullptr) {
    ThrowRuntimeException(env, missing);
    return;
  }
  env->SetObjectField(obj, id, array);
}

}  // namespace

void SetStringFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name,
                          const char *text) {
  jfieldID id = env->GetFieldID(cls, name, "Ljava/lang/String;");
  if (id == nullptr) {
    ThrowRuntimeException(env, "Cannot find String JNI field.");
    return;
  }
  jstring value = env->NewStringUTF(text);
  if (value == nullptr) {
    ThrowRuntimeException(env, "Cannot create new String.");
    return;
  }
  env->SetObjectField(obj, id, value);
}

// A New…Array that fails leaves its OutOfMemoryError pending and nothing is
// stored.
void SetFloatArrayFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name,
                              const jfloat *elements, jsize count) {
  jfloatArray array = env->NewFloatArray(count);
  if (array == nullptr) return;
  env->SetFloatArrayRegion(array, 0, count, elements);
  store_array(env, cls, obj, name, "[F", "Cannot find float[] JNI field.", array);
}

void SetShortArrayFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name,
                              const jshort *elements, jsize count) {
  jshortArray array = env->NewShortArray(count);
  if (array == nullptr) return;
  env->SetShortArrayRegion(array, 0, count, elements);
  store_array(env, cls, obj, name, "[S", "Cannot find short[] JNI field.", array);
}

void SetIntArrayFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name,
                            const jint *elements, jsize count) {
  jintArray array = env->NewIntArray(count);
  if (array == nullptr) return;
  env->SetIntArrayRegion(array, 0, count, elements);
  store_array(env, cls, obj, name, "[I", "Cannot find int[] JNI field.", array);
}
