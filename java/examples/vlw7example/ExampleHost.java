package vlw7example;

import eyetracking.quorvexlab.FSample;
import java.awt.Rectangle;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import javax.imageio.ImageIO;
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/**
 * A minimal host: load, connect, calibrate with its own display, record, poll samples on a thread
 * of their own ({@link SamplePoller}) and count those missed, close.
 *
 * <p>Options:
 *
 * <ul>
 *   <li>{@code --window}: calibrates in a real window ({@link CalibrationWindow}), whose keys go to
 *       the tracker during setup, and then shows a gaze-contingent step: a marker that follows the
 *       newest sample. The tracker is told the window's pixels ({@code screen = ...}), the screen's
 *       size and the eyes' distance ({@code screen_mm = W H}, {@code distance_mm = D});
 *   <li>{@code --validate}: after setup, validates with targets of the example's own ({@link
 *       Validation}: nine targets, each held {@link Validation#SETTLE_MS} ms before its samples
 *       are taken for {@link Validation#COLLECT_MS} ms, in a recording of its own), prints each
 *       target's and each eye's accuracy and precision, and shows the results picture ({@link
 *       ValidationPicture}) until a key is pressed in the window, at most {@link #PICTURE_MS} ms;
 *       implies {@code --window};
 *   <li>{@code --validation-picture FILE}: also saves the results picture as PNG in FILE, in a
 *       folder that exists;
 *   <li>{@code --screen-mm W H}: the screen's visible width and height in mm (default 531 299, a
 *       24-inch screen of 16:9, as the simulated tracker assumes);
 *   <li>{@code --distance-mm D}: the eyes' distance from the screen in mm (default 600);
 *   <li>{@code --pointer-gaze}: makes the simulated tracker's eyes look where the desktop pointer
 *       rests;
 *   <li>{@code --seconds N}: records for N seconds (default 1);
 *   <li>{@code --rate HZ}: asks the tracker for HZ samples a second (250, 500, 1000 or 2000;
 *       default 1000);
 *   <li>{@code --command TEXT}: sends TEXT to the tracker ({@code vlSendCommand}) just after
 *       connecting, before the example's own commands; may be given more than once.
 * </ul>
 *
 * Any other argument, an option without its value or with a value out of its range, is refused
 * with an {@link IllegalArgumentException} before anything else is done. Whatever step fails, the
 * window is closed, so that the VM can end.
 */
public final class ExampleHost {
  /** How long {@code --validate} shows the results picture, unless a key is pressed first. */
  public static final long PICTURE_MS = 10_000;

  /** The flag of a sample that lies half a millisecond after its time stamp (at 2000 Hz). */
  public static final int HALF_MS_FLAG = 0x8000;

  /**
   * Whether {@code s} is a new sample after {@code last} (null: none yet). Time stamps count whole
   * milliseconds, so at 2000 Hz two samples share each; the second carries {@link #HALF_MS_FLAG}.
   * Time and that flag together tell every sample apart, at every rate.
   */
  public static boolean isNewSample(FSample last, FSample s) {
    return last == null
        || halfMilliseconds(s.time, s.flags) != halfMilliseconds(last.time, last.flags);
  }

  /** A sample's time in half milliseconds: its time stamp, and the flag of the second half. */
  public static long halfMilliseconds(long time, int flags) {
    return time * 2 + ((flags & HALF_MS_FLAG) != 0 ? 1 : 0);
  }

  /**
   * The samples a host took, and those it missed by their times: from one sample to the next, the
   * time in half milliseconds grows by 2000 / rate, so a larger step holds samples that no poll
   * saw (or that the tracker never sent: the times cannot tell the two apart). Not thread-safe:
   * one thread adds, others read after it has stopped.
   */
  public static final class SampleCount {
    private final int rateHz;
    private long samples;
    private long missed;
    private long first;
    private long last;

    /** Counts at the tracker's rate, the rate asked for with {@code rate = HZ}. */
    public SampleCount(int rateHz) {
      if (rateHz <= 0 || rateHz > 2000) throw new IllegalArgumentException("rate " + rateHz);
      this.rateHz = rateHz;
    }

    /**
     * Takes a sample's {@code time} and {@code flags}; answers whether it is a new sample (false
     * for the one taken last, polled again).
     */
    public boolean add(long time, int flags) {
      long now = halfMilliseconds(time, flags);
      if (samples > 0) {
        if (now == last) return false;
        missed += Math.max(0, (now - last) * rateHz / 2000 - 1);
      } else {
        first = now;
      }
      last = now;
      samples++;
      return true;
    }

