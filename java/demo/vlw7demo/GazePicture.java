package vlw7demo;

import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.geom.Ellipse2D;
import java.awt.geom.Line2D;
import java.awt.geom.Path2D;
import java.awt.geom.Rectangle2D;
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferInt;
import java.io.IOException;
import java.nio.file.Path;
import java.util.List;
import javax.imageio.ImageIO;

/**
 * Draws the session as a PNG: the screen, where the gaze dwelt over the whole recording (a density
 * map), the most recent stretch of gaze as a trace, and the calibration targets. Its cost does not
 * grow with the length of the recording: the density grid and the trace have fixed sizes.
 */
final class GazePicture {
  static final int WIDTH = 1280;
  static final int HEIGHT = 800;

  private static final Color BACKGROUND = new Color(0x1C1E24);
  private static final Color SCREEN = new Color(0x2A2D36);
  private static final Color GRID = new Color(0x3A3E4A);
  private static final Color TEXT = new Color(0xE6E6E6);
  private static final Color MUTED = new Color(0x9AA0AA);
  private static final Color TARGET = new Color(0xFF5A5F);
  private static final Color LABEL_BACKING = new Color(0x2A, 0x2D, 0x36, 0xC8);
  private static final Color DWELL_LOW = new Color(0x1F4E79);
  private static final Color DWELL_HIGH = new Color(0x7FE3D0);
  private static final Color TRACE_OLD = new Color(0x8E6CEF);
  private static final Color TRACE_NEW = new Color(0xF2C94C);

  private GazePicture() {}

