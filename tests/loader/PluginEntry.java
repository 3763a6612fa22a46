import java.nio.file.Paths;
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/**
 * A plug-in's own code, defined by the plug-in's class loader: it loads vlW7 for its own copy of
 * the control class as the guide says, from the jars or from a folder, and calls the core.
 */
public final class PluginEntry {
  private PluginEntry() {}

  /** Vistrel.load() when {@code folder} is empty, else Vistrel.load(folder); "" or the error. */
  public static String load(String folder) {
    try {
      if (folder.isEmpty()) {
        Vistrel.load();
      } else {
        Vistrel.load(Paths.get(folder));
      }
      return "";
    } catch (UnsatisfiedLinkError e) {
      return e.getMessage();
    }
  }

  public static int dummyOpen() {
    return Vistrel.vlVistrelDummyOpen();
  }

  public static int connected() {
    return Vistrel.vlVistrelIsConnected();
  }

  public static String version() {
    return Vistrel.vlGetTrackerVersionString();
  }
}
