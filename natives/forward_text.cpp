// Native methods that pass Java strings to the core as modified UTF-8.
#include "morav_engine_controls_eyetracking_quorvexlab_Vistrel.h"
#include "status.h"
#include "text_args.h"
#include "vistrel_core.h"

using vlw7::forward_text;
using vlw7::forward_two_texts;
using vlw7::low8;
using vlw7::widen_status;

extern "C" {

// Passes Java strings to core operations that take C text. Each native gives a shared helper its
// string, labels for the method and argument, and a lambda that makes the core call with the
// converted text. The lambdas use the text pointers only for that call and keep none of them.
JNIEXPORT jint JNICALL Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlOpenDataFile(
    JNIEnv *env, jclass, jstring name) {
  return forward_text(env, name, "vlOpenDataFile", "name",
                      [](const char *text) { return widen_status(core_open_data_file(text)); });
}

JNIEXPORT jint JNICALL Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlSendCommand(
    JNIEnv *env, jclass, jstring command) {
  return forward_text(env, command, "vlSendCommand", "command",
                      [](const char *text) { return widen_status(core_send_command(text)); });
}

JNIEXPORT jint JNICALL Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlSendMessage(
    JNIEnv *env, jclass, jstring message) {
  return forward_text(env, message, "vlSendMessage", "message",
                      [](const char *text) { return widen_status(core_send_message(text)); });
}

JNIEXPORT jint JNICALL
Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlSetVistrelAddress(JNIEnv *env, jclass,
                                                                              jstring address) {
  return forward_text(env, address, "vlSetVistrelAddress", "address", [](const char *text) {
    return widen_status(core_set_tracker_address(text));
  });
}

JNIEXPORT jint JNICALL Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlReceiveDataFile(
    JNIEnv *env, jclass, jstring source, jstring destination, jint flags) {
  // Narrowed up front so that the lambda captures just the byte the core expects, by value.
  const uint8_t flag_byte = low8(flags);
  // The 32-bit result goes back unchanged.
  return forward_two_texts(env, source, "source", destination, "destination", "vlReceiveDataFile",
                           [flag_byte](const char *src, const char *dst) {
                             // Unlike the 16-bit statuses above, this result is an int32_t, so it
                             // skips widen_status: a value such as 70000 would not fit in 16 bits.
                             // Source must stay ahead of destination, as both are plain text
                             // pointers and a swap would compile.
                             return static_cast<jint>(core_receive_data_file(src, dst, flag_byte));
                           });
}

}  // extern "C"
