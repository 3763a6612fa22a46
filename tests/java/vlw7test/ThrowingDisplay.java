package vlw7test;

/** A display whose draw method throws, each time with its own message. */
public class ThrowingDisplay {
  public static void clearCalDisplay() {
    Log.add("clear");
  }

  public static void eraseCalTarget() {
    Log.add("erase");
  }

  public static void drawCalTarget(short x, short y) {
    Log.add("draw " + x + "," + y);
    throw new IllegalStateException("draw failed at " + x + "," + y);
  }
}
