package vlw7test;

import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/** Removes its own installation from inside its first clear. */
public class RemovingDisplay {
  public static void clearCalDisplay() {
    Log.add("removing clear");
    Vistrel.vlRemoveHook();
  }

  public static void eraseCalTarget() {
    Log.add("removing erase");
  }

  public static void drawCalTarget(short x, short y) {
    Log.add("removing draw " + x + "," + y);
  }
}
