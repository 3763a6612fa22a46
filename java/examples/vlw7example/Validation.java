package vlw7example;

import eyetracking.quorvexlab.FSample;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Locale;
import javax.swing.SwingUtilities;
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/**
 * A validation that the host runs itself, as a lab's own code does, with nothing but the bridge's
 * natives (so it works with any tracker): targets of its own in the calibration window, one at a
 * time; at each, a settling time for the eyes to get there and rest, then the newest samples for a
 * fixed window; and from them, per target and eye:
 *
 * <ul>
 *   <li>accuracy: the angle between the target and the median gaze (the median of x and of y,
 *       which a stray sample of a saccade or blink moves little);
 *   <li>precision: the RMS of the angles between successive samples (RMS-S2S), over pairs of
 *       samples one sample interval apart, and the standard deviation (STD): the RMS of the angles
 *       between each sample and the mean gaze.
 * </ul>
 *
 * All angles are visual angles in degrees, seen from eyes {@code distanceMm} in front of the
 * screen's centre. Samples without gaze for an eye (a blink, a lost eye) are left out for it. The
 * figures of all targets give each eye's average and worst accuracy and average precision.
 *
 * <p>Call {@link #run} outside the event thread (on it, it throws), with a recording started that
 * sends samples ({@code vlStartRecording(1, 1, 1, 1)}); it sends a message to the data file as
 * each target appears and as its window starts and ends: {@code validation_target N X Y}, {@code
 * validation_collect N}, {@code validation_collected N}.
 */
public final class Validation {
  /** The settling time and the window of samples, per target, that {@code ExampleHost} uses. */
  public static final long SETTLE_MS = 1000;

  public static final long COLLECT_MS = 1000;

  private Validation() {}

  /** The screen as the tracker knows it: its pixels, its size in mm and the eyes' distance. */
  public static final class Screen {
    public final int left, top, width, height;
    public final double widthMm, heightMm, distanceMm;

    public Screen(
        int left,
        int top,
        int width,
        int height,
        double widthMm,
        double heightMm,
        double distanceMm) {
      if (width <= 1 || height <= 1) {
        throw new IllegalArgumentException("screen " + width + "x" + height);
      }
      if (!(widthMm > 0) || !(heightMm > 0) || !(distanceMm > 0)) {
        throw new IllegalArgumentException(
            "screen of " + widthMm + " x " + heightMm + " mm at " + distanceMm + " mm");
      }
      this.left = left;
      this.top = top;
      this.width = width;
      this.height = height;
      this.widthMm = widthMm;
      this.heightMm = heightMm;
      this.distanceMm = distanceMm;
    }

    /** The visual angle in degrees between two points given in screen pixels. */
    public double degrees(double x1, double y1, double x2, double y2) {
      double cx = left + (width - 1) / 2.0, cy = top + (height - 1) / 2.0;
      double sx = widthMm / width, sy = heightMm / height;
      double ax = (x1 - cx) * sx, ay = (y1 - cy) * sy, bx = (x2 - cx) * sx, by = (y2 - cy) * sy;
      double d = distanceMm;
      // The rays from the eyes to the two points: (ax, ay, d) and (bx, by, d).
      double crossX = ay * d - d * by, crossY = d * bx - ax * d, crossZ = ax * by - ay * bx;
      double cross = Math.sqrt(crossX * crossX + crossY * crossY + crossZ * crossZ);
      return Math.toDegrees(Math.atan2(cross, ax * bx + ay * by + d * d));
    }
  }

  /** One eye's figures at one target; with no samples, gaze and figures are NaN. */
  public static final class Eye {
    public final int samples;
    public final double gazeX, gazeY; // the median gaze, in screen pixels
    public final double accuracyDeg, rmsS2sDeg, stdDeg;

    Eye(int samples, double gazeX, double gazeY, double accuracy, double rmsS2s, double std) {
      this.samples = samples;
      this.gazeX = gazeX;
      this.gazeY = gazeY;
      this.accuracyDeg = accuracy;
      this.rmsS2sDeg = rmsS2s;
      this.stdDeg = std;
    }
  }

  /** A target and the figures of the left [0] and right [1] eye there. */
  public static final class Target {
    public final int x, y;
    public final Eye[] eyes;

    /** A target at pixel (x, y) and its eyes' figures, left and right. */
    public Target(int x, int y, Eye[] eyes) {
      if (eyes.length != 2) throw new IllegalArgumentException(eyes.length + " eyes");
      this.x = x;
      this.y = y;
      this.eyes = eyes;
    }
  }

