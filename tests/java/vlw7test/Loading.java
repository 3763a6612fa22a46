package vlw7test;

import java.lang.reflect.InvocationTargetException;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * Vistrel.load as a host calls it, each time through a fresh copy of the control class (a class
 * loader of its own), since the application's copy has loaded vlW7 already.
 */
public final class Loading {
  private Loading() {}

  /**
   * Calls load(Path) for each folder in turn on one fresh copy of the control class; returns the
   * results ("" or the error's message) joined by "\n--\n".
   */
  public static String paths(String classPath, String[] folders) throws Exception {
    Class<?> control = Plugins.freshControlClass(classPath);
    StringBuilder out = new StringBuilder();
    for (int i = 0; i < folders.length; i++) {
      if (i > 0) out.append("\n--\n");
      out.append(call(control, new Class<?>[] {Path.class}, Paths.get(folders[i])));
    }
    return out.toString();
  }

  /** Calls load() on a fresh copy of the control class with the given java.library.path. */
  public static String search(String classPath, String libraryPath) throws Exception {
    Class<?> control = Plugins.freshControlClass(classPath);
    String saved = System.getProperty("java.library.path");
    System.setProperty("java.library.path", libraryPath);
    try {
      return call(control, new Class<?>[0]);
    } finally {
      System.setProperty("java.library.path", saved);
    }
  }

  private static String call(Class<?> control, Class<?>[] types, Object... args) throws Exception {
    try {
      control.getMethod("load", types).invoke(null, args);
      return "";
    } catch (InvocationTargetException e) {
      if (e.getCause() instanceof UnsatisfiedLinkError) return e.getCause().getMessage();
      throw e;
    }
  }

  /**
   * Loads vlW7 with a folder on java.library.path that this system cannot represent ahead of the
   * given one; prints "loaded" or the error.
   */
  public static void main(String[] args) {
    System.setProperty("java.library.path", "/nonexistent/\u00e9t\u00e9:" + args[0]);
    morav.engine.controls.eyetracking.quorvexlab.Vistrel.load();
    System.out.println(
        "loaded; connected "
            + morav.engine.controls.eyetracking.quorvexlab.Vistrel.vlVistrelIsConnected());
  }
}
