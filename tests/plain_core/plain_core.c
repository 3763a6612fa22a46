/* A stand-in core written in plain C that exports its 22 operations and
   nothing else, as a core built without any C++ runtime would. The archive
   test loads the shipped vlW7 against it on every Java VM: vlW7 must need
   nothing from the core's process that the core does not offer. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "vistrel_core.h"

#define OP __attribute__((visibility("default")))

static HookTable table;
static HookTable *active = &table;

OP int16_t core_is_connected(void) { return 7; }
OP int16_t core_send_command(const char *text) { return (int16_t)strlen(text); }
OP int16_t core_send_message(const char *text) { return (int16_t)strlen(text); }
OP int16_t core_newest_int_sample(void *record) { (void)record; return 0; }
OP int16_t core_newest_float_sample(void *record) { (void)record; return 0; }
OP int16_t core_eye_available(void) { return 1; }
OP int16_t core_send_key_button(int32_t code, uint16_t modifiers, int16_t state) {
  (void)state;
  return (int16_t)(code + modifiers);
}
OP int16_t core_dummy_open(void) { return 0; }
OP int16_t core_tracker_version(char *buffer) {
  snprintf(buffer, CORE_VERSION_BUFFER_SIZE, "%s", "plain C core");
  return 3;
}
OP int16_t core_open_connection(uint16_t mode) { return (int16_t)mode; }
OP void core_close_connection(void) {}
OP void core_pump_delay(int32_t delay) { (void)delay; }
OP int32_t core_receive_data_file(const char *source, const char *destination, uint8_t flags) {
  (void)source;
  (void)destination;
  return flags;
}
OP int16_t core_open_data_file(const char *name) { return (int16_t)strlen(name); }
OP void core_set_offline_mode(void) {}
OP int16_t core_start_recording(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (int16_t)(a + b + c + d);
}
OP void core_stop_recording(void) {}
OP int16_t core_close_data_file(void) { return 0; }
OP int16_t core_set_tracker_address(const char *address) { return (int16_t)strlen(address); }
OP void core_set_hook_table(HookTable *t) {
  if (t != NULL) active = t;
}
OP HookTable *core_get_hook_table(void) { return &table; }

/* Setup: one clear and one target at (11, -12) through the table's entries. */
OP int16_t core_tracker_setup(void) {
  CoreHook clear = active->slots[kHookSlotClearDisplay];
  CoreHook draw = active->slots[kHookSlotDrawTarget];
  if (clear != NULL) clear();
  if (draw != NULL) ((CoreDrawTargetHook)draw)(11, -12);
  return 0;
}
