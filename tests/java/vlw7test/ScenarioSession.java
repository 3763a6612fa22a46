package vlw7test;

import eyetracking.quorvexlab.FSample;
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/** A recording session as a host runs it, reporting what a scenario made of it. */
public final class ScenarioSession {
  private ScenarioSession() {}

  /**
   * Connects, records for `seconds` while polling samples every millisecond, and returns
   * "samples=N blinks=B longestGapMs=G lostAtMs=L nullAfterLoss=true|false".
   */
  public static String record(double seconds) throws InterruptedException {
    expect(Vistrel.vlOpenVistrelConnection(0), 0, "vlOpenVistrelConnection");
    expect(Vistrel.vlOpenDataFile("scenario.vtd"), 0, "vlOpenDataFile");
    expect(Vistrel.vlStartRecording(1, 1, 1, 1), 0, "vlStartRecording");
    long start = System.nanoTime(), end = start + (long) (seconds * 1e9);
    long samples = 0, blinks = 0, longestGap = 0, lastSampleNs = start, lostAtMs = -1;
    boolean nullAfterLoss = true;
    long lastTime = Long.MIN_VALUE;
    while (System.nanoTime() < end) {
      // Whether the loss was seen before this poll: a sample polled just before the
      // connection dropped may still arrive in the same round.
      boolean lostBefore = lostAtMs >= 0;
      FSample s = Vistrel.vlGetNewestFloatSample();
      long now = System.nanoTime();
      if (lostAtMs < 0 && Vistrel.vlVistrelIsConnected() == 0) lostAtMs = (now - start) / 1_000_000;
      if (s != null && s.time != lastTime) {
        if (lostBefore) nullAfterLoss = false;
        samples++;
        if ((s.status & 0x0002) != 0 && s.pa[0] == 0 && s.pa[1] == 0 && s.gx[0] == -32768) blinks++;
        longestGap = Math.max(longestGap, (now - lastSampleNs) / 1_000_000);
        lastSampleNs = now;
        lastTime = s.time;
      }
      Thread.sleep(1);
    }
    Vistrel.vlStopRecording();
    return "samples=" + samples + " blinks=" + blinks + " longestGapMs=" + longestGap
        + " lostAtMs=" + lostAtMs + " nullAfterLoss=" + nullAfterLoss;
  }

  private static void expect(int got, int want, String what) {
    if (got != want) throw new AssertionError(what + " returned " + got + ", expected " + want);
  }
}
