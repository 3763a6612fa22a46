package vlw7.load;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.function.Consumer;

/**
 * The one tracker core of the process. vlW7 binds to the core by its library name, so every copy
 * of vlW7 in a process (plug-ins, each in a class loader of its own) uses the core that the
 * process holds: the first load loads a core by its full path; a later one that names a core
 * uses the one already there when it is the same file or holds the same bytes, and fails when it
 * holds other bytes. No second core is ever mapped.
 */
final class SharedCore {
  private SharedCore() {}

  /**
   * Where the core's path is kept for the whole process on a system without {@code
   * /proc/self/maps}: a system property, as every class loader sees the same ones.
   */
  static final String PROPERTY = "vlw7.load.core";

  /**
   * Makes {@code core} the process's core: null when it is (loaded now, or already there, or
   * absent: the system finds the core then), else what failed. A file there that is no regular
   * file is a failure, as is a core with other bytes than the one the process holds.
   */
  static String use(Consumer<String> systemLoad, Path core) {
    if (!Files.exists(core, LinkOption.NOFOLLOW_LINKS)) return null;
    // A string literal is one object in the whole VM, whatever class loader defined this class:
    // copies of the loader in several plug-ins load one core at a time.
    synchronized (PROPERTY) {
      Path present = inProcess(core.getFileName().toString());
      if (present == null) {
        String failure = Loader.loadFile(systemLoad, core, true);
        if (failure == null) System.setProperty(PROPERTY, core.toString());
        return failure;
      }
      if (!Files.isRegularFile(core)) return Loader.loadFile(systemLoad, core, true);
      if (sameBytes(present, core)) return null;
      return core + ": this process already holds the tracker core " + present
          + ", which has other bytes; one process holds one core, shared by every copy of vlW7";
    }
  }

  /** The file of the core that this process holds, or null. */
  static Path inProcess(String fileName) {
    Path maps = Paths.get("/proc/self/maps");
    if (Files.isReadable(maps)) {
      try {
        for (String line : Files.readAllLines(maps, StandardCharsets.UTF_8)) {
          int slash = line.indexOf('/');
          if (slash < 0) continue;
          String path = line.substring(slash);
          if (path.endsWith(" (deleted)")) path = path.substring(0, path.length() - 10);
          if (path.endsWith("/" + fileName)) return Paths.get(path);
        }
        return null;
      } catch (IOException | RuntimeException e) {
        // unreadable: fall back to what the loaders of this process wrote down
      }
    }
    String recorded = System.getProperty(PROPERTY);
    return recorded != null && !recorded.isEmpty() ? Paths.get(recorded) : null;
  }

  private static boolean sameBytes(Path a, Path b) {
    try {
      return Files.isSameFile(a, b) || Extraction.sha256(a).equals(Extraction.sha256(b));
    } catch (IOException e) {
      return false;
    }
  }
}
