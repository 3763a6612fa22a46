import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/**
 * Loads vlW7 as a host does, with no java.library.path, and prints one line: "connected N" and
 * the version text, or the loader's error.
 */
public final class LoadProbe {
  public static void main(String[] args) {
    try {
      Vistrel.load();
    } catch (UnsatisfiedLinkError e) {
      System.out.println("load failed: " + e.getMessage());
      System.exit(3);
    }
    System.out.println(
        "connected " + Vistrel.vlVistrelIsConnected() + ", " + Vistrel.vlGetTrackerVersionString());
  }
}
