// Java field helpers: read or write one instance field of an object by name,
// in a class that the caller holds, and raise java.lang.RuntimeException with
// a fixed message when the field cannot be found. A raise is signalled only
// by the pending exception; a getter then returns 0.
#ifndef VLW7_JNI_FIELDS_JNI_FIELDS_H
#define VLW7_JNI_FIELDS_JNI_FIELDS_H

#include <jni.h>

// Composed messages are built in a buffer of this size, NUL included.
constexpr int kMessageBufferSize = 256;

jint GetIntFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name);
jlong GetLongFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name);
jfloat GetFloatFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name);
jdouble GetDoubleFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name);

void SetIntFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name, jint value);
void SetLongFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name, jlong value);
void SetFloatFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name, jfloat value);
void SetDoubleFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name, jdouble value);
void SetBooleanFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name, jboolean value);
void SetStringFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name, const char *text);

// Each stores a new array of `count` elements copied bit for bit. The array is
// made and filled before the field is looked up.
void SetFloatArrayFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name,
                              const jfloat *elements, jsize count);
void SetShortArrayFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name,
                              const jshort *elements, jsize count);
void SetIntArrayFieldByName(JNIEnv *env, jclass cls, jobject obj, const char *name,
                            const jint *elements, jsize count);

// Clears any pending exception and raises RuntimeException(message); returns
// ThrowNew's result.
jint ThrowRuntimeException(JNIEnv *env, const char *message);
// Raises RuntimeException with the message, a line feed and the code.
jint ThrowRuntimeExceptionWithCode(JNIEnv *env, const char *message, jint code);

#endif  // VLW7_JNI_FIELDS_JNI_FIELDS_H
