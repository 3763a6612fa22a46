// The in-process Java VM shared by a test binary, and its call helpers.
#include "jvm.h"
#ifdef VLW7_TEST_SCREEN
#include "xvfb.h"
#endif

#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

namespace vt {
namespace {

JavaVM *g_vm = nullptr;
JNIEnv *g_env = nullptr;
std::string g_last_exception;

std::mutex g_warning_mutex;
bool g_warned = false;
std::string g_vm_tail;  // the end of the VM's output so far, for warnings split across writes

constexpr char kWarning[] = "WARNING";

// Every line the VM prints comes here (the "vfprintf" option): it is written
// on, and read for warnings.
jint JNICALL vm_vfprintf(FILE *stream, const char *format, va_list args) {
  char buffer[4096];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  const int written = std::vfprintf(stream, format, args);
  std::fflush(stream);
  if (n > 0) {
    std::lock_guard<std::mutex> lock(g_warning_mutex);
    g_vm_tail.append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
    if (g_vm_tail.find(kWarning) != std::string::npos) {
      g_warned = true;
      g_vm_tail.clear();
    } else if (g_vm_tail.size() > sizeof kWarning) {
      g_vm_tail.erase(0, g_vm_tail.size() - sizeof kWarning);
    }
  }
  return written;
}

}  // namespace

void check_for_vm_warnings(const std::string &output) {
  if (output.find(kWarning) == std::string::npos) return;
  {
    std::lock_guard<std::mutex> lock(g_warning_mutex);
    g_warned = true;
  }
  ADD_FAILURE() << "the VM printed a warning:\n" << output.substr(0, 2000);
}

bool vm_warned() {
  std::lock_guard<std::mutex> lock(g_warning_mutex);
  return g_warned;
}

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

std::string system_property(const char *name) {
  auto value = static_cast<jstring>(call_object(cls("java/lang/System"), "getProperty",
                                                "(Ljava/lang/String;)Ljava/lang/String;",
                                                g_env->NewStringUTF(name)));
  return value != nullptr ? to_utf8(value) : "";
}

// Makes checked JNI warn, for the check that a warning fails the binary: an
// object call whose possible exception is never checked before the next call.
void provoke_vm_warning() {
  jclass system = g_env->FindClass("java/lang/System");
  jmethodID id = g_env->GetStaticMethodID(system, "lineSeparator", "()Ljava/lang/String;");
  jobject s = g_env->CallStaticObjectMethod(system, id);
  g_env->DeleteLocalRef(s);  // no ExceptionCheck in between
  g_env->DeleteLocalRef(system);
}

}  // namespace vt

// Starts the VM with checked JNI, loads libvlW7 through the control class and
// runs the tests. The class path and library folder come from the build.
int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
#ifdef VLW7_TEST_SCREEN
  // Windows on a virtual X server of the test's own, started before the VM
  // so that the toolkit finds it.
  if (vt::start_virtual_display().empty()) return 2;
  const char *headless = "-Djava.awt.headless=false";
#else
  const char *headless = "-Djava.awt.headless=true";
#endif
  std::string classpath = std::string("-Djava.class.path=") + VLW7_TEST_CLASSPATH;
  std::string libpath = std::string("-Djava.library.path=") + VLW7_LIBRARY_DIR;
  // The VM's temporary files (the loader's default extraction folder among
  // them) in the binary's own temporary folder, and no performance-counter
  // file in /tmp/hsperfdata_<user>.
  const char *own_tmp = std::getenv("TMPDIR");
  std::string tmpdir = std::string("-Djava.io.tmpdir=") + (own_tmp != nullptr ? own_tmp : "/tmp");
  JavaVMOption options[] = {
      {const_cast<char *>("-Xcheck:jni"), nullptr},
      {const_cast<char *>(classpath.c_str()), nullptr},
      {const_cast<char *>(libpath.c_str()), nullptr},
      {const_cast<char *>("-Xmx512m"), nullptr},
      {const_cast<char *>(tmpdir.c_str()), nullptr},
      {const_cast<char *>("-XX:-UsePerfData"), nullptr},
      {const_cast<char *>(headless), nullptr},
      // Windows drawn through the X server's plain drawing, not its render
      // extension: with the latter, once a disposed window's surface is
      // collected, the VM frees a picture that went with the window, and the
      // X error that follows reaches a callback of the toolkit's own whose
      // exception check checked JNI misses (a warning of the VM's, not ours).
      {const_cast<char *>("-Dsun.java2d.xrender=false"), nullptr},
      // Newer VMs warn when the class path loads a native library without it.
      {const_cast<char *>("--enable-native-access=ALL-UNNAMED"), nullptr},
      {const_cast<char *>("vfprintf"), reinterpret_cast<void *>(&vt::vm_vfprintf)},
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
  // Which VM this is, and from where: the JVM matrix runs the same binary on
  // several, chosen by the library path.
  Dl_info where{};
  dladdr(reinterpret_cast<void *>(&JNI_CreateJavaVM), &where);
  const std::string vm_name = vt::system_property("java.vm.name");
  std::fprintf(stderr, "Java VM: %s %s (%s)\n", vm_name.c_str(),
               vt::system_property("java.vm.version").c_str(),
               where.dli_fname ? where.dli_fname : "?");
  if (const char *expected = std::getenv("VLW7_EXPECT_JVM")) {
    if (where.dli_fname == nullptr || std::string(where.dli_fname).rfind(expected, 0) != 0) {
      std::fprintf(stderr, "FAILED: expected the VM from %s\n", expected);
      return 2;
    }
  }
  vt::vl_void("load", "()V");
  if (!vt::last_exception().empty()) {
    std::fprintf(stderr, "cannot load vlW7: %s\n", vt::last_exception().c_str());
    return 2;
  }
  if (std::getenv("VLW7_PROVOKE_VM_WARNING") != nullptr) vt::provoke_vm_warning();
  int rc = RUN_ALL_TESTS();
  if (vt::vm_warned()) {
    std::printf("FAILED: the VM printed a warning during the run (see above)\n");
    rc = 1;
  }
  std::fflush(stdout);
  // Ends the process without DestroyJavaVM, which would wait for the VM's
  // non-daemon threads; the VM's own exit hooks run from here.
  vt::call_void(vt::cls("java/lang/System"), "exit", "(I)V", rc);
  return rc;
}
