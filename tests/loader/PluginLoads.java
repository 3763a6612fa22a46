import java.lang.reflect.Method;
import java.net.URL;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * A host that loads plug-ins with the guide's PluginLoader, in the order given: "host" loads vlW7
 * for the host's own copy of the control class, "jar" a plug-in that loads from the jars, and
 * "FOLDER" a plug-in that loads from that folder. Then the first plug-in opens a dummy connection
 * and every plug-in asks the core whether it is connected. Prints one line: what each load said,
 * the answers, and how many core and vlW7 files the process maps.
 */
public final class PluginLoads {
  private PluginLoads() {}

  public static void main(String[] args) throws Exception {
    String[] parts = System.getProperty("plugin.path").split(":");
    URL[] jars = new URL[parts.length];
    for (int i = 0; i < parts.length; i++) jars[i] = Paths.get(parts[i]).toUri().toURL();
    List<Class<?>> plugins = new ArrayList<>();
    StringBuilder loads = new StringBuilder();
    for (String step : args) {
      String said;
      if (step.equals("host")) {
        said = PluginEntry.load("");
      } else {
        Class<?> entry = PluginLoader.open(jars).loadClass("PluginEntry");
        if (entry.getClassLoader() == PluginLoads.class.getClassLoader()) {
          throw new IllegalStateException("the plug-in shares the host's classes");
        }
        said = (String) entry.getMethod("load", String.class).invoke(null, step.equals("jar") ? "" : step);
        if (said.isEmpty()) plugins.add(entry);
      }
      loads.append(said.isEmpty() ? "ok " : "[" + step + ": " + said + "] ");
    }
    StringBuilder answers = new StringBuilder();
    if (!plugins.isEmpty()) {
      answers.append("dummy open ").append(call(plugins.get(0), "dummyOpen")).append("; connected");
      for (Class<?> p : plugins) answers.append(' ').append(call(p, "connected"));
    }
    System.out.println("loads: " + loads + "| " + answers + " | cores mapped "
        + mapped("/libvistrel_core64.so") + ", vlW7 files mapped " + mapped("libvlW7"));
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
