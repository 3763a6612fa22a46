// The room of the data files' store, the one temporary file that every data
// file lies in: which bytes of it are handed out and which are free. It does
// no I/O: it says where a write goes and which bytes may go back to the
// system, and the store does the rest.
//
// Free room is handed out again, lowest first, before the store grows, so
// that the store never grows past the most that its data files held at once,
// also where the file system cannot give room back; free room at its end is
// cut off.
#ifndef VLW7_SIMCORE_STORE_SPACE_H
#define VLW7_SIMCORE_STORE_SPACE_H

#include <cstdint>
#include <map>
#include <vector>

namespace sim {

// `length` bytes of the store from `at`.
struct Span {
  int64_t at;
  int64_t length;
};

struct StoreSpace {
  // The unit in which the file system gives room back (its page or block).
  int64_t granule = 4096;
  int64_t end = 0;                  // the store's size: nothing handed out lies beyond it
  std::map<int64_t, int64_t> free;  // free room below `end`: start, length; never adjacent
  int64_t taken = 0;                // bytes handed out and not given back
};

// Hands out `length` bytes (more than 0): free room first, lowest first, then
// the store's end. The pieces, in order, hold the bytes in order.
std::vector<Span> space_take(StoreSpace &s, int64_t length);

// Takes back a piece handed out. Returns the room that can now go back to the
// system: every whole granule around the piece that holds no byte handed out,
// clipped to free bytes, so that a granule that the piece shared with
// another goes back once both are free. When the free room reaches the
// store's end, `end` is lowered to its start (the caller cuts the file); the
// room returned may then lie beyond the new end.
Span space_give(StoreSpace &s, Span piece);

}  // namespace sim

#endif  // VLW7_SIMCORE_STORE_SPACE_H
