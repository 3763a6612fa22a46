// Many Java threads at once under checked JNI, long texts without leaks, and
// random texts reaching the core as Java's own modified UTF-8.
#include <malloc.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "capture.h"
#include "jvm.h"
#include "sim.h"

namespace {

jclass stress() {
  return vt::cls("vlw7test/Stress");
}

// The value of a static AtomicLong field of class `c`; `reset` sets it to 0.
jlong atomic_field(jclass c, const char *name, bool reset) {
  JNIEnv *e = vt::env();
  jfieldID f = e->GetStaticFieldID(c, name, "Ljava/util/concurrent/atomic/AtomicLong;");
  jobject a = e->GetStaticObjectField(c, f);
  jclass ac = e->GetObjectClass(a);
  const jlong v = reset ? e->CallLongMethod(a, e->GetMethodID(ac, "getAndSet", "(J)J"), jlong{0})
                        : e->CallLongMethod(a, e->GetMethodID(ac, "get", "()J"));
  if (e->ExceptionCheck()) e->ExceptionClear();
  e->DeleteLocalRef(ac);
  e->DeleteLocalRef(a);
  return v;
}

// A counter of the Stress class, read and set back to 0.
jlong counter(const char *name) {
  return atomic_field(stress(), name, true);
}

std::string run(const char *method) {
  auto r = static_cast<jstring>(
      vt::call_object(stress(), method, "(ID)Ljava/lang/String;", jint{8}, jdouble{2.0}));
  EXPECT_EQ(vt::last_exception(), "");
  return r ? vt::to_utf8(r) : "(no result)";
}

TEST(Stress, EightThreadsAgainstAnEchoingCore) {
  vt::LocalFrame frame;
  sim_reset();
  FloatSampleRecord f{};
  f.time = 123456;
  f.gx[0] = 960.5f;
  f.pa[1] = 1225.0f;
  f.status = 9;
  IntSampleRecord i{};
  i.time = -5;
  i.gx[1] = -2;
  i.pa[0] = 0xFFFF;
  i.flags = 3;
  sim_script_sample(SIM_OP_NEWEST_FLOAT_SAMPLE, 1, 1, &f, sizeof f);
  sim_script_sample(SIM_OP_NEWEST_INT_SAMPLE, 1, 1, &i, sizeof i);
  sim_set_echo(1);
  counter("sampleCalls");
  EXPECT_EQ(run("echo"), "");
  sim_set_echo(0);
  // Every sample call reached the core twice (probe and fill), none lost.
  const uint64_t probes =
      sim_sample_probes(SIM_OP_NEWEST_FLOAT_SAMPLE) + sim_sample_probes(SIM_OP_NEWEST_INT_SAMPLE);
  const uint64_t fills =
      sim_sample_fills(SIM_OP_NEWEST_FLOAT_SAMPLE) + sim_sample_fills(SIM_OP_NEWEST_INT_SAMPLE);
  const jlong java_calls = counter("sampleCalls");
  EXPECT_GT(java_calls, 1000);
  EXPECT_EQ(probes, static_cast<uint64_t>(java_calls));
  EXPECT_EQ(fills, probes);
}

TEST(Stress, EightThreadsWhileTheTrackerRecords) {
  vt::LocalFrame frame;
  sim_reset();
  sim_set_rate(2000);
  vt::vl_int("vlOpenVistrelConnection", "(I)I", 0);
  vt::vl_int("vlOpenDataFile", "(Ljava/lang/String;)I", vt::jstr("stress.vtd"));
  // Every sample with gaze on the screen: no blinks, no short losses.
  for (const char *c : {"blinks_per_minute = 0", "dropouts_per_minute = 0"}) {
    ASSERT_EQ(vt::vl_int("vlSendCommand", "(Ljava/lang/String;)I", vt::jstr(c)), 0) << c;
  }
  ASSERT_EQ(vt::vl_int("vlStartRecording", "(IIII)I", 1, 1, 1, 1), 0);
  counter("messages");
  EXPECT_EQ(run("recording"), "");
  vt::vl_void("vlStopRecording", "()V");
  EXPECT_EQ(vt::calls(SIM_OP_SEND_MESSAGE), static_cast<uint64_t>(counter("messages")));
  EXPECT_GT(sim_sample_fills(SIM_OP_NEWEST_FLOAT_SAMPLE), 100u);
}

// --- the calibration display bridge under concurrent installation ----------

jlong display_calls() {
  return atomic_field(vt::cls("vlw7test/CountingDisplay"), "calls", false);
}

// Threads that run tracker setup while others install and remove the display.
// A callback must call the display that was installed when it looked, or
// nothing; checked JNI ends the VM on any stale class or method.
TEST(HookRace, SetupOnSomeThreadsWhileOthersInstallAndRemove) {
  vt::LocalFrame frame;
  sim_reset();
  ASSERT_EQ(vt::vl_int("vlVistrelDummyOpen", "()I"), 0);
  // About the display bridge: setup's immediate sequence.
  ASSERT_EQ(vt::vl_int("vlSendCommand", "(Ljava/lang/String;)I", vt::jstr("setup_pace = instant")),
            0);
  const int16_t target[] = {11, -22};
  sim_set_calibration_targets(target, 1);
  const jlong before = display_calls();
  vt::StdoutCapture out;
  auto r = static_cast<jstring>(
      vt::call_object(stress(), "hookRace", "(ID)Ljava/lang/String;", jint{6}, jdouble{3.0}));
  const std::string printed = out.finish();
  ASSERT_EQ(vt::last_exception(), "");
  EXPECT_EQ(r ? vt::to_utf8(r) : "(no result)", "");
  const jlong reached = display_calls() - before;
  // A setup called while another ran answered busy and called no display.
  const uint64_t setups = vt::calls(SIM_OP_TRACKER_SETUP) -
                          static_cast<uint64_t>(atomic_field(stress(), "busySetups", true));
  std::printf("hook race: %llu setups, %lld display calls reached Java, %llu hook changes\n",
              static_cast<unsigned long long>(setups), static_cast<long long>(reached),
              static_cast<unsigned long long>(vt::calls(SIM_OP_SET_HOOK_TABLE)));
  EXPECT_GT(setups, 100u);
  EXPECT_GT(reached, 0);
  // Each clear request went to the bridge, which wrote its text, or to the
  // core's own entry while no display was installed.
  EXPECT_EQ(printed.size() % 23, 0u);
  EXPECT_EQ(printed.find_first_not_of("CLEARING !"), std::string::npos);
  EXPECT_EQ(printed.size() / 23 + sim_default_hook_calls(kHookSlotClearDisplay), 2 * setups);
  vt::vl_int("vlRemoveHook", "()I");
}

// Eight threads that each pair vlCreateHook with vlRemoveHook, one more running
// setup: once the last removal has run, the core has its own entries back and
// no display class is held by a reference the bridge forgot to delete.
TEST(HookRace, PairedInstallationsOnEightThreadsLeaveTheCoreItsEntriesAndNoReferences) {
  vt::LocalFrame frame;
  sim_reset();
  ASSERT_EQ(vt::vl_int("vlVistrelDummyOpen", "()I"), 0);
  // About the display bridge: setup's immediate sequence.
  ASSERT_EQ(vt::vl_int("vlSendCommand", "(Ljava/lang/String;)I", vt::jstr("setup_pace = instant")),
            0);
  const int16_t target[] = {11, -22};
  sim_set_calibration_targets(target, 1);
  const std::string classpath = VLW7_TEST_CLASSPATH;
  const std::string test_jar = classpath.substr(classpath.rfind(':') + 1);
  vt::StdoutCapture out;
  auto r = static_cast<jstring>(vt::call_object(stress(), "pairedHooks",
                                                "(IILjava/lang/String;)Ljava/lang/String;", jint{8},
                                                jint{150}, vt::jstr(test_jar.c_str())));
  out.finish();
  ASSERT_EQ(vt::last_exception(), "");
  EXPECT_EQ(r ? vt::to_utf8(r) : "(no result)", " 0 loaders kept");
  HookTable core_entries;
  sim_default_hook_entries(&core_entries);
  const HookTable now = *core_get_hook_table();
  for (int i = 0; i < kHookSlotCount; ++i) {
    EXPECT_EQ(now.slots[i], core_entries.slots[i]) << "slot " << i;
  }
  EXPECT_EQ(vt::vl_int("vlRemoveHook", "()I"), 0) << "nothing is left installed";
}

// One thread stops and starts recording while others poll: a sample whose fill
// failed must come back as null, never as an object of zeros.
TEST(Stress, PollingWhileRecordingStopsAndStartsGivesOnlyFilledSamples) {
  vt::LocalFrame frame;
  sim_reset();
  vt::vl_int("vlOpenVistrelConnection", "(I)I", 0);
  counter("sampleCalls");
  auto r = static_cast<jstring>(vt::call_object(stress(), "pollWhileToggling",
                                                "(ID)Ljava/lang/String;", jint{4}, jdouble{2.0}));
  ASSERT_EQ(vt::last_exception(), "");
  EXPECT_EQ(r ? vt::to_utf8(r) : "(no result)", "");
  EXPECT_GT(counter("sampleCalls"), 100) << "samples did arrive";
}

// --- the text path ------------------------------------------------------------

// Java's modified UTF-8: U+0000 as two bytes, every UTF-16 unit on its own (a
// supplementary character as two three-byte surrogates).
std::string modified_utf8(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) {
    if (c >= 1 && c <= 0x7F) {
      out += static_cast<char>(c);
    } else if (c <= 0x7FF) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string random_text(std::mt19937_64 &rng, size_t length) {
  std::u16string s;
  std::uniform_int_distribution<int> kind(0, 9), bmp(0, 0xFFFF), low(0, 0x7F);
  std::uniform_int_distribution<uint32_t> supplementary(0x10000, 0x10FFFF);
  while (s.size() < length) {
    switch (kind(rng)) {
      case 0:
        s += u'\0';
        break;
      case 1: {  // a well-formed surrogate pair
        const uint32_t cp = supplementary(rng) - 0x10000;
        s += static_cast<char16_t>(0xD800 + (cp >> 10));
        s += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        break;
      }
      case 2:
      case 3:
      case 4:
        s += static_cast<char16_t>(low(rng));
        break;
      default:  // anywhere in the BMP, lone surrogates included
        s += static_cast<char16_t>(bmp(rng));
    }
  }
  s.resize(length);
  return s;
}

TEST(TextPath, RandomJavaStringsReachTheCoreAsModifiedUtf8) {
  const uint64_t seed = 20261214;
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<size_t> short_len(0, 300);
  sim_reset();
  sim_script_status(SIM_OP_SEND_MESSAGE, 0, -1);
  for (int n = 0; n < 400; ++n) {
    vt::LocalFrame frame;
    const size_t length = n % 40 == 0 ? 100000 - n : short_len(rng);
    const std::u16string text = random_text(rng, length);
    vt::vl_int("vlSendMessage", "(Ljava/lang/String;)I", vt::jstr(text));
    ASSERT_EQ(vt::last_exception(), "");
    // The core read up to the NUL: the whole encoding and nothing after it.
    ASSERT_EQ(vt::last_text(SIM_OP_SEND_MESSAGE), modified_utf8(text))
        << "seed " << seed << ", string " << n << " of length " << length;
  }
}

// --- memory ---------------------------------------------------------------------

size_t heap_in_use() {
  return mallinfo2().uordblks;
}

TEST(Leaks, LongTextsAndSamplesLeaveTheNativeHeapFlat) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator does not report to mallinfo";
#endif
  sim_reset();
  sim_script_status(SIM_OP_SEND_COMMAND, 0, -1);
  FloatSampleRecord f{};
  sim_script_sample(SIM_OP_NEWEST_FLOAT_SAMPLE, 1, 1, &f, sizeof f);
  vt::LocalFrame frame;
  auto loop =
      static_cast<jstring>(vt::call_object(vt::cls("vlw7test/Load"), "textsAndSamples",
                                           "(II)Ljava/lang/String;", jint{1000}, jint{8192}));
  ASSERT_EQ(vt::last_exception(), "");
  const size_t before = heap_in_use();
  // 300 000 texts of 8 KiB: a leak of the borrowed bytes would be 2.4 GiB.
  loop = static_cast<jstring>(vt::call_object(vt::cls("vlw7test/Load"), "textsAndSamples",
                                              "(II)Ljava/lang/String;", jint{300000}, jint{8192}));
  ASSERT_EQ(vt::last_exception(), "");
  EXPECT_EQ(vt::to_utf8(loop), "");
  const size_t after = heap_in_use();
  const double grown_mib = (static_cast<double>(after) - static_cast<double>(before)) / 1048576.0;
  std::printf("native heap: %.1f MiB before, %.1f MiB after, %+.1f MiB\n", before / 1048576.0,
              after / 1048576.0, grown_mib);
  EXPECT_LT(grown_mib, 32.0);
}

}  // namespace