  /** The targets in the order shown, and the figures over all of them. */
  public static final class Result {
    public final Screen screen;
    public final List<Target> targets;

    public Result(Screen screen, List<Target> targets) {
      this.screen = screen;
      this.targets = Collections.unmodifiableList(new ArrayList<Target>(targets));
    }

    /** An eye's average accuracy over the targets where it was seen (NaN: nowhere). */
    public double averageAccuracy(int eye) {
      return mean(eye, 0);
    }

    public double worstAccuracy(int eye) {
      double worst = Double.NaN;
      for (Target t : targets) {
        double a = t.eyes[eye].accuracyDeg;
        if (!Double.isNaN(a) && !(a <= worst)) worst = a;
      }
      return worst;
    }

    public double averageRmsS2s(int eye) {
      return mean(eye, 1);
    }

    public double averageStd(int eye) {
      return mean(eye, 2);
    }

    private double mean(int eye, int which) {
      double sum = 0;
      int n = 0;
      for (Target t : targets) {
        Eye e = t.eyes[eye];
        double v = which == 0 ? e.accuracyDeg : which == 1 ? e.rmsS2sDeg : e.stdDeg;
        if (Double.isNaN(v)) continue;
        sum += v;
        n++;
      }
      return n == 0 ? Double.NaN : sum / n;
    }
  }

  /**
   * Nine targets in a 3 x 3 grid at 15 %, 50 % and 85 % of the screen's width and height, the
   * centre first, then in an order that makes every step a long one: pairs of x, y in pixels.
   */
  public static int[][] targets(Screen s) {
    int[] order = {4, 0, 8, 2, 6, 1, 7, 3, 5};
    double[] at = {0.15, 0.5, 0.85};
    int[][] xy = new int[order.length][];
    for (int i = 0; i < order.length; i++) {
      xy[i] =
          new int[] {
            s.left + (int) Math.round(at[order[i] % 3] * (s.width - 1)),
            s.top + (int) Math.round(at[order[i] / 3] * (s.height - 1))
          };
    }
    return xy;
  }

  /**
   * Shows each of {@link #targets} in the calibration window, waits {@code settleMs}, takes the
   * newest samples for {@code collectMs} (the tracker sending {@code rateHz} samples a second),
   * and answers the figures. The window is left cleared.
   */
  public static Result run(Screen s, int rateHz, long settleMs, long collectMs)
      throws InterruptedException {
    if (SwingUtilities.isEventDispatchThread()) {
      throw new IllegalStateException("a validation on the event thread would hold up the window");
    }
    if (rateHz <= 0 || rateHz > 2000) throw new IllegalArgumentException("rate " + rateHz);
    if (settleMs < 0 || collectMs <= 0) {
      throw new IllegalArgumentException(
          "settle " + settleMs + " ms, collect " + collectMs + " ms");
    }
    List<Target> done = new ArrayList<Target>();
    int n = 0;
    CalibrationWindow.clearCalDisplay();
    for (int[] t : targets(s)) {
      n++;
      CalibrationWindow.drawCalTarget((short) t[0], (short) t[1]);
      message("validation_target " + n + " " + t[0] + " " + t[1]);
      Thread.sleep(settleMs);
      message("validation_collect " + n);
      Samples taken = collect(collectMs);
      message("validation_collected " + n);
      CalibrationWindow.eraseCalTarget();
      Eye[] eyes = new Eye[2];
      for (int eye = 0; eye < 2; eye++) {
        eyes[eye] =
            figures(s, t[0], t[1], taken.halfMs, taken.x[eye], taken.y[eye], taken.n, rateHz);
      }
      done.add(new Target(t[0], t[1], eyes));
    }
    CalibrationWindow.clearCalDisplay();
    return new Result(s, done);
  }

