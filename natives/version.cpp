// The tracker version, as a status or as text.
#include "modified_utf8.h"
#include "morav_engine_controls_eyetracking_quorvexlab_Vistrel.h"
#include "status.h"
#include "vistrel_core.h"

extern "C" {

JNIEXPORT jint JNICALL
Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlGetTrackerVersion(JNIEnv *, jclass) {
  char buffer[CORE_VERSION_BUFFER_SIZE];  // the text is dropped, so never read
  return vlw7::widen_status(core_tracker_version(buffer));
}

JNIEXPORT jstring JNICALL
Java_morav_engine_controls_eyetracking_quorvexlab_Vistrel_vlGetTrackerVersionString(JNIEnv *env,
                                                                                    jclass) {
  char buffer[CORE_VERSION_BUFFER_SIZE] = {};  // a core that writes nothing gives ""
  core_tracker_version(buffer);  // the status is dropped; the text is used whatever it says
  // The core's bytes need not be modified UTF-8, nor NUL-terminated within the
  // 256 bytes; the conversion reads none past them.
  char text[vlw7::modified_utf8_capacity(CORE_VERSION_BUFFER_SIZE)];
  vlw7::to_modified_utf8(buffer, sizeof buffer, text);
  // Null with the VM's OutOfMemoryError pending if the string cannot be made.
  return env->NewStringUTF(text);
}

}  // extern "C"
