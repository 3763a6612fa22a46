// The 19 forwarding natives, called from Java through the real VM.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "jni_table.h"
#include "jvm.h"
#include "sim.h"
#include "text_model.h"

namespace {

using vt::calls;
using vt::last_text;

// Calls the native methods and compares what the simulated core received, and what Java got back,
// with fixed expectations. A test scripts a status or version text in the simulator, makes the
// call, then reads the call count, the arguments and the texts the core saw. SetUp resets the
// simulator, so counts start at zero in each test but add up within one. Most calls go through
// Java; the tests that watch or break string access call the exported symbols directly, with the
// JNI function table swapped around the call.
struct Forwarders : testing::Test {
  vt::LocalFrame frame;
  void SetUp() override { sim_reset(); }
};

// One call of each status-returning native, with harmless arguments.
struct StatusCall {
  // Used only to label failures; the lambda in call names the method again for the actual call.
  const char *method;
  // The simulator operation that the test both scripts and counts, so a native wired to the wrong
  // one fails on its count.
  int op;
  jint (*call)();
};

// vlReceiveDataFile is left out because its result keeps all 32 bits and would fail the 16-bit
// expectations; it has a test of its own.
const StatusCall kStatusCalls[] = {
    {"vlCloseDataFile", SIM_OP_CLOSE_DATA_FILE,
     [] { return vt::vl_int("vlCloseDataFile", "()I"); }},
    {"vlDoTrackerSetup", SIM_OP_TRACKER_SETUP,
     [] { return vt::vl_int("vlDoTrackerSetup", "()I"); }},
    {"vlVistrelDummyOpen", SIM_OP_DUMMY_OPEN,
     [] { return vt::vl_int("vlVistrelDummyOpen", "()I"); }},
    {"vlVistrelIsConnected", SIM_OP_IS_CONNECTED,
     [] { return vt::vl_int("vlVistrelIsConnected", "()I"); }},
    {"vlGetEyeAvailable", SIM_OP_EYE_AVAILABLE,
     [] { return vt::vl_int("vlGetEyeAvailable", "()I"); }},
    {"vlGetTrackerVersion", SIM_OP_TRACKER_VERSION,
     [] { return vt::vl_int("vlGetTrackerVersion", "()I"); }},
    {"vlOpenVistrelConnection", SIM_OP_OPEN_CONNECTION,
     [] { return vt::vl_int("vlOpenVistrelConnection", "(I)I", 0); }},
    {"vlOpenDataFile", SIM_OP_OPEN_DATA_FILE,
     [] { return vt::vl_int("vlOpenDataFile", "(Ljava/lang/String;)I", vt::jstr("a.vtd")); }},
    {"vlSendCommand", SIM_OP_SEND_COMMAND,
     [] { return vt::vl_int("vlSendCommand", "(Ljava/lang/String;)I", vt::jstr("x = 1")); }},
    {"vlSendMessage", SIM_OP_SEND_MESSAGE,
     [] { return vt::vl_int("vlSendMessage", "(Ljava/lang/String;)I", vt::jstr("hello")); }},
    {"vlSetVistrelAddress", SIM_OP_SET_TRACKER_ADDRESS,
     [] {
       return vt::vl_int("vlSetVistrelAddress", "(Ljava/lang/String;)I", vt::jstr("10.0.0.2"));
     }},
    {"vlSendKeyButton", SIM_OP_SEND_KEY_BUTTON,
     [] { return vt::vl_int("vlSendKeyButton", "(II)I", 13, 0); }},
    {"vlStartRecording", SIM_OP_START_RECORDING,
     [] { return vt::vl_int("vlStartRecording", "(IIII)I", 1, 1, 1, 1); }},
};

TEST_F(Forwarders, StatusesAreSignExtendedFrom16Bits) {
  // Only the low 16 bits count, read as signed: 0x8000 becomes -32768 and 0xFFFF becomes -1, while
  // -7 fits and stays as it is.
  const struct {
    int32_t core;
    jint java;
  } widenings[] = {{0, 0}, {1, 1}, {0x7FFF, 32767}, {0xFFFF, -1}, {0x8000, -32768}, {-7, -7}};
  for (const StatusCall &c : kStatusCalls) {
    for (const auto &w : widenings) {
      sim_script_status(c.op, w.core, 1);
      EXPECT_EQ(c.call(), w.java) << c.method << " with core status " << w.core;
      EXPECT_EQ(vt::last_exception(), "") << c.method;
    }
    // The count covers the whole inner loop, one call for each widening, so six are expected.
    EXPECT_EQ(calls(c.op), std::size(widenings)) << c.method << " reaches its own operation";
  }
}

TEST_F(Forwarders, VoidNativesReachTheirOperation) {
  vt::vl_void("vlCloseVistrelConnection", "()V");
  vt::vl_void("vlSetOfflineMode", "()V");
  vt::vl_void("vlStopRecording", "()V");
  vt::vl_void("vlPumpDelay", "(I)V", -70000);  // passed on without narrowing
  EXPECT_EQ(calls(SIM_OP_CLOSE_CONNECTION), 1u);
  EXPECT_EQ(calls(SIM_OP_SET_OFFLINE_MODE), 1u);
  EXPECT_EQ(calls(SIM_OP_STOP_RECORDING), 1u);
  EXPECT_EQ(calls(SIM_OP_PUMP_DELAY), 1u);
  // Cut to 16 signed bits, -70000 would arrive as -4464, so this value shows any narrowing.
  EXPECT_EQ(sim_last_call(SIM_OP_PUMP_DELAY).args[0], -70000);
}

TEST_F(Forwarders, IntegersReachTheCoreNarrowedAsDeclared) {
  // 65536 + 5 keeps only its low 16 bits, giving 5. The -1 below arrives as 0xFFFF, which shows
  // that the narrowed value is unsigned.
  vt::vl_int("vlOpenVistrelConnection", "(I)I", (1 << 16) + 5);
  EXPECT_EQ(sim_last_call(SIM_OP_OPEN_CONNECTION).args[0], 5);
  vt::vl_int("vlOpenVistrelConnection", "(I)I", -1);
  EXPECT_EQ(sim_last_call(SIM_OP_OPEN_CONNECTION).args[0], 0xFFFF);

  // Each argument is cut to its low 8 bits: 0x101 becomes 1 and 0x1FF becomes 0xFF, while 2 and 0
  // pass unchanged.
  vt::vl_int("vlStartRecording", "(IIII)I", 0x101, 2, 0x1FF, 0);
  const SimCall rec = sim_last_call(SIM_OP_START_RECORDING);
  EXPECT_EQ(rec.args[0], 1);
  EXPECT_EQ(rec.args[1], 2);
  EXPECT_EQ(rec.args[2], 0xFF);
  EXPECT_EQ(rec.args[3], 0);

  // The first argument travels whole and the second is cut to 16 unsigned bits, so 65536 + 65
  // arrives as 65.
  vt::vl_int("vlSendKeyButton", "(II)I", 0x12345678, (1 << 16) + 65);
  SimCall key = sim_last_call(SIM_OP_SEND_KEY_BUTTON);
  EXPECT_EQ(key.args[0], 0x12345678);
  EXPECT_EQ(key.args[1], 65);
  // Java passes only two integers; the native adds this third one itself, and it is the same for
  // both calls.
  EXPECT_EQ(key.args[2], 10);
  vt::vl_int("vlSendKeyButton", "(II)I", -5, -1);
  key = sim_last_call(SIM_OP_SEND_KEY_BUTTON);
  EXPECT_EQ(key.args[0], -5);
  EXPECT_EQ(key.args[1], 0xFFFF);
  EXPECT_EQ(key.args[2], 10);
}

// A null pointer here becomes a Java null, which lets the null test share this helper.
jint receive(const char *src, const char *dst, jint flags) {
  return vt::vl_int("vlReceiveDataFile", "(Ljava/lang/String;Ljava/lang/String;I)I",
                    src ? vt::jstr(src) : nullptr, dst ? vt::jstr(dst) : nullptr, flags);
}

TEST_F(Forwarders, ReceiveDataFileReturns32BitsUnchanged) {
  // 1 << 20 has no bits in its low half, so a result narrowed to 16 bits would come back as 0. The
  // flags do narrow, to 8 unsigned bits: 0x100 gives 0 and -1 gives 0xFF.
  const struct {
    int32_t core;
    jint flags;
    int64_t core_flags;
  } cases[] = {{1 << 20, 0x100, 0}, {-(1 << 20), 0x1FF, 0xFF}, {0x12345678, 7, 7}, {-1, -1, 0xFF}};
  for (const auto &c : cases) {
    sim_script_status(SIM_OP_RECEIVE_DATA_FILE, c.core, 1);
    EXPECT_EQ(receive("trial.vtd", "/tmp/out.vtd", c.flags), c.core);
    EXPECT_EQ(sim_last_call(SIM_OP_RECEIVE_DATA_FILE).args[0], c.core_flags);
    EXPECT_EQ(last_text(SIM_OP_RECEIVE_DATA_FILE, 0), "trial.vtd");
    EXPECT_EQ(last_text(SIM_OP_RECEIVE_DATA_FILE, 1), "/tmp/out.vtd");
  }
}

TEST_F(Forwarders, TextsReachTheCoreAsModifiedUtf8) {
  // The explicit length 3 keeps the U+0000 that would otherwise end the string. The expected bytes
  // are split before "b" because b is a hex digit and would be read as part of the \x80 escape.
  const struct {
    std::u16string java;
    std::string core;
  } texts[] = {
      {u"", ""},
      {u"rate = 1000", "rate = 1000"},
      {std::u16string(u"a\0b", 3),
       "a\xC0\x80"
       "b"},                                        // U+0000 as two bytes
      {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},    // two and three bytes
      {u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},  // a surrogate pair, each as three bytes
  };
  const struct {
    const char *method;
    int op;
  } natives[] = {{"vlSendCommand", SIM_OP_SEND_COMMAND},
                 {"vlSendMessage", SIM_OP_SEND_MESSAGE},
                 {"vlOpenDataFile", SIM_OP_OPEN_DATA_FILE},
                 {"vlSetVistrelAddress", SIM_OP_SET_TRACKER_ADDRESS}};
  for (const auto &n : natives) {
    for (const auto &t : texts) {
      sim_script_status(n.op, 3, 1);
      EXPECT_EQ(vt::vl_int(n.method, "(Ljava/lang/String;)I", vt::jstr(t.java)), 3);
      EXPECT_EQ(last_text(n.op), t.core) << n.method;
    }
  }
  // The native with two texts is checked apart, with a different text in each place, so that
  // swapped arguments would show.
  sim_script_status(SIM_OP_RECEIVE_DATA_FILE, 0, 1);
  vt::vl_int("vlReceiveDataFile", "(Ljava/lang/String;Ljava/lang/String;I)I",
             vt::jstr(std::u16string(u"\0", 1)), vt::jstr(u"\U0001F600"), 0);
  EXPECT_EQ(last_text(SIM_OP_RECEIVE_DATA_FILE, 0), "\xC0\x80");
  EXPECT_EQ(last_text(SIM_OP_RECEIVE_DATA_FILE, 1), "\xED\xA0\xBD\xED\xB8\x80");
}

TEST_F(Forwarders, NullTextsRaiseNullPointerExceptionAndSkipTheCore) {
  const struct {
    const char *method;
    int op;
    const char *param;
  } natives[] = {{"vlSendCommand", SIM_OP_SEND_COMMAND, "command"},
                 {"vlSendMessage", SIM_OP_SEND_MESSAGE, "message"},
                 {"vlOpenDataFile", SIM_OP_OPEN_DATA_FILE, "name"},
                 {"vlSetVistrelAddress", SIM_OP_SET_TRACKER_ADDRESS, "address"}};
  for (const auto &n : natives) {
    vt::vl_int(n.method, "(Ljava/lang/String;)I", nullptr);
    EXPECT_EQ(vt::last_exception(), std::string("java.lang.NullPointerException: ") + n.method +
                                        ": " + n.param + " must not be null");
    EXPECT_EQ(calls(n.op), 0u) << n.method;
  }
  // One null at a time, so that each message must name the parameter that was really missing.
  receive(nullptr, "b", 0);
  EXPECT_EQ(vt::last_exception(),
            "java.lang.NullPointerException: vlReceiveDataFile: source must not be null");
  receive("a", nullptr, 0);
  EXPECT_EQ(vt::last_exception(),
            "java.lang.NullPointerException: vlReceiveDataFile: destination must not be null");
  EXPECT_EQ(calls(SIM_OP_RECEIVE_DATA_FILE), 0u);
}

TEST_F(Forwarders, VersionAsStatusAndAsText) {
  sim_set_version("VISTREL 5.01", -3);
  // The status scripted with -1 stays in force for the later calls: further down the version is
  // set with status 7, yet the native still returns -3.
  sim_script_status(SIM_OP_TRACKER_VERSION, -3, -1);
  EXPECT_EQ(vt::vl_int("vlGetTrackerVersion", "()I"), -3);
  // The text is built even when the status reports failure.
  auto text =
      static_cast<jstring>(vt::vl_object("vlGetTrackerVersionString", "()Ljava/lang/String;"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(vt::to_utf8(text), "VISTREL 5.01");

  // A core that leaves no NUL in the 256 bytes: all 256 are the text. The core
  // writes all 256 bytes for the status as well, so under ASan a smaller
  // buffer is an error.
  sim_set_version(std::string(400, 'v').c_str(), 7);
  EXPECT_EQ(vt::vl_int("vlGetTrackerVersion", "()I"), -3);
  text = static_cast<jstring>(vt::vl_object("vlGetTrackerVersionString", "()Ljava/lang/String;"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(vt::to_utf8(text), std::string(256, 'v'));
  sim_set_version(std::string(255, 'w').c_str(), 0);
  text = static_cast<jstring>(vt::vl_object("vlGetTrackerVersionString", "()Ljava/lang/String;"));
  EXPECT_EQ(vt::to_utf8(text), std::string(255, 'w'));
}

// Compares raw UTF-16 units, since a lone surrogate or a U+0000 has no plain UTF-8 form. The
// length comes from GetStringLength because the characters may contain a zero and need not end
// with one.
std::u16string java_chars(jstring s) {
  JNIEnv *e = vt::env();
  const jchar *c = e->GetStringChars(s, nullptr);
  std::u16string out(reinterpret_cast<const char16_t *>(c),
                     static_cast<size_t>(e->GetStringLength(s)));
  e->ReleaseStringChars(s, c);
  return out;
}

// The bytes are passed as a C string, so a zero byte inside them would end the text early; callers
// write U+0000 as C0 80 instead.
std::u16string version_from_core(const std::string &bytes) {
  sim_set_version(bytes.c_str(), 0);
  auto text =
      static_cast<jstring>(vt::vl_object("vlGetTrackerVersionString", "()Ljava/lang/String;"));
  EXPECT_EQ(vt::last_exception(), "");
  // A missing string becomes a visible marker, so the comparison fails with a readable text and no
  // null reaches java_chars.
  return text != nullptr ? java_chars(text) : u"(null)";
}

TEST_F(Forwarders, VersionTextInAnyEncodingReachesJavaAsItsCharacters) {
  const std::string a255(255, 'a'), a254(254, 'a'), a253(253, 'a');
  // Bytes that form no valid sequence become characters of the same value, such as A9 to U+00A9. A
  // sequence cut by the buffer's end is dropped instead: 255 letters and E2 fill all 256 bytes,
  // leaving just the letters. The short "\xE2\x82" is followed by a NUL, so it counts as broken
  // and keeps both bytes. In the last case each FF needs two bytes in UTF-8, so the converted text
  // takes 512.
  const struct {
    std::string core;
    std::u16string java;
  } cases[] = {
      {"VISTREL 5.01", u"VISTREL 5.01"},
      {"caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},  // UTF-8 up to 3 bytes
      {"v\xF0\x9F\x98\x80", u"v\U0001F600"},              // 4 bytes: a pair
      {"\xED\xA0\xBD\xED\xB8\x80!", u"\U0001F600!"},      // a pair as Java writes it
      {"a\xC0\x80"
       "b",
       std::u16string(u"a") + u'\0' + u"b"},              // Java's NUL
      {"V\xA9 2\xFF\x80z", u"V\u00A9 2\u00FF\u0080z"},    // single-byte text
      {"\xC1\x81\xF5\x80", u"\u00C1\u0081\u00F5\u0080"},  // overlong, beyond U+10FFFF
      {"\xE2\x82", u"\u00E2\u0082"},                      // broken, then the NUL
      {"\xED\xB0\x80", u"\xDC00"},                        // a lone surrogate
      {a255 + "\xE2", std::u16string(255, u'a')},         // cut by the 256 bytes
      {a254 + "\xF0\x9F", std::u16string(254, u'a')},
      {a253 + "\xE2\x82\xAC", std::u16string(253, u'a') + u"\u20AC"},
      {std::string(256, '\xFF'), std::u16string(256, u'\u00FF')},  // twice as long
  };
  for (const auto &c : cases) {
    EXPECT_EQ(version_from_core(c.core), c.java) << "core text of " << c.core.size() << " bytes";
  }
}

// Random full buffers through the real NewStringUTF: Java's characters are
// what the rules give.
TEST_F(Forwarders, RandomVersionBuffersReachJavaAsTheRulesSay) {
  // A fixed seed repeats the same buffers on each run with a given standard library; the
  // distributions' exact results may differ between libraries.
  const uint64_t seed = 77001;
  std::mt19937_64 rng(seed);
  // Both ranges leave out 0, so that the C string passed to the simulator keeps all 256 bytes and
  // the buffer has no NUL.
  std::uniform_int_distribution<int> byte(1, 255), heavy(0x80, 0xFF), coin(0, 3);
  for (int n = 0; n < 2000; ++n) {
    // Each pass creates Java strings; a frame per pass keeps 2000 rounds of local references from
    // piling up.
    vt::LocalFrame local;
    std::string core(256, ' ');
    // About three bytes in four come from 0x80 to 0xFF, which makes lead and continuation bytes
    // meet often, whole or broken.
    for (char &b : core) b = static_cast<char>(coin(rng) == 0 ? byte(rng) : heavy(rng));
    const std::u16string want =
        vt::expected_utf16(reinterpret_cast<const uint8_t *>(core.data()), core.size());
    ASSERT_EQ(version_from_core(core), want) << "seed " << seed << ", buffer " << n;
  }
}

// --- borrowing and giving back texts, observed in the JNI function table ---

std::vector<std::string> g_text_events;

// Calls the real function table, because going through e would reach this function again while the
// swap is active. The events go to a global since a JNI table entry is a plain function pointer
// and can carry no state.
const char *recording_get(JNIEnv *e, jstring s, jboolean *copy) {
  const char *p = vt::real()->GetStringUTFChars(e, s, copy);
  g_text_events.push_back(std::string("get ") + p);
  return p;
}
void recording_release(JNIEnv *e, jstring s, const char *p) {
  // The text is copied before the release, after which p may no longer be read.
  g_text_events.push_back(std::string("release ") + p);
  vt::real()->ReleaseStringUTFChars(e, s, p);
}
// Behaves as JNI does when memory runs out: a null result with an OutOfMemoryError pending.
const char *failing_get(JNIEnv *e, jstring, jboolean *) {
  vt::raise_injected(e, "java/lang/OutOfMemoryError");
  return nullptr;
}

using ReceiveNative = jint (*)(JNIEnv *, jclass, jstring, jstring, jint);
using TextNative = jint (*)(JNIEnv *, jclass, jstring);
// JNI's export naming: Java_, then the full class name with underscores for dots. Adding a method
// name gives the symbol to look up.
constexpr const char kPrefix[] = "Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_";

TEST_F(Forwarders, TextsAreGivenBackInOrderWhateverTheStatus) {
  JNIEnv *e = vt::env();
  // The native is called through its symbol, not through Java, so that the recorded events come
  // from the native and not from the helpers that make a Java call.
  auto receive_native = reinterpret_cast<ReceiveNative>(
      vt::vlw7_symbol((std::string(kPrefix) + "vlReceiveDataFile").c_str()));
  auto command_native = reinterpret_cast<TextNative>(
      vt::vlw7_symbol((std::string(kPrefix) + "vlSendCommand").c_str()));
  ASSERT_TRUE(receive_native && command_native);
  jstring first = vt::jstr("first"), second = vt::jstr("second");
  // Both operations report failure, so the expected releases must happen on the error path as
  // well.
  sim_script_status(SIM_OP_RECEIVE_DATA_FILE, -1, -1);
  sim_script_status(SIM_OP_SEND_COMMAND, -1, -1);
  const struct {
    const char *what;
    jint (*call)(JNIEnv *, ReceiveNative, TextNative, jstring, jstring);
    std::vector<std::string> events;
    std::string exception;
  } cases[] = {
      {"two texts",
       [](JNIEnv *env, ReceiveNative r, TextNative, jstring a, jstring b) {
         return r(env, nullptr, a, b, 0);
       },
       {"get first", "get second", "release first", "release second"},
       ""},
      {"second null",
       [](JNIEnv *env, ReceiveNative r, TextNative, jstring a, jstring) {
         return r(env, nullptr, a, nullptr, 0);
       },
       {"get first", "release first"},
       "java.lang.NullPointerException: vlReceiveDataFile: destination must not be null"},
      {"one text, failing status",
       [](JNIEnv *env, ReceiveNative, TextNative c, jstring a, jstring) {
         return c(env, nullptr, a);
       },
       {"get first", "release first"},
       ""},
  };
  for (const auto &c : cases) {
    // The event list is global and would otherwise still hold the previous case's entries.
    g_text_events.clear();
    {
      vt::JniTableSwap swap(e);
      swap.copy.GetStringUTFChars = recording_get;
      swap.copy.ReleaseStringUTFChars = recording_release;
      c.call(e, receive_native, command_native, first, second);
    }
    EXPECT_EQ(g_text_events, c.events) << c.what;
    EXPECT_EQ(vt::take_exception(), c.exception) << c.what;
  }
  // Two cases call the receiving native, but the one with the null destination must stop before
  // the core, which leaves a single call.
  EXPECT_EQ(calls(SIM_OP_RECEIVE_DATA_FILE), 1u);
  EXPECT_EQ(calls(SIM_OP_SEND_COMMAND), 1u);
}

TEST_F(Forwarders, TextThatCannotBeHadSkipsTheCoreAndLeavesTheError) {
  JNIEnv *e = vt::env();
  auto command_native = reinterpret_cast<TextNative>(
      vt::vlw7_symbol((std::string(kPrefix) + "vlSendCommand").c_str()));
  // Declared outside the block so that the result can be checked once the real table is back.
  jint result;
  {
    vt::JniTableSwap swap(e);
    swap.copy.GetStringUTFChars = failing_get;
    result = command_native(e, nullptr, vt::jstr("x"));
  }
  // A core status of 0 would look the same, so the exception and the call count below are what
  // prove that the core was skipped. The error must stay an OutOfMemoryError: the Java text was
  // not null, only its bytes could not be had.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(vt::take_exception(), "java.lang.OutOfMemoryError: injected");
  EXPECT_EQ(calls(SIM_OP_SEND_COMMAND), 0u);
}

TEST(Jvm, RunsWithCheckedJni) {
  // This test does not use the Forwarders fixture, so it needs a frame of its own for the
  // references it makes.
  vt::LocalFrame frame;
  // The flag must reach the VM, or checked JNI's silence proves nothing.
  auto args = static_cast<jstring>(
      vt::call_object(vt::cls("vlw7test/Probe"), "inputArguments", "()Ljava/lang/String;"));
  ASSERT_NE(args, nullptr);
  EXPECT_NE(vt::to_utf8(args).find("-Xcheck:jni"), std::string::npos);
}

}  // namespace
