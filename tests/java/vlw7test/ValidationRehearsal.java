package vlw7test;

import java.awt.Color;
import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import javax.imageio.ImageIO;
import vlw7example.CalibrationWindow;
import vlw7example.ExampleHost;
import vlw7example.PixelFont;
import vlw7example.Validation;
import vlw7example.ValidationPicture;

/**
 * The example host's validation, run as a lab would run it while the test watches the screen, and
 * the checks of its results picture: on a screenshot, as saved, and drawn from given figures.
 */
public final class ValidationRehearsal {
  private ValidationRehearsal() {}

  private static Thread host;
  private static volatile Throwable failure;

  /** Runs ExampleHost.main with the arguments, one a line, on a thread of its own. */
  public static void start(String lines) {
    final String[] args = lines.split("\n");
    failure = null;
    host =
        new Thread(
            new Runnable() {
              @Override
              public void run() {
                try {
                  ExampleHost.main(args);
                } catch (Throwable t) {
                  failure = t;
                }
              }
            },
            "example host");
    host.setDaemon(true);
    host.start();
  }

  /** Waits up to {@code ms} for the host: "running", "done", or "failed: " and what it threw. */
  public static String state(long ms) throws InterruptedException {
    host.join(Math.max(1, ms));
    if (host.isAlive()) return "running";
    return failure == null ? "done" : "failed: " + failure;
  }

  /** The colours that tell the screen's state: "left" a left eye's mark, "centre" a target's. */
  public static int rgb(String what) {
    Color c = what.equals("left") ? ValidationPicture.LEFT_EYE : CalibrationWindow.TARGET_CENTRE;
    return c.getRGB() & 0xFFFFFF;
  }

  private static BufferedImage drawn;

  /**
   * Draws the results picture of a validation with the given targets on the example's default
   * screen (1024 x 768 pixels, 531 x 299 mm, 600 mm away), kept for {@link #faults} as "drawn":
   * {@code layout} as there, a NaN gaze for an eye never seen. Answers the report's lines.
   */
  public static String draw(String layout) {
    Validation.Screen s = new Validation.Screen(0, 0, 1024, 768, 531, 299, 600);
    List<Validation.Target> targets = new ArrayList<Validation.Target>();
    for (double[] at : places(layout)) {
      Validation.Eye[] eyes = new Validation.Eye[2];
      for (int eye = 0; eye < 2; eye++) {
        // Two samples where the eye looked: its median gaze lies there.
        float x = (float) at[2 + 2 * eye], y = (float) at[3 + 2 * eye];
        eyes[eye] =
            Validation.figures(
                s, (int) at[0], (int) at[1], new long[] {0, 2}, new float[] {x, x},
                new float[] {y, y}, 2, 1000);
      }
      targets.add(new Validation.Target((int) at[0], (int) at[1], eyes));
    }
    Validation.Result r = new Validation.Result(s, targets);
    drawn = ValidationPicture.draw(r);
    StringBuilder b = new StringBuilder();
    for (String line : Validation.report(r)) b.append(line).append('\n');
    return b.toString();
  }

  /**
   * What is wrong with the marks of a results picture ("" when nothing): the picture of {@link
   * #draw} ({@code which} "drawn"), a screenshot (an X window dump, "NAME.xwd") or a PNG file. {@code layout}
   * gives each target as "tx ty lx ly rx ry" (target and median gaze of each eye, in pixels; NaN
   * for an eye never seen), targets separated by ";". Each target's ring, the left eye's ring and
   * the right eye's dot must lie at those places to the pixel, no mark's colour may stand anywhere
   * else, and a black line must run from each target to each eye's mark, but where it passes
   * under a text that {@link #missingTexts} last found in this picture.
   */
  public static String faults(String which, String layout) throws Exception {
    BufferedImage p = picture(which);
    if (p == null) return "no picture";
    StringBuilder f = new StringBuilder();
    long[] near = new long[3];
    Color[] colours = {
      ValidationPicture.TARGET, ValidationPicture.LEFT_EYE, ValidationPicture.RIGHT_EYE
    };
    String[] names = {"target", "left eye", "right eye"};
    double[][] rings = {
      {ValidationPicture.TARGET_INNER, ValidationPicture.TARGET_OUTER, 0.6},
      {ValidationPicture.LEFT_INNER, ValidationPicture.LEFT_OUTER, 0.5},
      {-1, ValidationPicture.RIGHT_RADIUS, 0.9},
    };
    List<double[]> all = places(layout);
    int k = 0;
    for (double[] at : all) {
      k++;
      for (int m = 0; m < 3; m++) {
        if (Double.isNaN(at[2 * m])) continue;
        double[] r = rings[m];
        String said = ring(p, colours[m], at[2 * m], at[2 * m + 1], r[0], r[1], r[2], near, m);
        if (!said.isEmpty()) {
          f.append(" target ").append(k).append(' ').append(names[m]).append(said);
        }
      }
      for (int eye = 1; eye <= 2; eye++) {
        if (Double.isNaN(at[2 * eye])) continue;
        int missed = line(which, p, at[0], at[1], at[2 * eye], at[2 * eye + 1], all);
        if (missed > 0) {
          f.append(" target ").append(k).append(' ').append(names[eye]);
          f.append(" line missing at ").append(missed).append(" points");
        }
      }
    }
    for (int m = 0; m < 3; m++) {
      long stray = count(p, colours[m]) - near[m];
      if (stray != 0) {
        f.append(" ").append(stray).append(" ").append(names[m]).append(" pixels elsewhere");
      }
    }
    return f.toString();
  }

