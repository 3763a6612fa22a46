package vlw7test;

/** A subclass that declares its own display methods, hiding its parent's. */
public class SubDisplay extends RecordingDisplay {
  public static void clearCalDisplay() {
    Log.add("sub clear");
  }

  public static void eraseCalTarget() {
    Log.add("sub erase");
  }

  public static void drawCalTarget(short x, short y) {
    Log.add("sub draw " + x + "," + y);
  }
}
