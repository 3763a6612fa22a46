package morav.engine.controls.eyetracking.quorvexlab;

import eyetracking.quorvexlab.FSample;
import eyetracking.quorvexlab.ISample;

/**
 * The eye-tracker control class whose native methods the vlW7 library implements.
 *
 * <p>Every method forwards to the tracker core library vistrel_core64 and returns its status
 * unchanged (a signed 16-bit status widened to {@code int}), except where noted. A host loads the
 * library once, before the first call, with {@link #load()} or its own {@code System.load}.
 */
public final class Vistrel {
  private Vistrel() {}

  /** Loads vlW7 from java.library.path; the core library must be loadable beside it. */
  public static void load() {
    System.loadLibrary("vlW7");
  }

  public static native int vlCloseDataFile();

  public static native void vlCloseVistrelConnection();

  /**
   * Routes the core's calibration display to the static methods {@code clearCalDisplay()}, {@code
   * eraseCalTarget()} and {@code drawCalTarget(short, short)} of the display object's class.
   */
  public static native void vlCreateHook(Object display);

  public static native int vlDoTrackerSetup();

  public static native int vlVistrelDummyOpen();

  public static native int vlVistrelIsConnected();

  public static native int vlGetEyeAvailable();

  /** The newest sample with float values, or null when the core has none. */
  public static native FSample vlGetNewestFloatSample();

  /** The newest sample with integer values, or null when the core has none. */
  public static native ISample vlGetNewestSample();

  public static native int vlGetTrackerVersion();

  public static native String vlGetTrackerVersionString();

  public static native int vlOpenDataFile(String name);

  /** Only the low 16 bits of {@code mode} reach the core. */
  public static native int vlOpenVistrelConnection(int mode);

  public static native void vlPumpDelay(int delay);

  /** Returns the core's 32-bit result unchanged; only the low 8 bits of {@code flags} are used. */
  public static native int vlReceiveDataFile(String source, String destination, int flags);

  /** Gives the core its own display callbacks back; returns the JNI status of the detach request. */
  public static native int vlRemoveHook();

  public static native int vlSendCommand(String command);

  public static native int vlSendMessage(String message);

  /** Only the low 16 bits of {@code modifiers} reach the core. */
  public static native int vlSendKeyButton(int code, int modifiers);

  public static native int vlSetVistrelAddress(String address);

  public static native void vlSetOfflineMode();

  /** Only the low 8 bits of each parameter reach the core. */
  public static native int vlStartRecording(
      int recordSamples, int recordEvents, int sendSamples, int sendEvents);

  public static native void vlStopRecording();
}