    public long samples() {
      return samples;
    }

    public long missed() {
      return missed;
    }

    /** The first and the last sample's time, in half milliseconds (0 before any). */
    public long first() {
      return first;
    }

    public long last() {
      return last;
    }
  }

  /**
   * Polls the newest sample on a thread of its own, as fast as it can: nothing else that the host
   * does (drawing, its event thread, its trial logic) holds up a poll, and a sample that no poll
   * saw is counted by the samples' times. It does not sleep between polls: after a poll that finds
   * nothing new it yields the processor to any other thread that is ready, and polls again.
   */
  public static final class SamplePoller implements Runnable {
    private final SampleCount count;
    private final Thread thread;
    private volatile boolean running = true;
    private volatile FSample newest;
    private volatile RuntimeException failure;

    public SamplePoller(int rateHz) {
      count = new SampleCount(rateHz);
      thread = new Thread(this, "sample poller");
      thread.setDaemon(true); // never keeps the VM alive
      thread.setPriority(Thread.MAX_PRIORITY);
    }

    public SamplePoller start() {
      thread.start();
      return this;
    }

    @Override
    public void run() {
      try {
        while (running) {
          FSample s = Vistrel.vlGetNewestFloatSample(); // null until the tracker has a new one
          if (s != null && count.add(s.time, s.flags)) {
            newest = s;
          } else {
            Thread.yield();
          }
        }
      } catch (RuntimeException e) {
        failure = e;
      }
    }

    /** The newest sample taken so far, for any thread (null before the first). */
    public FSample newest() {
      return newest;
    }

    /** Stops polling and waits for the thread to end; answers the counts, final from then on. */
    public SampleCount stop() throws InterruptedException {
      running = false;
      thread.join();
      if (failure != null) throw new IllegalStateException("polling failed", failure);
      return count;
    }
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

  /** The options, as the class's description gives them. */
  static final class Options {
    boolean window, pointerGaze, validate;
    int seconds = 1, rate = 1000;
    String picture;
    double screenWidthMm = 531, screenHeightMm = 299, distanceMm = 600;
    final List<String> commands = new ArrayList<String>();

    static Options parse(String[] args) {
      Options o = new Options();
      for (int i = 0; i < args.length; i++) {
        String a = args[i];
        if (a.equals("--window")) {
          o.window = true;
        } else if (a.equals("--pointer-gaze")) {
          o.pointerGaze = true;
        } else if (a.equals("--validate")) {
          o.validate = o.window = true;
        } else if (a.equals("--seconds")) {
          o.seconds = whole(args, ++i, a, 0, 86400);
        } else if (a.equals("--rate")) {
          o.rate = whole(args, ++i, a, 1, 2000);
        } else if (a.equals("--validation-picture")) {
          o.picture = value(args, ++i, a);
          File folder = new File(o.picture).getAbsoluteFile().getParentFile();
          if (folder == null || !folder.isDirectory()) {
            throw new IllegalArgumentException(a + ": there is no folder " + folder);
          }
        } else if (a.equals("--screen-mm")) {
          o.screenWidthMm = number(args, ++i, a, 10, 10000);
          o.screenHeightMm = number(args, ++i, a, 10, 10000);
        } else if (a.equals("--distance-mm")) {
          o.distanceMm = number(args, ++i, a, 100, 10000);
        } else if (a.equals("--command")) {
          o.commands.add(value(args, ++i, a));
        } else {
          throw new IllegalArgumentException("unknown option " + a);
        }
      }
      return o;
    }

    private static String value(String[] args, int i, String option) {
      if (i >= args.length) throw new IllegalArgumentException(option + " needs a value");
      return args[i];
    }

    private static int whole(String[] args, int i, String option, int low, int high) {
      double d = number(args, i, option, low, high);
      if (d != Math.rint(d)) {
        throw new IllegalArgumentException(option + ": " + args[i] + " is not a whole number");
      }
      return (int) d;
    }

    private static double number(String[] args, int i, String option, double low, double high) {
      String v = value(args, i, option);
      double d;
      try {
        d = Double.parseDouble(v);
      } catch (NumberFormatException e) {
        throw new IllegalArgumentException(option + ": " + v + " is not a number");
      }
      if (!(d >= low && d <= high)) {
        throw new IllegalArgumentException(
            option + ": " + v + " is not within " + mm(low) + " and " + mm(high));
      }
      return d;
    }
  }

