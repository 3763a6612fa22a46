package vlw7.check;

import java.io.File;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;

/**
 * Compares a host's own copy of the control class and the sample classes with the reference
 * declarations that vlW7 is built for: {@code java -jar vistrel-ref-<version>.jar CLASSPATH...}
 * with the archive's jar, {@code java -jar vlw7-<version>.jar CLASSPATH...} with the Maven
 * artifact's.
 *
 * <p>vlW7 binds each native by its name alone, so a copy whose parameter or return types differ
 * still binds and is then called with arguments vlW7 does not expect. This check loads the host's
 * classes from the given folders and jars in a class loader of its own, without initializing any,
 * and prints each difference on a line of its own: every native's name, parameter types and return
 * type (static or not is free), and the six fields of each sample class (declared in it or
 * inherited, as vlW7 finds them). It exits with 1 when there is any difference, 0 when all match,
 * and 2 when it is called without a class path or an entry cannot be used: one that does not
 * exist, is neither a folder nor a jar, or holds a class file larger than 1 MiB.
 */
public final class DeclarationsCheck {
  static final String CONTROL = "morav.engine.controls.eyetracking.quorvexlab.Vistrel";
  static final String[] SAMPLES = {
    "eyetracking.quorvexlab.FSample", "eyetracking.quorvexlab.ISample"
  };

  private DeclarationsCheck() {}

  /**
   * Runs the check on the class path given as arguments.
   *
   * @param args folders or jars that hold the host's classes; each may also be a list joined by the
   *     system's path separator
   * @throws Exception if a folder or jar cannot be opened as a class path entry
   */
  public static void main(String[] args) throws Exception {
    if (args.length == 0) {
      System.err.println("usage: java -jar " + ownJar() + " CLASSPATH...");
      System.err.println("compares the host's " + CONTROL + " and sample classes with the reference");
      System.exit(2);
    }
    List<String> differences;
    try {
      differences = differences(args);
    } catch (HostClasses.BadInput e) {
      System.err.println(e.getMessage());
      System.exit(2);
      return;
    }
    for (String d : differences) System.out.println(d);
    if (differences.isEmpty()) {
      System.out.println("the declarations match the reference of vlW7 " + version());
    }
    System.exit(differences.isEmpty() ? 0 : 1);
  }

  /**
   * The differences between the host's classes on {@code classPath} and the reference.
   *
   * @param classPath folders or jars
   * @return one line per difference; empty when all match
   * @throws Exception if an entry cannot be opened
   */
  public static List<String> differences(String[] classPath) throws Exception {
    List<String> entries = new ArrayList<>();
    for (String arg : classPath) {
      for (String entry : arg.split(File.pathSeparator)) {
        if (!entry.isEmpty()) entries.add(entry);
      }
    }
    List<String> out = new ArrayList<>();
    ClassLoader reference = DeclarationsCheck.class.getClassLoader();
    // Sample classes that the host does not hold come from the reference, so that the control
    // class's natives can still be compared; their absence is reported.
    Set<String> samples = new HashSet<>(Arrays.asList(SAMPLES));
    try (HostClasses host = new HostClasses(entries, reference, samples)) {
      List<String> absent = new ArrayList<>();
      for (String sample : SAMPLES) {
        if (!host.holds(sample)) absent.add(sample);
      }
      compareNatives(load(reference, CONTROL, out), load(host, CONTROL, out), out);
      for (String sample : SAMPLES) {
        if (absent.contains(sample)) {
          out.add(sample + ": not on the given class path; pass the folder or jar that holds it "
              + "too (the reference jar, if the host uses the reference's sample classes)");
          continue;
        }
        compareFields(load(reference, sample, out), load(host, sample, out), out);
      }
    }
    return out;
  }

  private static Class<?> load(ClassLoader loader, String name, List<String> out) {
    try {
      return Class.forName(name, false, loader);
    } catch (ClassNotFoundException e) {
      out.add(name + ": missing");
    } catch (LinkageError e) {
      out.add(name + ": cannot be loaded: " + e);
    }
    return null;
  }

