package vlw7.load;

import java.io.File;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.function.Consumer;
import java.util.regex.Pattern;

/**
 * Finds and loads vlW7 and the tracker core library for a copy of the control class: from a folder
 * on {@code java.library.path} that holds vlW7, else from the natives jar on the class path, whose
 * libraries are extracted into a folder of the user's own: {@code vlw7-<user>} in the temporary
 * folder, or the folder that the system property {@code vlw7.library.dir} names.
 *
 * <p>A JNI library belongs to the class loader of the class that loads it, so every method takes
 * the loading function of the caller's class: pass {@code System::load} from the control class (or
 * from any class of the same class loader). A host that keeps its own copy of the control class
 * calls {@link #load(Consumer)} once, before its first native call.
 */
public final class Loader {
  private Loader() {}

  /** How many entries without vlW7 a failure's message names before it only counts them. */
  private static final int NAMED_ENTRIES = 10;

  private static final String LIBRARY = "vlW7";
  private static final String CORE = "vistrel_core64";

  /**
   * Loads vlW7 as {@code Vistrel.load()} does: from the first folder on {@code java.library.path}
   * that holds it, else from the natives jar.
   *
   * @param systemLoad {@code System::load}, written in a class of the control class's loader
   * @throws UnsatisfiedLinkError if vlW7 cannot be loaded; the message names every path tried
   */
  public static void load(Consumer<String> systemLoad) {
    search(systemLoad, null);
  }

  /**
   * Loads vlW7 from the first folder on {@code java.library.path} that holds it or, when none
   * does, from the natives jar; once vlW7 is loaded ({@code loaded} not null), a search that ends
   * at the same file does nothing and one that ends elsewhere fails.
   *
   * @param systemLoad {@code System::load}, written in a class of the control class's loader
   * @param loaded the vlW7 file that this copy of the control class loaded before, or null
   * @return the vlW7 file loaded
   * @throws UnsatisfiedLinkError if vlW7 cannot be loaded; the message names every path tried
   */
  public static Path search(Consumer<String> systemLoad, Path loaded) {
    systemLoad = SharedCore.checking(systemLoad);
    List<Path> folders = new ArrayList<>();
    List<String> skipped = new ArrayList<>();
    String path = System.getProperty("java.library.path", "");
    for (String part : path.split(Pattern.quote(File.pathSeparator))) {
      if (part.isEmpty()) continue;
      try {
        folders.add(Paths.get(part));
      } catch (InvalidPathException e) {
        skipped.add(part + ": not a path on this system (" + e.getReason() + ")");
      }
    }
    Path found = inFolders(systemLoad, folders, loaded, skipped);
    if (found != null) return found;
    Extraction.Outcome jar = Extraction.fromJar(systemLoad, loaded);
    if (jar.loaded != null) return jar.loaded;
    String last = jar.failure != null ? jar.failure : String.join("\n  ", jar.tried);
    throw new UnsatisfiedLinkError("vlW7 cannot be loaded; tried:" + listed(skipped, last));
  }

  /**
   * Loads vlW7 from {@code folder}, the core beside it first (see {@code Vistrel.load(Path)}).
   *
   * @param systemLoad {@code System::load}, written in a class of the control class's loader
   * @param folder the folder that holds vlW7
   * @param loaded the vlW7 file that this copy of the control class loaded before, or null
   * @return the vlW7 file loaded
   * @throws UnsatisfiedLinkError if vlW7 cannot be loaded from the folder, or was loaded from
   *     another; the message names every path tried
   */
  public static Path fromFolder(Consumer<String> systemLoad, Path folder, Path loaded) {
    systemLoad = SharedCore.checking(systemLoad);
    List<String> skipped = new ArrayList<>();
    Path found = inFolders(systemLoad, Collections.singletonList(folder), loaded, skipped);
    if (found != null) return found;
    throw new UnsatisfiedLinkError("vlW7 cannot be loaded; tried:" + listed(skipped, null));
  }

  // The first folder that holds vlW7 decides: loads from it, or fails. Null when none holds it.
  private static Path inFolders(
      Consumer<String> systemLoad, List<Path> folders, Path loaded, List<String> skipped) {
    for (Path folder : folders) {
      Path dir = folder.toAbsolutePath().normalize();
      Path library = dir.resolve(System.mapLibraryName(LIBRARY));
      if (!Files.exists(library, LinkOption.NOFOLLOW_LINKS)) {
        skipped.add(library + ": no such file");
        continue;
      }
      if (loaded != null) return same(loaded, library);
      String failure = SharedCore.use(systemLoad, dir.resolve(System.mapLibraryName(CORE)));
      if (failure == null) {
        failure = CoreAdvice.added(loadFile(systemLoad, library, true), CoreAdvice.inFolder(dir));
      }
      if (failure == null) return library;
      throw new UnsatisfiedLinkError("vlW7 cannot be loaded; tried:" + listed(skipped, failure));
    }
    return null;
  }

  /** The library loaded before when it is `library`; an error naming both otherwise. */
  static Path same(Path loaded, Path library) {
    if (loaded.equals(library)) return loaded;
    throw new UnsatisfiedLinkError(
        "vlW7 is already loaded from " + loaded.getParent() + "; it cannot be loaded from "
            + library.getParent() + " as well");
  }

  /**
   * Loads one library by its full path; null, or what failed. A file that is absent is no
   * failure unless it is `required`; one that is there but no regular file always is.
   */
  static String loadFile(Consumer<String> systemLoad, Path file, boolean required) {
    if (!Files.exists(file, LinkOption.NOFOLLOW_LINKS)) {
      return required ? file + ": no such file" : null;
    }
    if (!Files.isRegularFile(file)) {
      return file
          + (Files.isSymbolicLink(file) && !Files.exists(file)
              ? ": a symbolic link that leads to no file"
              : ": not a regular file");
    }
    try {
      systemLoad.accept(file.toString());
      return null;
    } catch (UnsatisfiedLinkError e) {
      if (!inAnotherLoader(e)) return failure(file, e);
      return failure(file, e) + " (a JNI library file serves one class loader: give each plug-in"
          + " a folder of its own with a copy of vlW7, or load from the natives jar)";
    }
  }

  /** Whether the VM refused a library because another class loader has loaded that file. */
  static boolean inAnotherLoader(UnsatisfiedLinkError e) {
    return String.valueOf(e.getMessage()).contains("already loaded in another classloader");
  }

  // The lines of a failure's message: the first entries without vlW7 by name, then how many
  // more, then the failure that decided, if one did.
  private static String listed(List<String> skipped, String failure) {
    StringBuilder out = new StringBuilder();
    for (int i = 0; i < skipped.size() && i < NAMED_ENTRIES; i++) {
      out.append("\n  ").append(skipped.get(i));
    }
    if (skipped.size() > NAMED_ENTRIES) {
      out.append("\n  ... and ").append(skipped.size() - NAMED_ENTRIES).append(" more without vlW7");
    }
    if (failure != null) out.append("\n  ").append(failure);
    if (skipped.isEmpty() && failure == null) out.append("\n  (no folder given)");
    return out.toString();
  }

  // One line of a failure's message: the path and the system's reason, which often names the
  // path itself already, once or twice.
  static String failure(Path path, UnsatisfiedLinkError e) {
    String reason = String.valueOf(e.getMessage());
    String prefix = path + ": ";
    while (reason.startsWith(prefix + prefix)) reason = reason.substring(prefix.length());
    return reason.startsWith(prefix) ? reason : prefix + reason;
  }
}
