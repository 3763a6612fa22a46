package vlw7demo;

import java.util.ArrayList;
import java.util.List;
import vlw7example.CalibrationWindow;

/**
 * The calibration display of the demo host. vlW7 calls these static methods from the tracker's
 * calibration; a real host would draw on its experiment window here. This one keeps what it was
 * asked to draw, for the picture, and with --window draws it in the calibration window too.
 */
public class DemoDisplay {
  static final List<short[]> targets = new ArrayList<>();
  static int clears;
  static int erases;
  static boolean window;

  public static void clearCalDisplay() {
    clears++;
    if (window) CalibrationWindow.clearCalDisplay();
  }

  public static void eraseCalTarget() {
    erases++;
    if (window) CalibrationWindow.eraseCalTarget();
  }

  public static void drawCalTarget(short x, short y) {
    targets.add(new short[] {x, y});
    if (window) CalibrationWindow.drawCalTarget(x, y);
  }
}
