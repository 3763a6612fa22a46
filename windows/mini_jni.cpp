// The minimal JNI environment of the Wine test driver.
#include "mini_jni.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>

namespace mini {
namespace {

// JNI function tables are filled with functions that work on plain C++ records, so native code can
// run without a Java VM. A handle is the address of an Object: either the object itself or a
// "(reference)" record whose target is the object, and deref accepts both. Tests register classes
// with new_class and pass env() to the natives, whose calls, exceptions and reference counts
// collect in g_record. reset clears that record but leaves classes and objects in place. One mutex
// guards the shared state, while the pending exception belongs to its thread.
struct Member {
  std::string name;
  std::string sig;
  std::string owner;  // the class a method was found in
};

// Recursive because locked functions call each other: new_global_ref holds it while new_handle
// calls deref, which may lock again.
std::recursive_mutex g_mu;
using Guard = std::lock_guard<std::recursive_mutex>;
thread_local bool t_pending = false;

// Handles are raw addresses, so each object has its own allocation that stays put when the vector
// grows. Entries are not removed, which lets deref still inspect a deleted reference.
std::vector<std::unique_ptr<Object>> g_objects;
std::vector<std::unique_ptr<Member>> g_members;
std::map<std::string, Object *> g_classes;
// Keyed by class name. A method is listed as its name directly followed by its signature, such as
// "draw(SS)V"; g_fields puts a colon between them, such as "x:I".
std::map<std::string, std::vector<std::string>> g_statics;
std::map<std::string, std::vector<std::string>> g_fields;
Record g_record;

// The caller must hold g_mu; g_objects owns the result.
Object *make(const std::string &class_name) {
  g_objects.push_back(std::make_unique<Object>());
  g_objects.back()->class_name = class_name;
  return g_objects.back().get();
}

// A new reference handle to what `o` refers to.
jobject new_handle(jobject o) {
  Object *h = make("(reference)");
  // Dereferencing first makes a handle to a handle point straight at the object, so deref needs to
  // follow only one step.
  h->target = deref(o);
  return reinterpret_cast<jobject>(h);
}

bool has(const std::vector<std::string> &names, const char *name) {
  for (const auto &n : names) {
    if (n == name) return true;
  }
  return false;
}

void raise(const std::string &what) {
  // The text stays in the record after ExceptionClear, which lowers only the thread's flag, so a
  // test can still see an exception that the native handled.
  g_record.thrown.push_back(what);
  t_pending = true;
}

jint JNICALL throw_new(JNIEnv *, jclass c, const char *message) {
  Guard g(g_mu);
  raise(deref(c)->class_name + ": " + message);
  return 0;
}
jboolean JNICALL exception_check(JNIEnv *) {
  return t_pending ? JNI_TRUE : JNI_FALSE;
}
void JNICALL exception_clear(JNIEnv *) {
  t_pending = false;
}

jclass JNICALL find_class(JNIEnv *, const char *name) {
  Guard g(g_mu);
  auto it = g_classes.find(name);
  if (it != g_classes.end()) return reinterpret_cast<jclass>(it->second);
  // These classes are made on first request and then found in g_classes, so a test need not
  // register them; any other unknown name raises an error.
  if (std::strncmp(name, "java/lang/", 10) == 0) {  // exception classes
    Object *c = make(name);
    c->is_class = true;
    g_classes[name] = c;
    return reinterpret_cast<jclass>(c);
  }
  raise(std::string("java/lang/NoClassDefFoundError: ") + name);
  return nullptr;
}

const char *JNICALL get_string_utf_chars(JNIEnv *, jstring s, jboolean *copy) {
  Guard g(g_mu);
  if (copy) *copy = JNI_FALSE;
  ++g_record.texts_borrowed;
  // The pointer leads into the object's own text, hence JNI_FALSE for the copy flag. Releasing
  // frees nothing and only counts, so a test can compare the borrowed and released totals.
  return deref(s)->text.c_str();
}
void JNICALL release_string_utf_chars(JNIEnv *, jstring, const char *) {
  Guard g(g_mu);
  ++g_record.texts_released;
}
jstring JNICALL new_string_utf(JNIEnv *, const char *utf) {
  Guard g(g_mu);
  return new_string(utf);
}

jobject JNICALL alloc_object(JNIEnv *, jclass c) {
  Guard g(g_mu);
  return new_object(c);
}

jfieldID JNICALL get_field_id(JNIEnv *, jclass c, const char *name, const char *sig) {
  Guard g(g_mu);
  if (!has(g_fields[deref(c)->class_name], (std::string(name) + ":" + sig).c_str())) {
    raise(std::string("java/lang/NoSuchFieldError: ") + name);
    return nullptr;
  }
  // Each successful lookup creates a new Member, so two IDs for the same field differ as pointers
  // but hold equal names.
  g_members.push_back(std::make_unique<Member>(Member{name, sig, deref(c)->class_name}));
  return reinterpret_cast<jfieldID>(g_members.back().get());
}
const Member &member(const void *id) {
  return *static_cast<const Member *>(id);
}

void JNICALL set_int_field(JNIEnv *, jobject o, jfieldID f, jint v) {
  Guard g(g_mu);
  deref(o)->ints[member(f).name] = v;
}
void JNICALL set_long_field(JNIEnv *, jobject o, jfieldID f, jlong v) {
  Guard g(g_mu);
  deref(o)->ints[member(f).name] = v;
}
void JNICALL set_object_field(JNIEnv *, jobject o, jfieldID f, jobject v) {
  // The object itself is stored, not the handle, so the field stays usable after the native
  // deletes its local reference.
  Guard g(g_mu);
  deref(o)->refs[member(f).name] = deref(v);
}

jarray new_array(jsize n, size_t size) {
  Guard g(g_mu);
  Object *a = make("[]");
  // Only zeroed bytes are kept, with no element type: three shorts become 6 bytes.
  a->array.assign(static_cast<size_t>(n) * size, 0);
  return reinterpret_cast<jarray>(a);
}
jfloatArray JNICALL new_float_array(JNIEnv *, jsize n) {
  return static_cast<jfloatArray>(new_array(n, 4));
}
jshortArray JNICALL new_short_array(JNIEnv *, jsize n) {
  return static_cast<jshortArray>(new_array(n, 2));
}
jintArray JNICALL new_int_array(JNIEnv *, jsize n) {
  return static_cast<jintArray>(new_array(n, 4));
}
void set_region(jarray a, jsize start, jsize n, const void *src, size_t size) {
  Guard g(g_mu);
  // The start counts elements, so start 2 in a float array is byte 8. The caller must keep start +
  // n within the length the array was made with.
  std::memcpy(deref(a)->array.data() + start * size, src, static_cast<size_t>(n) * size);
}
void JNICALL set_float_region(JNIEnv *, jfloatArray a, jsize s, jsize n, const jfloat *p) {
  set_region(a, s, n, p, 4);
}
void JNICALL set_short_region(JNIEnv *, jshortArray a, jsize s, jsize n, const jshort *p) {
  set_region(a, s, n, p, 2);
}
void JNICALL set_int_region(JNIEnv *, jintArray a, jsize s, jsize n, const jint *p) {
  set_region(a, s, n, p, 4);
}

// The invocation interface: one VM; every thread counts as attached and gets
// its own environment.
jint JNICALL get_env(JavaVM *, void **out, jint) {
  *out = env();
  return JNI_OK;
}
jint JNICALL detach_current_thread(JavaVM *) {
  Guard g(g_mu);
  ++g_record.detach_requests;
  return JNI_ERR;  // as a VM answers a thread with Java frames on its stack
}
JNIInvokeInterface_ make_invoke() {
  JNIInvokeInterface_ t{};
  t.GetEnv = get_env;
  t.DetachCurrentThread = detach_current_thread;
  return t;
}
JNIInvokeInterface_ g_invoke = make_invoke();
JavaVM_ g_vm{&g_invoke};

jint JNICALL get_java_vm(JNIEnv *, JavaVM **vm) {
  *vm = &g_vm;
  return JNI_OK;
}
jclass JNICALL get_object_class(JNIEnv *, jobject o) {
  Guard g(g_mu);
  return reinterpret_cast<jclass>(g_classes[deref(o)->class_name]);
}
jobject JNICALL new_global_ref(JNIEnv *, jobject o) {
  Guard g(g_mu);
  // Strong and weak global references share this count, and both kinds of deletion lower it.
  ++g_record.global_refs;
  return new_handle(o);
}
void JNICALL delete_global_ref(JNIEnv *, jobject o) {
  Guard g(g_mu);
  --g_record.global_refs;
  if (o != nullptr) {
    deref(o);  // counts a second deletion as a use of a dead reference
    reinterpret_cast<Object *>(o)->live = false;
  }
}
jweak JNICALL new_weak_global_ref(JNIEnv *, jobject o) {
  Guard g(g_mu);
  ++g_record.global_refs;
  jobject h = new_handle(o);
  reinterpret_cast<Object *>(h)->weak = true;
  return h;
}
void JNICALL delete_weak_global_ref(JNIEnv *e, jweak o) {
  delete_global_ref(e, o);
}
jobject JNICALL new_local_ref(JNIEnv *, jobject o) {
  Guard g(g_mu);
  if (o == nullptr) return nullptr;
  // A weak reference whose class was passed to collect yields null here, which is how a native
  // learns that the class is gone.
  if (reinterpret_cast<Object *>(o)->weak && deref(o)->collected) return nullptr;
  return new_handle(o);
}
// A weak reference to a collected class stands for null.
jboolean JNICALL is_same_object(JNIEnv *, jobject a, jobject b) {
  Guard g(g_mu);
  auto resolve = [](jobject o) -> Object * {
    if (o == nullptr) return nullptr;
    Object *target = deref(o);
    return reinterpret_cast<Object *>(o)->weak && target->collected ? nullptr : target;
  };
  return resolve(a) == resolve(b) ? JNI_TRUE : JNI_FALSE;
}
jboolean JNICALL is_instance_of(JNIEnv *, jobject o, jclass c) {
  Guard g(g_mu);
  // A class object counts as an instance of java/lang/Class. Otherwise the names must be equal;
  // inheritance is not modelled.
  if (deref(c)->class_name == "java/lang/Class") return deref(o)->is_class ? JNI_TRUE : JNI_FALSE;
  return deref(o)->class_name == deref(c)->class_name ? JNI_TRUE : JNI_FALSE;
}
void JNICALL delete_local_ref(JNIEnv *, jobject o) {
  Guard g(g_mu);
  // Only reference records can die. Objects handed out directly, such as the result of FindClass,
  // have no target and stay usable after this call.
  if (o != nullptr && reinterpret_cast<Object *>(o)->target != nullptr) {
    reinterpret_cast<Object *>(o)->live = false;
  }
}
jmethodID JNICALL get_static_method_id(JNIEnv *, jclass c, const char *name, const char *sig) {
  Guard g(g_mu);
  if (!has(g_statics[deref(c)->class_name], (std::string(name) + sig).c_str())) {
    raise(std::string("java/lang/NoSuchMethodError: ") + name);
    return nullptr;
  }
  g_members.push_back(std::make_unique<Member>(Member{name, sig, deref(c)->class_name}));
  return reinterpret_cast<jmethodID>(g_members.back().get());
}
void JNICALL call_static_void_method_v(JNIEnv *, jclass c, jmethodID m, va_list ap) {
  Guard g(g_mu);
  // A method ID is valid only with the class it was looked up in, so a call through a class of
  // another name is counted.
  if (deref(c)->class_name != member(m).owner) ++g_record.wrong_class_calls;
  ++g_record.static_call_count;
  StaticCall call{member(m).name, {}};
  if (member(m).sig == "(SS)V") {
    // A short passed through variable arguments is promoted to int and must be read as int. For
    // other signatures no arguments are read or recorded.
    call.args.push_back(va_arg(ap, int));
    call.args.push_back(va_arg(ap, int));
  }
  // With count_only set, static_call_count still rises but no call is stored.
  if (!g_record.count_only) g_record.static_calls.push_back(call);
}
void JNICALL call_static_void_method(JNIEnv *e, jclass c, jmethodID m, ...) {
  va_list ap;
  va_start(ap, m);
  call_static_void_method_v(e, c, m, ap);
  va_end(ap);
}

JNINativeInterface_ make_table() {
  // Entries not assigned below stay null, so a native that starts to use another JNI function
  // needs it added here first.
  JNINativeInterface_ t{};
  t.ThrowNew = throw_new;
  t.ExceptionCheck = exception_check;
  t.ExceptionClear = exception_clear;
  t.FindClass = find_class;
  t.GetStringUTFChars = get_string_utf_chars;
  t.ReleaseStringUTFChars = release_string_utf_chars;
  t.NewStringUTF = new_string_utf;
  t.AllocObject = alloc_object;
  t.GetFieldID = get_field_id;
  t.SetIntField = set_int_field;
  t.SetLongField = set_long_field;
  t.SetObjectField = set_object_field;
  t.NewFloatArray = new_float_array;
  t.NewShortArray = new_short_array;
  t.NewIntArray = new_int_array;
  t.SetFloatArrayRegion = set_float_region;
  t.SetShortArrayRegion = set_short_region;
  t.SetIntArrayRegion = set_int_region;
  t.GetJavaVM = get_java_vm;
  t.GetObjectClass = get_object_class;
  t.NewGlobalRef = new_global_ref;
  t.DeleteGlobalRef = delete_global_ref;
  t.NewWeakGlobalRef = new_weak_global_ref;
  t.DeleteWeakGlobalRef = delete_weak_global_ref;
  t.IsInstanceOf = is_instance_of;
  t.IsSameObject = is_same_object;
  t.NewLocalRef = new_local_ref;
  t.DeleteLocalRef = delete_local_ref;
  t.GetStaticMethodID = get_static_method_id;
  t.CallStaticVoidMethod = call_static_void_method;
  t.CallStaticVoidMethodV = call_static_void_method_v;
  return t;
}
JNINativeInterface_ g_table = make_table();
thread_local JNIEnv_ t_env{&g_table};

}  // namespace

JNIEnv *env() {
  return &t_env;
}
Record &record() {
  return g_record;
}
void reset() {
  Guard g(g_mu);
  // Counting restarts although existing references live on: a global reference made before the
  // reset and deleted after it lowers the new count by one.
  g_record = Record{};
  t_pending = false;
}

jstring new_string(const char *utf) {
  Guard g(g_mu);
  Object *s = make("java/lang/String");
  s->text = utf;
  return reinterpret_cast<jstring>(s);
}

jclass new_class(const char *name, std::vector<std::string> static_methods,
                 std::vector<std::string> fields) {
  Guard g(g_mu);
  Object *c = make(name);
  c->is_class = true;
  // Registering a name again replaces the class for later lookups, while handles to the earlier
  // class object keep pointing at that one. Methods and fields are found by name, so both then see
  // the new lists.
  g_classes[name] = c;
  g_statics[name] = std::move(static_methods);
  g_fields[name] = std::move(fields);
  return reinterpret_cast<jclass>(c);
}

jobject new_object(jclass cls) {
  Guard g(g_mu);
  return reinterpret_cast<jobject>(make(deref(cls)->class_name));
}

void collect(jclass cls) {
  Guard g(g_mu);
  // This only sets a flag that weak references consult; the object stays in memory and strong
  // handles still reach it.
  deref(cls)->collected = true;
}

Object *deref(jobject o) {
  auto *p = reinterpret_cast<Object *>(o);
  if (p == nullptr || p->target == nullptr) return p;
  Guard g(g_mu);
  // Use of a deleted reference is counted but still resolves, so the run continues and the test
  // can check the count afterwards.
  if (!p->live) ++g_record.dead_reference_uses;
  return p->target;
}

}  // namespace mini
