// Loads vlW7.dll as a Java VM would, calls every native through a minimal
// JNI environment, and checks through the simulated core's DLL that each call
// reached its operation with the right arguments. Prints "N passed, M failed".
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "mini_jni.h"
#include "sim_api.h"

namespace {

// Both counters are plain ints because check runs on the main thread; the race test's workers
// count in atomics of their own. main turns g_failed into the exit status.
int g_passed = 0, g_failed = 0;

// A failed check is printed and counted but does not stop the test, so code that goes on to use a
// checked pointer tests it again itself.
void check(bool ok, const std::string &what) {
  if (ok) {
    ++g_passed;
  } else {
    ++g_failed;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

// Set by main and read by native() on each lookup. free_with_display_installed frees the module
// and clears this, so lookups through native() have to come before that test.
HMODULE g_dll;

// Builds the JNI export name from the fixed class prefix and the method, and looks it up in g_dll.
// Nothing verifies Fn against the export, so the caller must give the exact signature. A missing
// export ends the program with status 2. The address passes through void *, so Fn may itself be
// void * for callers that cast the result later.
template <typename Fn>
Fn native(const char *method) {
  const std::string name =
      std::string("Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_") + method;
  auto p = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(g_dll, name.c_str())));
  if (p == nullptr) {
    std::printf("vlW7.dll does not export %s\n", name.c_str());
    std::exit(2);
  }
  return p;
}

using VoidFn = jint(JNICALL *)(JNIEnv *, jclass);
using NoArgInt = jint(JNICALL *)(JNIEnv *, jclass);
using NoArgVoid = void(JNICALL *)(JNIEnv *, jclass);
using IntArgInt = jint(JNICALL *)(JNIEnv *, jclass, jint);
using IntArgVoid = void(JNICALL *)(JNIEnv *, jclass, jint);
using TextInt = jint(JNICALL *)(JNIEnv *, jclass, jstring);

JNIEnv *env() {
  return mini::env();
}
// `i` selects among an operation's texts: for receive data file, 0 is the source and 1 the
// destination. The result is built from a C string and so ends at the first zero byte; the pair C0
// 80 holds none and comes through whole.
std::string last_text(int op, int i = 0) {
  char buf[512];
  sim_last_text(op, i, buf, sizeof buf);
  return buf;
}

// Scripts a status or passes arguments whose high bits are set, then reads back from the simulated
// core what arrived, so a wrong width or a wrong sign extension shows as a different number.
void plain_forwarders() {
  const struct {
    const char *method;
    int op;
  } statuses[] = {
      {"vlCloseDataFile", SIM_OP_CLOSE_DATA_FILE}, {"vlDoTrackerSetup", SIM_OP_TRACKER_SETUP},
      {"vlVistrelDummyOpen", SIM_OP_DUMMY_OPEN},   {"vlVistrelIsConnected", SIM_OP_IS_CONNECTED},
      {"vlGetEyeAvailable", SIM_OP_EYE_AVAILABLE}, {"vlGetTrackerVersion", SIM_OP_TRACKER_VERSION}};
  for (const auto &s : statuses) {
    // As 16-bit values these are -1, 32767 and -32768. Zero extension would give 65535 for the
    // first and 32768 for the last, so both signs and both limits are covered.
    for (int32_t core : {0xFFFF, 0x7FFF, 0x8000}) {
      sim_script_status(s.op, core, 1);
      const jint got = native<NoArgInt>(s.method)(env(), nullptr);
      check(got == static_cast<int16_t>(core), std::string(s.method) + " widens " +
                                                   std::to_string(core) + ", got " +
                                                   std::to_string(got));
    }
  }
  // 65541 is 0x10005, whose low 16 bits are 5.
  native<IntArgInt>("vlOpenVistrelConnection")(env(), nullptr, (1 << 16) + 5);
  check(sim_last_call(SIM_OP_OPEN_CONNECTION).args[0] == 5, "open connection takes 16 bits");
  native<jint(JNICALL *)(JNIEnv *, jclass, jint, jint, jint, jint)>("vlStartRecording")(
      env(), nullptr, 0x101, 2, 0x1FF, 0);
  // 0x101 keeps its low byte 1, and 0x1FF becomes 0xFF. The four expected values differ from each
  // other, so swapped arguments would be noticed too.
  const SimCall rec = sim_last_call(SIM_OP_START_RECORDING);
  check(rec.args[0] == 1 && rec.args[1] == 2 && rec.args[2] == 0xFF && rec.args[3] == 0,
        "start recording takes the low bytes");
  native<jint(JNICALL *)(JNIEnv *, jclass, jint, jint)>("vlSendKeyButton")(env(), nullptr,
                                                                           0x12345678, 65601);
  // 65601 is 65536 + 65, so 65 is left after narrowing to 16 bits. The code 0x12345678 needs more
  // than 16 bits, which shows that it is not narrowed. The 10 does not come from the Java call.
  const SimCall key = sim_last_call(SIM_OP_SEND_KEY_BUTTON);
  check(key.args[0] == 0x12345678 && key.args[1] == 65 && key.args[2] == 10,
        "send key button: code unchanged, low 16 bits, constant 10");
  native<IntArgVoid>("vlPumpDelay")(env(), nullptr, -70000);
  // -70000 does not fit in 16 bits; narrowing it would give -4464.
  check(sim_last_call(SIM_OP_PUMP_DELAY).args[0] == -70000, "pump delay unchanged");
  for (const char *m : {"vlCloseVistrelConnection", "vlSetOfflineMode", "vlStopRecording"}) {
    native<NoArgVoid>(m)(env(), nullptr);
  }
  // A count of exactly 1 needs the counters to start from zero, which is why main runs sim_reset
  // before this test.
  check(sim_last_call(SIM_OP_CLOSE_CONNECTION).count == 1 &&
            sim_last_call(SIM_OP_SET_OFFLINE_MODE).count == 1 &&
            sim_last_call(SIM_OP_STOP_RECORDING).count == 1,
        "void natives reach their operations");
}

// Each native is called twice: once with a text that must arrive byte for byte, and once with
// null, which must throw before the core is reached.
void text_forwarders() {
  const struct {
    const char *method;
    int op;
  } texts[] = {{"vlSendCommand", SIM_OP_SEND_COMMAND},
               {"vlSendMessage", SIM_OP_SEND_MESSAGE},
               {"vlOpenDataFile", SIM_OP_OPEN_DATA_FILE},
               {"vlSetVistrelAddress", SIM_OP_SET_TRACKER_ADDRESS}};
  for (const auto &t : texts) {
    sim_script_status(t.op, -2, 1);
    mini::reset();
    // C0 80 is how modified UTF-8 writes U+0000. The core must receive those two bytes and the z
    // after them, not a text cut at a NUL. The z also ends the hex escape, as it is no hex digit.
    const jint got = native<TextInt>(t.method)(env(), nullptr, mini::new_string("a\xC0\x80z"));
    check(got == -2 && last_text(t.op) == "a\xC0\x80z", std::string(t.method) + " text and status");
    // The record was reset just before the call, so one borrow and one release belong to this call
    // alone; a missing release would leak the characters in a real VM.
    check(mini::record().texts_borrowed == 1 && mini::record().texts_released == 1,
          std::string(t.method) + " gives its text back");
    // The operation's count must stay put across the null call. The record is not reset in
    // between, so a single exception also proves that the first call threw none. rfind with
    // position 0 is a prefix test, which leaves the message free.
    const uint64_t before = sim_last_call(t.op).count;
    native<TextInt>(t.method)(env(), nullptr, nullptr);
    check(sim_last_call(t.op).count == before && mini::record().thrown.size() == 1 &&
              mini::record().thrown[0].rfind("java/lang/NullPointerException", 0) == 0,
          std::string(t.method) + " refuses null");
  }
  // -1048576 has sixteen zero low bits, so a status narrowed to 16 bits would come back as 0.
  sim_script_status(SIM_OP_RECEIVE_DATA_FILE, -(1 << 20), 1);
  mini::reset();
  const jint got = native<jint(JNICALL *)(JNIEnv *, jclass, jstring, jstring, jint)>(
      "vlReceiveDataFile")(env(), nullptr, mini::new_string("src.vtd"),
                           mini::new_string("C:\\data\\dst.vtd"), 0x100);
  check(got == -(1 << 20), "receive data file returns 32 bits unchanged");
  // 0x100 has a zero low byte, so the core sees 0; a conversion that treats any nonzero value as
  // true would have given 1.
  check(last_text(SIM_OP_RECEIVE_DATA_FILE, 0) == "src.vtd" &&
            last_text(SIM_OP_RECEIVE_DATA_FILE, 1) == "C:\\data\\dst.vtd" &&
            sim_last_call(SIM_OP_RECEIVE_DATA_FILE).args[0] == 0,
        "receive data file arguments");
  check(mini::record().texts_released == 2, "receive data file gives both texts back");

  // The operation's status is scripted as negative, and the version text must still come back.
  sim_set_version("VISTREL WINE 1.0", -3);
  sim_script_status(SIM_OP_TRACKER_VERSION, -3, 1);
  jstring v = reinterpret_cast<jstring(JNICALL *)(JNIEnv *, jclass)>(
      native<void *>("vlGetTrackerVersionString"))(env(), nullptr);
  check(v != nullptr && mini::deref(v)->text == "VISTREL WINE 1.0", "version text");
}

void samples() {
  mini::new_class("eyetracking/quorvexlab/FSample", {},
                  {"time:J", "flags:I", "gx:[F", "gy:[F", "pa:[F", "status:I"});
  // Pupil values are ints in Java but 16 bits wide in the core's record, so they widen on the way,
  // while gaze values stay shorts.
  mini::new_class("eyetracking/quorvexlab/ISample", {},
                  {"time:J", "flags:I", "gx:[S", "gy:[S", "pa:[I", "status:I"});
  auto get_float = reinterpret_cast<jobject(JNICALL *)(JNIEnv *, jclass)>(
      native<void *>("vlGetNewestFloatSample"));
  auto get_int =
      reinterpret_cast<jobject(JNICALL *)(JNIEnv *, jclass)>(native<void *>("vlGetNewestSample"));

  FloatSampleRecord f;
  // The fill gives members that are not set below a nonzero pattern, so a native that reads from
  // the wrong offset does not find a plausible zero.
  std::memset(&f, 0xA5, sizeof f);
  // The time goes into a Java long: sign extension keeps INT32_MIN, whereas zero extension would
  // give 2147483648. The flags go the other way: 0xFFFF must become 65535, not -1.
  f.time = INT32_MIN;
  f.flags = 0xFFFF;
  f.gx[0] = 1.5f;
  f.gx[1] = -2.0f;
  f.gy[0] = 3.0f;
  f.gy[1] = 4.0f;
  f.pa[0] = 900.0f;
  f.pa[1] = 901.0f;
  f.status = 7;
  sim_script_sample(SIM_OP_NEWEST_FLOAT_SAMPLE, 1, 0, &f, sizeof f);
  mini::reset();
  jobject s = get_float(env(), nullptr);
  check(s != nullptr && mini::record().thrown.empty(), "float sample made");
  if (s != nullptr) {
    mini::Object *o = mini::deref(s);
    check(o->ints["time"] == INT32_MIN && o->ints["flags"] == 65535 && o->ints["status"] == 7,
          "float sample scalars");
    float gx[2];
    // Arrays are kept as raw bytes: 8 bytes are two floats, one for each eye's slot, and the size
    // check on pa expects the same.
    std::memcpy(gx, o->refs["gx"]->array.data(), 8);
    check(gx[0] == 1.5f && gx[1] == -2.0f && o->refs["pa"]->array.size() == 8, "float arrays");
  }

  IntSampleRecord i;
  std::memset(&i, 0xA5, sizeof i);
  // 0xFFFF must widen to 65535 as an unsigned value, while the -1 in gx must keep its sign.
  i.pa[0] = 0xFFFF;
  i.pa[1] = 1;
  i.gx[0] = -1;
  i.gx[1] = 2;
  sim_script_sample(SIM_OP_NEWEST_INT_SAMPLE, 1, 0, &i, sizeof i);
  s = get_int(env(), nullptr);
  check(s != nullptr, "int sample made");
  if (s != nullptr) {
    int32_t pa[2];
    std::memcpy(pa, mini::deref(s)->refs["pa"]->array.data(), 8);
    int16_t gx[2];
    std::memcpy(gx, mini::deref(s)->refs["gx"]->array.data(), 4);
    check(pa[0] == 65535 && pa[1] == 1 && gx[0] == -1, "int sample widening");
  }
  // The same record is scripted again with status 0 in place of 1, so the null result comes from
  // the status and not from the data.
  sim_script_sample(SIM_OP_NEWEST_INT_SAMPLE, 0, 0, &i, sizeof i);
  check(get_int(env(), nullptr) == nullptr, "no sample gives null");
}

// Follows one display through its life: installation changes the core's table, setup runs through
// the changed entries into the display's static methods, and removal puts the table back as it
// was.
void hooks() {
  jclass display = mini::new_class(
      "Display", {"drawCalTarget(SS)V", "eraseCalTarget()V", "clearCalDisplay()V"}, {});
  // Two x,y pairs, including both limits of a short, to show that coordinates reach the display
  // with their sign.
  const int16_t targets[] = {-1, 32767, 100, -32768};
  sim_set_calibration_targets(targets, 2);
  // A copy by value, kept to compare with the table after installation and again after removal.
  HookTable before = *core_get_hook_table();
  mini::reset();
  native<void(JNICALL *)(JNIEnv *, jclass, jobject)>("vlCreateHook")(env(), nullptr,
                                                                     mini::new_object(display));
  HookTable installed = *core_get_hook_table();
  bool only_display_slots = true;
  // A slot must be unchanged exactly when it lies outside 8 to 10. Slot 7 has to be equal and slot
  // 9 has to differ; either one the other way round clears the flag.
  for (int k = 0; k < kHookSlotCount; ++k) {
    only_display_slots &= (before.slots[k] == installed.slots[k]) == (k < 8 || k > 10);
  }
  check(only_display_slots && mini::record().thrown.empty(), "hook installs slots 8 to 10");
  sim_script_status(SIM_OP_TRACKER_SETUP, 0, 1);
  native<NoArgInt>("vlDoTrackerSetup")(env(), nullptr);
  const auto &calls = mini::record().static_calls;
  // Setup clears, draws and erases each target, then clears again: with two targets that is 1 + 2
  // * 2 + 1 = 6 calls.
  check(calls.size() == 6 && calls[0].method == "clearCalDisplay" &&
            calls[1].method == "drawCalTarget" && calls[1].args == std::vector<int>{-1, 32767} &&
            calls[2].method == "eraseCalTarget" && calls[3].args == std::vector<int>{100, -32768} &&
            calls[5].method == "clearCalDisplay",
        "calibration reaches the display's static methods in order");
  // The native's result is the environment's answer to the request to detach the thread, which
  // here is a refusal. The table and the global reference must be put right all the same.
  const jint detach = native<NoArgInt>("vlRemoveHook")(env(), nullptr);
  HookTable after = *core_get_hook_table();
  check(detach == JNI_ERR && std::memcmp(&before, &after, sizeof before) == 0 &&
            mini::record().global_refs == 0,
        "removal restores the table, deletes the reference, returns the refusal");
}

// One thread runs tracker setup over and over while another installs and
// removes the display, alternating two display classes. Every display call
// must go to a live class reference and a method of that class.
void hook_race() {
  // Two classes with the same methods: if a call paired one display's class with the other's
  // method, the environment would count it in wrong_class_calls.
  jclass a = mini::new_class("RaceA",
                             {"drawCalTarget(SS)V", "eraseCalTarget()V", "clearCalDisplay()V"}, {});
  jclass b = mini::new_class("RaceB",
                             {"drawCalTarget(SS)V", "eraseCalTarget()V", "clearCalDisplay()V"}, {});
  const int16_t target[] = {5, -5};
  sim_set_calibration_targets(target, 1);
  native<NoArgInt>("vlVistrelDummyOpen")(env(), nullptr);
  core_send_command("setup_pace = instant");  // about the display bridge: the immediate sequence
  mini::reset();
  // Set after the reset so that the reset cannot clear it. With it the environment counts the
  // display calls instead of storing each one, which would pile up over the run.
  mini::record().count_only = true;
  // The exports are looked up once, before the threads start, so the loops spend their time in the
  // natives and a missing export ends the program before any thread runs.
  auto setup = native<NoArgInt>("vlDoTrackerSetup");
  auto create = native<void(JNICALL *)(JNIEnv *, jclass, jobject)>("vlCreateHook");
  auto remove = native<NoArgInt>("vlRemoveHook");
  const jobject displays[2] = {mini::new_object(a), mini::new_object(b)};
  // Millions of clear texts go to NUL, not into the test's output.
  std::fflush(stdout);
  // The redirection works on descriptor 1, beneath stdio. Hence the flush before it, which keeps
  // earlier results out of NUL, and the flush before the restoring, which keeps buffered clear
  // texts out of the test's output.
  const int saved_stdout = _dup(1);
  const int nul = _open("NUL", _O_WRONLY);
  _dup2(nul, 1);
  // The flag and the counters are shared between the main thread and the two workers, so they are
  // atomic.
  std::atomic<bool> stop{false};
  std::atomic<long> setups{0}, changes{0}, failed_setups{0};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::thread calibrating([&] {
    while (!stop) {
      // This thread's own environment, as GetEnv gives it.
      if (setup(env(), nullptr) != 0) ++failed_setups;
      ++setups;
    }
  });
  std::thread installing([&] {
    // Each round ends with a removal, and the flag is tested only between rounds, so no display is
    // left installed when the thread stops.
    for (long n = 0; !stop; ++n) {
      create(env(), nullptr, displays[n % 2]);
      std::this_thread::yield();  // let setup find this display installed now and then
      remove(env(), nullptr);
      ++changes;
    }
  });
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop = true;
  // Both threads must be finished before the record is read below, since it may be read only while
  // no other thread uses the environment.
  calibrating.join();
  installing.join();
  std::fflush(stdout);
  _dup2(saved_stdout, 1);
  _close(saved_stdout);
  _close(nul);
  const mini::Record &r = mini::record();
  std::printf("\nhook race: %ld setups, %ld installations, %lld display calls\n", setups.load(),
              changes.load(), r.static_call_count);
  // Guards against an empty pass: with hardly any rounds, the zero counts below would prove
  // nothing.
  check(setups > 100 && changes > 100, "both threads ran");
  check(failed_setups == 0, "tracker setup succeeded " + std::to_string(failed_setups) + " times");
  // Shows that the two loops really overlapped: display calls happen only when a setup finds a
  // display installed.
  check(r.static_call_count > 0, "display calls reached the display during the race");
  check(r.dead_reference_uses == 0, "no display call used a deleted reference");
  check(r.wrong_class_calls == 0, "every display call matched its class and method");
  check(r.global_refs == 0, "every reference made was deleted");
}

// Looks in the module it is given rather than in g_dll, so a call reaches the chosen copy and that
// copy's own state.
template <typename Fn>
Fn native_of(HMODULE module, const char *method) {
  const std::string name =
      std::string("Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_") + method;
  return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name.c_str())));
}

