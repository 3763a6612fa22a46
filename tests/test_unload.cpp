// A plug-in that loads its own copy of vlW7 in a class loader of its own,
// installs a display and is dropped without removing it: when the VM unloads
// that copy, the core gets its own display entries back, so the next setup
// through another copy does not call into unmapped code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "capture.h"
#include "jvm.h"
#include "sim.h"

namespace {

std::string java_log() {
  auto s = static_cast<jstring>(
      vt::call_object(vt::cls("vlw7test/Log"), "take", "()Ljava/lang/String;"));
  return vt::to_utf8(s);
}

TEST(Unload, ADroppedPluginGivesTheCoreItsDisplayBack) {
  vt::LocalFrame frame;
  sim_reset();
  vt::vl_int("vlRemoveHook", "()I");
  // About the display bridge: setup's immediate sequence.
  vt::vl_int("vlVistrelDummyOpen", "()I");
  vt::vl_int("vlSendCommand", "(Ljava/lang/String;)I", vt::jstr("setup_pace = instant"));
  const int16_t target[] = {9, -9};
  sim_set_calibration_targets(target, 1);
  HookTable core_entries;
  sim_default_hook_entries(&core_entries);
  java_log();

  // A copy under another path: the VM loads it beside the test's own vlW7.
  namespace fs = std::filesystem;
  // Of this process alone: the same test runs at once on other VMs.
  const fs::path dir = fs::path(testing::TempDir()) / ("vlw7_plugin_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path copy = dir / "libvlW7.so";
  fs::copy_file(fs::path(VLW7_LIBRARY_DIR) / "libvlW7.so", copy,
                fs::copy_options::overwrite_existing);

  jobject display = vt::env()->AllocObject(vt::cls("vlw7test/RecordingDisplay"));
  vt::StdoutCapture out;
  auto result = static_cast<jstring>(
      vt::call_object(vt::cls("vlw7test/PluginHost"), "installAndDrop",
                      "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/Object;)Ljava/lang/String;",
                      vt::jstr(VLW7_TEST_CLASSPATH), vt::jstr(copy.c_str()), display));
  ASSERT_EQ(vt::last_exception(), "");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(vt::to_utf8(result), "");
  EXPECT_EQ(java_log(), "clear;draw 9,-9;erase;clear;") << "the plug-in's display was installed";

  const HookTable now = *core_get_hook_table();
  for (int i = 0; i < kHookSlotCount; ++i) {
    EXPECT_EQ(now.slots[i], core_entries.slots[i]) << "slot " << i;
  }
  const uint64_t before = sim_default_hook_calls(kHookSlotClearDisplay);
  EXPECT_EQ(vt::vl_int("vlDoTrackerSetup", "()I"), 0);
  EXPECT_EQ(out.finish(), "CLEARING !!!!!!!!!!!!!!CLEARING !!!!!!!!!!!!!!")
      << "only the plug-in's setup reached a display of vlW7";
  EXPECT_EQ(sim_default_hook_calls(kHookSlotClearDisplay), before + 2);
  EXPECT_EQ(java_log(), "");
  fs::remove_all(dir);
}

}  // namespace
