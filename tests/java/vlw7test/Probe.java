package vlw7test;

import java.lang.management.ManagementFactory;

/** Small helpers that the C++ tests call through the VM. */
public final class Probe {
  private Probe() {}

  /** The options that the running VM was started with. */
  public static String inputArguments() {
    return String.join(" ", ManagementFactory.getRuntimeMXBean().getInputArguments());
  }

  /** "class.Name: message", or just the class name when there is no message. */
  public static String describe(Throwable t) {
    return t.getMessage() == null ? t.getClass().getName()
                                  : t.getClass().getName() + ": " + t.getMessage();
  }
}
