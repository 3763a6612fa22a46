// vlGetNewestFloatSample and vlGetNewestSample: the core's newest sample as a
// new FSample or ISample, or null when the core has none: its probe answers
// below 1 or its fill below 0. Each call looks the class and fields up anew;
// nothing is cached.
#include "jni_fields.h"
#include "morav_engine_controls_eyetracking_quorvexlab_Vistrel.h"
#include "vistrel_core.h"

namespace {

// The new sample object, or null with the VM's exception pending when the
// class cannot be found or instantiated (no constructor runs).
jobject new_sample(JNIEnv *env, const char *class_name, jclass *cls) {
  *cls = env->FindClass(class_name);
  if (*cls == nullptr) return nullptr;
  return env->AllocObject(*cls);
}

}  // namespace

extern "C" {

JNIEXPORT jobject JNICALL
Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlGetNewestFloatSample(JNIEnv *env,
                                                                                 jclass) {
  if (core_newest_float_sample(nullptr) < 1) return nullptr;  // no sample: no JNI call at all
  FloatSampleRecord rec = {};
  // A fill that the core reports as failed may leave the record as it was:
  // no object is made from bytes the core did not write.
  if (core_newest_float_sample(&rec) < 0) return nullptr;

  jclass cls;
  jobject sample = new_sample(env, "eyetracking/quorvexlab/FSample", &cls);
  if (sample == nullptr) return nullptr;
  // Stop at the first raise: the caller receives the exception and no object.
  SetLongFieldByName(env, cls, sample, "time", static_cast<jlong>(rec.time));
  if (env->ExceptionCheck()) return nullptr;
  SetIntFieldByName(env, cls, sample, "flags", static_cast<jint>(rec.flags));
  if (env->ExceptionCheck()) return nullptr;
  SetFloatArrayFieldByName(env, cls, sample, "gx", rec.gx, 2);
  if (env->ExceptionCheck()) return nullptr;
  SetFloatArrayFieldByName(env, cls, sample, "gy", rec.gy, 2);
  if (env->ExceptionCheck()) return nullptr;
  SetFloatArrayFieldByName(env, cls, sample, "pa", rec.pa, 2);
  if (env->ExceptionCheck()) return nullptr;
  SetIntFieldByName(env, cls, sample, "status", static_cast<jint>(rec.status));
  if (env->ExceptionCheck()) return nullptr;
  return sample;
}

JNIEXPORT jobject JNICALL
Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlGetNewestSample(JNIEnv *env, jclass) {
  if (core_newest_int_sample(nullptr) < 1) return nullptr;
  IntSampleRecord rec = {};
  if (core_newest_int_sample(&rec) < 0) return nullptr;

  jclass cls;
  jobject sample = new_sample(env, "eyetracking/quorvexlab/ISample", &cls);
  if (sample == nullptr) return nullptr;
  SetLongFieldByName(env, cls, sample, "time", static_cast<jlong>(rec.time));
  if (env->ExceptionCheck()) return nullptr;
  SetIntFieldByName(env, cls, sample, "flags", static_cast<jint>(rec.flags));
  if (env->ExceptionCheck()) return nullptr;
  SetShortArrayFieldByName(env, cls, sample, "gx", rec.gx, 2);
  if (env->ExceptionCheck()) return nullptr;
  SetShortArrayFieldByName(env, cls, sample, "gy", rec.gy, 2);
  if (env->ExceptionCheck()) return nullptr;
  const jint pa[2] = {static_cast<jint>(rec.pa[0]), static_cast<jint>(rec.pa[1])};
  SetIntArrayFieldByName(env, cls, sample, "pa", pa, 2);
  if (env->ExceptionCheck()) return nullptr;
  SetIntFieldByName(env, cls, sample, "status", static_cast<jint>(rec.status));
  if (env->ExceptionCheck()) return nullptr;
  return sample;
}

}  // extern "C"
