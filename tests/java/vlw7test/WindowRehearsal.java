package vlw7test;

import eyetracking.quorvexlab.FSample;
import java.awt.Color;
import java.awt.KeyboardFocusManager;
import java.awt.Point;
import java.awt.image.BufferedImage;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import javax.swing.SwingUtilities;
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;
import vlw7example.CalibrationWindow;

/**
 * The example's calibration window, checked as the participant would see it: a screenshot after
 * every display request, and the gaze marker found on the screen.
 */
public final class WindowRehearsal {
  private WindowRehearsal() {}

  /** Shows each request in the calibration window, then checks the screen and logs the result. */
  public static final class ShootingDisplay {
    static Point drawn;

    public static void clearCalDisplay() {
      CalibrationWindow.clearCalDisplay();
      check("clear", null);
    }

    public static void eraseCalTarget() {
      CalibrationWindow.eraseCalTarget();
      check("erase", null);
      drawn = null;
    }

    public static void drawCalTarget(short x, short y) {
      CalibrationWindow.drawCalTarget(x, y);
      drawn = new Point(x, y);
      check("draw " + x + "," + y, drawn);
    }
  }

  /**
   * Calibrates through the window, setup called as {@code how} says: "caller" on this thread,
   * "event-thread" on the event thread through CalibrationWindow.runSetup, "event-thread-direct" on
   * the event thread without it. The log holds a line per request: "draw X,Y ok" or what the screen
   * showed instead.
   */
  public static String calibrate(String how) throws Exception {
    CalibrationWindow.open();
    Vistrel.vlCreateHook(new ShootingDisplay());
    final int[] status = {Integer.MIN_VALUE};
    final Runnable setup =
        new Runnable() {
          @Override
          public void run() {
            status[0] = Vistrel.vlDoTrackerSetup();
          }
        };
    try {
      if (how.equals("caller")) {
        CalibrationWindow.runSetup(setup);
      } else if (how.equals("event-thread")) {
        SwingUtilities.invokeAndWait(
            new Runnable() {
              @Override
              public void run() {
                CalibrationWindow.runSetup(setup);
                Log.add("event thread " + (SwingUtilities.isEventDispatchThread() ? "back" : "?"));
              }
            });
      } else {
        SwingUtilities.invokeAndWait(setup);
      }
    } finally {
      Vistrel.vlRemoveHook();
    }
    Log.add("setup " + status[0]);
    return Log.take();
  }

  /** Draws the first target, then holds setup there until {@link #releaseSetup}. */
  public static final class HoldingDisplay {
    static volatile CountDownLatch drawn, release;

    public static void clearCalDisplay() {
      CalibrationWindow.clearCalDisplay();
    }

    public static void eraseCalTarget() {
      CalibrationWindow.eraseCalTarget();
    }

    public static void drawCalTarget(short x, short y) {
      CalibrationWindow.drawCalTarget(x, y);
      if (drawn.getCount() == 0) return;
      drawn.countDown();
      try {
        // Bounded: a test that fails before releasing never leaves setup hanging.
        release.await(30, TimeUnit.SECONDS);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    }
  }

  private static volatile Thread holder;
  private static final int[] heldStatus = {Integer.MIN_VALUE};

  /**
   * Starts setup through CalibrationWindow.runSetup, on a thread of its own ("caller") or on the
   * event thread ("event-thread"), and answers "held" once the first target is on the screen and
   * setup waits there.
   */
  public static String holdSetup(String how) throws Exception {
    CalibrationWindow.open();
    HoldingDisplay.drawn = new CountDownLatch(1);
    HoldingDisplay.release = new CountDownLatch(1);
    heldStatus[0] = Integer.MIN_VALUE;
    Vistrel.vlCreateHook(new HoldingDisplay());
    final Runnable setup =
        new Runnable() {
          @Override
          public void run() {
            CalibrationWindow.runSetup(
                new Runnable() {
                  @Override
                  public void run() {
                    heldStatus[0] = Vistrel.vlDoTrackerSetup();
                  }
                });
          }
        };
    if (how.equals("caller")) {
      holder = new Thread(setup, "host");
    } else {
      holder =
          new Thread(
              new Runnable() {
                @Override
                public void run() {
                  try {
                    SwingUtilities.invokeAndWait(setup);
                  } catch (Exception e) {
                    Log.add("setup failed: " + e);
                  }
                }
              },
              "host");
    }
    holder.setDaemon(true);
    holder.start();
    if (!HoldingDisplay.drawn.await(10, TimeUnit.SECONDS)) return "no target drawn";
    // A key pressed before the window has the keyboard focus goes nowhere: the focus comes a
    // moment after the window is shown, later still when the machine is busy.
    return awaitFocus(10_000) ? "held" : "the window never had the keyboard focus";
  }

  // Whether a component of this VM has the keyboard focus within ms milliseconds.
  private static boolean awaitFocus(long ms) throws InterruptedException {
    final boolean[] focused = {false};
    long end = System.nanoTime() + ms * 1_000_000L;
    while (System.nanoTime() < end) {
      try {
        SwingUtilities.invokeAndWait(
            new Runnable() {
              @Override
              public void run() {
                focused[0] =
                    KeyboardFocusManager.getCurrentKeyboardFocusManager().getFocusOwner() != null;
              }
            });
      } catch (java.lang.reflect.InvocationTargetException e) {
        return false;
      }
      if (focused[0]) return true;
      Thread.sleep(10);
    }
    return false;
  }

  /** Lets the held setup go on and waits for it; the window stays open. "setup STATUS". */
  public static String releaseSetup() throws Exception {
    HoldingDisplay.release.countDown();
    holder.join(10_000);
    String said = holder.isAlive() ? "setup still running" : "setup " + heldStatus[0];
    Vistrel.vlRemoveHook();
    return said + Log.take();
  }

