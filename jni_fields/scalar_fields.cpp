// Getters and setters of int, long, float, double and boolean fields.
#include "jni_fields.h"
#include "message.h"

namespace {

// Reads and writes primitive instance fields through JNI. Every accessor resolves the field ID
// from the given class by name and type signature, and touches the object only when that lookup
// succeeds. A failed lookup raises the exception inside a helper and comes back as a null ID,
// which makes a setter leave the object unchanged. IDs are not cached, so each call repeats the
// lookup.
constexpr const char kFloatPrefix[] = "Cannot find float JNI field: ";

// GetFieldID leaves its own error pending when it fails; ThrowRuntimeException clears that before
// raising the replacement. The signature must match the typed Get or Set call that follows, since
// JNI does not convert between field types.
jfieldID find_or_raise(JNIEnv *env, jclass cls, const char *name, const char *sig,
                       const char *message) {
  jfieldID id = env->GetFieldID(cls, name, sig);
  if (id == nullptr) ThrowRuntimeException(env, message);
  return id;
}

jfieldID find_float_or_raise(JNIEnv *env, jclass cls, const char *name) {
  jfieldID id = env->GetFieldID(cls, name, "F");
  if (id == nullptr) {
    char message[kMessageBufferSize];
    // The prefix takes 29 bytes, so up to 256 - 1 - 29 = 226 bytes of the name are kept. The stack
    // buffer is enough because ThrowNew builds a Java string from it.
    vlw7::compose_message(message, kFloatPrefix, name);
    ThrowRuntimeException(env, message);
  }
  return id;
}

constexpr const char kIntMissing[] = "Cannot find integer JNI field.";
constexpr const char kLongMissing[] = "Cannot find long JNI field.";
constexpr const char kDoubleMissing[] = "Cannot find double JNI field.";
constexpr const char kBooleanMissing[] = "Cannot find boolean JNI field.";

}  // namespace

jint GetIntFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name) {
  jfieldID id = find_or_raise(env, cls, name, "I", kIntMissing);
  // Zero is also a legitimate field value, so a caller has to check for a pending exception to
  // tell the two apart.
  return id ? env->GetIntField(obj, id) : 0;
}

jlong GetLongFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name) {
  jfieldID id = find_or_raise(env, cls, name, "J", kLongMissing);
  return id ? env->GetLongField(obj, id) : 0;
}

jfloat GetFloatFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name) {
  jfieldID id = find_float_or_raise(env, cls, name);
  return id ? env->GetFloatField(obj, id) : 0.0f;
}

jdouble GetDoubleFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name) {
  jfieldID id = find_or_raise(env, cls, name, "D", kDoubleMissing);
  return id ? env->GetDoubleField(obj, id) : 0.0;
}

void SetIntFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name, jint value) {
  if (jfieldID id = find_or_raise(env, cls, name, "I", kIntMissing)) {
    env->SetIntField(obj, id, value);
  }
}

void SetLongFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name, jlong value) {
  if (jfieldID id = find_or_raise(env, cls, name, "J", kLongMissing)) {
    env->SetLongField(obj, id, value);
  }
}

void SetFloatFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name, jfloat value) {
  if (jfieldID id = find_float_or_raise(env, cls, name)) env->SetFloatField(obj, id, value);
}

void SetDoubleFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name, jdouble value) {
  if (jfieldID id = find_or_raise(env, cls, name, "D", kDoubleMissing)) {
    env->SetDoubleField(obj, id, value);
  }
}

void SetBooleanFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name, jboolean value) {
  if (jfieldID id = find_or_raise(env, cls, name, "Z", kBooleanMissing)) {
    env->SetBooleanField(obj, id, value);
  }
}
