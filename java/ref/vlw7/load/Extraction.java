package vlw7.load;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.function.Consumer;

/**
 * Copies vlW7 (and the simulated core, when its jar is on the class path) out of the jars into a
 * folder of the user's own and loads them from there, without the faults that such loaders are
 * known for: the folder is per user and per version and only its owner may enter it; each library
 * is written to a file of its own, checked against its SHA-256 and moved into place in one step,
 * so that no VM ever sees a part of a file; a file already in place is used only when its SHA-256
 * matches, and is never written over in place; nothing is ever deleted but the writer's own
 * unfinished file.
 */
final class Extraction {
  private Extraction() {}

  /** The property that names the folder to extract into. */
  static final String FOLDER_PROPERTY = "vlw7.library.dir";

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
    Path folder;
    try {
      String chosen = System.getProperty(FOLDER_PROPERTY);
      folder = folder(chosen, System.getProperty("java.io.tmpdir"),
          System.getProperty("user.name"), version(), platform);
      // The user's folder in the shared temporary folder is checked like the version's own;
      // a folder the user chose is the user's affair.
      prepare(folder, chosen == null || chosen.isEmpty());
    } catch (IOException | RuntimeException e) {
      out.failure = "the natives jar: cannot use the folder to extract into: " + reason(e)
          + "; set -D" + FOLDER_PROPERTY + "=<a folder of your own>";
      return out;
    }
    try {
      String coreName = libraryFile(platform, "vistrel_core64");
      URL core = loader.getResource("vlw7/simcore/" + platform + "/" + coreName);
      if (core != null) {
        Path corePath = extract(core, loader, "vlw7/simcore/" + platform + "/" + coreName,
            folder.resolve(coreName));
        String failure = Loader.loadFile(systemLoad, corePath, true);
        if (failure != null) {
          out.failure = explained(failure, folder);
          return out;
        }
      }
      Path target = extract(library, loader, resource, folder.resolve(libraryName));
      if (loaded != null) {
        out.loaded = Loader.same(loaded, target);
        return out;
      }
      String failure = Loader.loadFile(systemLoad, target, true);
      if (failure != null) {
        out.failure = explained(failure, folder);
        return out;
      }
      out.loaded = target;
      return out;
    } catch (IOException e) {
      out.failure = "the natives jar: extracting into " + folder + " failed: " + reason(e)
          + "; set -D" + FOLDER_PROPERTY + "=<a folder of your own>";
      return out;
    }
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
   * temporary folder; then a folder per version and platform inside it.
   */
  static Path folder(String property, String tmp, String user, String version, String platform) {
    Path base =
        property != null && !property.isEmpty()
            ? Paths.get(property)
            : Paths.get(tmp, "vlw7-" + safe(user));
    return base.toAbsolutePath().normalize().resolve(safe(version) + "-" + platform);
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

  // Creates the folder (and the user's folder above it) for its owner alone, or checks that one
  // already there is a real folder of this user that nobody else may write into.
  private static void prepare(Path folder, boolean checkParent) throws IOException {
    boolean posix = folder.getFileSystem().supportedFileAttributeViews().contains("posix");
    Path parent = folder.getParent();
    if (!checkParent && !Files.exists(parent)) Files.createDirectories(parent);
    for (Path dir : checkParent ? new Path[] {parent, folder} : new Path[] {folder}) {
      if (!Files.exists(dir, LinkOption.NOFOLLOW_LINKS)) {
        try {
          if (posix) {
            Files.createDirectory(dir, PosixFilePermissions.asFileAttribute(
                PosixFilePermissions.fromString("rwx------")));
          } else {
            Files.createDirectory(dir);
          }
        } catch (java.nio.file.FileAlreadyExistsException e) {
          // made by another VM at the same moment: checked below like any other
        }
      }
      if (!Files.isDirectory(dir, LinkOption.NOFOLLOW_LINKS)) {
        throw new IOException(dir + " is not a folder");
      }
      if (posix) {
        Object owner = Files.getAttribute(dir, "unix:uid", LinkOption.NOFOLLOW_LINKS);
        Object self = Files.getAttribute(Paths.get("/proc/self"), "unix:uid");
        if (!owner.equals(self)) throw new IOException(dir + " belongs to another user");
        Set<PosixFilePermission> p = Files.getPosixFilePermissions(dir, LinkOption.NOFOLLOW_LINKS);
        if (p.contains(PosixFilePermission.GROUP_WRITE)
            || p.contains(PosixFilePermission.OTHERS_WRITE)) {
          throw new IOException(dir + " may be written by other users");
        }
      }
    }
    if (!Files.isWritable(folder)) throw new IOException(folder + " is not writable");
  }

  // The library at `target`, with the SHA-256 that the jar gives for it: a file already there is
  // used when it matches; otherwise a verified copy takes its place in one step.
  private static Path extract(URL library, ClassLoader loader, String resource, Path target)
      throws IOException {
    String expected = expectedSha256(loader, resource);
    if (Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)
        && expected.equals(sha256(target))) {
      return target;
    }
    Path part = Files.createTempFile(target.getParent(), target.getFileName() + ".", ".part");
    boolean moved = false;
    try {
      MessageDigest digest = sha256();
      try (InputStream in = library.openStream();
          OutputStream out = Files.newOutputStream(part)) {
        byte[] chunk = new byte[65536];
        for (int n; (n = in.read(chunk)) > 0; ) {
          digest.update(chunk, 0, n);
          out.write(chunk, 0, n);
        }
      }
      if (!expected.equals(hex(digest.digest()))) {
        throw new IOException(resource + " in the jar does not match its SHA-256");
      }
      try {
        Files.move(part, target, StandardCopyOption.ATOMIC_MOVE,
            StandardCopyOption.REPLACE_EXISTING);
        moved = true;
      } catch (AtomicMoveNotSupportedException e) {
        throw new IOException("cannot move a file into place in one step in " + target.getParent());
      } catch (FileSystemException e) {
        // Windows will not replace a library that another process has loaded: that one is
        // good only if it holds the same bytes.
        if (Files.isRegularFile(target) && expected.equals(sha256(target))) return target;
        throw new IOException(target + " holds other bytes and cannot be replaced: "
            + e.getMessage());
      }
      return target;
    } finally {
      if (!moved) Files.deleteIfExists(part);
    }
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

  private static String sha256(Path file) throws IOException {
    MessageDigest digest = sha256();
    try (InputStream in = Files.newInputStream(file)) {
      byte[] chunk = new byte[65536];
      for (int n; (n = in.read(chunk)) > 0; ) digest.update(chunk, 0, n);
    }
    return hex(digest.digest());
  }

  private static MessageDigest sha256() {
    try {
      return MessageDigest.getInstance("SHA-256");
    } catch (NoSuchAlgorithmException e) {
      throw new IllegalStateException("every Java platform has SHA-256", e);
    }
  }

  private static String hex(byte[] bytes) {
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
