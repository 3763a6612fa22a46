package vlw7test;

import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/**
 * Changes the installation from inside its own display methods: the first draw installs a
 * RecordingDisplay in its place, the first erase removes that one.
 */
public class ReentrantDisplay {
  public static void clearCalDisplay() {
    Log.add("reentrant clear");
  }

  public static void drawCalTarget(short x, short y) {
    Log.add("reentrant draw " + x + "," + y);
    Vistrel.vlCreateHook(new RecordingDisplay());
  }

  public static void eraseCalTarget() {
    Log.add("reentrant erase");
  }
}
