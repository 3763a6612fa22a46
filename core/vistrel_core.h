// The operations of the tracker core library vistrel_core64 that the bridge
// calls, and the records it exchanges with them. On Windows every operation
// is imported by ordinal (vistrel_core64.def beside this file); on Linux vlW7
// looks each up by name in the process's core when it is loaded
// (bound_core.cpp). Any stand-in core exports exactly these names.
#ifndef VLW7_CORE_VISTREL_CORE_H
#define VLW7_CORE_VISTREL_CORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One slot of the hook table. Slots hold functions of several shapes; the
// slot type is a plain pointer to function, cast to the slot's own shape at
// the call.
typedef void (*CoreHook)(void);

// The core library's table of display callbacks: 17 slots of one pointer each.
enum {
  kHookSlotCount = 17,
  kHookSlotClearDisplay = 8,
  kHookSlotEraseTarget = 9,
  kHookSlotDrawTarget = 10
};

typedef struct HookTable {
  CoreHook slots[kHookSlotCount];
} HookTable;

// Shape of the draw-target slot; the clear and erase slots are CoreHook.
typedef void (*CoreDrawTargetHook)(int16_t x, int16_t y);

// The newest float sample, as filled by core_newest_float_sample. Only the
// named fields are read by the bridge; the reserved bytes belong to the core.
typedef struct FloatSampleRecord {
  int32_t time;
  uint16_t reserved_4;
  uint16_t flags;
  uint8_t reserved_8[32];
  float pa[2];
  float gx[2];
  float gy[2];
  uint8_t reserved_64[8];
  uint16_t status;
  uint8_t reserved_74[22];
} FloatSampleRecord;

// The newest integer sample, as filled by core_newest_int_sample.
typedef struct IntSampleRecord {
  int32_t time;
  uint16_t reserved_4;
  uint16_t flags;
  uint8_t reserved_8[16];
  uint16_t pa[2];
  int16_t gx[2];
  int16_t gy[2];
  uint8_t reserved_36[4];
  uint16_t status;
  uint8_t reserved_42[22];
} IntSampleRecord;

int16_t core_is_connected(void);
int16_t core_send_command(const char *text);
int16_t core_send_message(const char *text);
int16_t core_newest_int_sample(void *record);
int16_t core_newest_float_sample(void *record);
int16_t core_eye_available(void);
int16_t core_send_key_button(int32_t code, uint16_t modifiers, int16_t state);
int16_t core_dummy_open(void);
int16_t core_tracker_version(char *buffer);
int16_t core_open_connection(uint16_t mode);
void core_close_connection(void);
void core_pump_delay(int32_t delay);
int32_t core_receive_data_file(const char *source, const char *destination, uint8_t flags);
int16_t core_open_data_file(const char *name);
void core_set_offline_mode(void);
int16_t core_start_recording(uint8_t record_samples, uint8_t record_events, uint8_t send_samples,
                             uint8_t send_events);
void core_stop_recording(void);
int16_t core_tracker_setup(void);
int16_t core_close_data_file(void);
int16_t core_set_tracker_address(const char *address);
void core_set_hook_table(HookTable *table);
HookTable *core_get_hook_table(void);

#ifdef __cplusplus
}  // extern "C"
#endif

// Size of the buffer that core_tracker_version fills with a NUL-terminated text.
#define CORE_VERSION_BUFFER_SIZE 256

#ifdef __cplusplus
static_assert(sizeof(CoreHook) == 8, "a hook slot is one 64-bit pointer");
static_assert(sizeof(HookTable) == 136, "the hook table has 17 slots");
static_assert(offsetof(HookTable, slots) + 8 * kHookSlotClearDisplay == 64, "clear slot");
static_assert(offsetof(HookTable, slots) + 8 * kHookSlotEraseTarget == 72, "erase slot");
static_assert(offsetof(HookTable, slots) + 8 * kHookSlotDrawTarget == 80, "draw slot");

static_assert(sizeof(FloatSampleRecord) == 96, "float sample record size");
static_assert(offsetof(FloatSampleRecord, time) == 0, "float time");
static_assert(offsetof(FloatSampleRecord, flags) == 6, "float flags");
static_assert(offsetof(FloatSampleRecord, pa) == 40, "float pa");
static_assert(offsetof(FloatSampleRecord, gx) == 48, "float gx");
static_assert(offsetof(FloatSampleRecord, gy) == 56, "float gy");
static_assert(offsetof(FloatSampleRecord, status) == 72, "float status");

static_assert(sizeof(IntSampleRecord) == 64, "integer sample record size");
static_assert(offsetof(IntSampleRecord, time) == 0, "int time");
static_assert(offsetof(IntSampleRecord, flags) == 6, "int flags");
static_assert(offsetof(IntSampleRecord, pa) == 24, "int pa");
static_assert(offsetof(IntSampleRecord, gx) == 28, "int gx");
static_assert(offsetof(IntSampleRecord, gy) == 32, "int gy");
static_assert(offsetof(IntSampleRecord, status) == 40, "int status");
#endif

#endif  // VLW7_CORE_VISTREL_CORE_H
