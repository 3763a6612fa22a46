// Plug-ins: each a class loader with its own copy of the control class and of
// vlW7 (a copy of the library file under another path), all sharing the one
// core. Whatever they do, in any order, the VM never jumps into a copy that is
// gone, no copy writes over another's display, and once no copy has a display
// installed, the core's own entries are back. The same holds for two plug-ins
// that load one file under two names (a hard link): the system maps it once,
// and both control classes share that one copy.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "jni_table.h"
#include "jvm.h"
#include "sim.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr char kRefused[] =
    "java.lang.IllegalStateException: vlCreateHook: another copy of vlW7 in this process has a "
    "display installed; it must remove it before this one can install one";
constexpr char kRefusedSameCopy[] =
    "java.lang.IllegalStateException: vlCreateHook: the control class of another class loader "
    "has a display installed through this same vlW7 (one library file loaded under two names); "
    "it must remove it before this one can install one";

// Where plug-in B's vlW7 comes from: a copy of A's file, or a hard link to it.
struct Variant {
  const char *name;
  const char *b_library;  // folder under the test's own
  const char *refused;    // what B's installation raises while A's display is installed
};
constexpr Variant kVariants[] = {{"copies", "b", kRefused}, {"hard link", "l", kRefusedSameCopy}};

jclass plugins() {
  return vt::cls("vlw7test/Plugins");
}

std::string text(jobject s) {
  return s != nullptr ? vt::to_utf8(static_cast<jstring>(s)) : "(null)";
}

std::string java_log() {
  return text(vt::call_object(vt::cls("vlw7test/Log"), "take", "()Ljava/lang/String;"));
}

jobject display(const char *name) {
  return vt::env()->AllocObject(vt::cls(name));
}

// The calls of the core's own clear, draw and erase entries so far.
struct CoreCalls {
  uint64_t clear = sim_default_hook_calls(kHookSlotClearDisplay);
  uint64_t draw = sim_default_hook_calls(kHookSlotDrawTarget);
  uint64_t erase = sim_default_hook_calls(kHookSlotEraseTarget);
};

bool core_entries_back() {
  HookTable core;
  sim_default_hook_entries(&core);
  const HookTable *now = core_get_hook_table();
  for (int i = 0; i < kHookSlotCount; ++i) {
    if (now->slots[i] != core.slots[i]) return false;
  }
  return true;
}

class Plugins : public testing::Test {
 protected:
  void SetUp() override {
    sim_reset();
    vt::vl_int("vlRemoveHook", "()I");
    vt::vl_int("vlVistrelDummyOpen", "()I");
    // These tests are about the display bridge: setup's immediate sequence.
    vt::vl_int("vlSendCommand", "(Ljava/lang/String;)I", vt::jstr("setup_pace = instant"));
    sim_set_calibration_targets(kTarget, 1);
    java_log();
    // Of this process alone: the same tests run at once on other VMs, and a
    // library file rewritten while another process has it mapped crashes that one.
    dir_ = fs::path(testing::TempDir()) / ("vlw7_plugins_" + std::to_string(getpid()));
    for (const char *name : {"a", "b"}) {
      fs::create_directories(dir_ / name);
      fs::copy_file(fs::path(VLW7_LIBRARY_DIR) / "libvlW7.so", dir_ / name / "libvlW7.so",
                    fs::copy_options::overwrite_existing);
    }
    fs::create_directories(dir_ / "l");
    fs::remove(dir_ / "l" / "libvlW7.so");
    fs::create_hard_link(dir_ / "a" / "libvlW7.so", dir_ / "l" / "libvlW7.so");
  }
  void run_case(const char *steps, const Variant &v, const std::string &serves);
  void TearDown() override {
    for (jint p : std::vector<jint>(open_)) drop(p);
    vt::vl_int("vlRemoveHook", "()I");
    sim_reset();
    fs::remove_all(dir_);
  }

