// Native methods that forward to one core operation without text arguments.
#include "morav_engine_controls_eyetracking_quorvexlab_Vistrel.h"
#include "status.h"
#include "vistrel_core.h"

using vlw7::low16;
using vlw7::low8;
using vlw7::widen_status;

extern "C" {

// Exposes core operations that need no Java text as static native methods. Each one makes a single
// core call, narrowing jint arguments where the core's parameter is smaller and passing 16-bit
// results through widen_status to give Java an int. Nothing is remembered between calls and no
// connection state is checked here, so the order of calls is left to the Java caller and the core.
JNIEXPORT jint JNICALL
Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlCloseDataFile(JNIEnv *, jclass) {
  return widen_status(core_close_data_file());
}

JNIEXPORT void JNICALL
Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlCloseVistrelConnection(JNIEnv *,
                                                                                   jclass) {
  core_close_connection();
}

JNIEXPORT jint JNICALL
Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlDoTrackerSetup(JNIEnv *, jclass) {
  // The core uses the display entries of its hook table during setup, so installed callbacks may
  // run before this call returns.
  return widen_status(core_tracker_setup());
}

JNIEXPORT jint JNICALL
Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlVistrelDummyOpen(JNIEnv *, jclass) {
  return widen_status(core_dummy_open());
}

JNIEXPORT jint JNICALL
Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlVistrelIsConnected(JNIEnv *, jclass) {
  return widen_status(core_is_connected());
}

JNIEXPORT jint JNICALL
Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlGetEyeAvailable(JNIEnv *, jclass) {
  return widen_status(core_eye_available());
}

JNIEXPORT jint JNICALL
Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlOpenVistrelConnection(JNIEnv *, jclass,
                                                                                  jint mode) {
  // The core takes the mode as an unsigned 16-bit value, hence the narrowing of the Java int.
  return widen_status(core_open_connection(low16(mode)));
}

JNIEXPORT void JNICALL Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlPumpDelay(
    JNIEnv *, jclass, jint delay) {
  // Both types are 32 bits wide, so the delay arrives unchanged, zero and negative values
  // included.
  core_pump_delay(delay);
}

// Java chooses the code, which keeps its 32 bits, and the modifiers, which are narrowed to 16; it
// has no say in the state argument.
JNIEXPORT jint JNICALL Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlSendKeyButton(
    JNIEnv *, jclass, jint code, jint modifiers) {
  // The core's third argument is always 10.
  return widen_status(core_send_key_button(code, low16(modifiers), 10));
}

JNIEXPORT void JNICALL
Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlSetOfflineMode(JNIEnv *, jclass) {
  core_set_offline_mode();
}

JNIEXPORT jint JNICALL Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlStartRecording(
    JNIEnv *, jclass, jint record_samples, jint record_events, jint send_samples,
    jint send_events) {
  // The four flags follow the core's parameter order: samples then events to record, samples then
  // events to send. All share one type, so a swapped pair would still compile.
  return widen_status(core_start_recording(low8(record_samples), low8(record_events),
                                           low8(send_samples), low8(send_events)));
}

JNIEXPORT void JNICALL
Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlStopRecording(JNIEnv *, jclass) {
  core_stop_recording();
}

}  // extern "C"
