package vlw7.load;

import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.function.Consumer;

/**
 * Copies vlW7 (and the simulated core, when its jar is on the class path) out of the jars into
 * folders of the user's own and loads them from there, without the faults that such loaders are
 * known for: the folders are per user, per version and per content (vlW7 in one, the simulated
 * core in another, so that the folder of vlW7 never holds a core that vlW7 would find by itself),
 * and nobody else can change them or any folder above them (see {@link Folders}); each library is
 * written to a part file of its own, checked against its SHA-256 and moved into place in one step,
 * so that no VM ever sees a part of a file; a file already in place is used when its SHA-256
 * matches, which needs no write access, and is never written over in place; nothing is ever
 * deleted but unfinished files of writers that are gone (see {@link Parts}). A copy of vlW7 that
 * another class loader of the process has loaded is not loaded again: the next copy is.
 */
final class Extraction {
  private Extraction() {}

  /** The property that names the folder to extract into. */
  static final String FOLDER_PROPERTY = "vlw7.library.dir";

  /** The suffix of the simulated core's folder name, after the one of vlW7's folder. */
  static final String SIMCORE_FOLDER = "-simcore";

  /** How many copies of vlW7 (one per class loader of a process) the folder may hold. */
  private static final int COPIES = 64;

  /** What loading from the jar came to: the file loaded, or the paths tried and the failure. */
  static final class Outcome {
    Path loaded;
    final List<String> tried = new ArrayList<>();
    String failure;
  }

  static Outcome fromJar(Consumer<String> systemLoad, Path loaded) {
    Outcome out = new Outcome();
    String platform = platform(System.getProperty("os.name", ""), System.getProperty("os.arch", ""));
    if (platform == null) {
      out.tried.add("the natives jar: none for " + System.getProperty("os.name") + " on "
          + System.getProperty("os.arch"));
      return out;
    }
    String libraryName = libraryFile(platform, "vlW7");
    String resource = "vlw7/natives/" + platform + "/" + libraryName;
    ClassLoader loader = Extraction.class.getClassLoader();
    URL library = loader != null ? loader.getResource(resource) : null;
    if (library == null) {
      out.tried.add("the natives jar: no " + resource + " on the class path");
      return out;
    }
    String coreName = libraryFile(platform, "vistrel_core64");
    String coreResource = "vlw7/simcore/" + platform + "/" + coreName;
    URL core = loader.getResource(coreResource);
    Path natives;
    Path simcore = null;
    try {
      String chosen = System.getProperty(FOLDER_PROPERTY);
      boolean inTmp = chosen == null || chosen.isEmpty();
      Path base = base(chosen, System.getProperty("java.io.tmpdir"), System.getProperty("user.name"));
      String name = safe(version()) + "-" + platform;
      natives = prepare(inTmp, base, name);
      if (core != null) simcore = prepare(inTmp, base, name + SIMCORE_FOLDER);
    } catch (IOException | RuntimeException e) {
      out.failure = "the natives jar: cannot use the folder to extract into: " + reason(e)
          + "; set -D" + FOLDER_PROPERTY + "=<a folder of your own>";
      return out;
    }
    Path folder = natives;
    try {
      // On Linux vlW7 looks for its core beside itself too (its run path): without the simulated
      // core's jar, the folder of the extracted vlW7 must hold none, or a host that does not ask
      // for the simulated core could get one that an earlier run left there. (With the jar, the
      // simulated core is loaded first and vlW7 binds to it.)
      Path stray = natives.resolve(coreName);
      if (core == null && Files.exists(stray, LinkOption.NOFOLLOW_LINKS)) {
        out.failure = stray + ": a tracker core in the folder of the extracted vlW7, which vlW7"
            + " would take as its core unasked; the loader never puts one there: remove it";
        return out;
      }
      if (loaded != null) {
        out.loaded = natives.equals(loaded.getParent())
            ? loaded
            : Loader.same(loaded, natives.resolve(libraryName));
        return out;
      }
      if (core != null) {
        folder = simcore;
        Parts.removeLeftovers(simcore);
        Path corePath = verified(core, loader, coreResource, simcore.resolve(coreName));
        String failure = SharedCore.use(systemLoad, corePath);
        if (failure != null) {
          out.failure = explained(failure, simcore);
          return out;
        }
      }
      folder = natives;
      Parts.removeLeftovers(natives);
      loadOwnCopy(systemLoad, library, loader, resource, natives.resolve(libraryName), out);
      return out;
    } catch (IOException e) {
      out.failure = "the natives jar: extracting into " + folder + " failed: " + reason(e)
          + "; set -D" + FOLDER_PROPERTY + "=<a folder of your own>";
      return out;
    }
  }

