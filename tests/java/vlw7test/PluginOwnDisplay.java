package vlw7test;

/** A display class of the plug-in's own, defined by its class loader; logs as "own ...". */
public final class PluginOwnDisplay {
  public static void clearCalDisplay() {
    Log.add("own clear");
  }

  public static void eraseCalTarget() {
    Log.add("own erase");
  }

  public static void drawCalTarget(short x, short y) {
    Log.add("own draw " + x + "," + y);
  }
}
