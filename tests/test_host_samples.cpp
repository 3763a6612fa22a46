// Sample classes of another host: run with these classes ahead of the
// reference ones on the class path.
#include <gtest/gtest.h>

#include <vector>

#include "jvm.h"
#include "sim.h"

namespace {

// A field lookup that fails must surface as a null sample together with a Java exception, so both
// are checked. The message is compared whole, class name included, and any change to its wording
// fails here.
TEST(HostSampleClasses, FlagsDeclaredLongRaisesTheIntegerFieldMessage) {
  vt::LocalFrame frame;
  sim_reset();
  const std::vector<uint8_t> rec(96, 0);
  sim_script_sample(SIM_OP_NEWEST_FLOAT_SAMPLE, 1, 1, rec.data(), rec.size());
  jobject s = vt::vl_object("vlGetNewestFloatSample", "()Leyetracking/quorvexlab/FSample;");
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(vt::last_exception(), "java.lang.RuntimeException: Cannot find integer JNI field.");
}

// Zero and null are what the VM gives fields of an object allocated without a constructor. The
// null check is an ASSERT because the field reads below need a real object. The field constructed
// is static, so it belongs to the class and not to this one sample.
TEST(HostSampleClasses, NoConstructorRunsAndOtherFieldsKeepTheirDefaults) {
  vt::LocalFrame frame;
  sim_reset();
  const std::vector<uint8_t> rec(64, 0);
  sim_script_sample(SIM_OP_NEWEST_INT_SAMPLE, 1, 1, rec.data(), rec.size());
  jobject s = vt::vl_object("vlGetNewestSample", "()Leyetracking/quorvexlab/ISample;");
  ASSERT_NE(s, nullptr) << vt::last_exception();
  JNIEnv *e = vt::env();
  jclass c = vt::cls("eyetracking/quorvexlab/ISample");
  EXPECT_EQ(e->GetIntField(s, e->GetFieldID(c, "extra", "I")), 0);
  EXPECT_EQ(e->GetObjectField(s, e->GetFieldID(c, "label", "Ljava/lang/String;")), nullptr);
  EXPECT_EQ(e->GetStaticIntField(c, e->GetStaticFieldID(c, "constructed", "I")), 0);
}

}  // namespace
