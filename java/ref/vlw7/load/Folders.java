package vlw7.load;

import java.io.IOException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;

/**
 * The folders that libraries are extracted into, made and checked so that nobody but the user
 * (and the system's administrator) can change what they hold. A folder that holds libraries must
 * be a real folder (a symbolic link in its place is refused, even to a folder) of the user or of root that no group or other user may write into.
 * Every folder above it must belong to the user or root too, and must not be writable by others
 * unless it has the sticky bit (as the shared temporary folder has): otherwise another user could
 * rename a folder on the path and put one of its own in its place between the check and the load.
 * The checks apply to the folder's real path, which is the path then loaded from.
 */
final class Folders {
  private Folders() {}

  private static final int GROUP_OR_OTHER_WRITE = 0022;
  private static final int STICKY = 01000;

  /**
   * Makes the folders that are missing ({@code owned}, then {@code folder} inside it; those made
   * by the loader for their owner alone) and checks the whole path.
   *
   * @param makeParents whether to make the folders above the first one too (a folder that the
   *     user chose), or to fail when they are missing (the temporary folder)
   * @param owned the folders, outermost first, that must themselves pass as library folders
   * @return the real path of the last of them
   */
  static Path prepare(boolean makeParents, Path... owned) throws IOException {
    boolean posix = owned[0].getFileSystem().supportedFileAttributeViews().contains("posix");
    Path parent = owned[0].getParent();
    if (makeParents && parent != null && !Files.exists(parent)) Files.createDirectories(parent);
    for (Path dir : owned) {
      if (!Files.exists(dir, LinkOption.NOFOLLOW_LINKS)) {
        try {
          if (posix) {
            Files.createDirectory(dir, PosixFilePermissions.asFileAttribute(
                PosixFilePermissions.fromString("rwx------")));
          } else {
            Files.createDirectory(dir);
          }
        } catch (FileAlreadyExistsException e) {
          // made by another VM at the same moment: checked below like any other
        }
      }
      if (Files.isSymbolicLink(dir)) {
        // Not followed: the checks below hold for the path as it is, and a link could be made
        // to lead elsewhere after them.
        throw new IOException(dir + " is a symbolic link"
            + (Files.isDirectory(dir) ? " to a folder" : "")
            + ": libraries are kept only in a real folder, never through a link; remove the link");
      }
      if (!Files.isDirectory(dir, LinkOption.NOFOLLOW_LINKS)) {
        throw new IOException(dir + " is not a folder");
      }
    }
    Path last = owned[owned.length - 1];
    if (!posix) return last;
    Path real = last.toRealPath();
    int self = uid(Paths.get("/proc/self"), true);
    // The library folders: the last `owned.length` folders of the real path.
    int depth = owned.length;
    for (Path dir = real; dir != null; dir = dir.getParent(), depth--) {
      int owner = uid(dir, false);
      if (owner != self && owner != 0) {
        throw new IOException(dir + " belongs to another user"
            + (depth > 0 ? "" : ", who could swap the folders below it"));
      }
      int mode = (Integer) Files.getAttribute(dir, "unix:mode", LinkOption.NOFOLLOW_LINKS);
      if ((mode & GROUP_OR_OTHER_WRITE) == 0) continue;
      if (depth > 0) throw new IOException(dir + " may be written by other users");
      if ((mode & STICKY) == 0) {
        throw new IOException(dir + " may be written by other users and has no sticky bit: they"
            + " could rename the folders below it");
      }
    }
    return real;
  }

  private static int uid(Path path, boolean follow) throws IOException {
    return (Integer) (follow
        ? Files.getAttribute(path, "unix:uid")
        : Files.getAttribute(path, "unix:uid", LinkOption.NOFOLLOW_LINKS));
  }
}