  /** The next key pressed in the window outside setup, waited for at most {@code ms}; -1: none. */
  public static int awaitKey(long ms) throws InterruptedException {
    return CalibrationWindow.awaitKey(ms);
  }

  public static void closeWindow() {
    CalibrationWindow.close();
  }

  /** 1 when the event thread runs a task within {@code ms}: it is not held up; else 0. */
  public static int eventThreadAnswers(long ms) throws InterruptedException {
    final CountDownLatch ran = new CountDownLatch(1);
    SwingUtilities.invokeLater(
        new Runnable() {
          @Override
          public void run() {
            ran.countDown();
          }
        });
    return ran.await(ms, TimeUnit.MILLISECONDS) ? 1 : 0;
  }

  /** What runSetup does with an exception that setup throws, called on the event thread. */
  public static String runSetupRethrows() throws Exception {
    final String[] said = {"nothing thrown"};
    SwingUtilities.invokeAndWait(
        new Runnable() {
          @Override
          public void run() {
            try {
              CalibrationWindow.runSetup(
                  new Runnable() {
                    @Override
                    public void run() {
                      throw new IllegalStateException("setup failed");
                    }
                  });
            } catch (IllegalStateException e) {
              said[0] = "rethrown: " + e.getMessage();
            }
          }
        });
    return said[0];
  }

  private static void check(String what, Point target) {
    try {
      BufferedImage shot = Screen.shot();
      String fault = "";
      if (target != null) {
        fault += expect(shot, target.x, target.y, CalibrationWindow.TARGET_CENTRE, "centre");
        fault += expect(shot, target.x + 10, target.y, CalibrationWindow.TARGET, "ring");
        fault += expect(shot, target.x, target.y - 10, CalibrationWindow.TARGET, "ring");
        fault += expect(shot, target.x + 40, target.y, CalibrationWindow.FIELD, "field beside");
      }
      // Everything else is the field: no other target is left on the screen.
      int others = 0;
      for (int y = 2; y < shot.getHeight(); y += 4) {
        for (int x = 2; x < shot.getWidth(); x += 4) {
          boolean near = target != null && Math.abs(x - target.x) <= 20 && Math.abs(y - target.y) <= 20;
          if (!near && shot.getRGB(x, y) != CalibrationWindow.FIELD.getRGB()) others++;
        }
      }
      if (others > 0) fault += " " + others + " pixels off the field elsewhere";
      Log.add(what + (fault.isEmpty() ? " ok" : fault));
    } catch (Exception e) {
      Log.add(what + " screenshot failed: " + e);
    }
  }

  private static String expect(BufferedImage shot, int x, int y, Color c, String what) {
    if (x < 0 || y < 0 || x >= shot.getWidth() || y >= shot.getHeight()) return " " + what + " off screen";
    int rgb = shot.getRGB(x, y) & 0xFFFFFF;
    return rgb == (c.getRGB() & 0xFFFFFF)
        ? ""
        : String.format(" %s at %d,%d is %06x, not %06x", what, x, y, rgb, c.getRGB() & 0xFFFFFF);
  }

  private static volatile boolean following;
  private static Thread follower;

  /** The example's gaze-contingent step: the marker follows the newest sample until stopped. */
  public static void startFollowing() {
    CalibrationWindow.open();
    following = true;
    follower =
        new Thread(
            new Runnable() {
              @Override
              public void run() {
                while (following) {
                  FSample s = Vistrel.vlGetNewestFloatSample();
                  if (s != null) CalibrationWindow.showGaze(s.gx[0], s.gy[0]);
                  try {
                    Thread.sleep(2);
                  } catch (InterruptedException e) {
                    return;
                  }
                }
              }
            },
            "follower");
    follower.setDaemon(true);
    follower.start();
  }

  public static void stopFollowing() throws InterruptedException {
    following = false;
    follower.join();
    CalibrationWindow.close();
  }

  /** The marker at a point, then through a blink's missing gaze: "shown, hidden" as it should be. */
  public static String markerThroughABlink() throws Exception {
    CalibrationWindow.open();
    try {
      CalibrationWindow.showGaze(400f, 300f);
      String shown = settled("400,300");
      CalibrationWindow.showGaze(-32768f, -32768f);
      String hidden = settled("none");
      return (shown.equals("400,300") ? "shown" : "at " + shown)
          + ", " + (hidden.equals("none") ? "hidden" : "still at " + hidden);
    } finally {
      CalibrationWindow.close();
    }
  }

  // The marker's place once it shows `expected`, or after a second what it shows then.
  private static String settled(String expected) throws Exception {
    String seen = "";
    for (int i = 0; i < 20 && !seen.equals(expected); i++) {
      Thread.sleep(50);
      seen = marker(null);
    }
    return seen;
  }

  /**
   * Where the marker is on the screen now: the centre of its pixels as "x,y", or "none". With a
   * path, the screenshot is also saved there as PNG.
   */
  public static String marker(String savePath) throws Exception {
    BufferedImage shot = Screen.shot();
    if (savePath != null && !savePath.isEmpty()) Screen.save(shot, savePath);
    long sx = 0, sy = 0, n = 0;
    int marker = CalibrationWindow.MARKER.getRGB();
    for (int y = 0; y < shot.getHeight(); ++y) {
      for (int x = 0; x < shot.getWidth(); ++x) {
        if (shot.getRGB(x, y) == marker) {
          sx += x;
          sy += y;
          ++n;
        }
      }
    }
    return n < 50 ? "none" : (sx / n) + "," + (sy / n);
  }
}
