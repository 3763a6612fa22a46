package vlw7test;

import java.io.IOException;
import java.lang.ref.WeakReference;
import java.lang.reflect.InvocationTargetException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import morav.engine.controls.eyetracking.quorvexlab.Vistrel;

/**
 * A host that loads plug-ins, each in a class loader of its own with its own copy of the control
 * class and of vlW7 (a copy of the library file under another path, or a hard link to another
 * plug-in's, which the system maps once for both), and drops them. Plug-ins are named by number;
 * the host holds a plug-in's loader until it is dropped, and nothing after.
 */
public final class Plugins {
  private Plugins() {}

  /**
   * Defines the control class, the sample classes and the plug-in's own classes itself, and takes
   * everything else (the log, the host's display classes) from the host's loader.
   */
  private static final class PluginLoader extends URLClassLoader {
    PluginLoader(URL[] urls) {
      super(urls, Plugins.class.getClassLoader());
    }

    private static boolean own(String name) {
      return name.startsWith("morav.")
          || name.startsWith("eyetracking.")
          || name.equals("vlw7test.PluginSide")
          || name.equals("vlw7test.PluginOwnDisplay");
    }

    @Override
    protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
      if (!own(name)) return super.loadClass(name, resolve);
      synchronized (getClassLoadingLock(name)) {
        Class<?> c = findLoadedClass(name);
        if (c == null) c = findClass(name);
        if (resolve) resolveClass(c);
        return c;
      }
    }
  }

  /** A fresh copy of the control class, in a plug-in loader of its own. */
  public static Class<?> freshControlClass(String classPath) throws Exception {
    return new PluginLoader(urls(classPath))
        .loadClass("morav.engine.controls.eyetracking.quorvexlab.Vistrel");
  }

  private static URL[] urls(String classPath) throws Exception {
    String[] parts = classPath.split(":");
    URL[] urls = new URL[parts.length];
    for (int i = 0; i < parts.length; i++) urls[i] = Paths.get(parts[i]).toUri().toURL();
    return urls;
  }

  private static final Map<Integer, Class<?>> sides = new HashMap<>();
  private static final Map<Integer, String> libraries = new HashMap<>();
  private static int next;

  /** Starts a plug-in that loads vlW7 from `libraryCopy`; returns its number. */
  public static synchronized int open(String classPath, String libraryCopy) throws Exception {
    PluginLoader loader = new PluginLoader(urls(classPath));
    Class<?> side = loader.loadClass("vlw7test.PluginSide");
    call(side, "load", new Class<?>[] {String.class}, libraryCopy);
    sides.put(++next, side);
    libraries.put(next, libraryCopy);
    return next;
  }

  public static String install(int plugin, Object display) throws Exception {
    return (String) call(side(plugin), "install", new Class<?>[] {Object.class}, display);
  }

  /** Installs a display whose class the plug-in's own loader defines. */
  public static String installOwn(int plugin) throws Exception {
    return install(plugin, call(side(plugin), "ownDisplay", new Class<?>[0]));
  }

  /**
   * Installs a display whose class comes from a class loader of its own that nobody else holds, and
   * adds a weak reference to that loader to `loaders`.
   */
  public static void installThrowAway(
      int plugin, String testJar, List<WeakReference<ClassLoader>> loaders) throws Exception {
    URLClassLoader loader =
        new URLClassLoader(
            new URL[] {Paths.get(testJar).toUri().toURL()}, ClassLoader.getPlatformClassLoader());
    Object display = loader.loadClass("vlw7test.CountingDisplay").getConstructor().newInstance();
    loader.close();
    String failure = install(plugin, display);
    if (!failure.isEmpty()) throw new IllegalStateException(failure);
    loaders.add(new WeakReference<>(loader));
  }

  public static int remove(int plugin) throws Exception {
    return (Integer) call(side(plugin), "remove", new Class<?>[0]);
  }

  public static int setup(int plugin) throws Exception {
    return (Integer) call(side(plugin), "setup", new Class<?>[0]);
  }

  /**
   * Drops a plug-in: the host lets go of it and waits until the VM has collected its loader and
   * unloaded its copy of vlW7. Returns "" or what did not happen within 60 s.
   */
  public static String drop(int plugin) throws Exception {
    return awaitUnloaded(forget(plugin), 60_000);
  }

  /**
   * Drops a plug-in but gives the VM only `millis` to unload it; "" once unloaded, else "kept".
   * For a plug-in that must stay loaded while one of its callbacks runs.
   */
  public static String dropWithin(int plugin, int millis) throws Exception {
    pending = forget(plugin);
    return awaitUnloaded(pending, millis).isEmpty() ? "" : "kept";
  }

  /**
   * What tells that a dropped plug-in is gone: its loader, weakly, and its library's path; the
   * library stays mapped while another plug-in uses the same file.
   */
  private static final class Dropped {
    final WeakReference<ClassLoader> loader;
    final String library;
    final boolean shared;

    Dropped(WeakReference<ClassLoader> loader, String library, boolean shared) {
      this.loader = loader;
      this.library = library;
      this.shared = shared;
    }
  }

  // The host lets go of the plug-in.
  private static synchronized Dropped forget(int plugin) throws IOException {
    String library = libraries.remove(plugin);
    boolean shared = false;
    for (String other : libraries.values()) {
      shared |= Files.isSameFile(Paths.get(other), Paths.get(library));
    }
    Dropped d = new Dropped(new WeakReference<>(side(plugin).getClassLoader()), library, shared);
    sides.remove(plugin);
    return d;
  }

  private static Dropped pending;

  /** Waits for the plug-in last passed to dropWithin to be unloaded; "" or what did not happen. */
  public static String awaitPendingUnloaded() throws Exception {
    String result = awaitUnloaded(pending, 60_000);
    pending = null;
    return result;
  }

  /**
   * A plug-in is dropped while a display method that its callback called parks on another thread,
   * inside a tracker setup run through the host's own copy of vlW7: the plug-in must stay loaded
   * until the method returns, and be unloaded afterwards. The plug-in's installed display must be
   * a ParkingDisplay. Returns what happened, "kept; setup 0; unloaded" when all went well.
   */
  public static String dropWhileParked(int plugin) throws Exception {
    ParkingDisplay.arm();
    int[] status = {Integer.MIN_VALUE};
    Thread setup = new Thread(() -> status[0] = Vistrel.vlDoTrackerSetup(), "setup");
    setup.start();
    if (!ParkingDisplay.awaitParked()) return "the display method never ran";
    String whileParked = dropWithin(plugin, 2000);
    ParkingDisplay.release();
    setup.join();
    String after = awaitPendingUnloaded();
    return (whileParked.isEmpty() ? "unloaded while parked" : whileParked)
        + "; setup " + status[0] + "; " + (after.isEmpty() ? "unloaded" : after);
  }

  /** Counts the loaders that are still alive after the VM had a chance to collect them. */
  public static int alive(List<WeakReference<ClassLoader>> loaders) throws InterruptedException {
    int kept = 0;
    long deadline = System.nanoTime() + 30_000_000_000L;
    do {
      System.gc();
      Thread.sleep(10);
      kept = 0;
      for (WeakReference<ClassLoader> r : loaders) kept += r.get() != null ? 1 : 0;
    } while (kept > 0 && System.nanoTime() < deadline);
    return kept;
  }

  public static List<WeakReference<ClassLoader>> newLoaderList() {
    return new ArrayList<>();
  }

  /** Whether the file at `path` is mapped, under whichever of its names it was loaded. */
  public static boolean mapped(String path) throws IOException {
    String inode = String.valueOf(Files.getAttribute(Paths.get(path), "unix:ino"));
    for (String line : Files.readAllLines(Paths.get("/proc/self/maps"))) {
      // address, permissions, offset, device, inode, path
      String[] fields = line.trim().split("\\s+", 6);
      if (fields.length == 6 && fields[4].equals(inode) && fields[5].endsWith("/libvlW7.so")) {
        return true;
      }
    }
    return false;
  }

  private static String awaitUnloaded(Dropped d, long millis) throws Exception {
    long deadline = System.nanoTime() + millis * 1_000_000L;
    while (d.loader.get() != null || (!d.shared && mapped(d.library))) {
      if (System.nanoTime() > deadline) {
        return d.loader.get() != null
            ? "the plug-in's class loader was not collected"
            : "the plug-in's copy of vlW7 stayed loaded";
      }
      System.gc();
      Thread.sleep(10);
    }
    return "";
  }

  private static synchronized Class<?> side(int plugin) {
    Class<?> side = sides.get(plugin);
    if (side == null) throw new IllegalArgumentException("no plug-in " + plugin);
    return side;
  }

  private static Object call(Class<?> side, String name, Class<?>[] types, Object... args)
      throws Exception {
    try {
      return side.getMethod(name, types).invoke(null, args);
    } catch (InvocationTargetException e) {
      Throwable cause = e.getCause();
      if (cause instanceof Exception) throw (Exception) cause;
      throw (Error) cause;
    }
  }
}
