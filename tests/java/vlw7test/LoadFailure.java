package vlw7test;

import java.nio.file.Paths;
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/** The message of the UnsatisfiedLinkError that Vistrel.load gives for a folder, or "". */
public final class LoadFailure {
  private LoadFailure() {}

  public static String from(String folder) {
    try {
      Vistrel.load(Paths.get(folder));
      return "";
    } catch (UnsatisfiedLinkError e) {
      return e.getMessage();
    }
  }
}
