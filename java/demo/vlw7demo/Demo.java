package vlw7demo;

import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/** A short session through vlW7: dummy connection, version text and a few statuses. */
public final class Demo {
  public static void main(String[] args) {
    Vistrel.load();
    System.out.println("dummy open:      " + Vistrel.vlVistrelDummyOpen());
    System.out.println("is connected:    " + Vistrel.vlVistrelIsConnected());
    System.out.println("version text:    " + Vistrel.vlGetTrackerVersionString());
    System.out.println("version status:  " + Vistrel.vlGetTrackerVersion());
    System.out.println("eye available:   " + Vistrel.vlGetEyeAvailable());
    System.out.println("send command:    " + Vistrel.vlSendCommand("screen_pixel_coords = 0 0 1919 1079"));
    Vistrel.vlCloseVistrelConnection();
  }
}
