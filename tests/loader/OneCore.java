import java.lang.reflect.Method;
import java.net.URL;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * A host that does, in the order given: "jar" (a plug-in, with the guide's PluginLoader, that
 * loads from the jars), "FOLDER" (a plug-in that loads from that folder), "core:FILE" (the host
 * loads a core itself), "vlw7:FILE" (the host loads vlW7 itself), "mv:FROM:TO" (a file replaced
 * in one step), "rm:FILE". Then the first plug-in opens a dummy connection and every plug-in asks
 * the core whether it is connected; so does the host's own vlW7, with the core's version text.
 * Prints one line: what each load said, the answers, and how many core and vlW7 files the process
 * maps.
 */
public final class OneCore {
  private OneCore() {}

  public static void main(String[] args) throws Exception {
    String[] parts = System.getProperty("plugin.path").split(":");
    URL[] jars = new URL[parts.length];
    for (int i = 0; i < parts.length; i++) jars[i] = Paths.get(parts[i]).toUri().toURL();
    List<Class<?>> plugins = new ArrayList<>();
    StringBuilder loads = new StringBuilder();
    boolean byHand = false;
    for (String step : args) {
      if (step.startsWith("core:") || step.startsWith("vlw7:")) {
        System.load(step.substring(5));
        byHand |= step.startsWith("vlw7:");
      } else if (step.startsWith("mv:")) {
        String[] files = step.substring(3).split(":");
        Files.move(Paths.get(files[0]), Paths.get(files[1]), StandardCopyOption.ATOMIC_MOVE,
            StandardCopyOption.REPLACE_EXISTING);
      } else if (step.startsWith("rm:")) {
        Files.delete(Paths.get(step.substring(3)));
      } else {
        Class<?> entry = PluginLoader.open(jars).loadClass("PluginEntry");
        String said = (String) entry.getMethod("load", String.class)
            .invoke(null, step.equals("jar") ? "" : step);
        if (said.isEmpty()) plugins.add(entry);
        loads.append(said.isEmpty() ? "ok " : "[" + step + ": " + said + "] ");
      }
    }
    StringBuilder answers = new StringBuilder();
    if (!plugins.isEmpty()) {
      answers.append("dummy open ").append(call(plugins.get(0), "dummyOpen")).append("; connected");
      for (Class<?> p : plugins) answers.append(' ').append(call(p, "connected"));
    }
    if (byHand) {
      answers.append(answers.length() == 0 ? "" : "; ").append("host connected ")
          .append(PluginEntry.connected()).append(" (").append(PluginEntry.version()).append(')');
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
