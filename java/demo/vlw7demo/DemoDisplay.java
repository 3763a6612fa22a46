package vlw7demo;

import java.util.ArrayList;
import java.util.List;

/**
 * The calibration display of the demo host. vlW7 calls these static methods from the tracker's
 * calibration; a real host would draw on its experiment window here. This one keeps what it was
 * asked to draw, for the picture.
 */
public class DemoDisplay {
  static final List<short[]> targets = new ArrayList<>();
  static int clears;
  static int erases;

  public static void clearCalDisplay() {
    clears++;
  }

  public static void eraseCalTarget() {
    erases++;
  }

  public static void drawCalTarget(short x, short y) {
    targets.add(new short[] {x, y});
  }
}
