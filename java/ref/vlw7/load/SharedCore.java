package vlw7.load;

import java.io.IOException;
import java.nio.charset.Charset;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.function.Consumer;

/**
 * The one tracker core of the process, shared by every copy of vlW7 in it (plug-ins, each in a
 * class loader of its own). The first load loads a core by its full path; a later one that names
 * a core uses the one already there when it holds the same bytes as were loaded, and fails when it
 * holds other bytes. No second core is ever mapped.
 *
 * <p>On Linux a core is told by what it is, not by its name: a file that the process maps and
 * whose dynamic symbols define the core's {@code core_get_hook_table}, whatever its file name or
 * SONAME, and whoever loaded it (a loader or the host itself). vlW7 binds, when it is loaded, to
 * the one core that the process holds then (or, with none, to the one the system finds by name);
 * after loading vlW7 the loader checks that the process holds exactly one complete core, and
 * fails otherwise. On Windows vlW7 imports the core by ordinal from the module named
 * {@code vistrel_core64.dll}, which the system matches by name.
 */
final class SharedCore {
  private SharedCore() {}

  /**
   * The core that a loader loaded or found, for the whole process (every class loader sees the
   * same system properties): on Linux "DEV:INODE SHA-256 PATH" of its mapping, elsewhere its path.
   */
  static final String PROPERTY = "vlw7.load.core";

  /** The symbol that a tracker core defines and no other library does. */
  static final String MARK = "core_get_hook_table";

  /** The core's operations that vlW7 calls, each of which a core must define. */
  static final List<String> OPERATIONS = Collections.unmodifiableList(Arrays.asList(
      "core_is_connected", "core_send_command", "core_send_message", "core_newest_int_sample",
      "core_newest_float_sample", "core_eye_available", "core_send_key_button", "core_dummy_open",
      "core_tracker_version", "core_open_connection", "core_close_connection", "core_pump_delay",
      "core_receive_data_file", "core_open_data_file", "core_set_offline_mode",
      "core_start_recording", "core_stop_recording", "core_tracker_setup", "core_close_data_file",
      "core_set_tracker_address", "core_set_hook_table", MARK));

  private static final Path MAPS = Paths.get("/proc/self/maps");
  private static final Charset FILE_NAMES = fileNames();
  private static final String CORE_FILE = System.mapLibraryName("vistrel_core64");

  /** The vlW7 files that this class loader loaded without a core to bind to, and why. */
  private static final Map<String, String> UNBOUND = new HashMap<>();

  /**
   * The operations that a file of the process's maps lacks, by "PATH SIZE MODIFIED": none for a
   * core, all for another library, null for no library.
   */
  private static final Map<String, List<String>> SEEN = new HashMap<>();

  /**
   * Makes {@code core} the process's core: null when it is (loaded now, or already there, or
   * absent: the system finds the core then), else what failed. A file there that is no regular
   * file is a failure, as is a core with other bytes than the one the process holds.
   */
  static String use(Consumer<String> systemLoad, Path core) {
    if (!Files.exists(core, LinkOption.NOFOLLOW_LINKS)) return null;
    Consumer<String> load = raw(systemLoad);
    // A string literal is one object in the whole VM, whatever class loader defined this class:
    // copies of the loader in several plug-ins load one core at a time.
    synchronized (PROPERTY) {
      if (!Files.isReadable(MAPS)) return byName(load, core);
      List<Mapping> present;
      try {
        present = cores();
      } catch (IOException e) {
        return core + ": " + unreadable(e);
      }
      if (present.size() > 1) return core + ": " + several(present);
      if (!Files.isRegularFile(core)) return Loader.loadFile(load, core, true);
      // The very file that is mapped (a file replaced since shows as deleted): the same bytes.
      if (present.size() == 1 && !present.get(0).deleted && present.get(0).path.equals(real(core))) {
        return null;
      }
      String bytes;
      try {
        bytes = Extraction.sha256(core);
      } catch (IOException e) {
        return core + ": cannot be read (" + e.getMessage() + ")";
      }
      if (present.isEmpty()) return loadNew(load, core, bytes);
      Mapping held = present.get(0);
      if (!held.lacking.isEmpty()) return core + ": " + incomplete(held);
      if (held.bytes() == null) {
        return core + ": this process already holds the tracker core " + held.described()
            + ", whose bytes cannot be read to compare; one process holds one core, shared by"
            + " every copy of vlW7";
      }
      if (held.bytes().equals(bytes)) return null;
      return core + ": this process already holds the tracker core " + held.described()
          + ", which has other bytes; one process holds one core, shared by every copy of vlW7";
    }
  }

