package vlw7example;

import eyetracking.quorvexlab.FSample;
import java.awt.Rectangle;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.locks.LockSupport;
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/**
 * A minimal host: load, connect, calibrate with its own display, record, poll samples, close.
 *
 * <p>Options: {@code --window} calibrates in a real window ({@link CalibrationWindow}) and then
 * shows a gaze-contingent step: a marker that follows the newest sample; {@code --pointer-gaze}
 * makes the simulated tracker's eyes look where the desktop pointer rests; {@code --seconds N}
 * records for N seconds (default 1); {@code --rate HZ} asks the tracker for HZ samples a second
 * (250, 500, 1000 or 2000; default 1000).
 */
public final class ExampleHost {
  /** The flag of a sample that lies half a millisecond after its time stamp (at 2000 Hz). */
  public static final int HALF_MS_FLAG = 0x8000;

  /**
   * Whether {@code s} is a new sample after {@code last} (null: none yet). Time stamps count whole
   * milliseconds, so at 2000 Hz two samples share each; the second carries {@link #HALF_MS_FLAG}.
   * Time and that flag together tell every sample apart, at every rate.
   */
  public static boolean isNewSample(FSample last, FSample s) {
    return last == null
        || s.time != last.time
        || (s.flags & HALF_MS_FLAG) != (last.flags & HALF_MS_FLAG);
  }

  /** The calibration display: three static methods that the library calls during setup. */
  public static final class Display {
    public static void clearCalDisplay() {
      System.out.println("display: clear");
    }

    public static void eraseCalTarget() {
      System.out.println("display: erase target");
    }

    public static void drawCalTarget(short x, short y) {
      System.out.println("display: target at " + x + "," + y);
    }
  }

  public static void main(String[] args) throws InterruptedException {
    List<String> options = Arrays.asList(args);
    boolean window = options.contains("--window");
    boolean pointerGaze = options.contains("--pointer-gaze");
    int seconds = 1;
    int at = options.indexOf("--seconds");
    if (at >= 0 && at + 1 < args.length) seconds = Integer.parseInt(args[at + 1]);
    int rate = 1000;
    at = options.indexOf("--rate");
    if (at >= 0 && at + 1 < args.length) rate = Integer.parseInt(args[at + 1]);

    Vistrel.load();
    check(Vistrel.vlSetVistrelAddress("192.0.2.10"), "set address");
    check(Vistrel.vlOpenVistrelConnection(0), "connect");
    System.out.println("tracker: " + Vistrel.vlGetTrackerVersionString());
    check(Vistrel.vlSendCommand("rate = " + rate), "set rate");
    if (window) {
      // The tracker's screen is the window's: targets and gaze in its pixels.
      Rectangle r = CalibrationWindow.open();
      check(
          Vistrel.vlSendCommand(
              "screen = " + r.x + " " + r.y + " " + (r.x + r.width - 1) + " " + (r.y + r.height - 1)),
          "set screen");
    }
    if (pointerGaze) check(Vistrel.vlSendCommand("gaze = pointer"), "pointer gaze");
    check(Vistrel.vlOpenDataFile("example.vtd"), "open data file");

    Vistrel.vlCreateHook(window ? new CalibrationWindow() : new Display());
    try {
      if (window) {
        // Safe from any thread; from the event thread the window stays live.
        CalibrationWindow.runSetup(
            new Runnable() {
              @Override
              public void run() {
                check(Vistrel.vlDoTrackerSetup(), "calibrate");
              }
            });
      } else {
        check(Vistrel.vlDoTrackerSetup(), "calibrate");
      }
    } finally {
      Vistrel.vlRemoveHook();
    }
    System.out.println("calibrated");

    check(Vistrel.vlStartRecording(1, 1, 1, 1), "start recording");
    check(Vistrel.vlSendMessage("trial_start 1"), "message");
    int samples = 0;
    FSample last = null;
    long end = System.nanoTime() + seconds * 1_000_000_000L;
    while (System.nanoTime() < end) {
      FSample s = Vistrel.vlGetNewestFloatSample(); // null until the tracker has a new one
      if (s != null && isNewSample(last, s)) {
        samples++;
        last = s;
        // The gaze-contingent step: the marker follows the left eye; a blink hides it.
        if (window) CalibrationWindow.showGaze(s.gx[0], s.gy[0]);
      }
      LockSupport.parkNanos(200_000); // well under the time between two samples at 2000 Hz
    }
    if (window) CalibrationWindow.close();
    check(Vistrel.vlSendMessage("trial_end 1"), "message");
    Vistrel.vlStopRecording();
    check(Vistrel.vlCloseDataFile(), "close data file");
    int bytes = Vistrel.vlReceiveDataFile("example.vtd", "example.vtd", 0);
    check(bytes, "receive data file");
    Vistrel.vlCloseVistrelConnection();
    System.out.println(samples + " samples, the last " + last);
    System.out.println("data file example.vtd: " + bytes + " bytes");
  }

  static void check(int status, String step) {
    if (status < 0) throw new IllegalStateException(step + " failed with status " + status);
  }
}
