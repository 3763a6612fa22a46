package vlw7test;

/** A display class without eraseCalTarget. */
public class IncompleteDisplay {
  public static void clearCalDisplay() {
    Log.add("incomplete clear");
  }

  public static void drawCalTarget(short x, short y) {
    Log.add("incomplete draw " + x + "," + y);
  }
}