  /**
   * One eye's figures at target ({@code tx}, {@code ty}) from {@code n} samples: their times in
   * half milliseconds ({@link ExampleHost#halfMilliseconds}) and gaze in pixels, a missing gaze as
   * NaN or -32768 and below. Successive samples are those 2000 / {@code rateHz} half
   * milliseconds apart.
   */
  public static Eye figures(
      Screen s, int tx, int ty, long[] halfMs, float[] x, float[] y, int n, int rateHz) {
    double[] xs = new double[n], ys = new double[n];
    int m = 0;
    double sumX = 0, sumY = 0, s2s = 0;
    int pairs = 0;
    long step = 2000 / rateHz;
    int previous = -1;
    for (int i = 0; i < n; i++) {
      if (!(x[i] > -32768f) || !(y[i] > -32768f)) continue;
      if (previous >= 0 && halfMs[i] - halfMs[previous] == step) {
        double a = s.degrees(x[previous], y[previous], x[i], y[i]);
        s2s += a * a;
        pairs++;
      }
      previous = i;
      xs[m] = x[i];
      ys[m] = y[i];
      sumX += x[i];
      sumY += y[i];
      m++;
    }
    if (m == 0) return new Eye(0, Double.NaN, Double.NaN, Double.NaN, Double.NaN, Double.NaN);
    double meanX = sumX / m, meanY = sumY / m, spread = 0;
    for (int i = 0; i < m; i++) {
      double a = s.degrees(xs[i], ys[i], meanX, meanY);
      spread += a * a;
    }
    double gx = median(xs, m), gy = median(ys, m);
    return new Eye(
        m,
        gx,
        gy,
        s.degrees(tx, ty, gx, gy),
        pairs == 0 ? Double.NaN : Math.sqrt(s2s / pairs),
        Math.sqrt(spread / m));
  }

  /**
   * The figures as text, a line per target and one per eye, for example {@code validation target
   * 1 at 512,384: left 514.23,381.05 0.121 deg, rms-s2s 0.031, std 0.052, 987 samples; right ...}
   * and {@code validation left eye: accuracy 0.210 average, 0.400 worst; precision rms-s2s 0.031,
   * std 0.052 (deg, over 9 targets)}. An eye never seen reads {@code none}.
   */
  public static List<String> report(Result r) {
    List<String> lines = new ArrayList<String>();
    String[] names = {"left", "right"};
    int k = 0;
    for (Target t : r.targets) {
      StringBuilder b = new StringBuilder();
      b.append(String.format(Locale.ROOT, "validation target %d at %d,%d:", ++k, t.x, t.y));
      for (int eye = 0; eye < 2; eye++) {
        Eye e = t.eyes[eye];
        b.append(eye == 0 ? " " : "; ").append(names[eye]);
        if (e.samples == 0) {
          b.append(" none");
        } else {
          b.append(
              String.format(
                  Locale.ROOT,
                  " %.2f,%.2f %.3f deg, rms-s2s %.3f, std %.3f, %d samples",
                  e.gazeX,
                  e.gazeY,
                  e.accuracyDeg,
                  e.rmsS2sDeg,
                  e.stdDeg,
                  e.samples));
        }
      }
      lines.add(b.toString());
    }
    for (int eye = 0; eye < 2; eye++) {
      if (Double.isNaN(r.averageAccuracy(eye))) {
        lines.add("validation " + names[eye] + " eye: none");
        continue;
      }
      lines.add(
          String.format(
              Locale.ROOT,
              "validation %s eye: accuracy %.3f average, %.3f worst; precision rms-s2s %.3f, std"
                  + " %.3f (deg, over %d targets)",
              names[eye],
              r.averageAccuracy(eye),
              r.worstAccuracy(eye),
              r.averageRmsS2s(eye),
              r.averageStd(eye),
              r.targets.size()));
    }
    return lines;
  }

  // The samples of one window: times in half milliseconds, gaze per eye.
  private static final class Samples {
    long[] halfMs = new long[1024];
    float[][] x = new float[2][1024], y = new float[2][1024];
    int n;

    void add(FSample s) {
      if (n == halfMs.length) {
        halfMs = Arrays.copyOf(halfMs, 2 * n);
        for (int eye = 0; eye < 2; eye++) {
          x[eye] = Arrays.copyOf(x[eye], 2 * n);
          y[eye] = Arrays.copyOf(y[eye], 2 * n);
        }
      }
      halfMs[n] = ExampleHost.halfMilliseconds(s.time, s.flags);
      for (int eye = 0; eye < 2; eye++) {
        x[eye][n] = s.gx[eye];
        y[eye][n] = s.gy[eye];
      }
      n++;
    }
  }

  // Every new sample for `ms`: polled as fast as it comes, yielding while none is new.
  private static Samples collect(long ms) {
    Samples taken = new Samples();
    FSample last = null;
    long end = System.nanoTime() + ms * 1_000_000L;
    while (System.nanoTime() < end) {
      FSample s = Vistrel.vlGetNewestFloatSample();
      if (s != null && ExampleHost.isNewSample(last, s)) {
        taken.add(s);
        last = s;
      } else {
        Thread.yield();
      }
    }
    return taken;
  }

  private static void message(String text) {
    ExampleHost.check(Vistrel.vlSendMessage(text), "message " + text);
  }

  private static double median(double[] v, int n) {
    double[] sorted = Arrays.copyOf(v, n);
    Arrays.sort(sorted);
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
}
