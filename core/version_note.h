// The product's version inside a shipped Linux binary, readable without
// running it: an ELF note (readelf -n lists it, readelf -p .note.vlw7.version
// prints its text) whose text `strings` shows too. VLW7_VERSION comes from
// the build.
#ifndef VLW7_CORE_VERSION_NOTE_H
#define VLW7_CORE_VERSION_NOTE_H

#include <cstdint>

#if !defined(_WIN32)
// One note of owner "vlW7", type 1, its text the description.
#define VLW7_VERSION_NOTE(text)                                    \
  namespace {                                                      \
  struct alignas(4) VersionNote {                                  \
    uint32_t name_size = 5;                                        \
    uint32_t text_size = sizeof(text);                             \
    uint32_t type = 1;                                             \
    char name[8] = "vlW7";                                         \
    char description[(sizeof(text) + 3) / 4 * 4] = text;           \
  };                                                               \
  __attribute__((section(".note.vlw7.version"), used, aligned(4))) \
  const VersionNote g_version_note{};                              \
  }
#else
// The DLLs carry their version in their version resource.
#define VLW7_VERSION_NOTE(text)
#endif

#endif  // VLW7_CORE_VERSION_NOTE_H
