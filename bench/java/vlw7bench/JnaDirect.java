package vlw7bench;

import com.sun.jna.Native;
import com.sun.jna.Pointer;

/** The core called through JNA's direct mapping, as a Java developer would bind it without us. */
final class JnaDirect {
  static void register() {
    Native.register(JnaDirect.class, "vistrel_core64");
  }

  static native short core_is_connected();

  static native short core_send_command(String text);

  static native short core_send_message(String text);

  static native short core_newest_int_sample(Pointer record);

  static native short core_newest_float_sample(Pointer record);

  static native short core_eye_available();

  static native short core_send_key_button(int code, short modifiers, short state);

  static native short core_dummy_open();

  static native short core_tracker_version(byte[] buffer);

  static native short core_open_connection(short mode);

  static native void core_close_connection();

  static native void core_pump_delay(int delay);

  static native int core_receive_data_file(String source, String destination, byte flags);

  static native short core_open_data_file(String name);

  static native void core_set_offline_mode();

  static native short core_start_recording(byte a, byte b, byte c, byte d);

  static native void core_stop_recording();

  static native short core_tracker_setup();

  static native short core_close_data_file();

  static native short core_set_tracker_address(String address);

  static native void core_set_hook_table(Pointer table);

  static native Pointer core_get_hook_table();
}
