// The in-process Java VM shared by a test binary, and its call helpers.
#include "jvm.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

namespace vt {
namespace {

JavaVM *g_vm = nullptr;
JNIEnv *g_env = nullptr;
std::string g_last_exception;

}  // namespace

JavaVM *vm() {
  return g_vm;
}
JNIEnv *env() {
  return g_env;
}

jclass cls(const char *name) {
  static std::map<std::string, jclass> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  jclass local = g_env->FindClass(name);
  if (local == nullptr) {
    std::fprintf(stderr, "class not found: %s (%s)\n", name, take_exception().c_str());
    std::abort();
  }
  auto global = static_cast<jclass>(g_env->NewGlobalRef(local));
  g_env->DeleteLocalRef(local);
  cache[name] = global;
  return global;
}

jclass vistrel() {
  return cls("morav/engine/controls/eyetracking/quorvexlab/Vistrel");
}

std::string take_exception(JNIEnv *e) {
  jthrowable t = e->ExceptionOccurred();
  if (t == nullptr) return "";
  e->ExceptionClear();
  static jclass probe = cls("vlw7test/Probe");
  static jmethodID describe =
      e->GetStaticMethodID(probe, "describe", "(Ljava/lang/Throwable;)Ljava/lang/String;");
  auto text = static_cast<jstring>(e->CallStaticObjectMethod(probe, describe, t));
  std::string out = "(undescribable exception)";
  if (e->ExceptionCheck()) {
    e->ExceptionClear();
  } else if (text != nullptr) {
    const char *c = e->GetStringUTFChars(text, nullptr);
    out = c;
    e->ReleaseStringUTFChars(text, c);
  }
  e->DeleteLocalRef(text);
  e->DeleteLocalRef(t);
  return out;
}

const std::string &last_exception() {
  return g_last_exception;
}

namespace {

jmethodID static_method(jclass c, const char *method, const char *sig) {
  jmethodID id = g_env->GetStaticMethodID(c, method, sig);
  if (id == nullptr) {
    std::fprintf(stderr, "no static method %s%s (%s)\n", method, sig, take_exception().c_str());
    std::abort();
  }
  return id;
}

}  // namespace

jint call_int(jclass c, const char *method, const char *sig, ...) {
  va_list ap;
  va_start(ap, sig);
  jint r = g_env->CallStaticIntMethodV(c, static_method(c, method, sig), ap);
  va_end(ap);
  g_last_exception = take_exception();
  return r;
}

jobject call_object(jclass c, const char *method, const char *sig, ...) {
  va_list ap;
  va_start(ap, sig);
  jobject r = g_env->CallStaticObjectMethodV(c, static_method(c, method, sig), ap);
  va_end(ap);
  g_last_exception = take_exception();
  return r;
}

void call_void(jclass c, const char *method, const char *sig, ...) {
  va_list ap;
  va_start(ap, sig);
  g_env->CallStaticVoidMethodV(c, static_method(c, method, sig), ap);
  va_end(ap);
  g_last_exception = take_exception();
}

jint vl_int(const char *method, const char *sig, ...) {
  va_list ap;
  va_start(ap, sig);
  jint r = g_env->CallStaticIntMethodV(vistrel(), static_method(vistrel(), method, sig), ap);
  va_end(ap);
  g_last_exception = take_exception();
  return r;
}

jobject vl_object(const char *method, const char *sig, ...) {
  va_list ap;
  va_start(ap, sig);
  jobject r = g_env->CallStaticObjectMethodV(vistrel(), static_method(vistrel(), method, sig), ap);
  va_end(ap);
  g_last_exception = take_exception();
  return r;
}

void vl_void(const char *method, const char *sig, ...) {
  va_list ap;
  va_start(ap, sig);
  g_env->CallStaticVoidMethodV(vistrel(), static_method(vistrel(), method, sig), ap);
  va_end(ap);
  g_last_exception = take_exception();
}

jstring jstr(const std::u16string &text) {
  return g_env->NewString(reinterpret_cast<const jchar *>(text.data()),
                          static_cast<jsize>(text.size()));
}

jstring jstr(const char *ascii) {
  return g_env->NewStringUTF(ascii);
}

std::string to_utf8(jstring s) {
  const char *c = g_env->GetStringUTFChars(s, nullptr);
  std::string out = c;
  g_env->ReleaseStringUTFChars(s, c);
  return out;
}

void *vlw7_symbol(const char *name) {
  static void *handle = dlopen("libvlW7.so", RTLD_NOW | RTLD_NOLOAD);
  return handle != nullptr ? dlsym(handle, name) : nullptr;
}

LocalFrame::LocalFrame() {
  g_env->PushLocalFrame(64);
}
LocalFrame::~LocalFrame() {
  g_env->PopLocalFrame(nullptr);
}

}  // namespace vt

// Starts the VM with checked JNI, loads libvlW7 through the control class and
// runs the tests. The class path and library folder come from the build.
int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string classpath = std::string("-Djava.class.path=") + VLW7_TEST_CLASSPATH;
  std::string libpath = std::string("-Djava.library.path=") + VLW7_LIBRARY_DIR;
  JavaVMOption options[] = {
      {const_cast<char *>("-Xcheck:jni"), nullptr},
      {const_cast<char *>(classpath.c_str()), nullptr},
      {const_cast<char *>(libpath.c_str()), nullptr},
      {const_cast<char *>("-Xmx512m"), nullptr},
      {const_cast<char *>("-Djava.awt.headless=true"), nullptr},
  };
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = sizeof options / sizeof options[0];
  args.options = options;
  args.ignoreUnrecognized = JNI_FALSE;
  void *env_out = nullptr;
  if (JNI_CreateJavaVM(&vt::g_vm, &env_out, &args) != JNI_OK) {
    std::fprintf(stderr, "cannot start the Java VM\n");
    return 2;
  }
  vt::g_env = static_cast<JNIEnv *>(env_out);
  vt::vl_void("load", "()V");
  if (!vt::last_exception().empty()) {
    std::fprintf(stderr, "cannot load vlW7: %s\n", vt::last_exception().c_str());
    return 2;
  }
  const int rc = RUN_ALL_TESTS();
  std::fflush(stdout);
  // Ends the process without DestroyJavaVM, which would wait for the VM's
  // non-daemon threads; the VM's own exit hooks run from here.
  vt::call_void(vt::cls("java/lang/System"), "exit", "(I)V", rc);
  return rc;
}