  /**
   * Whether each text stands in the picture, written in the example's pixel font at two pixels a
   * dot in black, its top left corner somewhere in a region: {@code texts} holds lines "X0 Y0 X1
   * Y1 TEXT", and each must stand on a clear field: black nowhere else in its box. Answers the
   * texts not found, one a line ("" when all are).
   */
  public static String missingTexts(String which, String texts) throws Exception {
    BufferedImage p = picture(which);
    if (p == null) return "no picture";
    boxes.clear();
    textsOf = "";
    StringBuilder missing = new StringBuilder();
    for (String line : texts.split("\n")) {
      String[] v = line.split(" ", 5);
      int x0 = Integer.parseInt(v[0]), y0 = Integer.parseInt(v[1]);
      int x1 = Integer.parseInt(v[2]), y1 = Integer.parseInt(v[3]);
      BufferedImage want =
          new BufferedImage(
              PixelFont.width(v[4], 2), 2 * PixelFont.HEIGHT, BufferedImage.TYPE_INT_RGB);
      PixelFont.draw(want, v[4], 0, 0, 2, ValidationPicture.INK.getRGB() | 0xFFFFFF);
      boolean found = false;
      for (int y = y0; y <= y1 && !found; y++) {
        for (int x = x0; x <= x1 && !found; x++) {
          found = written(p, want, x, y);
          if (found) boxes.add(new int[] {x, y, x + want.getWidth(), y + want.getHeight()});
        }
      }
      if (!found) missing.append(v[4]).append('\n');
    }
    textsOf = which;
    return missing.toString();
  }

  // The boxes of the texts found by the last missingTexts, and its picture: a line may pass under
  // a text's clear field there.
  private static final List<int[]> boxes = new ArrayList<int[]>();

  private static String textsOf = "";

  private static boolean underText(double x, double y) {
    int m = ValidationPicture.TEXT_MARGIN + 1;
    for (int[] b : boxes) {
      if (x >= b[0] - m && x <= b[2] + m && y >= b[1] - m && y <= b[3] + m) return true;
    }
    return false;
  }

  private static BufferedImage picture(String which) throws Exception {
    if (which.equals("drawn")) return drawn;
    if (which.endsWith(".xwd")) return Screen.parse(Files.readAllBytes(Paths.get(which)));
    return ImageIO.read(new File(which));
  }

  private static List<double[]> places(String layout) {
    List<double[]> all = new ArrayList<double[]>();
    for (String t : layout.split(";")) {
      String[] v = t.trim().split(" ");
      double[] at = new double[6];
      for (int i = 0; i < 6; i++) at[i] = Double.parseDouble(v[i]);
      all.add(at);
    }
    return all;
  }

  // Whether the black dots of `want` (white in it) stand at (x, y) in p, and black nowhere else
  // in that box, but where a mark lies over the text.
  private static boolean written(BufferedImage p, BufferedImage want, int x, int y) {
    if (x < 0 || y < 0 || x + want.getWidth() > p.getWidth()) return false;
    if (y + want.getHeight() > p.getHeight()) return false;
    int ink = ValidationPicture.INK.getRGB() & 0xFFFFFF;
    int[] marks = {
      ValidationPicture.TARGET.getRGB() & 0xFFFFFF,
      ValidationPicture.LEFT_EYE.getRGB() & 0xFFFFFF,
      ValidationPicture.RIGHT_EYE.getRGB() & 0xFFFFFF
    };
    for (int j = 0; j < want.getHeight(); j++) {
      for (int i = 0; i < want.getWidth(); i++) {
        int seen = p.getRGB(x + i, y + j) & 0xFFFFFF;
        if (seen == marks[0] || seen == marks[1] || seen == marks[2]) continue;
        if ((seen == ink) != ((want.getRGB(i, j) & 0xFFFFFF) != 0)) return false;
      }
    }
    return true;
  }

