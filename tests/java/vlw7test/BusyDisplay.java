package vlw7test;

import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/** A display whose draw calls tracker setup again, logs its answer, then leaves setup (Escape). */
public class BusyDisplay {
  public static void clearCalDisplay() {
    Log.add("clear");
  }

  public static void eraseCalTarget() {
    Log.add("erase");
  }

  public static void drawCalTarget(short x, short y) {
    Log.add("draw " + x + "," + y);
    Log.add("inner setup " + Vistrel.vlDoTrackerSetup());
    Log.add("escape " + Vistrel.vlSendKeyButton(27, 0));
  }
}
