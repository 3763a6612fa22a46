package vlw7.check;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.zip.ZipEntry;
import java.util.zip.ZipException;
import java.util.zip.ZipFile;

/**
 * The host's classes, read from folders and jars with bounds: only regular files are opened (a
 * FIFO or a device never is), one class file may hold at most 1 MiB, and at most 64 MiB are read
 * from one jar, however far its entries inflate. Classes it does not find come from the Java
 * platform, and the names in {@code fallbackNames} from {@code fallback}.
 */
final class HostClasses extends ClassLoader implements AutoCloseable {
  static final long MAX_CLASS_BYTES = 1L << 20;
  static final long MAX_JAR_BYTES = 64L << 20;

  /** A class path entry that cannot be used, or a read beyond a bound. */
  static final class BadInput extends RuntimeException {
    private static final long serialVersionUID = 1L;

    BadInput(String message) {
      super(message);
    }
  }

  private final List<Path> folders = new ArrayList<>();
  private final List<ZipFile> jars = new ArrayList<>();
  private final List<long[]> jarBytes = new ArrayList<>();
  private final ClassLoader fallback;
  private final Set<String> fallbackNames;

  /**
   * Opens every entry; raises BadInput for one that does not exist or is neither a folder nor a
   * jar.
   */
  HostClasses(List<String> entries, ClassLoader fallback, Set<String> fallbackNames) {
    super(ClassLoader.getSystemClassLoader().getParent());
    this.fallback = fallback;
    this.fallbackNames = fallbackNames;
    try {
      for (String entry : entries) open(entry);
    } catch (BadInput e) {
      close();
      throw e;
    }
  }

  private void open(String entry) {
    Path p;
    try {
      p = Paths.get(entry);
    } catch (RuntimeException e) {
      throw new BadInput(entry + ": not a path on this system");
    }
    if (Files.isDirectory(p)) {
      folders.add(p);
      return;
    }
    if (!Files.exists(p)) throw new BadInput(entry + ": no such file or folder");
    if (!Files.isRegularFile(p)) {
      throw new BadInput(entry + ": not a folder or a jar (not a regular file)");
    }
    try {
      jars.add(new ZipFile(p.toFile()));
      jarBytes.add(new long[1]);
    } catch (ZipException e) {
      throw new BadInput(entry + ": not a folder or a jar (" + e.getMessage() + ")");
    } catch (IOException e) {
      throw new BadInput(entry + ": cannot be read: " + e.getMessage());
    }
  }

  /** Whether a class file for {@code name} lies on the host's entries. */
  boolean holds(String name) {
    String file = name.replace('.', '/') + ".class";
    for (Path f : folders) {
      if (Files.exists(f.resolve(file), LinkOption.NOFOLLOW_LINKS)) return true;
    }
    for (ZipFile z : jars) {
      if (z.getEntry(file) != null) return true;
    }
    return false;
  }

  @Override
  protected Class<?> findClass(String name) throws ClassNotFoundException {
    String file = name.replace('.', '/') + ".class";
    byte[] bytes = null;
    for (Path f : folders) {
      bytes = readFile(f.resolve(file));
      if (bytes != null) break;
    }
    for (int i = 0; bytes == null && i < jars.size(); i++) {
      bytes = readEntry(jars.get(i), jarBytes.get(i), file);
    }
    if (bytes != null) return defineClass(name, bytes, 0, bytes.length);
    if (fallbackNames.contains(name)) return fallback.loadClass(name);
    throw new ClassNotFoundException(name);
  }

  private static byte[] readFile(Path p) {
    if (!Files.exists(p, LinkOption.NOFOLLOW_LINKS) && !Files.exists(p)) return null;
    if (!Files.isRegularFile(p)) throw new BadInput(p + ": not a regular file; not read");
    try (InputStream in = Files.newInputStream(p)) {
      return readBounded(in, MAX_CLASS_BYTES, p.toString());
    } catch (IOException e) {
      throw new BadInput(p + ": cannot be read: " + e.getMessage());
    }
  }

  private static byte[] readEntry(ZipFile jar, long[] readSoFar, String file) {
    ZipEntry e = jar.getEntry(file);
    if (e == null) return null;
    String where = jar.getName() + "!/" + file;
    try (InputStream in = jar.getInputStream(e)) {
      byte[] bytes = readBounded(in, MAX_CLASS_BYTES, where);
      readSoFar[0] += bytes.length;
      if (readSoFar[0] > MAX_JAR_BYTES) {
        throw new BadInput(jar.getName() + ": more than 64 MiB of classes read; not read further");
      }
      return bytes;
    } catch (IOException x) {
      throw new BadInput(where + ": cannot be read: " + x.getMessage());
    }
  }

  // Reads at most `limit` bytes, counting what actually arrives, not what a header claims.
  private static byte[] readBounded(InputStream in, long limit, String where) throws IOException {
    java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
    byte[] chunk = new byte[8192];
    for (int n; (n = in.read(chunk)) > 0; ) {
      if (out.size() + n > limit) {
        throw new BadInput(where + ": a class file larger than 1 MiB; not read");
      }
      out.write(chunk, 0, n);
    }
    return out.toByteArray();
  }

  @Override
  public void close() {
    for (ZipFile z : jars) {
      try {
        z.close();
      } catch (IOException ignored) {
        // Closing a jar that was only read cannot lose anything.
      }
    }
  }
}
