import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/**
 * Loads vlW7 as a host does, with no java.library.path, and prints one line: "connected N" and
 * the version text, or the loader's error. With the argument "loader" it calls the loader as a
 * host with its own control class does, instead of Vistrel.load().
 */
public final class LoadProbe {
  public static void main(String[] args) {
    try {
      if (args.length > 0 && args[0].equals("loader")) {
        vlw7.load.Loader.load(System::load);
      } else {
        Vistrel.load();
      }
    } catch (UnsatisfiedLinkError e) {
      System.out.println("load failed: " + e.getMessage());
      System.exit(3);
    }
    System.out.println(
        "connected " + Vistrel.vlVistrelIsConnected() + ", " + Vistrel.vlGetTrackerVersionString());
  }
}
