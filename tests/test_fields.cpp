// The Java field helpers, called directly on a real VM with checked JNI.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "jni_fields.h"
#include "jni_table.h"
#include "jvm.h"

namespace {

// Checks the Java field helpers by calling them on one object of a test class and comparing the
// result with what raw JNI reads back. AllocObject runs no constructor, so an untouched field
// still holds zero or null, and that is how the tests see that a failed call wrote nothing. A
// failure shows up as a pending Java exception, which raised() takes as text before the next step.
// The tests of failed allocation swap single entries of the JNI function table for the length of a
// block.
struct FieldHelpers : testing::Test {
  // Members are initialised in the order they are declared: the frame exists before cls and obj
  // are made, and obj's initialiser needs both env and cls.
  vt::LocalFrame frame;
  JNIEnv *env = vt::env();
  jclass cls = vt::cls("vlw7test/Fields");
  jobject obj = env->AllocObject(cls);  // every field at its Java default

  // Gives "" when nothing is pending. The tests count on it to clear the exception too, since most
  // JNI functions must not be called while one is pending.
  std::string raised() { return vt::take_exception(env); }
  jint int_field(const char *name) {
    return env->GetIntField(obj, env->GetFieldID(cls, name, "I"));
  }
  jlong long_field(const char *name) {
    return env->GetLongField(obj, env->GetFieldID(cls, name, "J"));
  }
  jobject object_field(const char *name, const char *sig) {
    return env->GetObjectField(obj, env->GetFieldID(cls, name, sig));
  }
};

constexpr const char kRte[] = "java.lang.RuntimeException: ";

TEST_F(FieldHelpers, SettersAndGettersReachTheNamedField) {
  SetIntFieldByName(env, cls, obj, "i", -7);
  // INT64_MIN has only its top bit set, so a helper that passed the value through 32 bits would
  // store 0. The float and double values below are exact in binary, which lets them be compared
  // with plain equality.
  SetLongFieldByName(env, cls, obj, "l", INT64_MIN);
  SetFloatFieldByName(env, cls, obj, "f", 1.25f);
  SetDoubleFieldByName(env, cls, obj, "d", -2.5);
  SetBooleanFieldByName(env, cls, obj, "z", JNI_TRUE);
  SetStringFieldByName(env, cls, obj, "s", "caf\xC3\xA9");
  EXPECT_EQ(raised(), "");
  EXPECT_EQ(GetIntFieldByName(env, cls, obj, "i"), -7);
  EXPECT_EQ(GetLongFieldByName(env, cls, obj, "l"), INT64_MIN);
  EXPECT_EQ(GetFloatFieldByName(env, cls, obj, "f"), 1.25f);
  EXPECT_EQ(GetDoubleFieldByName(env, cls, obj, "d"), -2.5);
  EXPECT_TRUE(env->GetBooleanField(obj, env->GetFieldID(cls, "z", "Z")));
  EXPECT_EQ(vt::to_utf8(static_cast<jstring>(object_field("s", "Ljava/lang/String;"))),
            "caf\xC3\xA9");
  EXPECT_EQ(raised(), "");
}

TEST_F(FieldHelpers, MissingFieldsRaiseTheirFixedMessageAndWriteNothing) {
  // The setters take different value types, so each is wrapped in a lambda without captures, which
  // converts to the one function pointer type of the call member.
  const struct {
    const char *what;
    void (*call)(JNIEnv *, jclass, jobject, const char *);
    const char *message;
  } cases[] = {
      {"int",
       [](JNIEnv *e, jclass c, jobject o, const char *n) { SetIntFieldByName(e, c, o, n, 1); },
       "Cannot find integer JNI field."},
      {"long",
       [](JNIEnv *e, jclass c, jobject o, const char *n) { SetLongFieldByName(e, c, o, n, 1); },
       "Cannot find long JNI field."},
      {"double",
       [](JNIEnv *e, jclass c, jobject o, const char *n) { SetDoubleFieldByName(e, c, o, n, 1); },
       "Cannot find double JNI field."},
      {"boolean",
       [](JNIEnv *e, jclass c, jobject o, const char *n) { SetBooleanFieldByName(e, c, o, n, 1); },
       "Cannot find boolean JNI field."},
      {"String",
       [](JNIEnv *e, jclass c, jobject o, const char *n) { SetStringFieldByName(e, c, o, n, "x"); },
       "Cannot find String JNI field."},
      {"float",
       [](JNIEnv *e, jclass c, jobject o, const char *n) { SetFloatFieldByName(e, c, o, n, 1); },
       "Cannot find float JNI field: "},
      {"float[]",
       [](JNIEnv *e, jclass c, jobject o, const char *n) {
         const jfloat v[1] = {1};
         SetFloatArrayFieldByName(e, c, o, n, v, 1);
       },
       "Cannot find float[] JNI field."},
      {"short[]",
       [](JNIEnv *e, jclass c, jobject o, const char *n) {
         const jshort v[1] = {1};
         SetShortArrayFieldByName(e, c, o, n, v, 1);
       },
       "Cannot find short[] JNI field."},
      {"int[]",
       [](JNIEnv *e, jclass c, jobject o, const char *n) {
         const jint v[1] = {1};
         SetIntArrayFieldByName(e, c, o, n, v, 1);
       },
       "Cannot find int[] JNI field."},
  };
  // Absent, of another type, or static: each counts as missing.
  const char *names[] = {"absent", "notAnInt", "staticInt"};
  // Nine setters times three names, less the one skipped pair, makes 26 calls.
  for (const auto &c : cases) {
    for (const char *name : names) {
      // notAnInt is a long field, so the long setter would rightly find it, write 1 and break the
      // check for 0 after the loops.
      if (std::strcmp(c.what, "long") == 0 && std::strcmp(name, "notAnInt") == 0) continue;
      c.call(env, cls, obj, name);
      // A failed GetFieldID leaves a NoSuchFieldError pending. Expecting a RuntimeException means
      // the caller must see the helper's message in place of that error.
      std::string expected = std::string(kRte) + c.message;
      // The float message alone ends with the name that was asked for.
      if (std::strcmp(c.what, "float") == 0) expected += name;
      EXPECT_EQ(raised(), expected) << c.what << " " << name;
    }
  }
  EXPECT_EQ(long_field("notAnInt"), 0);
  EXPECT_EQ(env->GetStaticIntField(cls, env->GetStaticFieldID(cls, "staticInt", "I")), 0);
}

TEST_F(FieldHelpers, GettersReturnZeroAfterAMissingField) {
  // The name exists but its type differs: "l" holds a long, and a JNI lookup matches name and
  // signature together.
  EXPECT_EQ(GetIntFieldByName(env, cls, obj, "l"), 0);
  EXPECT_EQ(raised(), std::string(kRte) + "Cannot find integer JNI field.");
  EXPECT_EQ(GetLongFieldByName(env, cls, obj, "i"), 0);
  EXPECT_EQ(raised(), std::string(kRte) + "Cannot find long JNI field.");
  EXPECT_EQ(GetFloatFieldByName(env, cls, obj, "gx"), 0.0f);
  EXPECT_EQ(raised(), std::string(kRte) + "Cannot find float JNI field: gx");
  EXPECT_EQ(GetDoubleFieldByName(env, cls, obj, "f"), 0.0);
  EXPECT_EQ(raised(), std::string(kRte) + "Cannot find double JNI field.");
}

TEST_F(FieldHelpers, FloatMessagesFitTheir256ByteBuffer) {
  // The fixed text "Cannot find float JNI field: " is 29 bytes, so 29 + 226 = 255 bytes and the
  // closing NUL fill the buffer. With 225 letters 254 bytes are used, and a two-byte character
  // would take the NUL's place. The class name in front comes from the exception's own text and
  // uses no buffer space.
  const std::string prefix = std::string(kRte) + "Cannot find float JNI field: ";
  const struct {
    std::string name;
    std::string kept;
  } cases[] = {
      {std::string(226, 'n'), std::string(226, 'n')},  // a 255-byte message, whole
      {std::string(300, 'n'), std::string(226, 'n')},  // cut at the buffer's end
      // A two-byte character that would straddle the end is left out whole.
      {std::string(225, 'n') + "\xC3\xA9" + "tail", std::string(225, 'n')},
  };
  for (const auto &c : cases) {
    GetFloatFieldByName(env, cls, obj, c.name.c_str());
    EXPECT_EQ(raised(), prefix + c.kept) << c.name.size();
  }
}

TEST_F(FieldHelpers, RaiseWithCodeAppendsLineFeedAndCode) {
  ThrowRuntimeExceptionWithCode(env, "core failed", -3);
  EXPECT_EQ(raised(), std::string(kRte) + "core failed\n-3");
  // A long message is cut so that the code always survives whole.
  ThrowRuntimeExceptionWithCode(env, std::string(400, 'm').c_str(), INT32_MIN);
  // The line feed and the 11 characters of the code take 12 bytes, which leaves 255 - 12 = 243 for
  // the message.
  EXPECT_EQ(raised(), std::string(kRte) + std::string(243, 'm') + "\n-2147483648");
  // The plain raise replaces an exception that is already pending.
  ThrowRuntimeExceptionWithCode(env, "first", 1);
  EXPECT_EQ(ThrowRuntimeException(env, "second"), 0);
  EXPECT_EQ(raised(), std::string(kRte) + "second");
}

TEST_F(FieldHelpers, ArraySettersStoreANewArrayEachCall) {
  const jfloat first[2] = {1.0f, 2.0f};
  const jfloat second[2] = {3.0f, 4.0f};
  SetFloatArrayFieldByName(env, cls, obj, "fa", first, 2);
  // This local reference keeps the first array reachable after the second call has replaced it in
  // the field, so the two can be compared.
  auto a = static_cast<jfloatArray>(object_field("fa", "[F"));
  SetFloatArrayFieldByName(env, cls, obj, "fa", second, 2);
  auto b = static_cast<jfloatArray>(object_field("fa", "[F"));
  EXPECT_FALSE(env->IsSameObject(a, b));
  jfloat got[2];
  env->GetFloatArrayRegion(a, 0, 2, got);
  EXPECT_EQ(got[0], 1.0f) << "the first array keeps its values";
  env->GetFloatArrayRegion(b, 0, 2, got);
  EXPECT_EQ(got[1], 4.0f);

  // A null source with length 0 must still store an empty array, not null: GetArrayLength needs a
  // real array.
  SetShortArrayFieldByName(env, cls, obj, "sa", nullptr, 0);
  EXPECT_EQ(env->GetArrayLength(static_cast<jarray>(object_field("sa", "[S"))), 0);
  // 65535 would come back as -1 if the elements passed through 16 bits.
  const jint ints[3] = {-1, 0, 65535};
  SetIntArrayFieldByName(env, cls, obj, "ia", ints, 3);
  jint back[3];
  env->GetIntArrayRegion(static_cast<jintArray>(object_field("ia", "[I")), 0, 3, back);
  EXPECT_EQ(std::memcmp(back, ints, sizeof ints), 0);
  EXPECT_EQ(raised(), "");
}

// --- failures injected into single JNI functions ------------------------------

TEST_F(FieldHelpers, ArrayThatCannotBeMadeStoresNothingAndLeavesTheError) {
  const jfloat f[2] = {1, 2};
  const jshort s[2] = {1, 2};
  const jint i[2] = {1, 2};
  {
    vt::JniTableSwap swap(env);
    swap.copy.NewFloatArray = vt::failing<vt::kOutOfMemoryError, jfloatArray, jsize>;
    swap.copy.NewShortArray = vt::failing<vt::kOutOfMemoryError, jshortArray, jsize>;
    swap.copy.NewIntArray = vt::failing<vt::kOutOfMemoryError, jintArray, jsize>;
    SetFloatArrayFieldByName(env, cls, obj, "fa", f, 2);
    EXPECT_TRUE(env->ExceptionCheck());
    // The next setter makes JNI calls of its own, so the error must be cleared first. The one from
    // the int setter is left pending on purpose and read after the block.
    env->ExceptionClear();
    SetShortArrayFieldByName(env, cls, obj, "sa", s, 2);
    EXPECT_TRUE(env->ExceptionCheck());
    env->ExceptionClear();
    SetIntArrayFieldByName(env, cls, obj, "ia", i, 2);
  }
  // The array setters pass the VM's own error on, whereas the String setter in the next test puts
  // a RuntimeException in its place.
  EXPECT_EQ(raised(), "java.lang.OutOfMemoryError: injected");
  EXPECT_EQ(object_field("fa", "[F"), nullptr);
  EXPECT_EQ(object_field("sa", "[S"), nullptr);
  EXPECT_EQ(object_field("ia", "[I"), nullptr);
}

TEST_F(FieldHelpers, StringThatCannotBeMadeRaisesAndLeavesTheField) {
  // The field is still null here, and IsSameObject treats two null references as the same object.
  jobject before = object_field("s", "Ljava/lang/String;");
  {
    vt::JniTableSwap swap(env);
    swap.copy.NewStringUTF = vt::failing<vt::kOutOfMemoryError, jstring, const char *>;
    SetStringFieldByName(env, cls, obj, "s", "new");
  }
  EXPECT_EQ(raised(), std::string(kRte) + "Cannot create new String.");
  EXPECT_TRUE(env->IsSameObject(before, object_field("s", "Ljava/lang/String;")));
}

}  // namespace
