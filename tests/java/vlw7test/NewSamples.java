package vlw7test;

import eyetracking.quorvexlab.FSample;
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;
import vlw7example.ExampleHost;

/** Polls the newest sample as fast as it can, telling new samples apart as the example host does. */
public final class NewSamples {
  /**
   * Polls for {@code millis} ms and returns the samples received, those the example host takes for
   * new, and those that a new time stamp alone would have shown.
   */
  public static long[] poll(int millis) {
    long received = 0, newByExample = 0, newByTime = 0;
    FSample last = null;
    long end = System.nanoTime() + millis * 1_000_000L;
    while (System.nanoTime() < end) {
      FSample s = Vistrel.vlGetNewestFloatSample();
      if (s == null) continue;
      received++;
      if (ExampleHost.isNewSample(last, s)) newByExample++;
      if (last == null || s.time != last.time) newByTime++;
      last = s;
    }
    return new long[] {received, newByExample, newByTime};
  }
}
