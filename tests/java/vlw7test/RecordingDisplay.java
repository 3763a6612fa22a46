package vlw7test;

/** A display class that logs every request it receives. */
public class RecordingDisplay {
  public static void clearCalDisplay() {
    Log.add("clear");
  }

  public static void eraseCalTarget() {
    Log.add("erase");
  }

  public static void drawCalTarget(short x, short y) {
    Log.add("draw " + x + "," + y);
  }
}
