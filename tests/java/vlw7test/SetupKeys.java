package vlw7test;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicLong;
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/** Keys sent to a running tracker setup from threads of their own, as a host's window sends them. */
public final class SetupKeys {
  static final int ENTER = 10;
  static final int ESCAPE = 27;

  private static final List<Thread> threads = new ArrayList<>();
  private static volatile boolean stop;
  private static final AtomicLong taken = new AtomicLong();
  private static final AtomicLong refused = new AtomicLong();
  private static final AtomicLong wrong = new AtomicLong();

  private SetupKeys() {}

  /** Starts a thread that sends {@code code} every {@code everyMs} ms until {@link #stop()}. */
  public static synchronized void startPressing(int code, int everyMs) {
    start(1, () -> {
      while (!stop) {
        count(code, Vistrel.vlSendKeyButton(code, 0));
        sleep(everyMs);
      }
    });
  }

  /**
   * Starts threads that flood setup with keys (setup's own and others) for {@code seconds}; then one
   * of them sends Escape until setup takes it, for at most five seconds.
   */
  public static synchronized void startFlood(int count, double seconds) {
    final long end = System.nanoTime() + (long) (seconds * 1e9);
    // C starts the calibration again, so that setup runs on through most of the flood.
    final int[] codes = {67, ENTER, 8, 65, -1, Integer.MAX_VALUE, ENTER, 8};
    for (int t = 0; t < count; t++) {
      final int id = t;
      start(1, () -> {
        for (int n = id; !stop && System.nanoTime() < end; n++) {
          int code = codes[n % codes.length];
          count(code, Vistrel.vlSendKeyButton(code, n));
        }
        if (id != 0) return;
        long until = System.nanoTime() + 5_000_000_000L;
        while (!stop && System.nanoTime() < until && Vistrel.vlSendKeyButton(ESCAPE, 0) != 0) {
          sleep(1);
        }
      });
    }
  }

  /** Stops and joins the threads; returns "taken N, refused M, wrong W" and starts counting anew. */
  public static synchronized String stop() throws InterruptedException {
    stop = true;
    for (Thread t : threads) t.join();
    threads.clear();
    stop = false;
    String said =
        "taken " + taken.getAndSet(0) + ", refused " + refused.getAndSet(0) + ", wrong "
            + wrong.getAndSet(0);
    return said;
  }

  private static void count(int code, int answer) {
    boolean setupKey = code == 67 || code == 86 || code == 68 || code == ENTER || code == 8
        || code == ESCAPE;
    if (answer == 0 && setupKey) {
      taken.incrementAndGet();
    } else if (answer == 1) {
      refused.incrementAndGet();
    } else {
      wrong.incrementAndGet();
    }
  }

  private static void start(int n, Runnable r) {
    for (int i = 0; i < n; i++) {
      Thread t = new Thread(r, "setup keys");
      t.setDaemon(true);
      threads.add(t);
      t.start();
    }
  }

  private static void sleep(int ms) {
    try {
      Thread.sleep(ms);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }
}
