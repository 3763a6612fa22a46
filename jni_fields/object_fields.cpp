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

// A New…Array that fails leaves its OutOfMemoryError pending and nothing is
// stored.
template <typename Array, typename Element>
void set_array_field(JNIEnv *env, jclass cls, jobject obj, const char *name,
                     const Element *elements, jsize count, Array (JNIEnv::*make)(jsize),
                     void (JNIEnv::*fill)(Array, jsize, jsize, const Element *), const char *sig,
                     const char *missing) {
  Array array = (env->*make)(count);
  if (array == nullptr) return;
  (env->*fill)(array, 0, count, elements);
  store_array(env, cls, obj, name, sig, missing, array);
}

}  // namespace

void SetFloatArrayFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name,
                              const jfloat *elements, jsize count) {
  set_array_field(env, cls, obj, name, elements, count, &JNIEnv::NewFloatArray,
                  &JNIEnv::SetFloatArrayRegion, "[F", "Cannot find float[] JNI field.");
}

void SetShortArrayFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name,
                              const jshort *elements, jsize count) {
  set_array_field(env, cls, obj, name, elements, count, &JNIEnv::NewShortArray,
                  &JNIEnv::SetShortArrayRegion, "[S", "Cannot find short[] JNI field.");
}

void SetIntArrayFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name,
                            const jint *elements, jsize count) {
  set_array_field(env, cls, obj, name, elements, count, &JNIEnv::NewIntArray,
                  &JNIEnv::SetIntArrayRegion, "[I", "Cannot find int[] JNI field.");
}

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
