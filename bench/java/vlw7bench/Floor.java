package vlw7bench;

/** Bench-only natives: the JNI work of each bridge native, without the core call. */
final class Floor {
  private Floor() {}

  static native int plain();

  /** Moves the simulated core's clock ahead (sim_advance_clock), for live-recording figures. */
  static native void advanceClock(int ms);

  static native void plainVoid();

  static native int plainInt(int v);

  static native int plainInts(int a, int b, int c, int d);

  static native int text(String s);

  static native int twoTexts(String a, String b, int flags);

  static native String versionString();

  static native Object floatSample();

  static native Object intSample();

  /** FindClass of FSample alone. */
  static native int findClass();

  /** FindClass of FSample and its six field look-ups. */
  static native int fieldLookups();

  static native void hook(Object display);

  static native int unhook();

  /**
   * Calls the display callback of `kind` (0 clear, 1 erase, 2 draw) `n` times: the one in the
   * core's hook table, or the floor's own, which does the same without the bridge lock.
   */
  static native int callbacks(int kind, int n, boolean fromTable);
}
