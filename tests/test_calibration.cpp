// The calibration display bridge: callbacks in the core's hook table that
// reach static Java methods, driven from Java through the real VM.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "jni_table.h"
#include "jvm.h"
#include "sim.h"

namespace {

const std::string kClearing = "CLEARING !!!!!!!!!!!!!!";

HookTable table_now() {
  return *core_get_hook_table();
}

HookTable defaults() {
  HookTable t;
  sim_default_hook_entries(&t);
  return t;
}

bool same_slot(const HookTable &a, const HookTable &b, int i) {
  return a.slots[i] == b.slots[i];
}

void expect_same_table(const HookTable &a, const HookTable &b) {
  for (int i = 0; i < kHookSlotCount; ++i) EXPECT_TRUE(same_slot(a, b, i)) << "slot " << i;
}

jobject display(const char *class_name) {
  return vt::env()->AllocObject(vt::cls(class_name));
}

void create_hook(jobject d) {
  vt::vl_void("vlCreateHook", "(Ljava/lang/Object;)V", d);
}
jint remove_hook() {
  return vt::vl_int("vlRemoveHook", "()I");
}
jint setup() {
  return vt::vl_int("vlDoTrackerSetup", "()I");
}
std::string java_log() {
  auto s = static_cast<jstring>(
      vt::call_object(vt::cls("vlw7test/Log"), "take", "()Ljava/lang/String;"));
  return vt::to_utf8(s);
}

uint64_t default_display_calls() {
  return sim_default_hook_calls(8) + sim_default_hook_calls(9) + sim_default_hook_calls(10);
}

struct Calibration : testing::Test {
  vt::LocalFrame frame;
  void SetUp() override {
    sim_reset();
    vt::vl_int("vlVistrelDummyOpen", "()I");
    // These tests are about the display bridge: setup's immediate sequence.
    vt::vl_int("vlSendCommand", "(Ljava/lang/String;)I", vt::jstr("setup_pace = instant"));
    java_log();
  }
  void targets(std::vector<int16_t> xy) { sim_set_calibration_targets(xy.data(), xy.size() / 2); }
};

TEST_F(Calibration, RemovalWithoutInstallationChangesNothingAndReturnsZero) {
  const HookTable before = table_now();
  EXPECT_EQ(remove_hook(), 0);
  EXPECT_EQ(remove_hook(), 0);
  EXPECT_EQ(vt::last_exception(), "");
  EXPECT_EQ(vt::calls(SIM_OP_SET_HOOK_TABLE), 0u);
  expect_same_table(before, table_now());
}

TEST_F(Calibration, InstallTouchesOnlyDisplaySlotsAndRemovalRestoresAll) {
  const HookTable before = table_now();
  create_hook(display("vlw7test/RecordingDisplay"));
  EXPECT_EQ(vt::last_exception(), "");
  const HookTable installed = table_now();
  for (int i = 0; i < kHookSlotCount; ++i) {
    EXPECT_EQ(same_slot(before, installed, i), i < 8 || i > 10) << "slot " << i;
  }
  // Called from Java, the detach request is refused with a negative status.
  EXPECT_LT(remove_hook(), 0);
  EXPECT_EQ(vt::last_exception(), "");
  expect_same_table(before, table_now());
  EXPECT_EQ(remove_hook(), 0) << "a second removal has nothing to remove";
  expect_same_table(before, table_now());
}

TEST_F(Calibration, SetupReachesJavaInOrderWithTheDiagnosticBeforeEachClear) {
  targets({100, 200, -1, -32768, 32767, 0});
  create_hook(display("vlw7test/RecordingDisplay"));
  vt::StdoutCapture out;
  EXPECT_EQ(setup(), 0);
  const std::string printed = out.finish();
  EXPECT_EQ(vt::last_exception(), "");
  EXPECT_EQ(java_log(), "clear;draw 100,200;erase;draw -1,-32768;erase;draw 32767,0;erase;clear;");
  // Draw and erase print nothing, so the two clears' texts touch.
  EXPECT_EQ(printed, kClearing + kClearing);
  EXPECT_EQ(default_display_calls(), 0u);
  EXPECT_LT(remove_hook(), 0);
}

// The library's text is on standard output before clearCalDisplay runs.
TEST_F(Calibration, DiagnosticIsWrittenBeforeTheJavaClear) {
  targets({});
  create_hook(display("vlw7test/PrintingDisplay"));
  vt::StdoutCapture out(vt::StdoutCapture::kUnbuffered);
  setup();
  EXPECT_EQ(out.finish(), kClearing + "[java clear]" + kClearing + "[java clear]");
  EXPECT_LT(remove_hook(), 0);
}

TEST_F(Calibration, CreateRemoveCreateRemoveGivesTheCoreItsEntriesBack) {
  targets({5, 6});
  for (int round = 0; round < 2; ++round) {
    create_hook(display("vlw7test/RecordingDisplay"));
    vt::StdoutCapture out;
    setup();
    out.finish();
    EXPECT_EQ(java_log(), "clear;draw 5,6;erase;clear;") << "round " << round;
    EXPECT_LT(remove_hook(), 0);
    expect_same_table(defaults(), table_now());
  }
  vt::StdoutCapture out;
  setup();
  out.finish();
  EXPECT_EQ(java_log(), "");
  EXPECT_EQ(default_display_calls(), 4u) << "the core's own display is back";
}

TEST_F(Calibration, RunTimeClassServesEvenWhenASubclass) {
  targets({-3, 4});
  create_hook(display("vlw7test/SubDisplay"));
  vt::StdoutCapture out;
  setup();
  out.finish();
  EXPECT_EQ(java_log(), "sub clear;sub draw -3,4;sub erase;sub clear;");
  remove_hook();
}

TEST_F(Calibration, InheritedDisplayMethodsServe) {
  targets({6, -6});
  create_hook(display("vlw7test/InheritingDisplay"));
  EXPECT_EQ(vt::last_exception(), "");
  vt::StdoutCapture out;
  setup();
  out.finish();
  EXPECT_EQ(java_log(), "clear;draw 6,-6;erase;clear;");
  EXPECT_LT(remove_hook(), 0);
}

TEST_F(Calibration, TheFirstExceptionOfADisplayMethodReachesJava) {
  targets({1, 2, 3, 4});
  create_hook(display("vlw7test/ThrowingDisplay"));
  vt::StdoutCapture out;
  setup();
  EXPECT_EQ(out.finish(), kClearing + kClearing);
  EXPECT_EQ(vt::last_exception(), "java.lang.IllegalStateException: draw failed at 1,2");
  // Every later callback skipped its Java call while the exception was pending.
  EXPECT_EQ(java_log(), "clear;draw 1,2;");
  EXPECT_LT(remove_hook(), 0);
}

TEST_F(Calibration, CallbacksOnAThreadOutsideTheVmDoNothing) {
  sim_set_setup_on_own_thread(1);
  targets({10, 20});
  create_hook(display("vlw7test/RecordingDisplay"));
  vt::StdoutCapture out;
  EXPECT_EQ(setup(), 0);
  EXPECT_EQ(out.finish(), kClearing + kClearing);
  EXPECT_EQ(vt::last_exception(), "");
  EXPECT_EQ(java_log(), "");
  EXPECT_EQ(default_display_calls(), 0u);
  EXPECT_LT(remove_hook(), 0);
}

TEST_F(Calibration, DisplayClassWithoutAMethodIsNotInstalled) {
  const HookTable before = table_now();
  create_hook(display("vlw7test/IncompleteDisplay"));
  EXPECT_EQ(vt::last_exception().rfind("java.lang.NoSuchMethodError", 0), 0u);
  EXPECT_NE(vt::last_exception().find("eraseCalTarget"), std::string::npos);
  expect_same_table(before, table_now());
  targets({1, 1});
  setup();
  EXPECT_EQ(java_log(), "");
  EXPECT_EQ(default_display_calls(), 4u) << "the core shows its own display";
  EXPECT_EQ(remove_hook(), 0);
  expect_same_table(before, table_now());
}

// Weak global references made and deleted through the calling thread's table:
// an installation holds two, to the display class and to the control class.
std::vector<jobject> g_made_refs, g_deleted_refs;
bool g_refuse_global_ref = false;

jweak JNICALL counting_new_global_ref(JNIEnv *e, jobject o) {
  if (g_refuse_global_ref) return nullptr;  // as the VM does: null, nothing pending
  jweak r = vt::real()->NewWeakGlobalRef(e, o);
  g_made_refs.push_back(r);
  return r;
}
void JNICALL counting_delete_global_ref(JNIEnv *e, jweak o) {
  g_deleted_refs.push_back(o);
  vt::real()->DeleteWeakGlobalRef(e, o);
}

struct CountedRefs {
  vt::JniTableSwap swap{vt::env()};
  CountedRefs() {
    g_made_refs.clear();
    g_deleted_refs.clear();
    g_refuse_global_ref = false;
    swap.copy.NewWeakGlobalRef = counting_new_global_ref;
    swap.copy.DeleteWeakGlobalRef = counting_delete_global_ref;
  }
};

TEST_F(Calibration, RemovalDeletesTheReferenceThatInstallationMade) {
  jobject d = display("vlw7test/RecordingDisplay");
  CountedRefs refs;
  create_hook(d);
  ASSERT_EQ(g_made_refs.size(), 2u);
  EXPECT_TRUE(g_deleted_refs.empty());
  EXPECT_LT(remove_hook(), 0);
  EXPECT_EQ(g_deleted_refs, g_made_refs);
  remove_hook();
  EXPECT_EQ(g_deleted_refs.size(), 2u) << "a second removal deletes nothing";
}

// A vlCreateHook that fails leaves the installed display, the table and the
// saved entries as they were: the first display keeps drawing, and removal
// still gives the core its own entries back.
TEST_F(Calibration, FailedInstallationLeavesTheWorkingDisplayInPlace) {
  const struct {
    const char *display_class;
    bool refuse_global_ref;
    const char *exception;
  } failures[] = {
      {"vlw7test/IncompleteDisplay", false, "java.lang.NoSuchMethodError: .*eraseCalTarget.*"},
      {"vlw7test/WrongSignatureDisplay", false,
       "java.lang.NoSuchMethodError: .*drawCalTarget\\(SS\\)V"},
      {"vlw7test/SecondDisplay", true,
       "java.lang.RuntimeException: vlCreateHook: cannot make a global reference to the display "
       "class"},
  };
  targets({3, 4});
  for (const auto &f : failures) {
    SCOPED_TRACE(f.display_class);
    const HookTable before = table_now();
    jobject working = display("vlw7test/RecordingDisplay"), failing = display(f.display_class);
    CountedRefs refs;
    create_hook(working);
    const HookTable installed = table_now();
    g_refuse_global_ref = f.refuse_global_ref;
    create_hook(failing);
    g_refuse_global_ref = false;
    EXPECT_TRUE(std::regex_match(vt::last_exception(), std::regex(f.exception)))
        << vt::last_exception();
    expect_same_table(installed, table_now());
    vt::StdoutCapture out;
    setup();
    out.finish();
    EXPECT_EQ(java_log(), "clear;draw 3,4;erase;clear;");
    EXPECT_LT(remove_hook(), 0);
    expect_same_table(before, table_now());
    EXPECT_EQ(g_deleted_refs, g_made_refs) << "every reference made is deleted";
  }
}

// A display method may change the installation itself: the lock is not held
// while Java runs.
TEST_F(Calibration, DisplayMethodsMayInstallAndRemove) {
  targets({1, 2, 3, 4});
  create_hook(display("vlw7test/ReentrantDisplay"));
  vt::StdoutCapture out;
  EXPECT_EQ(setup(), 0);
  out.finish();
  EXPECT_EQ(vt::last_exception(), "");
  EXPECT_EQ(java_log(), "reentrant clear;reentrant draw 1,2;erase;draw 3,4;erase;clear;");
  EXPECT_LT(remove_hook(), 0);
  create_hook(display("vlw7test/RemovingDisplay"));
  vt::StdoutCapture again;
  EXPECT_EQ(setup(), 0);
  again.finish();
  EXPECT_EQ(java_log(), "removing clear;");
  EXPECT_EQ(remove_hook(), 0) << "the display removed itself";
}

TEST_F(Calibration, NullDisplayRaisesAndInstallsNothing) {
  const HookTable before = table_now();
  const uint64_t gets = vt::calls(SIM_OP_GET_HOOK_TABLE);
  create_hook(nullptr);
  EXPECT_EQ(vt::last_exception(),
            "java.lang.NullPointerException: vlCreateHook: display must not be null");
  EXPECT_EQ(vt::calls(SIM_OP_GET_HOOK_TABLE), gets);
  expect_same_table(before, table_now());
  EXPECT_EQ(remove_hook(), 0);
}

TEST_F(Calibration, MissingHookTableChangesNothing) {
  sim_set_hook_table_missing(1);
  create_hook(display("vlw7test/RecordingDisplay"));
  EXPECT_EQ(vt::last_exception(), "");
  EXPECT_EQ(vt::calls(SIM_OP_SET_HOOK_TABLE), 0u);
  sim_set_hook_table_missing(0);
  expect_same_table(defaults(), table_now());
  EXPECT_EQ(remove_hook(), 0);
  EXPECT_EQ(vt::calls(SIM_OP_SET_HOOK_TABLE), 0u);
}

// A second vlCreateHook replaces the display: the callbacks reach the new
// class, the replaced class's reference is deleted, and the copy of the table
// taken at the first installation still holds the core's own entries.
TEST_F(Calibration, ReplacingADisplayKeepsTheCoresEntriesAndDeletesTheReplacedReference) {
  targets({7, 8});
  jobject first = display("vlw7test/RecordingDisplay"), second = display("vlw7test/SecondDisplay");
  CountedRefs refs;
  create_hook(first);
  create_hook(second);
  ASSERT_EQ(g_made_refs.size(), 4u);
  EXPECT_EQ(g_deleted_refs, (std::vector<jobject>{g_made_refs[0], g_made_refs[1]}))
      << "the replaced display's";
  vt::StdoutCapture out;
  setup();
  EXPECT_EQ(out.finish(), kClearing + kClearing);
  EXPECT_EQ(java_log(), "second clear;second draw 7,8;second erase;second clear;");
  EXPECT_LT(remove_hook(), 0);
  expect_same_table(defaults(), table_now());
  EXPECT_EQ(g_deleted_refs, g_made_refs);
  vt::StdoutCapture again;
  setup();
  EXPECT_EQ(again.finish(), "");
  EXPECT_EQ(java_log(), "");
  EXPECT_EQ(default_display_calls(), 4u) << "the core's own display is back";
}

// A display method that installs another display in its place: once removed,
// the core has its entries back and both references are gone.
TEST_F(Calibration, ReplacementFromInsideADisplayMethodLeavesNothingBehind) {
  targets({1, 2, 3, 4});
  jobject d = display("vlw7test/ReentrantDisplay");
  CountedRefs refs;
  create_hook(d);
  vt::StdoutCapture out;
  EXPECT_EQ(setup(), 0);
  out.finish();
  EXPECT_EQ(java_log(), "reentrant clear;reentrant draw 1,2;erase;draw 3,4;erase;clear;");
  EXPECT_LT(remove_hook(), 0);
  expect_same_table(defaults(), table_now());
  EXPECT_EQ(g_made_refs.size(), 4u);
  EXPECT_EQ(g_deleted_refs, g_made_refs);
}

TEST_F(Calibration, MissingHookTableDeletesTheReferenceItMade) {
  sim_set_hook_table_missing(1);
  jobject d = display("vlw7test/RecordingDisplay");
  CountedRefs refs;
  create_hook(d);
  sim_set_hook_table_missing(0);
  ASSERT_EQ(g_made_refs.size(), 2u);
  EXPECT_EQ(g_deleted_refs, g_made_refs);
  EXPECT_EQ(remove_hook(), 0) << "nothing was installed";
}

// Entries of code that is neither the core's nor vlW7's, which another writer
// may put into the core's table. Each does something of its own, so that no
// two are folded into one function.
volatile int g_other_entry_ran = -1;
template <int N>
void other_entry() {
  g_other_entry_ran = N;
}
constexpr CoreHook kOtherEntries[] = {&other_entry<0>, &other_entry<1>, &other_entry<2>,
                                      &other_entry<3>, &other_entry<4>, &other_entry<5>,
                                      &other_entry<6>, &other_entry<7>};

bool is_other_entry(CoreHook entry) {
  return std::find(std::begin(kOtherEntries), std::end(kOtherEntries), entry) !=
         std::end(kOtherEntries);
}

// A slot that holds another writer's entry by the time of the removal keeps
// it: only slots that still hold vlW7's callbacks are given back.
TEST_F(Calibration, RemovalGivesBackOnlySlotsThatStillHoldItsCallbacks) {
  for (int slot : {kHookSlotClearDisplay, kHookSlotEraseTarget, kHookSlotDrawTarget}) {
    SCOPED_TRACE(slot);
    sim_reset();
    create_hook(display("vlw7test/RecordingDisplay"));
    core_get_hook_table()->slots[slot] = kOtherEntries[0];
    EXPECT_LT(remove_hook(), 0);
    HookTable expected = defaults();
    expected.slots[slot] = kOtherEntries[0];
    expect_same_table(expected, table_now());
  }
}

// Another writer changes the draw slot again and again, each time from the
// entry it put there last, while this copy installs and removes its display.
// A claim changes a slot only from the entry it saw there; one that finds a
// slot changed under it is refused and takes back what it had claimed; a
// removal gives back what was taken. So the writer only ever finds vlW7's
// callback or its own last entry in the slot, and a refusal leaves the other
// slots as they were.
TEST_F(Calibration, InstallationsRacingAnotherWriterChangeOnlyWhatTheySaw) {
  CoreHook *draw = &core_get_hook_table()->slots[kHookSlotDrawTarget];
  __atomic_store_n(draw, kOtherEntries[0], __ATOMIC_SEQ_CST);
  std::atomic<bool> stop{false};
  std::atomic<int> lost{0};
  std::atomic<int> written{0};
  std::thread writer([&] {
    while (!stop.load()) {
      CoreHook seen = kOtherEntries[written % 8];
      if (__atomic_compare_exchange_n(draw, &seen, kOtherEntries[(written + 1) % 8], false,
                                      __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
        ++written;
      } else if (is_other_entry(seen)) {
        ++lost;  // an entry of this writer's that is no longer its last was written back
        return;
      }
    }
  });
  const HookTable core = defaults();
  jobject d = display("vlw7test/RecordingDisplay");
  int installed = 0, refused = 0;
  std::string failure;
  // Until enough installations were refused (a claim found the slot changed
  // under it), within a few seconds: on a busy machine the two threads may
  // seldom run at the same time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (refused < 20 && lost == 0 && failure.empty() && std::chrono::steady_clock::now() < until) {
    create_hook(d);
    if (vt::last_exception().empty()) {
      ++installed;
      remove_hook();
    } else if (vt::last_exception().rfind("java.lang.IllegalStateException", 0) != 0) {
      failure = vt::last_exception();
    } else {
      ++refused;
      const HookTable now = table_now();
      if (!same_slot(now, core, kHookSlotClearDisplay) ||
          !same_slot(now, core, kHookSlotEraseTarget)) {
        failure = "a refused installation left callbacks in the table";
      }
    }
  }
  stop = true;
  writer.join();
  std::printf(
      "racing another writer (%d entries written): %d installations went through, %d "
      "were refused\n",
      written.load(), installed, refused);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(lost.load(), 0) << "a claim or removal overwrote an entry it had not seen";
  EXPECT_EQ(remove_hook(), 0) << "nothing is left installed";
}

// An entry of a library that merely links to vlW7 is not another copy's: it is
// installed over and given back like the core's own.
TEST_F(Calibration, AnEntryOfALibraryThatLinksToVlw7IsNotAnotherCopys) {
  void *fixture = dlopen(VLW7_LINKS_FIXTURE, RTLD_NOW);
  ASSERT_NE(fixture, nullptr) << dlerror();
  auto entry = reinterpret_cast<CoreHook>(dlsym(fixture, "vlw7_fixture_entry"));
  ASSERT_NE(entry, nullptr);
  HookTable before = defaults();
  before.slots[kHookSlotClearDisplay] = entry;
  core_get_hook_table()->slots[kHookSlotClearDisplay] = entry;
  create_hook(display("vlw7test/RecordingDisplay"));
  EXPECT_EQ(vt::last_exception(), "");
  EXPECT_LT(remove_hook(), 0);
  expect_same_table(before, table_now());
  sim_reset();
  dlclose(fixture);
}

// A callback that kept a local reference per call would pile up references in
// the frame of the one native call that runs a whole calibration, making each
// display call slower than the one before. The cost per call of a setup with
// 100,000 display calls is compared with that of setups with 10,000: a ratio,
// the best of three runs of each, so that the machine's speed does not count.
TEST_F(Calibration, DisplayCallsCostTheSameInLongAndShortCalibrations) {
  create_hook(display("vlw7test/CountingDisplay"));
  auto seconds_per_call = [this](int target_count) {
    targets(std::vector<int16_t>(2 * static_cast<size_t>(target_count), 11));
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      vt::StdoutCapture out;
      const auto start = std::chrono::steady_clock::now();
      setup();
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      out.finish();
      best = std::min(best, took.count() / (2.0 * target_count + 2));
    }
    return best;
  };
  const double short_runs = seconds_per_call(5000), long_runs = seconds_per_call(50000);
  std::printf("display call: %.0f ns in setups of 10,000 calls, %.0f ns in setups of 100,000\n",
              short_runs * 1e9, long_runs * 1e9);
  EXPECT_LT(long_runs / short_runs, 3.0);
  EXPECT_EQ(vt::last_exception(), "");
  EXPECT_LT(remove_hook(), 0);
}

}  // namespace
