package vlw7test;

import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/** A display whose drawCalTarget parks until the test lets it go; logs like RecordingDisplay. */
public final class ParkingDisplay {
  private static volatile CountDownLatch parked = new CountDownLatch(1);
  private static volatile CountDownLatch release = new CountDownLatch(1);

  /** Arms the display for the next draw request. */
  public static void arm() {
    parked = new CountDownLatch(1);
    release = new CountDownLatch(1);
  }

  /** Waits until a draw request has parked; false after 30 s. */
  public static boolean awaitParked() throws InterruptedException {
    return parked.await(30, TimeUnit.SECONDS);
  }

  public static void release() {
    release.countDown();
  }

  public static void clearCalDisplay() {
    Log.add("clear");
  }

  public static void eraseCalTarget() {
    Log.add("erase");
  }

  public static void drawCalTarget(short x, short y) throws InterruptedException {
    parked.countDown();
    release.await();
    Log.add("draw " + x + "," + y);
  }
}
