package vlw7test;

import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import javax.imageio.ImageIO;

/** Screenshots of the whole X screen, taken by the X server's own dump tool (xwd). */
public final class Screen {
  private Screen() {}

  /** The root window of the display named by DISPLAY, as the X server holds it now. */
  public static BufferedImage shot() throws IOException, InterruptedException {
    Process p = new ProcessBuilder("xwd", "-root", "-silent").redirectErrorStream(true).start();
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    try (InputStream in = p.getInputStream()) {
      byte[] chunk = new byte[1 << 16];
      for (int n; (n = in.read(chunk)) > 0; ) out.write(chunk, 0, n);
    }
    if (p.waitFor() != 0) throw new IOException("xwd failed: " + out);
    return parse(out.toByteArray());
  }

  /** Saves a screenshot as PNG (for the guide's picture). */
  public static void save(BufferedImage image, String path) throws IOException {
    ImageIO.write(image, "png", new File(path));
  }

  // An X window dump: a big-endian header of 32-bit fields, the window's name,
  // the colour map, then the pixels row by row in the server's byte order.
  static BufferedImage parse(byte[] dump) throws IOException {
    ByteBuffer h = ByteBuffer.wrap(dump).order(ByteOrder.BIG_ENDIAN);
    int headerSize = h.getInt(0);
    int width = h.getInt(16), height = h.getInt(20);
    int byteOrder = h.getInt(28);
    int bitsPerPixel = h.getInt(44), bytesPerLine = h.getInt(48);
    int redMask = h.getInt(56), greenMask = h.getInt(60), blueMask = h.getInt(64);
    int colours = h.getInt(76);
    if (bitsPerPixel != 32) throw new IOException("xwd: " + bitsPerPixel + " bits a pixel");
    int start = headerSize + colours * 12;
    if (start + (long) bytesPerLine * height > dump.length) throw new IOException("xwd: short dump");
    ByteBuffer px =
        ByteBuffer.wrap(dump).order(byteOrder == 0 ? ByteOrder.LITTLE_ENDIAN : ByteOrder.BIG_ENDIAN);
    BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int v = px.getInt(start + y * bytesPerLine + x * 4);
        image.setRGB(x, y, channel(v, redMask) << 16 | channel(v, greenMask) << 8 | channel(v, blueMask));
      }
    }
    return image;
  }

  private static int channel(int v, int mask) {
    return (v & mask) >>> Integer.numberOfTrailingZeros(mask);
  }
}
