package vlw7.load;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;

/**
 * Whether a 64-bit little-endian ELF file defines a symbol in its dynamic symbol table: how the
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

  /** Whether {@code file} is such an ELF file and defines {@code symbol} itself; false if unreadable. */
  static boolean defines(Path file, String symbol) {
    try (FileChannel in = FileChannel.open(file, StandardOpenOption.READ)) {
      ByteBuffer header = read(in, 0, 64);
      if (header == null || header.getInt(0) != 0x464c457f || header.get(4) != 2
          || header.get(5) != 1) {
        return false;  // not ELF, or not ELF64 little-endian
      }
      long sections = header.getLong(0x28);
      int entry = header.getShort(0x3A) & 0xffff;
      int count = header.getShort(0x3C) & 0xffff;
      if (entry != SECTION_HEADER_SIZE || count == 0) return false;
      ByteBuffer table = read(in, sections, (long) entry * count);
      if (table == null) return false;
      byte[] wanted = symbol.getBytes(StandardCharsets.US_ASCII);
      for (int i = 0; i < count; i++) {
        int at = i * entry;
        if (table.getInt(at + 4) != SHT_DYNSYM) continue;
        int link = table.getInt(at + 0x28);
        if (link < 0 || link >= count) return false;
        ByteBuffer symbols = read(in, table.getLong(at + 0x18), table.getLong(at + 0x20));
        int strings = link * entry;
        ByteBuffer names = read(in, table.getLong(strings + 0x18), table.getLong(strings + 0x20));
        if (symbols == null || names == null) return false;
        for (int s = 0; s + SYMBOL_SIZE <= symbols.capacity(); s += SYMBOL_SIZE) {
          int shndx = symbols.getShort(s + 6) & 0xffff;
          if (shndx != 0 && named(names, symbols.getInt(s), wanted)) return true;
        }
        return false;
      }
      return false;
    } catch (IOException | RuntimeException e) {
      return false;
    }
  }

  // Whether the NUL-terminated name at `offset` in `names` is `wanted`.
  private static boolean named(ByteBuffer names, int offset, byte[] wanted) {
    if (offset < 0 || (long) offset + wanted.length >= names.capacity()) return false;
    for (int i = 0; i < wanted.length; i++) {
      if (names.get(offset + i) != wanted[i]) return false;
    }
    return names.get(offset + wanted.length) == 0;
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