  // Loads the first copy of vlW7 (`first`, then its copies 2, 3, ... beside it) that no other
  // class loader of the process has loaded: one file serves one class loader.
  private static void loadOwnCopy(Consumer<String> systemLoad, URL library, ClassLoader loader,
      String resource, Path first, Outcome out) throws IOException {
    String name = first.getFileName().toString();
    for (int copy = 1; copy <= COPIES; copy++) {
      Path target = verified(library, loader, resource, first.resolveSibling(copyName(name, copy)));
      try {
        systemLoad.accept(target.toString());
        out.loaded = target;
        return;
      } catch (UnsatisfiedLinkError e) {
        if (!Loader.inAnotherLoader(e)) {
          out.failure = explained(
              CoreAdvice.added(Loader.failure(target, e), CoreAdvice.FROM_JAR), first.getParent());
          return;
        }
      }
    }
    out.failure = "the natives jar: all " + COPIES + " copies of vlW7 in " + first.getParent()
        + " are loaded by other class loaders of this process";
  }

  // The folder `name` in `base`, made and checked (and `base` itself with it, when it is the
  // user's folder in the shared temporary folder); its real path.
  private static Path prepare(boolean inTmp, Path base, String name) throws IOException {
    return inTmp
        ? Folders.prepare(false, base, base.resolve(name))
        : Folders.prepare(true, base.resolve(name));
  }

  /** The file name of copy {@code n} of a library: "libvlW7.so", then "libvlW7-2.so", ... */
  static String copyName(String libraryName, int n) {
    if (n == 1) return libraryName;
    int dot = libraryName.lastIndexOf('.');
    return libraryName.substring(0, dot) + "-" + n + libraryName.substring(dot);
  }

  // What went wrong, in words: the file system's exceptions name only the path.
  private static String reason(Exception e) {
    if (e instanceof java.nio.file.NoSuchFileException) return "no such folder: " + e.getMessage();
    if (e instanceof java.nio.file.AccessDeniedException) {
      return "permission denied: " + e.getMessage();
    }
    if (e instanceof java.nio.file.ReadOnlyFileSystemException) return "a read-only file system";
    if (e instanceof FileSystemException) {
      FileSystemException f = (FileSystemException) e;
      return f.getFile() + ": " + (f.getReason() != null ? f.getReason()
          : "cannot be made or written (" + e.getClass().getSimpleName() + ")");
    }
    return String.valueOf(e.getMessage());
  }

  /**
   * The platform's folder name in the jars ("linux-x86-64", "win32-x86-64"), or null for one
   * without natives.
   */
  static String platform(String osName, String osArch) {
    boolean x64 = osArch.equals("amd64") || osArch.equals("x86_64");
    if (!x64) return null;
    String os = osName.toLowerCase(Locale.ROOT);
    if (os.startsWith("windows")) return "win32-x86-64";
    if (os.startsWith("linux")) return "linux-x86-64";
    return null;
  }

  /** A library's file name on the platform: "vlW7.dll", "libvlW7.so". */
  static String libraryFile(String platform, String base) {
    return platform.startsWith("win32") ? base + ".dll" : "lib" + base + ".so";
  }

