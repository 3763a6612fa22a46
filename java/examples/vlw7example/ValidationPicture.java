package vlw7example;

import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.util.Locale;

/**
 * A validation's results as a picture of the screen, pixel for pixel: each target as a white ring
 * where it was shown, each eye's median gaze where it lay (the left eye a blue ring, the right a
 * magenta dot, both centred on the gaze to the pixel's fraction), a black line from the target to
 * each (the error), each target's accuracy beneath it and every eye's average and worst accuracy
 * and precision at the top ({@link PixelFont}). Each text stands on a clear field of its own, so a
 * line that runs under it never blurs its figures. Drawn without smoothing, so every mark has its
 * colour exactly.
 */
public final class ValidationPicture {
  public static final Color FIELD = CalibrationWindow.FIELD;
  public static final Color TARGET = new Color(255, 255, 255);
  public static final Color LEFT_EYE = new Color(0, 96, 255);
  public static final Color RIGHT_EYE = new Color(224, 0, 160);
  public static final Color INK = new Color(0, 0, 0);

  /** The target's ring and the left eye's: from the inner to the outer radius, in pixels. */
  public static final double TARGET_INNER = 9, TARGET_OUTER = 11;

  public static final double LEFT_INNER = 3.5, LEFT_OUTER = 5.5;

  /** The right eye's dot's radius, in pixels. */
  public static final double RIGHT_RADIUS = 2.5;

  /** The clear field around each text, in pixels beyond its letters' box. */
  public static final int TEXT_MARGIN = 2;

  private ValidationPicture() {}

  /** The picture of {@code r}, as large as its screen; pixel (0, 0) is the screen's top left. */
  public static BufferedImage draw(Validation.Result r) {
    Validation.Screen s = r.screen;
    BufferedImage image = new BufferedImage(s.width, s.height, BufferedImage.TYPE_INT_RGB);
    Graphics2D g = image.createGraphics();
    try {
      g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_OFF);
      g.setColor(FIELD);
      g.fillRect(0, 0, s.width, s.height);
      for (Validation.Target t : r.targets) {
        g.setColor(INK);
        for (Validation.Eye e : t.eyes) {
          if (e.samples == 0) continue;
          g.drawLine(t.x - s.left, t.y - s.top, clamp(e.gazeX) - s.left, clamp(e.gazeY) - s.top);
        }
      }
    } finally {
      g.dispose();
    }
    int ink = INK.getRGB();
    for (Validation.Target t : r.targets) {
      String text = "L " + degrees(t.eyes[0].accuracyDeg) + "  R " + degrees(t.eyes[1].accuracyDeg);
      text(image, text, t.x - s.left, t.y - s.top + 18, ink);
    }
    String[] names = {"left eye (blue ring)", "right eye (magenta dot)"};
    int y = 12;
    String title = "validation, " + r.targets.size() + " targets: accuracy, precision";
    text(image, title, s.width / 2, y, ink);
    for (int eye = 0; eye < 2; eye++) {
      y += 2 * (PixelFont.HEIGHT + 3);
      String line =
          names[eye]
              + ": "
              + degrees(r.averageAccuracy(eye))
              + " average, "
              + degrees(r.worstAccuracy(eye))
              + " worst; RMS-S2S "
              + degrees(r.averageRmsS2s(eye))
              + ", STD "
              + degrees(r.averageStd(eye));
      text(image, line, s.width / 2, y, ink);
    }
    // The marks last, over the lines and the text.
    for (Validation.Target t : r.targets) {
      ring(image, TARGET, t.x - s.left, t.y - s.top, TARGET_INNER, TARGET_OUTER);
      Validation.Eye left = t.eyes[0], right = t.eyes[1];
      if (left.samples > 0) {
        ring(image, LEFT_EYE, left.gazeX - s.left, left.gazeY - s.top, LEFT_INNER, LEFT_OUTER);
      }
      if (right.samples > 0) {
        ring(image, RIGHT_EYE, right.gazeX - s.left, right.gazeY - s.top, -1, RIGHT_RADIUS);
      }
    }
    return image;
  }

  // A line of text centred on x, its top at y, at two pixels a dot, on a clear field.
  private static void text(BufferedImage image, String line, int x, int y, int rgb) {
    int width = PixelFont.width(line, 2), left = x - width / 2;
    int field = FIELD.getRGB(), m = TEXT_MARGIN;
    int x0 = Math.max(0, left - m), x1 = Math.min(image.getWidth(), left + width + m);
    int y0 = Math.max(0, y - m), y1 = Math.min(image.getHeight(), y + 2 * PixelFont.HEIGHT + m);
    for (int py = y0; py < y1; py++) {
      for (int px = x0; px < x1; px++) image.setRGB(px, py, field);
    }
    PixelFont.draw(image, line, left, y, 2, rgb);
  }

  private static int clamp(double v) {
    return (int) Math.max(-1e6, Math.min(1e6, Math.round(v)));
  }

  // Every pixel whose distance from (cx, cy) lies in (inner, outer], clipped to the image.
  private static void ring(
      BufferedImage image, Color c, double cx, double cy, double inner, double outer) {
    int rgb = c.getRGB();
    int x0 = Math.max(0, (int) Math.floor(cx - outer)), x1 = (int) Math.ceil(cx + outer);
    int y0 = Math.max(0, (int) Math.floor(cy - outer)), y1 = (int) Math.ceil(cy + outer);
    for (int y = y0; y <= y1 && y < image.getHeight(); y++) {
      for (int x = x0; x <= x1 && x < image.getWidth(); x++) {
        double d = Math.hypot(x - cx, y - cy);
        if (d > inner && d <= outer) image.setRGB(x, y, rgb);
      }
    }
  }

  // As Validation.report gives them: three decimals.
  private static String degrees(double v) {
    return Double.isNaN(v) ? "none" : String.format(Locale.ROOT, "%.3f\u00b0", v);
  }
}
