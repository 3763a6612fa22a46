package vlw7test;

/** A display class whose drawCalTarget takes ints instead of shorts. */
public class WrongSignatureDisplay {
  public static void clearCalDisplay() {}

  public static void eraseCalTarget() {}

  public static void drawCalTarget(int x, int y) {}
}
