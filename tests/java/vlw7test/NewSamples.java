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

  /**
   * Feeds the example's count the samples of {@code times} and {@code flags} at {@code rateHz};
   * returns the samples taken and those missed.
   */
  public static long[] count(int rateHz, long[] times, int[] flags) {
    ExampleHost.SampleCount c = new ExampleHost.SampleCount(rateHz);
    for (int i = 0; i < times.length; i++) c.add(times[i], flags[i]);
    return new long[] {c.samples(), c.missed()};
  }

  public static ExampleHost.SamplePoller startPoller(int rateHz) {
    return new ExampleHost.SamplePoller(rateHz).start();
  }

  /** Stops the poller: samples, missed, the first and the last time in half milliseconds. */
  public static long[] stopPoller(ExampleHost.SamplePoller poller) throws InterruptedException {
    ExampleHost.SampleCount c = poller.stop();
    return new long[] {c.samples(), c.missed(), c.first(), c.last()};
  }
}
