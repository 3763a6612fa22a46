package vlw7test;

/** What the test displays received, in order; read and cleared by the tests. */
public final class Log {
  private static final StringBuilder events = new StringBuilder();

  private Log() {}

  public static synchronized void add(String event) {
    events.append(event).append(';');
  }

  public static synchronized String take() {
    String s = events.toString();
    events.setLength(0);
    return s;
  }
}