  /**
   * {@code systemLoad} that, once it has loaded vlW7, checks that vlW7 has its core: the process
   * holds exactly one complete core (the one that {@code use} made the process's core, which lets
   * no second one in, or, when there was none, the one that vlW7 found by name). Loading a core
   * through it checks nothing more.
   */
  static Consumer<String> checking(Consumer<String> systemLoad) {
    return systemLoad instanceof Checking ? systemLoad : new Checking(systemLoad);
  }

  private static final class Checking implements Consumer<String> {
    final Consumer<String> raw;

    Checking(Consumer<String> raw) {
      this.raw = raw;
    }

    @Override
    public void accept(String library) {
      raw.accept(library);
      String failure = bound(library);
      if (failure != null) throw new UnsatisfiedLinkError(library + ": " + failure);
    }
  }

  private static Consumer<String> raw(Consumer<String> load) {
    return load instanceof Checking ? ((Checking) load).raw : load;
  }

  // After vlW7 at `library` was loaded: null when the process holds exactly one core, the one
  // recorded (or, with none recorded, the one vlW7 found, recorded now); else what is wrong.
  private static String bound(String library) {
    if (!Files.isReadable(MAPS)) return null;
    synchronized (PROPERTY) {
      String before = UNBOUND.get(library);
      if (before != null) return before;  // vlW7 binds once, when the VM loads it
      List<Mapping> present;
      try {
        present = cores();
      } catch (IOException e) {
        return unreadable(e);  // not kept: vlW7 may well have its core
      }
      String failure = null;
      if (present.isEmpty()) {
        failure = CORE_FILE + ": cannot open shared object file: vlW7 found no tracker core in"
            + " this process, nor one of that name beside it, on LD_LIBRARY_PATH or in the"
            + " system's library folders";
      } else if (present.size() > 1) {
        failure = "vlW7 has no tracker core to bind to: " + several(present);
      } else if (!present.get(0).lacking.isEmpty()) {
        failure = incomplete(present.get(0));
      } else if (recorded(present.get(0)) == null) {
        record(present.get(0));
      }
      if (failure != null) UNBOUND.put(library, failure);
      return failure;
    }
  }

  // Loads `core`, whose SHA-256 is `bytes`, into a process that holds none, and records it.
  private static String loadNew(Consumer<String> load, Path core, String bytes) {
    String failure = Loader.loadFile(load, core, true);
    if (failure != null) return failure;
    String real = real(core);
    List<Mapping> present;
    try {
      present = cores();
    } catch (IOException e) {
      return core + ": " + unreadable(e);
    }
    for (Mapping m : present) {
      if (m.path.equals(real) && !m.deleted) {
        if (present.size() > 1) return core + ": " + several(present);
        if (!m.lacking.isEmpty()) return core + ": " + incomplete(m);
        m.sha256 = bytes;
        record(m);
        return null;
      }
    }
    if (present.size() > 1) return core + ": " + several(present);
    return core + ": not a tracker core: it defines no " + MARK;
  }

  private static Charset fileNames() {
    try {
      return Charset.forName(System.getProperty("sun.jnu.encoding", ""));
    } catch (IllegalArgumentException e) {
      return Charset.defaultCharset();
    }
  }

  private static String unreadable(IOException e) {
    return "cannot tell which tracker cores this process holds: " + MAPS + ": " + e;
  }

  private static String real(Path file) {
    try {
      return file.toRealPath().toString();
    } catch (IOException e) {
      return file.toAbsolutePath().toString();
    }
  }

  private static String incomplete(Mapping m) {
    return "the tracker core " + m.described() + " defines no " + String.join(", ", m.lacking)
        + ": vlW7 calls none of its operations";
  }

  private static String several(List<Mapping> present) {
    StringBuilder names = new StringBuilder();
    for (Mapping m : present) names.append(names.length() == 0 ? "" : ", ").append(m.described());
    return "this process holds " + present.size() + " tracker cores (" + names + "); one process"
        + " holds one core, shared by every copy of vlW7";
  }

