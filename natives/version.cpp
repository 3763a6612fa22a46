// The tracker version, as a status or as text.
#include "morav_engine_controls_eyetracking_quorvexlab_Vistrel.h"
#include "status.h"
#include "vistrel_core.h"

namespace {

// Fills `buffer` with the core's version text. The last byte is forced to NUL,
// so a core that leaves no NUL in the 256 bytes yields its first 255 and the
// buffer is never read past its end.
int16_t read_version(char (&buffer)[CORE_VERSION_BUFFER_SIZE]) {
  const int16_t status = core_tracker_version(buffer);
  buffer[CORE_VERSION_BUFFER_SIZE - 1] = '\0';
  return status;
}

}  // namespace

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
  read_version(buffer);  // the status is dropped; the text is used whatever it says
  // Null with the VM's OutOfMemoryError pending if the string cannot be made.
  return env->NewStringUTF(buffer);
}

}  // extern "C"