// Compares the whole table, so it is true only when no copy of the library has an entry left in
// any slot.
bool core_entries_back() {
  HookTable core_entries;
  sim_default_hook_entries(&core_entries);
  return std::memcmp(core_get_hook_table(), &core_entries, sizeof core_entries) == 0;
}

// Two copies of the DLL under two file names, as two plug-ins load them, in
// several orders of install, remove and FreeLibrary; and a display whose class
// the VM collects while it is installed.
void two_copies() {
  using Create = void(JNICALL *)(JNIEnv *, jclass, jobject);
  jclass display = mini::new_class(
      "CopyDisplay", {"drawCalTarget(SS)V", "eraseCalTarget()V", "clearCalDisplay()V"}, {});
  jclass control = mini::new_class("Control", {}, {});
  const int16_t target[] = {3, 4};
  sim_set_calibration_targets(target, 1);
  native<NoArgInt>("vlVistrelDummyOpen")(env(), nullptr);
  core_send_command("setup_pace = instant");  // about the display bridge: the immediate sequence
  // The copies need names of their own, because loading the same file again would return the
  // module already loaded. FALSE lets a copy left from an earlier run be overwritten.
  check(CopyFileA("vlW7.dll", "vlW7_plugin_a.dll", FALSE) &&
            CopyFileA("vlW7.dll", "vlW7_plugin_b.dll", FALSE),
        "two copies of vlW7.dll");
  // Runs one setup straight in the core and tells which display served it. With one target, a
  // plug-in's display gets 4 calls (clear, draw, erase, clear), while the core's own display
  // counts 2 clears; the other side must have stayed idle. It resets the record, so exceptions
  // have to be checked before it is called.
  auto setup_reaches = [&](const char *what) {
    mini::reset();
    const uint64_t clears = sim_default_hook_calls(kHookSlotClearDisplay);
    core_tracker_setup();
    const bool core = sim_default_hook_calls(kHookSlotClearDisplay) == clears + 2;
    const bool display_calls = mini::record().static_calls.size() == 4;
    return std::string(what) == "core" ? core && !display_calls : display_calls && !core;
  };
  // Each order loads both copies afresh and frees both by its end, so none starts with a display
  // left by the one before.
  for (int order = 0; order < 3; ++order) {
    const std::string at = " (order " + std::to_string(order) + ")";
    HMODULE a = LoadLibraryA("vlW7_plugin_a.dll"), b = LoadLibraryA("vlW7_plugin_b.dll");
    check(a != nullptr && b != nullptr && a != b, "both copies load at once" + at);
    if (a == nullptr || b == nullptr) return;
    mini::reset();
    if (order == 0) {
      // A installs, B is refused, A is freed; then B installs and is freed.
      native_of<Create>(a, "vlCreateHook")(env(), control, mini::new_object(display));
      native_of<Create>(b, "vlCreateHook")(env(), control, mini::new_object(display));
      // Exactly one exception since the reset: A's installation threw nothing, and B's was refused
      // because A's display was in place.
      check(mini::record().thrown.size() == 1 &&
                mini::record().thrown[0].rfind("java/lang/IllegalStateException: ", 0) == 0,
            "a second copy's installation is refused" + at);
      check(FreeLibrary(a) != 0 && core_entries_back(), "freeing A gives the core its entries");
      // The earlier refusal must leave nothing behind in B: once A is gone, the same call
      // succeeds.
      native_of<Create>(b, "vlCreateHook")(env(), control, mini::new_object(display));
      check(setup_reaches("display"), "B's display serves" + at);
      check(FreeLibrary(b) != 0 && core_entries_back() && setup_reaches("core"),
            "freeing B gives the core its entries" + at);
    } else if (order == 1) {
      // B installs; A, which never installed, is freed: B keeps serving.
      native_of<Create>(b, "vlCreateHook")(env(), control, mini::new_object(display));
      // Unloading restores the core's entries only for a copy that installed a display; doing it
      // without that condition would take B's display away here.
      check(FreeLibrary(a) != 0 && !core_entries_back() && setup_reaches("display"),
            "freeing a copy that never installed leaves B's display" + at);
      native_of<NoArgInt>(b, "vlRemoveHook")(env(), control);
      check(core_entries_back() && setup_reaches("core"), "B's removal" + at);
      FreeLibrary(b);
    } else {
      // A's display class is collected while installed: as after a removal.
      jclass gone = mini::new_class(
          "GoneDisplay", {"drawCalTarget(SS)V", "eraseCalTarget()V", "clearCalDisplay()V"}, {});
      native_of<Create>(a, "vlCreateHook")(env(), control, mini::new_object(gone));
      // From here on the weak reference to the class gives null. A has not been asked to remove
      // its display, so the next setup has to find the class gone and fall back to the core's
      // display.
      mini::collect(gone);
      check(setup_reaches("core"), "a collected display class reaches the core's display" + at);
      native_of<NoArgInt>(a, "vlRemoveHook")(env(), control);
      // The record was last reset inside setup_reaches, so this count covers both that setup and
      // the removal.
      check(core_entries_back() && mini::record().dead_reference_uses == 0,
            "removal after the class was collected" + at);
      FreeLibrary(a);
      FreeLibrary(b);
    }
  }
  // Windows does not delete a DLL file that is still mapped into a process, so success shows that
  // no load of either copy is left over.
  check(DeleteFileA("vlW7_plugin_a.dll") && DeleteFileA("vlW7_plugin_b.dll"),
        "both copies are unloaded and can be deleted");
}

