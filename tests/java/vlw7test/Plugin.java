package vlw7test;

import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/**
 * Runs inside a plug-in class loader with its own copy of the control class: loads its own copy
 * of vlW7, installs a display and shows a calibration through it.
 */
public final class Plugin {
  private Plugin() {}

  public static String install(String libraryPath, Object display) {
    System.load(libraryPath);
    Vistrel.vlVistrelDummyOpen();
    Vistrel.vlCreateHook(display);
    int status = Vistrel.vlDoTrackerSetup();
    return status == 0 ? "" : "tracker setup in the plug-in gave " + status;
  }
}