  /**
   * The folder to extract into: the property's folder when set, else {@code vlw7-<user>} in the
   * temporary folder; the folders per version, platform and content lie inside it.
   */
  static Path base(String property, String tmp, String user) {
    Path base =
        property != null && !property.isEmpty()
            ? Paths.get(property)
            : Paths.get(tmp, "vlw7-" + safe(user));
    return base.toAbsolutePath().normalize();
  }

  private static String safe(String name) {
    String s = name == null || name.isEmpty() ? "unknown" : name;
    return s.replaceAll("[^A-Za-z0-9._-]", "_");
  }

  private static String version() {
    Package p = Extraction.class.getPackage();
    String v = p != null ? p.getImplementationVersion() : null;
    return v != null ? v : "dev";
  }

  // The library at `target`, with the SHA-256 that the jar gives for it: a file already there is
  // used when it matches, without writing anything; otherwise a verified copy takes its place in
  // one step.
  private static Path verified(URL library, ClassLoader loader, String resource, Path target)
      throws IOException {
    String expected = expectedSha256(loader, resource);
    if (Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)
        && expected.equals(sha256(target))) {
      return target;
    }
    try (InputStream in = library.openStream()) {
      Parts.install(in, expected, resource, target);
    }
    return target;
  }

  private static String expectedSha256(ClassLoader loader, String resource) throws IOException {
    URL url = loader.getResource(resource + ".sha256");
    if (url == null) throw new IOException("the jar holds no SHA-256 for " + resource);
    byte[] text = new byte[64];
    int n = 0;
    try (InputStream in = url.openStream()) {
      for (int r; n < text.length && (r = in.read(text, n, text.length - n)) > 0; ) n += r;
    }
    String hex = new String(text, 0, n, StandardCharsets.US_ASCII);
    if (!hex.matches("[0-9a-f]{64}")) {
      throw new IOException("the jar's SHA-256 for " + resource + " is malformed");
    }
    return hex;
  }

  static String sha256(Path file) throws IOException {
    MessageDigest digest = sha256();
    try (InputStream in = Files.newInputStream(file)) {
      byte[] chunk = new byte[65536];
      for (int n; (n = in.read(chunk)) > 0; ) digest.update(chunk, 0, n);
    }
    return hex(digest.digest());
  }

  static MessageDigest sha256() {
    try {
      return MessageDigest.getInstance("SHA-256");
    } catch (NoSuchAlgorithmException e) {
      throw new IllegalStateException("every Java platform has SHA-256", e);
    }
  }

  static String hex(byte[] bytes) {
    StringBuilder sb = new StringBuilder();
    for (byte b : bytes) sb.append(String.format("%02x", b));
    return sb.toString();
  }

  // A load failure, with the likely cause when the folder lies on a file system mounted noexec.
  private static String explained(String failure, Path folder) {
    String mount = noexecMount(folder);
    if (mount == null) return failure;
    return failure + " (the folder lies on " + mount + ", mounted noexec: no library may be "
        + "loaded from it; set -D" + FOLDER_PROPERTY + "=<a folder on a file system without "
        + "noexec>)";
  }

  // The mount point holding `folder` when it is mounted noexec (Linux), else null.
  private static String noexecMount(Path folder) {
    Path mounts = Paths.get("/proc/self/mountinfo");
    if (!Files.isRegularFile(mounts)) return null;
    String best = null;
    boolean noexec = false;
    try {
      String dir = folder.toRealPath().toString();
      for (String line : Files.readAllLines(mounts, StandardCharsets.UTF_8)) {
        String[] f = line.split(" ");
        if (f.length < 6) continue;
        String point = f[4].replace("\\040", " ");
        boolean inside = dir.equals(point) || dir.startsWith(point.endsWith("/") ? point : point + "/");
        if (inside && (best == null || point.length() >= best.length())) {
          best = point;
          noexec = ("," + f[5] + ",").contains(",noexec,");
        }
      }
    } catch (IOException | RuntimeException e) {
      return null;
    }
    return noexec ? best : null;
  }
}