// A host that frees vlW7.dll with a display installed: the core gets its own
// display entries back, and its next setup runs them instead of calling into
// the freed DLL.
void free_with_display_installed() {
  jclass display = mini::new_class(
      "Display", {"drawCalTarget(SS)V", "eraseCalTarget()V", "clearCalDisplay()V"}, {});
  HookTable core_entries;
  sim_default_hook_entries(&core_entries);
  native<NoArgInt>("vlVistrelDummyOpen")(env(), nullptr);
  core_send_command("setup_pace = instant");  // about the display bridge: the immediate sequence
  native<void(JNICALL *)(JNIEnv *, jclass, jobject)>("vlCreateHook")(env(), nullptr,
                                                                     mini::new_object(display));
  // Without this the checks after FreeLibrary could pass simply because nothing had been
  // installed.
  check(core_get_hook_table()->slots[kHookSlotClearDisplay] !=
            core_entries.slots[kHookSlotClearDisplay],
        "a display is installed before the DLL is freed");
  // main loaded the module once, so this single call should bring its load count to zero; the
  // GetModuleHandleA check below confirms that it is really gone.
  check(FreeLibrary(g_dll) != 0, "FreeLibrary");
  g_dll = nullptr;
  check(GetModuleHandleA("vlW7.dll") == nullptr, "vlW7.dll is unloaded");
  check(std::memcmp(core_get_hook_table(), &core_entries, sizeof core_entries) == 0,
        "the core's own display entries are back after FreeLibrary");
  // Setup is called in the core directly, as the natives no longer exist. It clears the display at
  // its start and at its end, hence + 2.
  const uint64_t clears = sim_default_hook_calls(kHookSlotClearDisplay);
  check(core_tracker_setup() == 0 && sim_default_hook_calls(kHookSlotClearDisplay) == clears + 2,
        "setup after FreeLibrary shows the core's own display");
}