  // The points of the segment from (x0, y0) to (x1, y1), away from every mark, where no black
  // pixel lies within one pixel.
  private static int line(
      String which,
      BufferedImage p,
      double x0,
      double y0,
      double x1,
      double y1,
      List<double[]> all) {
    int ink = ValidationPicture.INK.getRGB() & 0xFFFFFF;
    int missed = 0;
    double length = Math.hypot(x1 - x0, y1 - y0);
    for (int i = 0; i <= (int) length; i++) {
      double x = x0 + (x1 - x0) * i / length, y = y0 + (y1 - y0) * i / length;
      boolean underMark = false;
      for (double[] at : all) {
        underMark |= Math.hypot(x - at[0], y - at[1]) <= ValidationPicture.TARGET_OUTER + 1.5;
        underMark |= Math.hypot(x - at[2], y - at[3]) <= ValidationPicture.LEFT_OUTER + 1.5;
        underMark |= Math.hypot(x - at[4], y - at[5]) <= ValidationPicture.RIGHT_RADIUS + 1.5;
      }
      if (underMark || (textsOf.equals(which) && underText(x, y))) continue;
      boolean black = false;
      for (int dy = -1; dy <= 1; dy++) {
        for (int dx = -1; dx <= 1; dx++) {
          int px = (int) Math.round(x) + dx, py = (int) Math.round(y) + dy;
          if (px < 0 || py < 0 || px >= p.getWidth() || py >= p.getHeight()) continue;
          black |= (p.getRGB(px, py) & 0xFFFFFF) == ink;
        }
      }
      if (!black) missed++;
    }
    return missed;
  }

  /**
   * One eye's figures at target 512,384 of the example's default screen (1024 x 768 pixels, 531 x
   * 299 mm, 600 mm away) from samples "T X Y" (time in half milliseconds, gaze in pixels)
   * separated by ";": "SAMPLES GX GY ACCURACY RMS-S2S STD".
   */
  public static String figures(String layout, int rateHz) {
    String[] parts = layout.split(";");
    long[] t = new long[parts.length];
    float[] x = new float[parts.length], y = new float[parts.length];
    for (int i = 0; i < parts.length; i++) {
      String[] v = parts[i].trim().split(" ");
      t[i] = Long.parseLong(v[0]);
      x[i] = Float.parseFloat(v[1]);
      y[i] = Float.parseFloat(v[2]);
    }
    Validation.Screen s = new Validation.Screen(0, 0, 1024, 768, 531, 299, 600);
    Validation.Eye e = Validation.figures(s, 512, 384, t, x, y, parts.length, rateHz);
    return String.format(
        Locale.ROOT,
        "%d %.6f %.6f %.6f %.6f %.6f",
        e.samples,
        e.gazeX,
        e.gazeY,
        e.accuracyDeg,
        e.rmsS2sDeg,
        e.stdDeg);
  }

  /** How many pixels of two pictures ({@link #faults} names them) differ (-1: sizes differ). */
  public static int differences(String one, String other) throws Exception {
    BufferedImage a = picture(one), b = picture(other);
    if (a == null || b == null || a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight()) {
      return -1;
    }
    int n = 0;
    for (int y = 0; y < a.getHeight(); y++) {
      for (int x = 0; x < a.getWidth(); x++) {
        if ((a.getRGB(x, y) & 0xFFFFFF) != (b.getRGB(x, y) & 0xFFFFFF)) n++;
      }
    }
    return n;
  }

  // Checks a mark of colour c meant to cover the pixels whose distance from (cx, cy) lies in
  // (inner, outer]: within 16 pixels of it, every pixel of that colour lies within 3/4 pixel of
  // that band, and at least `share` of the band's pixels have the colour (the rest may lie under
  // a mark drawn later). Adds the pixels of the colour seen to near[m].
  private static String ring(
      BufferedImage p, Color c, double cx, double cy, double inner, double outer, double share,
      long[] near, int m) {
    int rgb = c.getRGB() & 0xFFFFFF;
    int band = 0, covered = 0, off = 0;
    for (int y = (int) cy - 16; y <= (int) cy + 16; y++) {
      for (int x = (int) cx - 16; x <= (int) cx + 16; x++) {
        if (x < 0 || y < 0 || x >= p.getWidth() || y >= p.getHeight()) continue;
        double d = Math.hypot(x - cx, y - cy);
        boolean in = d > inner && d <= outer;
        boolean coloured = (p.getRGB(x, y) & 0xFFFFFF) == rgb;
        if (in) band++;
        if (in && coloured) covered++;
        if (coloured && (d <= inner - 0.75 || d > outer + 0.75)) off++;
        if (coloured) near[m]++;
      }
    }
    String said = "";
    if (off > 0) said += " " + off + " pixels off its place";
    if (covered < share * band) said += " only " + covered + " of " + band + " pixels shown";
    return said;
  }

  private static long count(BufferedImage p, Color c) {
    int rgb = c.getRGB() & 0xFFFFFF;
    long n = 0;
    for (int y = 0; y < p.getHeight(); y++) {
      for (int x = 0; x < p.getWidth(); x++) {
        if ((p.getRGB(x, y) & 0xFFFFFF) == rgb) n++;
      }
    }
    return n;
  }
}
