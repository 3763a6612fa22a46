package vlw7.load;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.channels.FileChannel;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.List;

/**
 * Which symbols a 64-bit little-endian ELF file defines in its dynamic symbol table: how the
 * loader tells a tracker core among the files a process maps, whatever the core's file name or
 * SONAME. Reads the section headers, the dynamic symbol table and its string table only, each
 * bounded in size.
 */
final class ElfExports {
  private ElfExports() {}

  /** The most bytes of one table read (a dynamic symbol table of a million symbols). */
  private static final long MOST = 24L << 20;

  private static final int SHT_DYNSYM = 11;
  private static final int SYMBOL_SIZE = 24;
  private static final int SECTION_HEADER_SIZE = 64;

  /**
   * Which of {@code symbols} the 64-bit little-endian ELF file {@code file} does not define
   * itself (in the order given); null when it is no such file or cannot be read.
   */
  static List<String> missing(Path file, List<String> symbols) {
    try (FileChannel in = FileChannel.open(file, StandardOpenOption.READ)) {
      ByteBuffer header = read(in, 0, 64);
      if (header == null || header.getInt(0) != 0x464c457f || header.get(4) != 2
          || header.get(5) != 1) {
        return null;  // not ELF, or not ELF64 little-endian
      }
      long sections = header.getLong(0x28);
      int entry = header.getShort(0x3A) & 0xffff;
      int count = header.getShort(0x3C) & 0xffff;
      if (entry != SECTION_HEADER_SIZE || count == 0) return null;
      ByteBuffer table = read(in, sections, (long) entry * count);
      if (table == null) return null;
      List<String> lacking = new ArrayList<>(symbols);
      for (int i = 0; i < count; i++) {
        int at = i * entry;
        if (table.getInt(at + 4) != SHT_DYNSYM) continue;
        int link = table.getInt(at + 0x28);
        if (link < 0 || link >= count) return null;
        ByteBuffer syms = read(in, table.getLong(at + 0x18), table.getLong(at + 0x20));
        int strings = link * entry;
        ByteBuffer names = read(in, table.getLong(strings + 0x18), table.getLong(strings + 0x20));
        if (syms == null || names == null) return null;
        for (int s = 0; s + SYMBOL_SIZE <= syms.capacity() && !lacking.isEmpty(); s += SYMBOL_SIZE) {
          if ((syms.getShort(s + 6) & 0xffff) == 0) continue;  // undefined here
          String name = name(names, syms.getInt(s));
          if (name != null) lacking.remove(name);
        }
        break;
      }
      return lacking;
    } catch (IOException | RuntimeException e) {
      return null;
    }
  }

  // The NUL-terminated ASCII name at `offset` in `names` (up to 64 bytes), or null.
  private static String name(ByteBuffer names, int offset) {
    if (offset < 0 || offset >= names.capacity()) return null;
    StringBuilder out = new StringBuilder();
    for (int i = offset; i < names.capacity() && out.length() <= 64; i++) {
      byte b = names.get(i);
      if (b == 0) return out.toString();
      out.append((char) (b & 0x7f));
    }
    return null;
  }

  // `size` bytes at `offset`, little-endian; null when out of bounds or too many.
  private static ByteBuffer read(FileChannel in, long offset, long size) throws IOException {
    if (offset < 0 || size < 0 || size > MOST || offset + size > in.size()) return null;
    ByteBuffer out = ByteBuffer.allocate((int) size).order(ByteOrder.LITTLE_ENDIAN);
    while (out.hasRemaining()) {
      if (in.read(out, offset + out.position()) < 0) return null;
    }
    out.flip();
    return out;
  }
}