  private static void compareNatives(Class<?> want, Class<?> got, List<String> out) {
    if (want == null || got == null) return;
    Map<String, Method> wanted = natives(want, out), have = natives(got, out);
    if (wanted == null || have == null) return;
    for (Map.Entry<String, Method> w : wanted.entrySet()) {
      Method h = have.get(w.getKey());
      String name = CONTROL + "." + w.getKey();
      if (h == null) {
        out.add(name + ": missing native, expected " + describe(w.getValue()));
        continue;
      }
      String wantParams = params(w.getValue()), haveParams = params(h);
      if (!wantParams.equals(haveParams)) {
        out.add(name + ": parameters " + haveParams + ", expected " + wantParams);
      }
      String wantReturn = w.getValue().getReturnType().getTypeName();
      String haveReturn = h.getReturnType().getTypeName();
      if (!wantReturn.equals(haveReturn)) {
        out.add(name + ": returns " + haveReturn + ", expected " + wantReturn);
      }
    }
    for (Map.Entry<String, Method> h : have.entrySet()) {
      if (!wanted.containsKey(h.getKey())) {
        out.add(CONTROL + "." + h.getKey() + ": extra native " + describe(h.getValue())
            + ", which vlW7 does not implement");
      }
    }
  }

  // The natives of a class by name; an overloaded native is reported, as vlW7 binds by name.
  private static Map<String, Method> natives(Class<?> c, List<String> out) {
    Method[] methods;
    try {
      methods = c.getDeclaredMethods();
    } catch (LinkageError e) {
      out.add(c.getName() + ": its methods cannot be read: " + e);
      return null;
    }
    Map<String, Method> byName = new TreeMap<>();
    for (Method m : methods) {
      if (!Modifier.isNative(m.getModifiers())) continue;
      Method before = byName.put(m.getName(), m);
      if (before != null) {
        out.add(c.getName() + "." + m.getName() + ": declared twice, " + describe(before) + " and "
            + describe(m) + "; vlW7 binds one name to one function");
      }
    }
    return byName;
  }

  private static void compareFields(Class<?> want, Class<?> got, List<String> out) {
    if (want == null || got == null) return;
    int modifiers = got.getModifiers();
    if (got.isInterface() || Modifier.isAbstract(modifiers)) {
      out.add(got.getName() + ": must be a class that can be instantiated, not abstract");
    }
    for (Field w : want.getDeclaredFields()) {
      if (Modifier.isStatic(w.getModifiers())) continue;
      String name = got.getName() + "." + w.getName();
      Field h;
      try {
        h = field(got, w.getName());
      } catch (LinkageError e) {
        out.add(name + ": cannot be read: " + e);
        continue;
      }
      if (h == null) {
        out.add(name + ": missing field, expected " + w.getType().getTypeName());
        continue;
      }
      if (Modifier.isStatic(h.getModifiers())) {
        out.add(name + ": static, expected an instance field");
      }
      if (!h.getType().getTypeName().equals(w.getType().getTypeName())) {
        out.add(name + ": type " + h.getType().getTypeName() + ", expected "
            + w.getType().getTypeName());
      }
    }
  }

  // The field declared in `c` or inherited from a superclass, as the VM's field lookup finds it.
  private static Field field(Class<?> c, String name) {
    for (Class<?> k = c; k != null; k = k.getSuperclass()) {
      try {
        return k.getDeclaredField(name);
      } catch (NoSuchFieldException e) {
        // on to the superclass
      }
    }
    return null;
  }

  private static String params(Method m) {
    StringBuilder sb = new StringBuilder("(");
    for (Class<?> p : m.getParameterTypes()) {
      if (sb.length() > 1) sb.append(", ");
      sb.append(p.getTypeName());
    }
    return sb.append(")").toString();
  }

  private static String describe(Method m) {
    return m.getReturnType().getTypeName() + " " + m.getName() + params(m);
  }

  // The jar that this check runs from, by its file name; both release names when it runs from
  // a folder of classes.
  private static String ownJar() {
    try {
      File self = new File(DeclarationsCheck.class.getProtectionDomain().getCodeSource()
          .getLocation().toURI());
      if (self.isFile()) return self.getName();
    } catch (Exception e) {
      // no code source, or not a file: named by the release's names below
    }
    return "vistrel-ref-<version>.jar (from Maven: vlw7-<version>.jar)";
  }

  private static String version() {
    String v = DeclarationsCheck.class.getPackage() != null
        ? DeclarationsCheck.class.getPackage().getImplementationVersion()
        : null;
    return v != null ? v : "(unknown version)";
  }
}