  public static void main(String[] args) throws InterruptedException {
    Options o = Options.parse(args);
    boolean window = o.window;
    int rate = o.rate;

    Vistrel.load();
    check(Vistrel.vlSetVistrelAddress("192.0.2.10"), "set address");
    check(Vistrel.vlOpenVistrelConnection(0), "connect");
    System.out.println("tracker: " + Vistrel.vlGetTrackerVersionString());
    for (String command : o.commands) check(Vistrel.vlSendCommand(command), "command " + command);
    check(Vistrel.vlSendCommand("rate = " + rate), "set rate");
    Validation.Screen screen = null;
    SamplePoller poller;
    SampleCount count;
    try {
      if (window) {
        // The tracker's screen is the window's: targets and gaze in its pixels.
        Rectangle r = CalibrationWindow.open();
        screen =
            new Validation.Screen(
                r.x, r.y, r.width, r.height, o.screenWidthMm, o.screenHeightMm, o.distanceMm);
        String corners =
            r.x + " " + r.y + " " + (r.x + r.width - 1) + " " + (r.y + r.height - 1);
        check(Vistrel.vlSendCommand("screen = " + corners), "set screen");
        String size = mm(o.screenWidthMm) + " " + mm(o.screenHeightMm);
        check(Vistrel.vlSendCommand("screen_mm = " + size), "set screen size");
        check(Vistrel.vlSendCommand("distance_mm = " + mm(o.distanceMm)), "set distance");
      }
      if (o.pointerGaze) check(Vistrel.vlSendCommand("gaze = pointer"), "pointer gaze");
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
      if (o.validate) validate(screen, rate, o.picture);

      check(Vistrel.vlStartRecording(1, 1, 1, 1), "start recording");
      check(Vistrel.vlSendMessage("trial_start 1"), "message");
      poller = new SamplePoller(rate).start();
      long end = System.nanoTime() + o.seconds * 1_000_000_000L;
      while (System.nanoTime() < end) {
        // The gaze-contingent step: the marker follows the left eye; a blink hides it.
        FSample s = poller.newest();
        if (window && s != null) CalibrationWindow.showGaze(s.gx[0], s.gy[0]);
        Thread.sleep(10);
      }
      count = poller.stop();
    } finally {
      // Also when a step fails: an open window would keep the VM running.
      if (window) CalibrationWindow.close();
    }
    check(Vistrel.vlSendMessage("trial_end 1"), "message");
    Vistrel.vlStopRecording();
    check(Vistrel.vlCloseDataFile(), "close data file");
    int bytes = Vistrel.vlReceiveDataFile("example.vtd", "example.vtd", 0);
    check(bytes, "receive data file");
    Vistrel.vlCloseVistrelConnection();
    System.out.println(
        count.samples() + " samples, " + count.missed() + " missed by their times at " + rate
            + " Hz, the last " + poller.newest());
    System.out.println("data file example.vtd: " + bytes + " bytes");
  }

  // The host's own validation in a recording of its own, its figures printed and its picture
  // shown (and saved, given a path).
  static void validate(Validation.Screen screen, int rate, String picturePath)
      throws InterruptedException {
    check(Vistrel.vlStartRecording(1, 1, 1, 1), "start recording for the validation");
    Validation.Result result;
    try {
      result = Validation.run(screen, rate, Validation.SETTLE_MS, Validation.COLLECT_MS);
    } finally {
      Vistrel.vlStopRecording();
    }
    for (String line : Validation.report(result)) System.out.println(line);
    BufferedImage picture = ValidationPicture.draw(result);
    if (picturePath != null) {
      try {
        if (!ImageIO.write(picture, "png", new File(picturePath))) {
          throw new IOException("no PNG writer");
        }
      } catch (IOException e) {
        throw new IllegalStateException(
            "the validation picture cannot be saved in " + picturePath, e);
      }
      System.out.println("validation picture saved in " + picturePath);
    }
    CalibrationWindow.showPicture(picture);
    int key = CalibrationWindow.awaitKey(PICTURE_MS);
    CalibrationWindow.showPicture(null);
    System.out.println(
        key >= 0
            ? "validation picture closed by key " + key
            : "validation picture shown for " + PICTURE_MS / 1000 + " s");
  }

  // A length in mm as the tracker's commands take it: no fraction when it has none.
  private static String mm(double v) {
    return v == Math.rint(v) ? String.valueOf((long) v) : String.valueOf(v);
  }

  static void check(int status, String step) {
    if (status < 0) throw new IllegalStateException(step + " failed with status " + status);
  }
}