// The DLLs' version resources, read back through Windows' own version API.
std::string version_string(const char *file, const char *field) {
  // A step that fails yields a text in parentheses, so the line printed by version_resources shows
  // which step it was.
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  if (size == 0) return "(no version resource)";
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(file, 0, size, data.data())) return "(unreadable)";
  char *value = nullptr;
  UINT length = 0;
  const std::string key = std::string("\\StringFileInfo\\040904b0\\") + field;
  // On success `value` points into `data`, which is why the text is copied into a string before
  // the function returns.
  if (!VerQueryValueA(data.data(), key.c_str(), reinterpret_cast<void **>(&value), &length)) {
    return "(no " + std::string(field) + ")";
  }
  // The length includes the terminating NUL: "1.2" is reported as 4 and gives a string of 3. The
  // test for zero keeps the unsigned subtraction from wrapping.
  return std::string(value, length > 0 ? length - 1 : 0);
}

void version_resources() {
  for (const char *file : {"vlW7.dll", "vistrel_core64.dll"}) {
    const std::string name(file);
    check(version_string(file, "FileVersion") == VLW7_VERSION, name + " FileVersion");
    check(version_string(file, "ProductVersion") == VLW7_VERSION, name + " ProductVersion");
    check(version_string(file, "ProductName") == "vlW7", name + " ProductName");
    // Compared with the name the file is loaded by, letter case included, so renaming a DLL means
    // changing its resource too.
    check(version_string(file, "OriginalFilename") == name, name + " OriginalFilename");
    check(!version_string(file, "FileDescription").empty(), name + " FileDescription");
    check(version_string(file, "LegalCopyright").find("Apache License, Version 2.0") !=
              std::string::npos,
          name + " LegalCopyright");
    std::printf("%s: %s %s, \"%s\"\n", file, version_string(file, "ProductName").c_str(),
                version_string(file, "FileVersion").c_str(),
                version_string(file, "FileDescription").c_str());
  }
  check(version_string("vistrel_core64.dll", "FileDescription").find("SIMULATED") !=
            std::string::npos,
        "the simulated core says so in its description");
}

}  // namespace