  jint open(const char *name) {
    const std::string library = (dir_ / name / "libvlW7.so").string();
    const jint p = vt::call_int(plugins(), "open", "(Ljava/lang/String;Ljava/lang/String;)I",
                                vt::jstr(VLW7_TEST_CLASSPATH), vt::jstr(library.c_str()));
    EXPECT_EQ(vt::last_exception(), "");
    open_.push_back(p);
    return p;
  }
  std::string install(jint p, jobject d) {
    return text(
        vt::call_object(plugins(), "install", "(ILjava/lang/Object;)Ljava/lang/String;", p, d));
  }
  jint remove(jint p) { return vt::call_int(plugins(), "remove", "(I)I", p); }
  jint setup(jint p) { return vt::call_int(plugins(), "setup", "(I)I", p); }
  std::string drop(jint p) {
    open_.erase(std::remove(open_.begin(), open_.end(), p), open_.end());
    return text(vt::call_object(plugins(), "drop", "(I)Ljava/lang/String;", p));
  }
  // A setup through the host's own copy, which has no display installed: it
  // reaches whatever the table holds. Returns what the displays logged.
  std::string host_setup() {
    vt::StdoutCapture out;
    EXPECT_EQ(vt::vl_int("vlDoTrackerSetup", "()I"), 0);
    out.finish();
    return java_log();
  }
  // Which display a host setup reaches, with one target: "A" (RecordingDisplay),
  // "B" (SecondDisplay), "core" (the core's own entries, each request to its
  // own), or what happened instead.
  std::string setup_reaches() {
    const CoreCalls before;
    const std::string log = host_setup();
    const CoreCalls after;
    const uint64_t clear = after.clear - before.clear, draw = after.draw - before.draw,
                   erase = after.erase - before.erase;
    const bool core = clear == 2 && draw == 1 && erase == 1, none = clear + draw + erase == 0;
    if (log == kFirst && none) return "A";
    if (log == kSecond && none) return "B";
    if (log.empty() && core) return "core";
    return "displays logged '" + log + "'; the core's clear, draw, erase entries ran " +
           std::to_string(clear) + ", " + std::to_string(draw) + ", " + std::to_string(erase) +
           " times";
  }

  static constexpr int16_t kTarget[] = {5, -6};
  static constexpr char kFirst[] = "clear;draw 5,-6;erase;clear;";
  static constexpr char kSecond[] = "second clear;second draw 5,-6;second erase;second clear;";
  fs::path dir_;
  std::vector<jint> open_;
};

// Two plug-ins, A and B, in every order of install, remove and drop, with
// copies of vlW7 or with one copy under two names. A's display logs kFirst,
// B's kSecond; after the steps a setup must reach the display named (or the
// core's own), and the core's entries must be back exactly when no display is
// installed. A refused installation raises the variant's refusal; a removal
// by a plug-in that installed nothing changes nothing and returns 0.
TEST_F(Plugins, TwoPluginsInEveryOrderOfInstallRemoveAndDrop) {
  const struct {
    const char *steps;             // A+ / B+ install (B+! refused); A- / B- remove (A-0 / B-0:
                                   // nothing to remove; B-? either, by variant); Ad / Bd drop
    const char *serves;            // "A", "B", "core", or "core via vlW7": the core's entries,
                                   // reached through vlW7's callbacks, which stay in the table
    const char *linked = nullptr;  // what serves with a hard link, when that differs
  } cases[] = {
      {"A+ B+! A- B-0", "core"},  // paired, interleaved
      {"A+ B+! B-0 A-", "core"},
      {"A+ B+! B-0", "A"},      // a refused plug-in's removal leaves the installed display alone
      {"A+ A- B+ B-", "core"},  // one after the other
      {"A+ A- B+", "B"},
      {"A+ Ad B+", "B"},  // dropped with a display installed
      {"A+ Ad B+ B-", "core"},
      {"A+ B+! Ad B+ Bd", "core"},
      {"A+ A- Ad B+", "B"},  // dropped after its removal
      {"B+ Ad", "B"},        // a plug-in that never installed is dropped: B keeps serving
      {"B+ Ad B-", "core"},
      {"A+ Bd", "A"},
      {"A+ A+ B+! Ad B+", "B"},  // a replaced display, then dropped
      // Linked, A's drop leaves the copy loaded for B: its callbacks, whose
      // control class is gone, pass the requests on; B's removal takes them
      // out, and so does B's drop, which unloads the copy.
      {"A+ Ad", "core", "core via vlW7"},
      {"A+ Ad B-?", "core"},
      {"A+ Ad Bd", "core"},
  };
  for (const Variant &v : kVariants) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(v.name) + ": " + c.steps);
      run_case(c.steps, v, v.b_library == std::string("l") && c.linked ? c.linked : c.serves);
    }
  }
}

