// Newest-sample objects: record bytes from the core to Java fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jni_table.h"
#include "jvm.h"
#include "sim.h"

namespace {

// The two natives by exported symbol name. Tests that swap the JNI function table look these up
// with vt::vlw7_symbol and call them as plain C functions, so the table they pass in is the one
// the native works through.
constexpr const char kFloatNative[] =
    "Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlGetNewestFloatSample";
constexpr const char kIntNative[] =
    "Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlGetNewestSample";
using SampleNative = jobject (*)(JNIEnv *, jclass);

// A record full of garbage, with chosen bytes at chosen offsets.
struct Record {
  // Each byte starts as 0xA5, so a field read from an offset the test did not set comes out as a
  // wrong nonzero value: two filler bytes read as unsigned give 42405, not a 0 that could pass by
  // luck.
  explicit Record(size_t size) : bytes(size, 0xA5) {}
  // The type of the value decides how many bytes change: at<uint16_t>(6, 3) writes bytes 6 and 7
  // only. offset + sizeof value must stay within the size given to the constructor, as nothing
  // here checks it. Returning the record lets calls be chained.
  template <typename T>
  Record &at(size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    return *this;
  }
  std::vector<uint8_t> bytes;
};

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// One shape for both sample classes, so that a single comparison serves the float and the integer
// tests.
struct Fields {
  jlong time;
  jint flags, status;
  std::vector<uint32_t> gx, gy, pa;  // float bits, or integers widened
};

// Copies a Java sample into Fields through JNI field lookups. is_float must match the object's
// class: the array signatures depend on it, and GetFieldID finds no field under a wrong signature.
Fields read_sample(jobject s, bool is_float) {
  JNIEnv *e = vt::env();
  jclass c = e->GetObjectClass(s);
  Fields f{};
  f.time = e->GetLongField(s, e->GetFieldID(c, "time", "J"));
  f.flags = e->GetIntField(s, e->GetFieldID(c, "flags", "I"));
  f.status = e->GetIntField(s, e->GetFieldID(c, "status", "I"));
  auto read = [&](const char *name, const char *sig) {
    auto a = static_cast<jarray>(e->GetObjectField(s, e->GetFieldID(c, name, sig)));
    std::vector<uint32_t> out;
    const jsize n = e->GetArrayLength(a);
    for (jsize i = 0; i < n; ++i) {
      // sig[1] is the element type, the letter after '[': F, S or, in the last branch, I.
      if (sig[1] == 'F') {
        jfloat v;
        e->GetFloatArrayRegion(static_cast<jfloatArray>(a), i, 1, &v);
        out.push_back(bits(v));
      } else if (sig[1] == 'S') {
        jshort v;
        e->GetShortArrayRegion(static_cast<jshortArray>(a), i, 1, &v);
        // Widening through int32_t keeps the sign, so a short of -4 becomes 0xFFFFFFFC. An
        // expected value for gx or gy has to be written in that widened form.
        out.push_back(static_cast<uint32_t>(static_cast<int32_t>(v)));
      } else {
        jint v;
        e->GetIntArrayRegion(static_cast<jintArray>(a), i, 1, &v);
        out.push_back(static_cast<uint32_t>(v));
      }
    }
    return out;
  };
  f.gx = read("gx", is_float ? "[F" : "[S");
  f.gy = read("gy", is_float ? "[F" : "[S");
  f.pa = read("pa", is_float ? "[F" : "[I");
  return f;
}

// EXPECT rather than ASSERT, so one run reports each field that differs. Comparing the vectors
// checks the array lengths as well.
void expect_fields(const Fields &got, const Fields &want) {
  EXPECT_EQ(got.time, want.time);
  EXPECT_EQ(got.flags, want.flags);
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(got.gx, want.gx);
  EXPECT_EQ(got.gy, want.gy);
  EXPECT_EQ(got.pa, want.pa);
}

struct Samples : testing::Test {
  vt::LocalFrame frame;
  // Scripted samples and probe or fill counts belong to the simulator, not to the fixture, so they
  // are reset before each test.
  void SetUp() override { sim_reset(); }
  jobject float_sample() {
    return vt::vl_object("vlGetNewestFloatSample", "()Leyetracking/quorvexlab/FSample;");
  }
  jobject int_sample() {
    return vt::vl_object("vlGetNewestSample", "()Leyetracking/quorvexlab/ISample;");
  }
};

TEST_F(Samples, FloatRecordBytesBecomeFSampleFields) {
  // Patterns that a conversion or arithmetic on the way could change, such as a signalling NaN
  // turning quiet. They are stored as integers so that the test itself never handles them as
  // floats.
  const uint32_t qnan = 0x7FC00001, snan = 0x7F800001, neg_zero = 0x80000000, inf = 0x7F800000;
  const struct {
    Record rec;
    Fields want;
  } cases[] = {
      {Record(96)
           .at<uint32_t>(0, 0x80000000u)
           .at<uint16_t>(6, 0xFFFF)
           .at<uint16_t>(72, 0xFFFF)
           .at(40, 1.5f)
           .at<uint32_t>(44, 1u)
           .at<uint32_t>(48, qnan)
           .at<uint32_t>(52, neg_zero)
           .at<uint32_t>(56, snan)
           .at<uint32_t>(60, inf),
       {-2147483648LL, 65535, 65535, {qnan, neg_zero}, {snan, inf}, {bits(1.5f), 1u}}},
      {Record(96)
           .at<int32_t>(0, 123456)
           .at<uint16_t>(6, 3)
           .at<uint16_t>(72, 0)
           .at(40, 1200.0f)
           .at(44, 1225.0f)
           .at(48, 960.5f)
           .at(52, -12.25f)
           .at(56, 540.0f)
           .at(60, 1e30f),
       {123456,
        3,
        0,
        {bits(960.5f), bits(-12.25f)},
        {bits(540.0f), bits(1e30f)},
        {bits(1200.0f), bits(1225.0f)}}},
  };
  // Time is signed 32 bits widened to a long, so 0x80000000 is expected as -2147483648, while
  // flags and status are unsigned 16 bits, so 0xFFFF is 65535. The scripted probe answers 1 and
  // the fill 0, which is enough for an object.
  for (const auto &c : cases) {
    sim_script_sample(SIM_OP_NEWEST_FLOAT_SAMPLE, 1, 0, c.rec.bytes.data(), c.rec.bytes.size());
    jobject s = float_sample();
    ASSERT_NE(s, nullptr) << vt::last_exception();
    expect_fields(read_sample(s, true), c.want);
  }
}

TEST_F(Samples, IntRecordBytesBecomeISampleFields) {
  const struct {
    Record rec;
    Fields want;
  } cases[] = {
      {Record(64)
           .at<uint32_t>(0, 0xFFFFFFFFu)
           .at<uint16_t>(6, 0)
           .at<uint16_t>(40, 0x8000)
           .at<uint16_t>(24, 0xFFFF)
           .at<uint16_t>(26, 1)
           .at<uint16_t>(28, 0xFFFF)
           .at<uint16_t>(30, 0x8000)
           .at<uint16_t>(32, 0x7FFF)
           .at<uint16_t>(34, 0),
       // pa all ones is 65535 in the int[]; gx all ones is -1 in the short[].
       {-1, 0, 32768, {0xFFFFFFFFu, 0xFFFF8000u}, {0x7FFF, 0}, {65535, 1}}},
      {Record(64)
           .at<int32_t>(0, 2000000)
           .at<uint16_t>(6, 0xFFFF)
           .at<uint16_t>(40, 0xFFFF)
           .at<uint16_t>(24, 1200)
           .at<uint16_t>(26, 1225)
           .at<int16_t>(28, 960)
           .at<int16_t>(30, -4)
           .at<int16_t>(32, 540)
           .at<int16_t>(34, 541),
       {2000000, 65535, 65535, {960, 0xFFFFFFFCu}, {540, 541}, {1200, 1225}}},
  };
  // The same 16 bits mean different things by field: 0xFFFF at offset 24 is 65535 in pa, but at
  // offset 28 it is -1 in gx. Status 0x8000 stays positive, 32768.
  for (const auto &c : cases) {
    sim_script_sample(SIM_OP_NEWEST_INT_SAMPLE, 1, 0, c.rec.bytes.data(), c.rec.bytes.size());
    jobject s = int_sample();
    ASSERT_NE(s, nullptr) << vt::last_exception();
    expect_fields(read_sample(s, false), c.want);
  }
}

// A global, because the entries of a JNI table are plain function pointers and cannot carry state
// of their own.
int g_jni_calls = 0;
// Counts and then forwards to the real table, so an unexpected call still works and shows up as a
// count instead of a crash.
jclass counting_find_class(JNIEnv *e, const char *name) {
  ++g_jni_calls;
  return vt::real()->FindClass(e, name);
}
jobject counting_alloc_object(JNIEnv *e, jclass c) {
  ++g_jni_calls;
  return vt::real()->AllocObject(e, c);
}

// The script holds a record and a fill status of 1, so a native that ignored the probe's answer
// would build an object. The counts then show one probe and no fill.
TEST_F(Samples, ProbeBelowOneGivesNullWithOneCoreCallAndNoJni) {
  const int ops[] = {SIM_OP_NEWEST_FLOAT_SAMPLE, SIM_OP_NEWEST_INT_SAMPLE};
  const char *natives[] = {kFloatNative, kIntNative};
  for (int k = 0; k < 2; ++k) {
    auto native = reinterpret_cast<SampleNative>(vt::vlw7_symbol(natives[k]));
    ASSERT_NE(native, nullptr);
    for (int16_t status : {0, -1, -32768}) {
      sim_reset();
      const Record rec(96);
      sim_script_sample(ops[k], status, 1, rec.bytes.data(), rec.bytes.size());
      g_jni_calls = 0;
      jobject s;
      {
        // The inner block limits the swapped table to the native call; the checks after it use the
        // VM's own functions again.
        vt::JniTableSwap swap(vt::env());
        swap.copy.FindClass = counting_find_class;
        swap.copy.AllocObject = counting_alloc_object;
        s = native(vt::env(), vt::vistrel());
      }
      EXPECT_EQ(s, nullptr);
      EXPECT_EQ(g_jni_calls, 0);
      EXPECT_EQ(vt::take_exception(), "");
      EXPECT_EQ(sim_sample_probes(ops[k]), 1u);
      EXPECT_EQ(sim_sample_fills(ops[k]), 0u);
    }
  }
}

// A fill that the core reports as failed (below 0) gives null: its record may
// hold nothing the core wrote. Any fill status of 0 or more gives the object.
TEST_F(Samples, FailedFillGivesNullAndAnyOtherFillAnObject) {
  // Only the time is set, to 77; finding it in the object shows that the scripted record was the
  // one converted.
  const Record f = Record(96).at<int32_t>(0, 77), i = Record(64).at<int32_t>(0, 77);
  for (int16_t fill : {-5, -1, -32768, 0, 1, 32767}) {
    SCOPED_TRACE(fill);
    sim_script_sample(SIM_OP_NEWEST_FLOAT_SAMPLE, 2, fill, f.bytes.data(), f.bytes.size());
    sim_script_sample(SIM_OP_NEWEST_INT_SAMPLE, 2, fill, i.bytes.data(), i.bytes.size());
    for (bool is_float : {true, false}) {
      jobject s = is_float ? float_sample() : int_sample();
      EXPECT_EQ(vt::take_exception(), "");
      if (fill < 0) {
        EXPECT_EQ(s, nullptr) << (is_float ? "FSample" : "ISample");
      } else {
        ASSERT_NE(s, nullptr) << (is_float ? "FSample" : "ISample");
        EXPECT_EQ(read_sample(s, is_float).time, 77);
      }
    }
  }
  // Six statuses, one fill each: a failed fill is counted too, and it is not tried again.
  EXPECT_EQ(sim_sample_fills(SIM_OP_NEWEST_FLOAT_SAMPLE), 6u);
  EXPECT_EQ(sim_sample_fills(SIM_OP_NEWEST_INT_SAMPLE), 6u);
}

// The scripted record is the same for both calls, so an object or array kept and reused between
// calls would be caught here.
TEST_F(Samples, EachCallGivesADistinctObjectWithDistinctArrays) {
  const Record f(96), i(64);
  sim_script_sample(SIM_OP_NEWEST_FLOAT_SAMPLE, 1, 1, f.bytes.data(), f.bytes.size());
  sim_script_sample(SIM_OP_NEWEST_INT_SAMPLE, 1, 1, i.bytes.data(), i.bytes.size());
  JNIEnv *e = vt::env();
  for (bool is_float : {true, false}) {
    jobject a = is_float ? float_sample() : int_sample();
    jobject b = is_float ? float_sample() : int_sample();
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(e->IsSameObject(a, b));
    jclass c = e->GetObjectClass(a);
    for (const char *name : {"gx", "gy", "pa"}) {
      // pa is the only name that starts with 'p'; in the integer sample it is an int[], while gx
      // and gy are short[].
      const char *sig = is_float ? "[F" : (name[0] == 'p' ? "[I" : "[S");
      jfieldID id = e->GetFieldID(c, name, sig);
      auto x = static_cast<jarray>(e->GetObjectField(a, id));
      auto y = static_cast<jarray>(e->GetObjectField(b, id));
      EXPECT_FALSE(e->IsSameObject(x, y)) << name;
      EXPECT_EQ(e->GetArrayLength(x), 2) << name;
    }
  }
}

TEST_F(Samples, FailedJniCallsGiveNullWithTheVmsExceptionPending) {
  const Record f(96), i(64);
  sim_script_sample(SIM_OP_NEWEST_FLOAT_SAMPLE, 1, 1, f.bytes.data(), f.bytes.size());
  sim_script_sample(SIM_OP_NEWEST_INT_SAMPLE, 1, 1, i.bytes.data(), i.bytes.size());
  const struct {
    const char *what;
    // Edits the swapped copy of the table. The lambdas capture nothing, which is what lets them
    // convert to this pointer type.
    void (*inject)(JNINativeInterface_ &);
    const char *exception;
  } faults[] = {
      {"FindClass",
       [](JNINativeInterface_ &t) {
         t.FindClass = vt::failing<vt::kNoClassDefFoundError, jclass, const char *>;
       },
       "java.lang.NoClassDefFoundError: injected"},
      {"AllocObject",
       [](JNINativeInterface_ &t) {
         t.AllocObject = vt::failing<vt::kInstantiationException, jobject, jclass>;
       },
       "java.lang.InstantiationException: injected"},
      {"New*Array",
       [](JNINativeInterface_ &t) {
         // All three array constructors fail together, so one fault entry serves both natives,
         // whose samples hold different array types.
         t.NewFloatArray = vt::failing<vt::kOutOfMemoryError, jfloatArray, jsize>;
         t.NewShortArray = vt::failing<vt::kOutOfMemoryError, jshortArray, jsize>;
         t.NewIntArray = vt::failing<vt::kOutOfMemoryError, jintArray, jsize>;
       },
       "java.lang.OutOfMemoryError: injected"},
  };
  for (const auto &fault : faults) {
    for (const char *name : {kFloatNative, kIntNative}) {
      auto native = reinterpret_cast<SampleNative>(vt::vlw7_symbol(name));
      jobject s;
      {
        // The swap ends before the exception is examined, so that the faulty table serves the
        // native alone.
        vt::JniTableSwap swap(vt::env());
        fault.inject(swap.copy);
        s = native(vt::env(), vt::vistrel());
      }
      EXPECT_EQ(s, nullptr) << fault.what << " " << name;
      EXPECT_EQ(vt::take_exception(), fault.exception) << fault.what << " " << name;
    }
  }
}

}  // namespace
