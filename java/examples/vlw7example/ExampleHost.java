package vlw7example;

import eyetracking.quorvexlab.FSample;
import java.awt.Rectangle;
import java.util.Arrays;
import java.util.List;
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/**
 * A minimal host: load, connect, calibrate with its own display, record, poll samples on a thread
 * of their own ({@link SamplePoller}) and count those missed, close.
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
    SamplePoller poller = new SamplePoller(rate).start();
    long end = System.nanoTime() + seconds * 1_000_000_000L;
    while (System.nanoTime() < end) {
      // The gaze-contingent step: the marker follows the left eye; a blink hides it.
      FSample s = poller.newest();
      if (window && s != null) CalibrationWindow.showGaze(s.gx[0], s.gy[0]);
      Thread.sleep(10);
    }
    SampleCount count = poller.stop();
    if (window) CalibrationWindow.close();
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

  static void check(int status, String step) {
    if (status < 0) throw new IllegalStateException(step + " failed with status " + status);
  }
}
