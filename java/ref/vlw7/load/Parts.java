package vlw7.load;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.security.MessageDigest;

/**
 * The unfinished files ("parts") of an extraction. A writer names its part after the library, its
 * process and a random number ({@code libvlW7.so.<pid>.<random>.part}), holds a lock on it from
 * creation until it is moved into place, and removes it on any failure. A part whose lock can be
 * taken belongs to a writer that is gone (the system drops a process's locks when it ends): any
 * later load removes it. A part of this process, one whose lock is held, and one made in the last
 * seconds (its writer may not hold the lock yet: a file cannot be made and locked in one step) are
 * never touched, nor is anything named like a part that is not a regular file (a FIFO, a link).
 */
final class Parts {
  private Parts() {}

  private static final String SUFFIX = ".part";

  /** How old, in milliseconds, an unlocked part must be before it counts as left behind. */
  private static final long SETTLED_MS = 10_000;

  /** This process's id where the system shows it ({@code /proc/self}), else null. */
  private static final String PID = pid();

  /**
   * Writes {@code in} to a part beside {@code target}, checks it against {@code expected} (the
   * SHA-256 in hex) and moves it into place in one step; the part never stays behind.
   *
   * @param what the name of the bytes in messages, such as the jar resource
   * @return true when moved into place; false when the move failed but {@code target} already
   *     holds the expected bytes (Windows will not replace a library that a process has loaded)
   */
  static boolean install(InputStream in, String expected, String what, Path target)
      throws IOException {
    Path part = Files.createTempFile(target.getParent(),
        target.getFileName() + "." + (PID != null ? PID : "x") + ".", SUFFIX);
    boolean moved = false;
    try (FileChannel out = FileChannel.open(part, StandardOpenOption.WRITE)) {
      FileLock lock = out.lock();
      MessageDigest digest = Extraction.sha256();
      byte[] chunk = new byte[65536];
      for (int n; (n = in.read(chunk)) > 0; ) {
        digest.update(chunk, 0, n);
        ByteBuffer buffer = ByteBuffer.wrap(chunk, 0, n);
        while (buffer.hasRemaining()) out.write(buffer);
      }
      if (!expected.equals(Extraction.hex(digest.digest()))) {
        throw new IOException(what + " in the jar does not match its SHA-256");
      }
      // A target that another VM put in place meanwhile with these bytes stays: replacing it
      // would leave the libraries that VM loaded from it mapped from a deleted file. A hard link
      // puts the part in place only where no target is, in one step.
      if (linkedIntoPlace(part, target)) {
        Files.delete(part);
        moved = true;
        lock.release();
        return true;
      }
      if (Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)
          && expected.equals(Extraction.sha256(target))) {
        return false;
      }
      try {
        // Moved while still locked: a part is never without its writer's lock.
        Files.move(part, target, StandardCopyOption.ATOMIC_MOVE,
            StandardCopyOption.REPLACE_EXISTING);
        moved = true;
      } catch (AtomicMoveNotSupportedException e) {
        throw new IOException("cannot move a file into place in one step in " + target.getParent());
      } catch (FileSystemException e) {
        if (Files.isRegularFile(target) && expected.equals(Extraction.sha256(target))) {
          return false;
        }
        throw new IOException(target + " holds other bytes and cannot be replaced: "
            + e.getMessage());
      }
      lock.release();
      return true;
    } finally {
      if (!moved) Files.deleteIfExists(part);
    }
  }

  // Links `part` as `target` when no `target` is there: true when linked; false when a target is
  // there or the file system makes no hard links (the caller then moves the part over it).
  private static boolean linkedIntoPlace(Path part, Path target) {
    try {
      Files.createLink(target, part);
      return true;
    } catch (IOException | UnsupportedOperationException | SecurityException e) {
      return false;
    }
  }

  /** Removes the parts in {@code folder} whose writers are gone; skips what it cannot remove. */
  static void removeLeftovers(Path folder) {
    try (DirectoryStream<Path> parts = Files.newDirectoryStream(folder, "*" + SUFFIX)) {
      for (Path part : parts) {
        // This process's own parts are never opened by it: closing any channel to a file drops
        // all of the process's locks on it, also the live writer's.
        if (PID != null && ownName(part.getFileName().toString())) continue;
        removeIfUnlocked(part);
      }
    } catch (IOException | RuntimeException e) {
      // a folder that cannot be listed or written keeps its parts: they harm nobody
    }
  }

  // Whether a part's name carries this process's id in its place (<name>.<pid>.<random>.part).
  private static boolean ownName(String name) {
    String[] f = name.split("\\.");
    return f.length >= 4 && f[f.length - 3].equals(PID);
  }

  // Only a regular file is ever opened: opening a FIFO for writing alone waits for a reader for
  // ever. The name is looked at without following a link; the file is then opened without
  // following one, for reading and writing, which on Linux does not wait on a FIFO put in its
  // place meanwhile, and the open descriptor must be seekable, which no FIFO or socket is.
  private static void removeIfUnlocked(Path part) {
    try {
      if (!Files.readAttributes(part, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS)
          .isRegularFile()) {
        return;
      }
    } catch (IOException | RuntimeException e) {
      return;
    }
    try (FileChannel channel = FileChannel.open(part, StandardOpenOption.READ,
        StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS)) {
      channel.position();  // fails on a descriptor that is no file (a FIFO: "Illegal seek")
      FileLock lock;
      try {
        lock = channel.tryLock();
      } catch (OverlappingFileLockException e) {
        return;  // a writer in this VM
      }
      if (lock == null) return;  // a live writer in another process
      long age = System.currentTimeMillis() - Files.getLastModifiedTime(part).toMillis();
      if (age >= SETTLED_MS) Files.deleteIfExists(part);
    } catch (IOException | RuntimeException e) {
      // gone already, or not ours to remove
    }
  }

  private static String pid() {
    try {
      Path self = Files.readSymbolicLink(Paths.get("/proc/self"));
      String name = self.getFileName().toString();
      return name.matches("[0-9]+") ? name : null;
    } catch (IOException | RuntimeException e) {
      return null;
    }
  }
}
