import java.lang.reflect.Method;
import java.net.URL;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.CountDownLatch;

/**
 * A host that loads plug-ins with the guide's PluginLoader, in the order given: "host" loads vlW7
 * for the host's own copy of the control class, "jar" a plug-in that loads from the jars, and
 * "FOLDER" a plug-in that loads from that folder. Then the first plug-in opens a dummy connection
 * and every plug-in asks the core whether it is connected. Prints one line: what each load said,
 * the answers, and how many core and vlW7 files the process maps. With {@code
 * -Dplugins.together=true} every step runs on a thread of its own, all started at one moment.
 */
public final class PluginLoads {
  private PluginLoads() {}

  public static void main(String[] args) throws Exception {
    String[] parts = System.getProperty("plugin.path").split(":");
    URL[] jars = new URL[parts.length];
    for (int i = 0; i < parts.length; i++) jars[i] = Paths.get(parts[i]).toUri().toURL();
    int n = args.length;
    Class<?>[] entries = new Class<?>[n];
    String[] said = new String[n];
    if (Boolean.getBoolean("plugins.together")) {
      // Every step on a thread of its own, all let go at one moment.
      CountDownLatch start = new CountDownLatch(1);
      Thread[] threads = new Thread[n];
      Throwable[] thrown = new Throwable[n];
      for (int i = 0; i < n; i++) {
        final int step = i;
        threads[i] = new Thread(() -> {
          try {
            start.await();
            step(args[step], jars, entries, said, step);
          } catch (Throwable t) {
            thrown[step] = t;
          }
        });
        threads[i].start();
      }
      start.countDown();
      for (int i = 0; i < n; i++) {
        threads[i].join();
        if (thrown[i] != null) throw new IllegalStateException("step " + i, thrown[i]);
      }
    } else {
      for (int i = 0; i < n; i++) step(args[i], jars, entries, said, i);
    }
    List<Class<?>> plugins = new ArrayList<>();
    StringBuilder loads = new StringBuilder();
    for (int i = 0; i < n; i++) {
      if (said[i].isEmpty() && entries[i] != null) plugins.add(entries[i]);
      loads.append(said[i].isEmpty() ? "ok " : "[" + args[i] + ": " + said[i] + "] ");
    }
    StringBuilder answers = new StringBuilder();
    if (!plugins.isEmpty()) {
      answers.append("dummy open ").append(call(plugins.get(0), "dummyOpen")).append("; connected");
      for (Class<?> p : plugins) answers.append(' ').append(call(p, "connected"));
    }
    System.out.println("loads: " + loads + "| " + answers + " | cores mapped "
        + mapped("/libvistrel_core64.so") + ", vlW7 files mapped " + mapped("libvlW7"));
  }

  // Loads step `i`: the host's own copy, or a plug-in of its own class loader.
  private static void step(String step, URL[] jars, Class<?>[] entries, String[] said, int i)
      throws Exception {
    if (step.equals("host")) {
      said[i] = PluginEntry.load("");
      return;
    }
    Class<?> entry = PluginLoader.open(jars).loadClass("PluginEntry");
    if (entry.getClassLoader() == PluginLoads.class.getClassLoader()) {
      throw new IllegalStateException("the plug-in shares the host's classes");
    }
    said[i] = (String) entry.getMethod("load", String.class).invoke(null, step.equals("jar") ? "" : step);
    entries[i] = entry;
  }

  private static Object call(Class<?> c, String name) throws Exception {
    Method m = c.getMethod(name);
    return m.invoke(null);
  }

  // Distinct files (by inode) that the process maps whose path holds `part`.
  private static int mapped(String part) throws Exception {
    Set<String> files = new HashSet<>();
    for (String line : Files.readAllLines(Paths.get("/proc/self/maps"))) {
      int slash = line.indexOf('/');
      if (slash < 0 || !line.substring(slash).contains(part)) continue;
      String[] f = line.trim().split("\\s+");
      files.add(f[3] + ":" + f[4]);
    }
    return files.size();
  }
}