namespace {

// Pointer gaze on Windows: the simulated core reads the system's cursor, so
// the newest sample lands where this program puts the cursor.
void pointer_gaze() {
  mini::new_class("eyetracking/quorvexlab/FSample", {},
                  {"time:J", "flags:I", "gx:[F", "gy:[F", "pa:[F", "status:I"});
  auto get_float = reinterpret_cast<jobject(JNICALL *)(JNIEnv *, jclass)>(
      native<void *>("vlGetNewestFloatSample"));
  auto command = [](const std::string &text) {
    return native<TextInt>("vlSendCommand")(env(), nullptr, mini::new_string(text.c_str()));
  };
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  // The size keeps the targets apart: at a width of 201 their x values are 150 and 100, farther
  // apart than the 40-pixel tolerance, so a gaze that stayed at the previous point cannot pass.
  check(w > 200 && h > 200, "a screen to point at");
  native<IntArgInt>("vlOpenVistrelConnection")(env(), nullptr, 0);
  // The command takes the last pixel's coordinates rather than the size: a 1024x768 screen is sent
  // as 0 0 1023 767.
  check(command("screen = 0 0 " + std::to_string(w - 1) + " " + std::to_string(h - 1)) == 0,
        "screen set");
  check(command("gaze = pointer") == 0, "pointer gaze accepted");
  // Starts the cursor away from both targets, so that the gaze has to move to reach the first one
  // as well.
  SetCursorPos(w / 4, h / 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  native<jint(JNICALL *)(JNIEnv *, jclass, jint, jint, jint, jint)>("vlStartRecording")(
      env(), nullptr, 1, 1, 1, 1);
  for (const POINT p : {POINT{w * 3 / 4, h / 4}, POINT{w / 2, h * 3 / 4}}) {
    check(SetCursorPos(p.x, p.y) != 0, "cursor set");
    // The position read back appears only in the message, where it tells a cursor that did not
    // move from a gaze that did not follow.
    POINT read{};
    GetCursorPos(&read);
    // A saccade after a human latency: the eyes are there well within 600 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    float gx = 0, gy = 0;
    mini::reset();
    jobject s = get_float(env(), nullptr);
    if (s != nullptr) {
      // Four bytes are the first float of each array, so the gaze is judged by the first eye's
      // slot alone.
      std::memcpy(&gx, mini::deref(s)->refs["gx"]->array.data(), 4);
      std::memcpy(&gy, mini::deref(s)->refs["gy"]->array.data(), 4);
    }
    const bool there = std::abs(gx - p.x) < 40 && std::abs(gy - p.y) < 40;
    check(s != nullptr && there,
          "gaze follows the cursor to " + std::to_string(p.x) + "," + std::to_string(p.y) +
              " (cursor read " + std::to_string(read.x) + "," + std::to_string(read.y) + ", gaze " +
              std::to_string(gx) + "," + std::to_string(gy) + ")");
  }
  native<NoArgVoid>("vlStopRecording")(env(), nullptr);
  // Leaves pointer mode, so that later samples no longer depend on where the cursor stands.
  check(command("gaze = generated") == 0, "generated gaze again");
}

}  // namespace

namespace {

// The simulated core's data files on Windows: every one in the one temporary
// file, read and written at their own offsets; many opened and closed, and
// each received whole.
void data_files() {
  // This test calls the core's functions directly; vlW7.dll takes no part in it.
  check(core_open_connection(0) == 0, "data files: connect");
  for (int i = 0; i < 300; ++i) {
    const std::string name = "w" + std::to_string(i) + ".vtd";
    // The chain stops at the first step that fails, so nothing is written to a file that did not
    // open. The message carries the file's own name, which lets the check below tell the files
    // apart.
    check(core_open_data_file(name.c_str()) == 0 &&
              core_send_message(("in " + name).c_str()) == 0 && core_close_data_file() == 0,
          "data files: " + name + " opened, written and closed");
  }
  char folder[MAX_PATH + 1];
  const DWORD n = GetTempPathA(MAX_PATH + 1, folder);
  // GetTempPathA returns 0 on failure and a larger number than the buffer when the path does not
  // fit. The path it gives ends in a backslash, so the file name is appended directly.
  check(n > 0 && n <= MAX_PATH, "data files: a temporary folder");
  const std::string out = std::string(folder) + "vlw7-wine-received.vtd";
  // The first, a middle and the last file: mixed-up offsets would show as a wrong size or as
  // another file's message.
  for (const char *name : {"w0.vtd", "w150.vtd", "w299.vtd"}) {
    const int32_t size = core_receive_data_file(name, out.c_str(), 0);
    std::string text;
    // Binary mode, as text mode would turn CR LF into LF and the length would no longer match the
    // byte count that the core returned.
    if (FILE *f = std::fopen(out.c_str(), "rb")) {
      char buf[4096];
      size_t got;
      while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
      std::fclose(f);
    }
    // The tab before and the newline after make this match a whole message, so w0.vtd cannot be
    // satisfied by part of a longer name.
    check(size > 0 && static_cast<size_t>(size) == text.size() &&
              text.find(std::string("\tin ") + name + "\n") != std::string::npos,
          std::string("data files: ") + name + " received whole");
  }
  DeleteFileA(out.c_str());
}

}  // namespace

// Returns 0 when all checks pass, 1 when any fails and 2 when the library or one of its exports is
// missing. sim_reset runs before each test that uses the core, so scripted statuses, counts and
// targets do not carry over.
int main() {
  g_dll = LoadLibraryA("vlW7.dll");
  if (g_dll == nullptr) {
    std::printf("cannot load vlW7.dll (error %lu)\n", GetLastError());
    return 2;
  }
  // Needs no reset before it, as it reads the version resources from the files and does not call
  // the core.
  version_resources();
  sim_reset();
  plain_forwarders();
  sim_reset();
  text_forwarders();
  sim_reset();
  samples();
  sim_reset();
  data_files();
  sim_reset();
  pointer_gaze();
  sim_reset();
  hooks();
  sim_reset();
  hook_race();
  sim_reset();
  two_copies();
  sim_reset();
  free_with_display_installed();  // last: vlW7.dll is gone afterwards
  std::printf("\n");              // the library's unterminated diagnostic line ends here
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  std::fflush(stdout);
  return g_failed == 0 ? 0 : 1;
}
