// A real Java VM inside the test process, started once with checked JNI, and
// small helpers to call the control class's natives through Java so that
// every call runs in a genuine native frame.
#ifndef VLW7_TESTS_JVM_H
#define VLW7_TESTS_JVM_H

#include <jni.h>

#include <string>
#include <vector>

namespace vt {

JavaVM *vm();
JNIEnv *env();  // the main thread's environment

// A global reference to a class, found once.
jclass cls(const char *name);
jclass vistrel();

// Describes and clears the pending exception ("java.lang.Foo: message"), or "".
std::string take_exception(JNIEnv *e = env());
// The exception that the latest call_* left, or "".
const std::string &last_exception();

// Static calls on a class; an exception is taken into last_exception().
jint call_int(jclass c, const char *method, const char *sig, ...);
jobject call_object(jclass c, const char *method, const char *sig, ...);
void call_void(jclass c, const char *method, const char *sig, ...);

// Static calls on the control class.
jint vl_int(const char *method, const char *sig, ...);
jobject vl_object(const char *method, const char *sig, ...);
void vl_void(const char *method, const char *sig, ...);

jstring jstr(const std::u16string &text);
jstring jstr(const char *utf8_ascii);
std::string to_utf8(jstring s);  // via GetStringUTFChars: modified UTF-8

// The address of an export of libvlW7, as the VM bound it.
void *vlw7_symbol(const char *name);

// Fails the running test, and the test binary at its end, if `output` holds a
// warning of the VM. Everything the VM prints passes through here; so does
// output that a test captures.
void check_for_vm_warnings(const std::string &output);
// True once any VM warning was seen.
bool vm_warned();
void provoke_vm_warning();
std::string system_property(const char *name);

// Pushes a local frame for a test body and pops it afterwards.
struct LocalFrame {
  LocalFrame();
  ~LocalFrame();
};

}  // namespace vt

#endif  // VLW7_TESTS_JVM_H
