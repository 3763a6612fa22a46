package vlw7example;

import eyetracking.quorvexlab.FSample;
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/** A minimal host: load, connect, calibrate with its own display, record, poll samples, close. */
public final class ExampleHost {
  /** The calibration display: three static methods that the library calls during setup. */
  public static final class Display {
    public static void clearCalDisplay() {
      System.out.println("display: clear");
    }

    public static void eraseCalTarget() {
      System.out.println("display: erase target");
    }

    public static void drawCalTarget(short x, short y) {
      System.out.println("display: target at " + x + "," + y);
    }
  }

  public static void main(String[] args) throws InterruptedException {
    Vistrel.load();
    check(Vistrel.vlSetVistrelAddress("192.0.2.10"), "set address");
    check(Vistrel.vlOpenVistrelConnection(0), "connect");
    System.out.println("tracker: " + Vistrel.vlGetTrackerVersionString());
    check(Vistrel.vlSendCommand("rate = 1000"), "set rate");
    check(Vistrel.vlOpenDataFile("example.vtd"), "open data file");

    Vistrel.vlCreateHook(new Display());
    try {
      check(Vistrel.vlDoTrackerSetup(), "calibrate");
    } finally {
      Vistrel.vlRemoveHook();
    }

    check(Vistrel.vlStartRecording(1, 1, 1, 1), "start recording");
    check(Vistrel.vlSendMessage("trial_start 1"), "message");
    int samples = 0;
    FSample last = null;
    for (long end = System.nanoTime() + 1_000_000_000L; System.nanoTime() < end; ) {
      FSample s = Vistrel.vlGetNewestFloatSample(); // null until the tracker has a new one
      if (s != null && (last == null || s.time != last.time)) {
        samples++;
        last = s;
      }
      Thread.sleep(1);
    }
    check(Vistrel.vlSendMessage("trial_end 1"), "message");
    Vistrel.vlStopRecording();
    check(Vistrel.vlCloseDataFile(), "close data file");
    int bytes = Vistrel.vlReceiveDataFile("example.vtd", "example.vtd", 0);
    check(bytes, "receive data file");
    Vistrel.vlCloseVistrelConnection();
    System.out.println(samples + " samples, the last " + last);
    System.out.println("data file example.vtd: " + bytes + " bytes");
  }

  static void check(int status, String step) {
    if (status < 0) throw new IllegalStateException(step + " failed with status " + status);
  }
}