  static void write(Path path, List<short[]> targets, Recording r, boolean dummy, String subtitle)
      throws IOException {
    BufferedImage image = new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_INT_RGB);
    Graphics2D g = image.createGraphics();
    // Antialiasing only for the trace and the circles: text and cells are whole pixels.
    g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_OFF);
    g.setColor(BACKGROUND);
    g.fillRect(0, 0, WIDTH, HEIGHT);

    // The screen, scaled to fit between the title and the legend.
    final double left = 96, top = 84;
    final double scale =
        Math.min((WIDTH - left - 40) / r.screenW, (HEIGHT - top - 110) / (double) r.screenH);
    final double w = r.screenW * scale, h = r.screenH * scale;
    g.setColor(SCREEN);
    g.fill(new Rectangle2D.Double(left, top, w, h));

    // Where the gaze dwelt: each pixel of the screen area takes the colour of its density cell,
    // brighter where more samples fell (on a log scale), written straight into the raster.
    int[] pixels = ((DataBufferInt) image.getRaster().getDataBuffer()).getData();
    double logMax = Math.log1p(r.densityMax);
    int[] ramp = new int[256];
    for (int k = 0; k < 256; k++) {
      double t = k / 255.0;
      ramp[k] = mix(SCREEN, mix(DWELL_LOW, DWELL_HIGH, t), 0.35 + 0.65 * t).getRGB();
    }
    int x0 = (int) Math.ceil(left), y0 = (int) Math.ceil(top);
    int x1 = (int) Math.floor(left + w), y1 = (int) Math.floor(top + h);
    for (int py = y0; py < y1; py++) {
      int row = Math.min(Recording.GRID_ROWS - 1, (int) ((py - top) / h * Recording.GRID_ROWS));
      for (int px = x0; px < x1; px++) {
        int col = Math.min(Recording.GRID_COLS - 1, (int) ((px - left) / w * Recording.GRID_COLS));
        int c = r.density[row * Recording.GRID_COLS + col];
        if (c != 0) pixels[py * WIDTH + px] = ramp[(int) (255 * Math.log1p(c) / logMax)];
      }
    }

    // Grid and axis labels in screen pixels.
    g.setStroke(new BasicStroke(1f));
    for (int x = 0; x <= r.screenW; x += 240) {
      double px = left + x * scale;
      g.setColor(GRID);
      g.draw(new Line2D.Double(px, top, px, top + h));
      String label = Integer.toString(x);
      PixelFont.draw(image, label, px - PixelFont.width(label, 1) / 2.0, top + h + 6, 1, MUTED);
    }
    for (int y = 0; y <= r.screenH; y += 180) {
      double py = top + y * scale;
      g.setColor(GRID);
      g.draw(new Line2D.Double(left, py, left + w, py));
      String label = Integer.toString(y);
      PixelFont.draw(image, label, left - 8 - PixelFont.width(label, 1), py - 3, 1, MUTED);
    }
    String xTitle = "horizontal gaze, screen px";
    PixelFont.draw(image, xTitle, left + (w - PixelFont.width(xTitle, 2)) / 2, top + h + 20, 2, MUTED);
    String yTitle = "vertical gaze, screen px (down)";
    PixelFont.drawUpwards(image, yTitle, left - 66, top + (h + PixelFont.width(yTitle, 2)) / 2, 2,
        MUTED);

    // The most recent stretch of gaze, oldest to newest, in eight colour steps.
    g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
    g.setStroke(new BasicStroke(1.4f, BasicStroke.CAP_ROUND, BasicStroke.JOIN_ROUND));
    int n = r.traceCount, parts = 8;
    for (int p = 0; p < parts && n > 1; p++) {
      int from = p * (n - 1) / parts, to = (p + 1) * (n - 1) / parts;
      // A blink (no gaze) breaks the trace: the next point starts a new line.
      Path2D.Double path2 = new Path2D.Double();
      boolean drawing = false;
      for (int i = from; i <= to; i++) {
        float x = r.traceX(i), y = r.traceY(i);
        if (Float.isNaN(x)) {
          drawing = false;
        } else if (drawing) {
          path2.lineTo(left + x * scale, top + y * scale);
        } else {
          path2.moveTo(left + x * scale, top + y * scale);
          drawing = true;
        }
      }
      g.setColor(mix(TRACE_OLD, TRACE_NEW, p / (double) (parts - 1)));
      g.draw(path2);
    }

    // Calibration targets, numbered in the order the display received them; labels stay inside.
    for (int i = 0; i < targets.size(); i++) {
      double cx = left + targets.get(i)[0] * scale, cy = top + targets.get(i)[1] * scale;
      g.setColor(TARGET);
      g.setStroke(new BasicStroke(2f));
      g.draw(new Ellipse2D.Double(cx - 9, cy - 9, 18, 18));
      g.fill(new Ellipse2D.Double(cx - 2.5, cy - 2.5, 5, 5));
      String label = (i + 1) + " (" + targets.get(i)[0] + ", " + targets.get(i)[1] + ")";
      double lx = cx + 12, ly = cy - 22;
      if (lx + PixelFont.width(label, 2) > left + w - 4) lx = cx - 12 - PixelFont.width(label, 2);
      if (ly < top + 4) ly = cy + 12;
      g.setColor(LABEL_BACKING);
      g.fill(new Rectangle2D.Double(lx - 3, ly - 3, PixelFont.width(label, 2) + 6, 20));
      PixelFont.draw(image, label, lx, ly, 2, TEXT);
    }

    g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_OFF);
    if (dummy) {
      String note = "no gaze samples: dummy connection";
      g.setColor(BACKGROUND);
      double nw = PixelFont.width(note, 3) + 32;
      g.fill(new Rectangle2D.Double(left + (w - nw) / 2, top + h / 2 - 40, nw, 46));
      PixelFont.draw(image, note, left + (w - nw) / 2 + 16, top + h / 2 - 28, 3, TEXT);
    }

    // Title and subtitle.
    PixelFont.draw(image, "vlW7 demo: where the gaze dwelt, the latest gaze and the calibration targets",
        24, 18, 2, TEXT);
    PixelFont.draw(image, subtitle, 24, 46, 2, MUTED);

    // Legend: only what the picture shows.
    double ly = top + h + 62;
    double lx = left;
    if (!dummy) {
      for (int k = 0; k < 40; k++) {
        g.setColor(mix(SCREEN, mix(DWELL_LOW, DWELL_HIGH, k / 39.0), 0.35 + 0.65 * k / 39.0));
        g.fill(new Rectangle2D.Double(lx + k * 2, ly, 2, 12));
      }
      PixelFont.draw(image, "where the gaze dwelt", lx + 90, ly, 2, TEXT);
      lx += 90 + PixelFont.width("where the gaze dwelt", 2) + 30;
      for (int k = 0; k < 8; k++) {
        g.setColor(mix(TRACE_OLD, TRACE_NEW, k / 7.0));
        g.fill(new Rectangle2D.Double(lx + k * 10, ly + 4, 10, 4));
      }
      String trace = "latest " + Options.seconds(Recording.TRACE_SECONDS) + " s of gaze, old to new";
      PixelFont.draw(image, trace, lx + 90, ly, 2, TEXT);
      lx += 90 + PixelFont.width(trace, 2) + 30;
    }
    g.setColor(TARGET);
    g.setStroke(new BasicStroke(2f));
    g.draw(new Ellipse2D.Double(lx, ly - 2, 16, 16));
    PixelFont.draw(image, "calibration target", lx + 26, ly, 2, TEXT);
    g.dispose();
    ImageIO.write(image, "png", path.toFile());
  }

  private static Color mix(Color a, Color b, double t) {
    t = Math.max(0, Math.min(1, t));
    return new Color((int) (a.getRed() + (b.getRed() - a.getRed()) * t),
        (int) (a.getGreen() + (b.getGreen() - a.getGreen()) * t),
        (int) (a.getBlue() + (b.getBlue() - a.getBlue()) * t));
  }
}
