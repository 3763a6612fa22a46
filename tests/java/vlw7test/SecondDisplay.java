package vlw7test;

/** A second display class, to tell which one the callbacks reach. */
public class SecondDisplay {
  public static void clearCalDisplay() {
    Log.add("second clear");
  }

  public static void eraseCalTarget() {
    Log.add("second erase");
  }

  public static void drawCalTarget(short x, short y) {
    Log.add("second draw " + x + "," + y);
  }
}