void Plugins::run_case(const char *steps_text, const Variant &v, const std::string &serves) {
  vt::LocalFrame frame;
  const jint a = open("a"), b = open(v.b_library);
  std::istringstream steps(steps_text);
  std::string step;
  while (steps >> step) {
    SCOPED_TRACE(step);
    const jint p = step[0] == 'A' ? a : b;
    jobject d = display(step[0] == 'A' ? "vlw7test/RecordingDisplay" : "vlw7test/SecondDisplay");
    if (step == "A+" || step == "B+") {
      EXPECT_EQ(install(p, d), "");
    } else if (step == "A+!" || step == "B+!") {
      EXPECT_EQ(install(p, d), v.refused);
    } else if (step[1] == '-') {
      const jint removed = remove(p);
      EXPECT_EQ(vt::last_exception(), "");
      if (step.size() == 2) {
        EXPECT_LT(removed, 0) << "a removal: the refused detach's status";
      } else if (step[2] == '0') {
        EXPECT_EQ(removed, 0) << "nothing to remove";
      } else {
        EXPECT_LE(removed, 0);
      }
    } else {
      EXPECT_EQ(drop(p), "");
    }
  }
  EXPECT_EQ(core_entries_back(), serves == "core");
  EXPECT_EQ(setup_reaches(), serves == "core via vlW7" ? "core" : serves);
  for (jint p : std::vector<jint>(open_)) {
    remove(p);
    EXPECT_EQ(drop(p), "");
  }
  EXPECT_TRUE(core_entries_back());
}

// A plug-in dropped while its display method runs on another thread stays
// loaded until the method returns; it is unloaded afterwards, and the core
// has its entries back.
TEST_F(Plugins, ACopyStaysLoadedWhileItsDisplayMethodRuns) {
  const jint a = open("a");
  ASSERT_EQ(install(a, display("vlw7test/ParkingDisplay")), "");
  vt::StdoutCapture out;
  EXPECT_EQ(text(vt::call_object(plugins(), "dropWhileParked", "(I)Ljava/lang/String;", a)),
            "kept; setup 0; unloaded");
  out.finish();
  open_.clear();
  EXPECT_EQ(java_log(), kFirst);
  EXPECT_TRUE(core_entries_back());
  EXPECT_EQ(host_setup(), "");
}

// The last thing a callback does with Java is to let go of its reference to
// the control class, which keeps its copy of vlW7 loaded; a few instructions
// of the copy run after that. Here, right after that deletion, another thread
// drops the plug-in: the VM collects its loader and starts to unload its copy,
// which gives the core its entries back at once but must not be unmapped
// until the callback has returned.
struct DropInside {
  jint plugin = 0;      // the plug-in to drop; 0 once the drop has started
  std::string library;  // the end of its library's path
  jclass class_class = nullptr, display_class = nullptr;
  std::thread dropper;
  std::string dropped;  // what Plugins.drop said, once it returned
  std::string inside;   // what the callback saw, or "" if it went on as it should
} g_drop_inside;

bool mapped_now(const std::string &library) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(library) != std::string::npos) return true;
  }
  return false;
}

void drop_on_another_thread(jint plugin) {
  JNIEnv *e = nullptr;
  vt::vm()->AttachCurrentThread(reinterpret_cast<void **>(&e), nullptr);
  const jmethodID drop = e->GetStaticMethodID(plugins(), "drop", "(I)Ljava/lang/String;");
  auto r = static_cast<jstring>(e->CallStaticObjectMethod(plugins(), drop, plugin));
  if (e->ExceptionCheck()) {
    g_drop_inside.dropped = "drop: " + vt::take_exception(e);
  } else {
    const char *chars = e->GetStringUTFChars(r, nullptr);
    g_drop_inside.dropped = chars;
    e->ReleaseStringUTFChars(r, chars);
  }
  vt::vm()->DetachCurrentThread();
}

