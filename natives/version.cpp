// The tracker version, as a status or as text.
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
  // A core that leaves no NUL in the 256 bytes yields its first 255; the
  // buffer is never read past its end.
  buffer[CORE_VERSION_BUFFER_SIZE - 1] = '\0';
  // Null with the VM's OutOfMemoryError pending if the string cannot be made.
  return env->NewStringUTF(buffer);
}

}  // extern "C"
