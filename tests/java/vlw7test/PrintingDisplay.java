package vlw7test;

/** Writes to standard output from Java, to show where the library's own text falls. */
public class PrintingDisplay {
  public static void clearCalDisplay() {
    System.out.print("[java clear]");
    System.out.flush();
  }

  public static void eraseCalTarget() {}

  public static void drawCalTarget(short x, short y) {}
}
