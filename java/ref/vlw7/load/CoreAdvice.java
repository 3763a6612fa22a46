package vlw7.load;

/**
 * What to do when vlW7 did not load because the system found no tracker core for it: the system's
 * own words ("libvistrel_core64.so: cannot open shared object file", "Can't find dependent
 * libraries") name no remedy.
 */
final class CoreAdvice {
  private CoreAdvice() {}

  /** The core's file name on this system. */
  static final String CORE_FILE = System.mapLibraryName("vistrel_core64");

  /** Where a host that loads from the jars gets a core. */
  static final String FROM_JAR = "install the tracker's core " + CORE_FILE + " where the system"
      + " finds it (on Linux a folder on LD_LIBRARY_PATH or a system library folder, on Windows"
      + " the application's folder or a folder on PATH), or put vlW7 and the core into one folder"
      + " and load from it with Vistrel.load(folder); while developing, add the simulated core's"
      + " jar (vlw7-simcore) to the class path";

  /** {@code failure} of loading vlW7, with {@code advice} added when the core was missing. */
  static String added(String failure, String advice) {
    if (failure == null || !missingCore(failure)) return failure;
    return failure + " (vlW7 found no tracker core: " + advice + ")";
  }

  /** Where a host that loads from {@code folder} gets a core. */
  static String inFolder(java.nio.file.Path folder) {
    return "put the tracker's core " + CORE_FILE + " into " + folder + " beside vlW7 (while"
        + " developing, the simulated core's " + CORE_FILE + ")";
  }

  // vlW7 depends on no library but the system's and the core, so a dependency that Windows
  // cannot find is the core.
  private static boolean missingCore(String failure) {
    return failure.contains(CORE_FILE + ": cannot open shared object file")
        || failure.contains("Can't find dependent libraries");
  }
}
