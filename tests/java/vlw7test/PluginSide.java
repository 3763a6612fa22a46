package vlw7test;

import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/**
 * A plug-in's own code: defined by the plug-in's class loader, so it calls the plug-in's own copy
 * of the control class, and through it the plug-in's own copy of vlW7.
 */
public final class PluginSide {
  private PluginSide() {}

  public static void load(String libraryPath) {
    System.load(libraryPath);
  }

  /** Installs a display; "" or the exception it raised, as "Class: message". */
  public static String install(Object display) {
    try {
      Vistrel.vlCreateHook(display);
      return "";
    } catch (RuntimeException | Error e) {
      return e.getClass().getName() + ": " + e.getMessage();
    }
  }

  public static int remove() {
    return Vistrel.vlRemoveHook();
  }

  public static int setup() {
    return Vistrel.vlDoTrackerSetup();
  }

  /** A display whose class the plug-in's own loader defines. */
  public static Object ownDisplay() {
    return new PluginOwnDisplay();
  }
}
