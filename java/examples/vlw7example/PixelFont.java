package vlw7example;

import java.awt.image.BufferedImage;
import java.util.HashMap;
import java.util.Locale;
import java.util.Map;

/**
 * Text of a small pixel font of its own, 5 x 7 dots a glyph, written straight into an image's
 * pixels: upper case letters, digits and a few signs (lower case is drawn as upper case, any
 * other character as a box). It needs none of the system's fonts, whose native rasteriser the
 * VM's checked JNI ({@code -Xcheck:jni}) warns about in some Java versions.
 */
public final class PixelFont {
  /** Dots of a glyph; each glyph advances by one dot more, as a gap. */
  public static final int WIDTH = 5, HEIGHT = 7;

  private static final Map<Character, String[]> glyphs = new HashMap<Character, String[]>();

  static {
    glyph(' ', ".....", ".....", ".....", ".....", ".....", ".....", ".....");
    glyph('A', ".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#");
    glyph('B', "####.", "#...#", "#...#", "####.", "#...#", "#...#", "####.");
    glyph('C', ".###.", "#...#", "#....", "#....", "#....", "#...#", ".###.");
    glyph('D', "####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####.");
    glyph('E', "#####", "#....", "#....", "####.", "#....", "#....", "#####");
    glyph('F', "#####", "#....", "#....", "####.", "#....", "#....", "#....");
    glyph('G', ".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####");
    glyph('H', "#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#");
    glyph('I', ".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###.");
    glyph('J', "..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##..");
    glyph('K', "#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#");
    glyph('L', "#....", "#....", "#....", "#....", "#....", "#....", "#####");
    glyph('M', "#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#");
    glyph('N', "#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#");
    glyph('O', ".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###.");
    glyph('P', "####.", "#...#", "#...#", "####.", "#....", "#....", "#....");
    glyph('Q', ".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#");
    glyph('R', "####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#");
    glyph('S', ".####", "#....", "#....", ".###.", "....#", "....#", "####.");
    glyph('T', "#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#..");
    glyph('U', "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###.");
    glyph('V', "#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#..");
    glyph('W', "#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#.");
    glyph('X', "#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#");
    glyph('Y', "#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#..");
    glyph('Z', "#####", "....#", "...#.", "..#..", ".#...", "#....", "#####");
    glyph('0', ".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###.");
    glyph('1', "..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###.");
    glyph('2', ".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####");
    glyph('3', "####.", "....#", "....#", ".###.", "....#", "....#", "####.");
    glyph('4', "...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#.");
    glyph('5', "#####", "#....", "####.", "....#", "....#", "#...#", ".###.");
    glyph('6', "..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###.");
    glyph('7', "#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#...");
    glyph('8', ".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###.");
    glyph('9', ".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##..");
    glyph('.', ".....", ".....", ".....", ".....", ".....", ".##..", ".##..");
    glyph(',', ".....", ".....", ".....", ".....", ".##..", "..#..", ".#...");
    glyph(':', ".....", ".##..", ".##..", ".....", ".##..", ".##..", ".....");
    glyph(';', ".....", ".##..", ".##..", ".....", ".##..", "..#..", ".#...");
    glyph('-', ".....", ".....", ".....", "#####", ".....", ".....", ".....");
    glyph('+', ".....", "..#..", "..#..", "#####", "..#..", "..#..", ".....");
    glyph('/', ".....", "....#", "...#.", "..#..", ".#...", "#....", ".....");
    glyph('(', "...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#.");
    glyph(')', ".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#...");
    glyph('%', "##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##");
    glyph('\u00b0', ".##..", "#..#.", "#..#.", ".##..", ".....", ".....", ".....");
  }

  private static final String[] BOX = {
    "#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"
  };

  private PixelFont() {}

  /** The width in pixels of {@code text} at {@code scale} pixels a dot. */
  public static int width(String text, int scale) {
    return text.length() * (WIDTH + 1) * scale;
  }

  /**
   * Writes {@code text} in colour {@code rgb} with its top left corner at ({@code x}, {@code y}),
   * each dot {@code scale} x {@code scale} pixels; what falls outside the image is left out.
   */
  public static void draw(BufferedImage image, String text, int x, int y, int scale, int rgb) {
    String upper = text.toUpperCase(Locale.ROOT);
    for (int i = 0; i < upper.length(); i++) {
      String[] g = glyphs.get(upper.charAt(i));
      if (g == null) g = BOX;
      int left = x + i * (WIDTH + 1) * scale;
      for (int row = 0; row < HEIGHT; row++) {
        for (int col = 0; col < WIDTH; col++) {
          if (g[row].charAt(col) != '#') continue;
          for (int dy = 0; dy < scale; dy++) {
            for (int dx = 0; dx < scale; dx++) {
              int px = left + col * scale + dx, py = y + row * scale + dy;
              if (px >= 0 && py >= 0 && px < image.getWidth() && py < image.getHeight()) {
                image.setRGB(px, py, rgb);
              }
            }
          }
        }
      }
    }
  }

  private static void glyph(char c, String... rows) {
    glyphs.put(c, rows);
  }
}
