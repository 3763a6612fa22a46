package vlw7demo;

import eyetracking.quorvexlab.FSample;
import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.GradientPaint;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.geom.Ellipse2D;
import java.awt.geom.Line2D;
import java.awt.geom.Rectangle2D;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Path;
import java.util.List;
import javax.imageio.ImageIO;

/** Draws the session as a PNG: the screen, the calibration targets and the gaze trace. */
final class GazePicture {
  static final int WIDTH = 1280;
  static final int HEIGHT = 800;

  private static final Color BACKGROUND = new Color(0x1C1E24);
  private static final Color SCREEN = new Color(0x2A2D36);
  private static final Color GRID = new Color(0x3A3E4A);
  private static final Color TEXT = new Color(0xE6E6E6);
  private static final Color MUTED = new Color(0x9AA0AA);
  private static final Color TARGET = new Color(0xFF5A5F);
  private static final Color EARLY = new Color(0x2F80ED);
  private static final Color LATE = new Color(0xF2C94C);

  private GazePicture() {}

  static void write(Path path, int screenW, int screenH, List<short[]> targets,
      List<FSample> samples, String subtitle) throws IOException {
    BufferedImage image = new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_INT_RGB);
    Graphics2D g = image.createGraphics();
    g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
    g.setColor(BACKGROUND);
    g.fillRect(0, 0, WIDTH, HEIGHT);

    // The screen, scaled to fit between the title and the legend.
    double left = 70, top = 78;
    double scale = Math.min((WIDTH - left - 40) / screenW, (HEIGHT - top - 90) / (double) screenH);
    double w = screenW * scale, h = screenH * scale;
    g.setColor(SCREEN);
    g.fill(new Rectangle2D.Double(left, top, w, h));

    // Grid and axis labels in screen pixels.
    g.setStroke(new BasicStroke(1f));
    for (int x = 0; x <= screenW; x += 240) {
      double px = left + x * scale;
      g.setColor(GRID);
      g.draw(new Line2D.Double(px, top, px, top + h));
      String label = Integer.toString(x);
      PixelFont.draw(g, label, px - PixelFont.width(label, 1) / 2.0, top + h + 6, 1, MUTED);
    }
    for (int y = 0; y <= screenH; y += 180) {
      double py = top + y * scale;
      g.setColor(GRID);
      g.draw(new Line2D.Double(left, py, left + w, py));
      String label = Integer.toString(y);
      PixelFont.draw(g, label, left - 8 - PixelFont.width(label, 1), py - 3, 1, MUTED);
    }
    PixelFont.draw(g, "x (screen px)", left + w / 2 - 40, top + h + 20, 1, MUTED);
    PixelFont.draw(g, "y", left - 50, top + h / 2 - 3, 1, MUTED);

    // Gaze trace, both eyes averaged, coloured from first to last sample.
    g.setStroke(new BasicStroke(1.3f, BasicStroke.CAP_ROUND, BasicStroke.JOIN_ROUND));
    int n = samples.size();
    for (int i = 1; i < n; i++) {
      FSample a = samples.get(i - 1), b = samples.get(i);
      g.setColor(mix(EARLY, LATE, i / (double) n));
      g.draw(new Line2D.Double(left + mean(a.gx) * scale, top + mean(a.gy) * scale,
          left + mean(b.gx) * scale, top + mean(b.gy) * scale));
    }

    // Calibration targets, numbered in the order the display received them.
    for (int i = 0; i < targets.size(); i++) {
      double cx = left + targets.get(i)[0] * scale, cy = top + targets.get(i)[1] * scale;
      g.setColor(TARGET);
      g.setStroke(new BasicStroke(2f));
      g.draw(new Ellipse2D.Double(cx - 9, cy - 9, 18, 18));
      g.fill(new Ellipse2D.Double(cx - 2.5, cy - 2.5, 5, 5));
      PixelFont.draw(g, (i + 1) + " (" + targets.get(i)[0] + ", " + targets.get(i)[1] + ")",
          cx + 12, cy - 20, 2, TEXT);
    }

    // Title and subtitle.
    PixelFont.draw(g, "vlW7 demo: gaze trace and calibration targets", 70, 18, 3, TEXT);
    PixelFont.draw(g, subtitle, 70, 50, 2, MUTED);

    // Legend.
    float ly = (float) (top + h + 52);
    g.setPaint(new GradientPaint(70, ly, EARLY, 230, ly, LATE));
    g.fill(new Rectangle2D.Double(70, ly - 6, 160, 8));
    PixelFont.draw(g, "gaze (mean of both eyes), first to last sample", 240, ly - 8, 2, TEXT);
    g.setColor(TARGET);
    g.setStroke(new BasicStroke(2f));
    g.draw(new Ellipse2D.Double(816, ly - 11, 16, 16));
    PixelFont.draw(g, "calibration target", 842, ly - 8, 2, TEXT);
    g.dispose();
    ImageIO.write(image, "png", path.toFile());
  }

  private static double mean(float[] v) {
    return (v[0] + v[1]) / 2.0;
  }

  private static Color mix(Color a, Color b, double t) {
    return new Color((int) (a.getRed() + (b.getRed() - a.getRed()) * t),
        (int) (a.getGreen() + (b.getGreen() - a.getGreen()) * t),
        (int) (a.getBlue() + (b.getBlue() - a.getBlue()) * t));
  }
}
