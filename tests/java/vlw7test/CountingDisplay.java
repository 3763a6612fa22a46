package vlw7test;

import java.util.concurrent.atomic.AtomicLong;

/** A display that only counts, for runs with many callbacks on several threads. */
public class CountingDisplay {
  public static final AtomicLong calls = new AtomicLong();
  public static volatile String badTarget = "";

  static void drawn(short x, short y) {
    calls.incrementAndGet();
    if (x != 11 || y != -22) badTarget = x + "," + y;
  }

  public static void clearCalDisplay() {
    calls.incrementAndGet();
  }

  public static void eraseCalTarget() {
    calls.incrementAndGet();
  }

  public static void drawCalTarget(short x, short y) {
    drawn(x, y);
  }

  /** A second display class, so that installations alternate between classes. */
  public static final class Other {
    public static void clearCalDisplay() {
      calls.incrementAndGet();
    }

    public static void eraseCalTarget() {
      calls.incrementAndGet();
    }

    public static void drawCalTarget(short x, short y) {
      drawn(x, y);
    }
  }
}
