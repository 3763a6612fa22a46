// A minimal JNI environment for driving vlW7.dll outside a Java VM: only the
// entries that the natives use, over simple stand-in objects, recording what
// the library asked of it. Used by the Wine test driver.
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
  std::vector<std::string> thrown;  // "class: message"
  std::vector<StaticCall> static_calls;
  int texts_borrowed = 0;
  int texts_released = 0;
  int global_refs = 0;
  int detach_requests = 0;
  bool pending = false;
};

JNIEnv *env();
Record &record();
void reset();

jstring new_string(const char *utf);
// A class whose static methods and instance fields are the given names.
jclass new_class(const char *name, std::vector<std::string> static_methods,
                 std::vector<std::string> fields);
jobject new_object(jclass cls);
Object *deref(jobject o);

}  // namespace mini

#endif  // VLW7_WINDOWS_MINI_JNI_H
