// A minimal JNI environment for driving vlW7.dll outside a Java VM: only the
// entries that the natives use, over simple stand-in objects, recording what
// the library asked of it. Used by the Wine test driver. Every thread gets its
// own JNIEnv from GetEnv; one lock guards the environment's state. References
// are handles that die when deleted, and any use of a dead one is recorded.
#ifndef VLW7_WINDOWS_MINI_JNI_H
#define VLW7_WINDOWS_MINI_JNI_H

#include <jni.h>

#include <map>
#include <string>
#include <vector>

namespace mini {

struct Object {
  std::string class_name;  // for a class object: the class's own name
  bool is_class = false;
  Object *target = nullptr;               // for a reference handle: what it refers to
  bool live = true;                       // a reference handle is dead once deleted
  bool weak = false;                      // a weak global reference handle
  bool collected = false;                 // a class the VM has collected
  std::string text;                       // strings
  std::vector<unsigned char> array;       // arrays
  std::map<std::string, Object *> refs;   // object fields
  std::map<std::string, long long> ints;  // int and long fields
};

struct StaticCall {
  std::string method;
  std::vector<int> args;
};

// Everything the environment saw.
struct Record {
  std::vector<std::string> thrown;       // "class: message"
  std::vector<StaticCall> static_calls;  // kept unless count_only
  bool count_only = false;
  long long static_call_count = 0;
  long long dead_reference_uses = 0;  // a deleted reference passed to a JNI function
  long long wrong_class_calls = 0;    // a method called on a class it does not belong to
  int texts_borrowed = 0;
  int texts_released = 0;
  int global_refs = 0;
  int detach_requests = 0;
};

JNIEnv *env();     // the calling thread's own
Record &record();  // read it only while no other thread uses the environment
void reset();

jstring new_string(const char *utf);
// A class whose static methods and instance fields are the given names.
jclass new_class(const char *name, std::vector<std::string> static_methods,
                 std::vector<std::string> fields);
jobject new_object(jclass cls);
// Lets the VM "collect" a class: weak references to it give null from then on.
void collect(jclass cls);
// The object a reference stands for (through a handle if it is one).
Object *deref(jobject o);

}  // namespace mini

#endif  // VLW7_WINDOWS_MINI_JNI_H