void JNICALL dropping_delete_local_ref(JNIEnv *e, jobject o) {
  DropInside &d = g_drop_inside;
  Dl_info caller{};
  // The callback's two local references are the display class and the control
  // class. It does not look for an exception after its Java call (none is
  // expected here), so checked JNI wants a look before any other call.
  const bool control_class = d.plugin != 0 && dladdr(__builtin_return_address(0), &caller) != 0 &&
                             caller.dli_fname != nullptr &&
                             std::string(caller.dli_fname).find(d.library) != std::string::npos &&
                             vt::real()->ExceptionCheck(e) == JNI_FALSE &&
                             vt::real()->IsInstanceOf(e, o, d.class_class) &&
                             !vt::real()->IsSameObject(e, o, d.display_class);
  vt::real()->DeleteLocalRef(e, o);
  if (!control_class) return;
  d.dropper = std::thread(drop_on_another_thread, d.plugin);
  d.plugin = 0;
  // Nothing here may wait for the dynamic loader, which the unload holds.
  HookTable core;
  sim_default_hook_entries(&core);
  CoreHook *clear = &core_get_hook_table()->slots[kHookSlotClearDisplay];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (__atomic_load_n(clear, __ATOMIC_ACQUIRE) != core.slots[kHookSlotClearDisplay]) {
    if (std::chrono::steady_clock::now() > deadline) {
      d.inside = "the plug-in's copy was not unloaded within 60 s";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The unload has begun; it waits up to 2 s for callbacks.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (!mapped_now(d.library)) {
    // Returning now would run unmapped code.
    std::fputs("FAILED: the plug-in's vlW7 was unloaded while its callback still ran\n", stderr);
    std::abort();
  }
}

TEST_F(Plugins, ACopyIsUnloadedOnlyAfterItsCallbacksHaveReturned) {
  const jint a = open("a");
  ASSERT_EQ(install(a, display("vlw7test/RecordingDisplay")), "");
  DropInside &d = g_drop_inside;
  d.library = "vlw7_plugins_" + std::to_string(getpid()) + "/a/libvlW7.so";
  d.class_class = vt::cls("java/lang/Class");
  d.display_class = vt::cls("vlw7test/RecordingDisplay");
  {
    vt::JniTableSwap swap(vt::env());
    swap.copy.DeleteLocalRef = dropping_delete_local_ref;
    d.plugin = a;
    open_.clear();
    EXPECT_EQ(setup_reaches(),
              "displays logged 'clear;'; the core's clear, draw, erase entries ran 1, 1, 1 times")
        << "the plug-in's display served the first request, the core the others";
  }
  ASSERT_EQ(d.plugin, 0) << "the callback never let go of the control class";
  d.dropper.join();
  EXPECT_EQ(d.inside, "");
  EXPECT_EQ(d.dropped, "") << "unloaded once the callback returned";
  EXPECT_TRUE(core_entries_back());
}

// A callback whose display class was collected passes the request on to the
// entry that its slot held before, with no reference that keeps its copy
// loaded. Here that entry is the test's own, in the slot of the clear, the
// draw or the erase callback: it drops the plug-in from another thread and
// waits until the unload has begun (the slot holds the test's entry again).
// The copy must stay mapped until the callback has returned.
void drop_inside_passed_on_request(int slot) {
  DropInside &d = g_drop_inside;
  if (d.plugin == 0) return;
  d.dropper = std::thread(drop_on_another_thread, d.plugin);
  d.plugin = 0;
  CoreHook *entry = &core_get_hook_table()->slots[slot];
  const CoreHook self = __atomic_load_n(entry, __ATOMIC_ACQUIRE);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (__atomic_load_n(entry, __ATOMIC_ACQUIRE) == self) {
    if (std::chrono::steady_clock::now() > deadline) {
      d.inside = "the plug-in's copy was not unloaded within 60 s";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The unload has begun; it waits up to 2 s for callbacks.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (!mapped_now(d.library)) {
    std::fputs("FAILED: the plug-in's vlW7 was unloaded while its callback still ran\n", stderr);
    std::abort();
  }
}
void passed_on_clear() {
  drop_inside_passed_on_request(kHookSlotClearDisplay);
}
void passed_on_erase() {
  drop_inside_passed_on_request(kHookSlotEraseTarget);
}
void passed_on_draw(int16_t, int16_t) {
  drop_inside_passed_on_request(kHookSlotDrawTarget);
}

TEST_F(Plugins, ACopyStaysLoadedWhileItsCallbackPassesARequestOn) {
  const struct {
    const char *callback;
    int slot;
    CoreHook entry;
  } cases[] = {
      {"clearCalDisplay", kHookSlotClearDisplay, passed_on_clear},
      {"drawCalTarget", kHookSlotDrawTarget, reinterpret_cast<CoreHook>(passed_on_draw)},
      {"eraseCalTarget", kHookSlotEraseTarget, passed_on_erase},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.callback);
    vt::LocalFrame frame;
    HookTable *table = core_get_hook_table();
    const CoreHook core_entry = table->slots[c.slot];
    table->slots[c.slot] = c.entry;
    core_set_hook_table(table);
    const jint a = open("a");
    jobject loaders = vt::call_object(plugins(), "newLoaderList", "()Ljava/util/List;");
    vt::call_void(plugins(), "installThrowAway", "(ILjava/lang/String;Ljava/util/List;)V", a,
                  vt::jstr(VLW7_TEST_JAR), loaders);
    ASSERT_EQ(vt::last_exception(), "");
    ASSERT_EQ(vt::call_int(plugins(), "alive", "(Ljava/util/List;)I", loaders), 0);
    DropInside &d = g_drop_inside;
    d.library = "vlw7_plugins_" + std::to_string(getpid()) + "/a/libvlW7.so";
    d.inside = d.dropped = "";
    d.plugin = a;
    open_.clear();
    {
      vt::StdoutCapture out;
      EXPECT_EQ(vt::vl_int("vlDoTrackerSetup", "()I"), 0);
      out.finish();
    }
    ASSERT_EQ(d.plugin, 0) << "the request never reached the slot's earlier entry";
    d.dropper.join();
    EXPECT_EQ(d.inside, "");
    EXPECT_EQ(d.dropped, "") << "unloaded once the callback returned";
    EXPECT_EQ(table->slots[c.slot], c.entry) << "the unload gave the slot its earlier entry";
    table->slots[c.slot] = core_entry;
    core_set_hook_table(table);
    EXPECT_TRUE(core_entries_back());
  }
}

// The child's half of the bounded-wait test: a callback of plug-in A stops
// for good where VLW7_UNLOAD_CHILD says, "lock" inside its bridge lock (in the
// JNI call that takes its first reference), "unprotected" right after it let
// go of its last one, while another thread drops A. The unload waits for the
// lock and for running callbacks, each only within its bound: the drop must
// end with the copy unloaded, and the child then exits 7, never returning
// into the copy.
struct StuckCallback {
  jint plugin = 0;      // the plug-in to drop, once the callback stops
  std::string library;  // the end of its library's path
  std::string folder;   // the fixture's folder, removed before the exit
  jclass class_class = nullptr, display_class = nullptr;
} g_stuck;

bool from_stuck_plugin(void *caller) {
  Dl_info where{};
  return g_stuck.plugin != 0 && dladdr(caller, &where) != 0 && where.dli_fname != nullptr &&
         std::string(where.dli_fname).find(g_stuck.library) != std::string::npos;
}

[[noreturn]] void drop_stuck_plugin_and_exit() {
  JNIEnv *e = nullptr;
  vt::vm()->AttachCurrentThread(reinterpret_cast<void **>(&e), nullptr);
  const jmethodID drop = e->GetStaticMethodID(plugins(), "dropWithin", "(II)Ljava/lang/String;");
  auto r = static_cast<jstring>(e->CallStaticObjectMethod(plugins(), drop, g_stuck.plugin, 20000));
  std::string dropped;
  if (e->ExceptionCheck()) {
    dropped = "drop: " + vt::take_exception(e);
  } else {
    const char *chars = e->GetStringUTFChars(r, nullptr);
    dropped = chars;
    e->ReleaseStringUTFChars(r, chars);
  }
  std::fprintf(stderr, "unload child: a callback stopped for good; the drop answered '%s'\n",
               dropped.c_str());
  std::error_code ignored;
  fs::remove_all(g_stuck.folder, ignored);
  std::fflush(nullptr);
  _exit(dropped.empty() ? 7 : 9);
}

[[noreturn]] void stop_for_good() {
  std::thread(drop_stuck_plugin_and_exit).detach();
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

jobject JNICALL stuck_new_local_ref(JNIEnv *e, jobject o) {
  if (from_stuck_plugin(__builtin_return_address(0))) stop_for_good();
  return vt::real()->NewLocalRef(e, o);
}

void JNICALL stuck_delete_local_ref(JNIEnv *e, jobject o) {
  const bool control_class = from_stuck_plugin(__builtin_return_address(0)) &&
                             vt::real()->ExceptionCheck(e) == JNI_FALSE &&
                             vt::real()->IsInstanceOf(e, o, g_stuck.class_class) &&
                             !vt::real()->IsSameObject(e, o, g_stuck.display_class);
  vt::real()->DeleteLocalRef(e, o);
  if (control_class) stop_for_good();
}

TEST_F(Plugins, UnloadChildStopsACallbackForGood) {
  const char *where = std::getenv("VLW7_UNLOAD_CHILD");
  if (where == nullptr) GTEST_SKIP() << "run by UnloadWait.*";
  const jint a = open("a");
  ASSERT_EQ(install(a, display("vlw7test/RecordingDisplay")), "");
  g_stuck.library = "vlw7_plugins_" + std::to_string(getpid()) + "/a/libvlW7.so";
  g_stuck.folder = dir_.string();
  g_stuck.class_class = vt::cls("java/lang/Class");
  g_stuck.display_class = vt::cls("vlw7test/RecordingDisplay");
  vt::JniTableSwap swap(vt::env());
  if (std::string(where) == "lock") {
    swap.copy.NewLocalRef = stuck_new_local_ref;
  } else {
    swap.copy.DeleteLocalRef = stuck_delete_local_ref;
  }
  open_.clear();
  g_stuck.plugin = a;
  vt::vl_int("vlDoTrackerSetup", "()I");
  FAIL() << "the plug-in's callback was never called";
}

// Runs this binary's tests that `filter` selects, with `variable` set in the
// environment, and waits up to `seconds`; answers the exit status, or -1 when
// the child had to be killed.
int run_child(const std::string &filter, const std::string &variable, int seconds) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter_arg = "--gtest_filter=" + filter, env_text = variable;
  char *argv[] = {const_cast<char *>(self.c_str()), filter_arg.data(), nullptr};
  std::vector<char *> env;
  for (char **e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back(env_text.data());
  env.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -2;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  std::error_code ignored;
  fs::remove_all(fs::path(testing::TempDir()) / ("vlw7_plugins_" + std::to_string(child)), ignored);
  if (done == 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A callback that never returns, holding its copy's bridge lock or between
// its last reference and its return, holds up the copy's unload only within
// the unload's bound: the dropped plug-in is unloaded all the same.
TEST(UnloadWait, ACallbackThatNeverReturnsHoldsTheUnloadOnlyWithinItsBound) {
  for (const char *where : {"lock", "unprotected"}) {
    SCOPED_TRACE(where);
    EXPECT_EQ(run_child("Plugins.UnloadChildStopsACallbackForGood",
                        std::string("VLW7_UNLOAD_CHILD=") + where, 60),
              7)
        << "7: unloaded; 9: still loaded 20 s after the drop; -1: the child hung";
  }
}

// A display class of the plug-in's own: the installed display keeps neither
// its loader nor its copy of vlW7 alive, so the plug-in can be dropped
// without a removal and a new plug-in can load vlW7 from the same file.
TEST_F(Plugins, APluginsOwnDisplayLetsItGoAndTheSameFileLoadsAgain) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const jint a = open("a");
    ASSERT_EQ(text(vt::call_object(plugins(), "installOwn", "(I)Ljava/lang/String;", a)), "");
    vt::StdoutCapture out;
    EXPECT_EQ(setup(a), 0);
    out.finish();
    EXPECT_EQ(java_log(), "own clear;own draw 5,-6;own erase;own clear;");
    EXPECT_EQ(drop(a), "");
    EXPECT_TRUE(core_entries_back());
  }
}

// A display whose class the VM collects while it is installed (its loader
// dropped by everyone) serves as after a removal: setup reaches the core's own
// display, and the removal gives the core its entries back.
TEST_F(Plugins, ADisplayWhoseClassIsCollectedServesAsAfterARemoval) {
  const jint a = open("a");
  jobject loaders = vt::call_object(plugins(), "newLoaderList", "()Ljava/util/List;");
  vt::call_void(plugins(), "installThrowAway", "(ILjava/lang/String;Ljava/util/List;)V", a,
                vt::jstr(VLW7_TEST_JAR), loaders);
  ASSERT_EQ(vt::last_exception(), "");
  ASSERT_EQ(vt::call_int(plugins(), "alive", "(Ljava/util/List;)I", loaders), 0);
  EXPECT_FALSE(core_entries_back()) << "still installed";
  EXPECT_EQ(setup_reaches(), "core");
  EXPECT_LT(remove(a), 0);
  EXPECT_TRUE(core_entries_back());
}

// vlW7's own global references made on this thread (strong ones counted, weak
// ones listed), and the weak ones it deleted.
int g_strong_refs = 0;
std::vector<jweak> g_made_weak, g_deleted_weak;

bool called_from_vlw7(void *caller) {
  Dl_info where{};
  return dladdr(caller, &where) != 0 && where.dli_fname != nullptr &&
         std::string(where.dli_fname).find("libvlW7.so") != std::string::npos;
}
jobject JNICALL counting_global_ref(JNIEnv *e, jobject o) {
  if (called_from_vlw7(__builtin_return_address(0))) ++g_strong_refs;
  return vt::real()->NewGlobalRef(e, o);
}
jweak JNICALL counting_weak_ref(JNIEnv *e, jobject o) {
  jweak made = vt::real()->NewWeakGlobalRef(e, o);
  if (called_from_vlw7(__builtin_return_address(0))) g_made_weak.push_back(made);
  return made;
}
void JNICALL counting_delete_weak_ref(JNIEnv *e, jweak o) {
  if (called_from_vlw7(__builtin_return_address(0))) g_deleted_weak.push_back(o);
  vt::real()->DeleteWeakGlobalRef(e, o);
}

struct CountedRefs {
  vt::JniTableSwap swap{vt::env()};
  CountedRefs() {
    g_strong_refs = 0;
    g_made_weak.clear();
    g_deleted_weak.clear();
    swap.copy.NewGlobalRef = counting_global_ref;
    swap.copy.NewWeakGlobalRef = counting_weak_ref;
    swap.copy.DeleteWeakGlobalRef = counting_delete_weak_ref;
  }
};

// A refused installation deletes the two weak references it made, whether
// the display is another copy's or another control class's in the same copy.
TEST_F(Plugins, ARefusedInstallationKeepsNoReference) {
  for (const Variant &v : kVariants) {
    SCOPED_TRACE(v.name);
    vt::LocalFrame frame;
    const jint a = open("a"), b = open(v.b_library);
    ASSERT_EQ(install(a, display("vlw7test/RecordingDisplay")), "");
    jobject second = display("vlw7test/SecondDisplay");
    {
      CountedRefs refs;
      EXPECT_EQ(install(b, second), v.refused);
      EXPECT_EQ(g_made_weak.size(), 2u);
      EXPECT_EQ(g_deleted_weak, g_made_weak);
      EXPECT_EQ(g_strong_refs, 0);
    }
    EXPECT_LT(remove(a), 0);
    EXPECT_EQ(drop(a), "");
    EXPECT_EQ(drop(b), "");
  }
}

// Sixty plug-ins, each dropped with a display installed whose class comes
// from a throw-away loader: no display class loader stays alive, and vlW7
// holds no strong reference that could keep one.
TEST_F(Plugins, SixtyDroppedPluginsKeepNoLoaders) {
  jobject loaders = vt::call_object(plugins(), "newLoaderList", "()Ljava/util/List;");
  CountedRefs refs;
  for (int i = 0; i < 60; ++i) {
    vt::LocalFrame frame;
    const jint a = open("a");
    vt::call_void(plugins(), "installThrowAway", "(ILjava/lang/String;Ljava/util/List;)V", a,
                  vt::jstr(VLW7_TEST_JAR), loaders);
    ASSERT_EQ(vt::last_exception(), "");
    ASSERT_EQ(drop(a), "") << "plug-in " << i;
    ASSERT_TRUE(core_entries_back()) << "plug-in " << i;
  }
  EXPECT_EQ(vt::call_int(plugins(), "alive", "(Ljava/util/List;)I", loaders), 0);
  EXPECT_EQ(g_strong_refs, 0);
  EXPECT_EQ(g_made_weak.size(), 120u) << "two weak references an installation, the display's "
                                         "and the control class's";
}

// The child's half of the exit test: a display installed, a data file
// received into a FIFO that nobody reads (refused at once, never waiting), a
// core call that waits inside the core holding its lock, then System.exit(7).
TEST(ExitChild, ExitsWhileACoreCallWaits) {
  if (std::getenv("VLW7_EXIT_CHILD") == nullptr) GTEST_SKIP() << "run by Exit.*";
  vt::vl_int("vlVistrelDummyOpen", "()I");
  vt::vl_int("vlSendCommand", "(Ljava/lang/String;)I", vt::jstr("setup_pace = instant"));
  vt::vl_void("vlCreateHook", "(Ljava/lang/Object;)V", display("vlw7test/RecordingDisplay"));
  ASSERT_EQ(vt::vl_int("vlOpenDataFile", "(Ljava/lang/String;)I", vt::jstr("exit.vtd")), 0);
  ASSERT_EQ(vt::vl_int("vlCloseDataFile", "()I"), 0);
  const std::string fifo = testing::TempDir() + "vlw7_exit_fifo_" + std::to_string(getpid());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(vt::vl_int("vlReceiveDataFile", "(Ljava/lang/String;Ljava/lang/String;I)I",
                       vt::jstr("exit.vtd"), vt::jstr(fifo.c_str()), 0),
            -2);
  unlink(fifo.c_str());
  sim_stall(SIM_OP_IS_CONNECTED);
  std::thread([] {
    JNIEnv *env = nullptr;
    vt::vm()->AttachCurrentThreadAsDaemon(reinterpret_cast<void **>(&env), nullptr);
    jclass c = env->FindClass("morav/engine/controls/eyetracking/quorvexlab/Vistrel");
    env->CallStaticIntMethod(c, env->GetStaticMethodID(c, "vlVistrelIsConnected", "()I"));
  }).detach();
  while (sim_stalled_calls() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::fflush(nullptr);
  // 7 when all went as expected: the parent tells a failure here by another status.
  vt::call_void(vt::cls("java/lang/System"), "exit", "(I)V", HasFailure() ? 9 : 7);
}

// System.exit while another thread waits inside the core, with a display
// installed: the process ends with the exit status, at once. vlW7 makes no
// core call at process exit.
TEST(Exit, EndsWhileAnotherThreadWaitsInTheCore) {
  const int status = run_child("ExitChild.*", "VLW7_EXIT_CHILD=1", 20);
  ASSERT_NE(status, -1) << "the process did not end within 20 s of System.exit";
  EXPECT_EQ(status, 7);
}

}  // namespace
