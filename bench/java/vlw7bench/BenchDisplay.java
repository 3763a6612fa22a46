package vlw7bench;

/** A display class for the hook natives. */
public class BenchDisplay {
  public static void clearCalDisplay() {}

  public static void eraseCalTarget() {}

  public static void drawCalTarget(short x, short y) {}
}
