package vlw7test;

/** A display whose draw blocks for {@link #blockMs} ms, as a window that is slow to show it. */
public class SlowDisplay {
  public static volatile int blockMs = 300;

  public static void clearCalDisplay() {
    Log.add("clear");
  }

  public static void eraseCalTarget() {
    Log.add("erase");
  }

  public static void drawCalTarget(short x, short y) {
    Log.add("draw " + x + "," + y);
    try {
      Thread.sleep(blockMs);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }
}
