package vlw7bench;

import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.Pointer;

/** The core through JNA's interface mapping, and the simulated core's scripting switch. */
interface JnaLib extends Library {
  JnaLib CORE = Native.load("vistrel_core64", JnaLib.class);

  short core_is_connected();

  short core_send_command(String text);

  short core_send_message(String text);

  short core_newest_int_sample(Pointer record);

  short core_newest_float_sample(Pointer record);

  short core_eye_available();

  short core_send_key_button(int code, short modifiers, short state);

  short core_dummy_open();

  short core_tracker_version(byte[] buffer);

  short core_open_connection(short mode);

  void core_close_connection();

  void core_pump_delay(int delay);

  int core_receive_data_file(String source, String destination, byte flags);

  short core_open_data_file(String name);

  void core_set_offline_mode();

  short core_start_recording(byte a, byte b, byte c, byte d);

  void core_stop_recording();

  short core_tracker_setup();

  short core_close_data_file();

  short core_set_tracker_address(String address);

  void core_set_hook_table(Pointer table);

  Pointer core_get_hook_table();

  void sim_set_fixed(int on);

  void sim_reset();
}
