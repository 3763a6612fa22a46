package vlw7test;

import java.io.IOException;
import java.lang.ref.WeakReference;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Paths;

/**
 * A host that loads a plug-in in a class loader of its own, lets it install a display through its
 * own copy of vlW7, and drops it without removing the display, until the VM has collected the
 * loader and unloaded that copy of the library.
 */
public final class PluginHost {
  private PluginHost() {}

  /** Returns "" once the plug-in is collected and its vlW7 unmapped, else what went wrong. */
  public static String installAndDrop(String classPath, String libraryCopy, Object display)
      throws Exception {
    WeakReference<ClassLoader> loader = install(classPath, libraryCopy, display);
    if (!mapped(libraryCopy)) return "the plug-in's copy of vlW7 was never loaded";
    long deadline = System.nanoTime() + 60_000_000_000L;
    while (loader.get() != null || mapped(libraryCopy)) {
      if (System.nanoTime() > deadline) {
        return loader.get() != null
            ? "the plug-in's class loader was not collected"
            : "the plug-in's copy of vlW7 stayed loaded";
      }
      System.gc();
      Thread.sleep(20);
    }
    return "";
  }

  private static WeakReference<ClassLoader> install(
      String classPath, String libraryCopy, Object display) throws Exception {
    String[] parts = classPath.split(":");
    URL[] urls = new URL[parts.length];
    for (int i = 0; i < parts.length; i++) urls[i] = Paths.get(parts[i]).toUri().toURL();
    // The platform loader as parent: the plug-in defines its own control class.
    try (URLClassLoader plugin = new URLClassLoader(urls, ClassLoader.getPlatformClassLoader())) {
      Object result =
          plugin
              .loadClass("vlw7test.Plugin")
              .getMethod("install", String.class, Object.class)
              .invoke(null, libraryCopy, display);
      if (!"".equals(result)) throw new IllegalStateException(String.valueOf(result));
      return new WeakReference<>(plugin);
    }
  }

  private static boolean mapped(String path) throws IOException {
    return new String(Files.readAllBytes(Paths.get("/proc/self/maps"))).contains(path);
  }
}