  /** A file that the process maps: its mapping's device and inode, its path, and its bytes. */
  static final class Mapping {
    final String key;
    final String path;
    final boolean deleted;
    String sha256;
    List<String> lacking = Collections.emptyList();  // the operations that it does not define

    Mapping(String key, String path, boolean deleted) {
      this.key = key;
      this.path = path;
      this.deleted = deleted;
    }

    // The SHA-256 of the bytes mapped: recorded, or read from the file while it is the one mapped.
    String bytes() {
      if (sha256 == null && !deleted) {
        try {
          sha256 = Extraction.sha256(Paths.get(path));
        } catch (IOException | RuntimeException e) {
          return null;
        }
      }
      return sha256;
    }

    // The path, and what became of the file since it was mapped.
    String described() {
      if (!deleted) return path;
      return path + (Files.exists(Paths.get(path), LinkOption.NOFOLLOW_LINKS)
          ? " (loaded from that file, which has since been replaced)"
          : " (loaded from that file, which has since been deleted)");
    }
  }

  /** The tracker cores that the process maps (Linux), with their recorded SHA-256. */
  static List<Mapping> cores() throws IOException {
    Map<String, Mapping> files = new LinkedHashMap<>();
    // Decoded as the VM decodes file names; a name it cannot decode names no file it can open.
    String maps = new String(Files.readAllBytes(MAPS), FILE_NAMES);
    for (String line : maps.split("\n")) {
      int slash = line.indexOf('/');
      if (slash < 0) continue;
      String[] f = line.substring(0, slash).trim().split("\\s+");
      if (f.length < 5 || f[4].equals("0")) continue;
      String path = line.substring(slash);
      boolean deleted = path.endsWith(" (deleted)");
      if (deleted) path = path.substring(0, path.length() - 10);
      files.putIfAbsent(f[3] + ":" + f[4], new Mapping(f[3] + ":" + f[4], path, deleted));
    }
    List<Mapping> cores = new ArrayList<>();
    for (Mapping m : files.values()) {
      String known = recorded(m);
      if (known != null) {
        m.sha256 = known;
        cores.add(m);
      } else if (!m.deleted && (m.lacking = lacks(m.path)) != null) {
        cores.add(m);
      }
    }
    return cores;
  }

  // The operations that `file` lacks, or null when it is no library that defines MARK.
  private static List<String> lacks(String path) {
    String key;
    Path file;
    try {
      file = Paths.get(path);
      if (!Files.isRegularFile(file)) return null;
      key = file + " " + Files.size(file) + " " + Files.getLastModifiedTime(file).toMillis();
    } catch (IOException | RuntimeException e) {
      return null;
    }
    List<String> lacking = SEEN.computeIfAbsent(key, k -> ElfExports.missing(file, OPERATIONS));
    return lacking == null || lacking.contains(MARK) ? null : lacking;
  }

  // The SHA-256 that a loader recorded for the mapping `m`, or null.
  private static String recorded(Mapping m) {
    String[] r = System.getProperty(PROPERTY, "").split(" ", 3);
    return r.length == 3 && r[0].equals(m.key) ? r[1] : null;
  }

  private static void record(Mapping m) {
    if (m.bytes() != null) System.setProperty(PROPERTY, m.key + " " + m.bytes() + " " + m.path);
  }

  // Without /proc/self/maps (Windows): the core is told by its file name, as the system does.
  private static String byName(Consumer<String> load, Path core) {
    String name = core.getFileName().toString();
    String recorded = System.getProperty(PROPERTY);
    Path present = recorded != null && !recorded.isEmpty() ? Paths.get(recorded) : null;
    if (present == null || !present.getFileName().toString().equals(name)) {
      String failure = Loader.loadFile(load, core, true);
      if (failure == null) System.setProperty(PROPERTY, core.toString());
      return failure;
    }
    if (!Files.isRegularFile(core)) return Loader.loadFile(load, core, true);
    try {
      if (Files.isSameFile(present, core)
          || Extraction.sha256(present).equals(Extraction.sha256(core))) {
        return null;
      }
    } catch (IOException e) {
      // compared as other bytes
    }
    return core + ": this process already holds the tracker core " + present
        + ", which has other bytes; one process holds one core, shared by every copy of vlW7";
  }
}
