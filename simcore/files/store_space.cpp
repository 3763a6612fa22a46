// The store's room: free ranges kept merged, handed out lowest first.
#include "store_space.h"

#include <algorithm>
#include <iterator>

namespace sim {

std::vector<Span> space_take(StoreSpace &s, int64_t length) {
  std::vector<Span> pieces;
  s.taken += length;
  while (length > 0 && !s.free.empty()) {
    const auto lowest = s.free.begin();
    const int64_t at = lowest->first;
    const int64_t room = lowest->second;
    const int64_t n = std::min(length, room);
    pieces.push_back({at, n});
    s.free.erase(lowest);
    if (n < room) s.free.emplace(at + n, room - n);
    length -= n;
  }
  if (length > 0) {
    pieces.push_back({s.end, length});
    s.end += length;
  }
  return pieces;
}

Span space_give(StoreSpace &s, Span piece) {
  s.taken -= piece.length;
  int64_t start = piece.at;
  int64_t stop = piece.at + piece.length;
  // Merged with the free room on either side.
  auto next = s.free.lower_bound(start);
  if (next != s.free.begin()) {
    const auto before = std::prev(next);
    if (before->first + before->second == start) {
      start = before->first;
      s.free.erase(before);
    }
  }
  if (next != s.free.end() && next->first == stop) {
    stop += next->second;
    s.free.erase(next);
  }
  // The granules the piece touches, as far as they are free.
  const int64_t g = s.granule;
  const Span back{std::max(start, piece.at / g * g), 0};
  const int64_t back_end = std::min(stop, (piece.at + piece.length + g - 1) / g * g);
  if (stop == s.end) {
    s.end = start;
  } else {
    s.free.emplace(start, stop - start);
  }
  return {back.at, back_end - back.at};
}

}  // namespace sim
