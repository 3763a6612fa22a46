import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/** Calls vlW7 against the plain C core and prints what came back, one line a call. */
public final class PlainCoreHost {
  public static void clearCalDisplay() {
    System.out.println("display: clear");
  }

  public static void eraseCalTarget() {
    System.out.println("display: erase");
  }

  public static void drawCalTarget(short x, short y) {
    System.out.println("display: draw " + x + "," + y);
  }

  public static void main(String[] args) {
    Vistrel.load();
    System.out.println("connected " + Vistrel.vlVistrelIsConnected());
    System.out.println("version " + Vistrel.vlGetTrackerVersionString());
    System.out.println("command " + Vistrel.vlSendCommand("abcd"));
    Vistrel.vlCreateHook(new PlainCoreHost());
    System.out.println("setup " + Vistrel.vlDoTrackerSetup());
    System.out.println("removed " + (Vistrel.vlRemoveHook() < 0));
    System.out.println("sample " + Vistrel.vlGetNewestFloatSample());
  }
}
