// The simulated core's X client: the connection's set-up and the pointer's
// query, in the X protocol's little-endian byte order (asked for in the
// set-up), every field read at the offset the protocol fixes.
#include "x_client.h"

#include <unistd.h>

#include <vector>

#include "bounded_file.h"
#include "x_authority.h"

namespace sim {
namespace {

uint16_t u16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t u32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void put16(std::vector<uint8_t> *out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
size_t pad4(size_t n) {
  return (n + 3) & ~size_t{3};
}

// The set-up's records: its fixed part, a pixmap format, a screen, an
// allowed depth and a visual.
constexpr size_t kSetupFixed = 32, kFormat = 8, kScreen = 40, kDepth = 8, kVisual = 24;
// Within the fixed part: the vendor's length, the counts of screens and formats.
constexpr size_t kVendorLength = 16, kScreens = 20, kFormats = 21;
// Within a screen: the root window, its size, the count of its depths.
constexpr size_t kRoot = 0, kWidth = 20, kHeight = 22, kDepths = 39;
// Within an allowed depth: its count of visuals.
constexpr size_t kVisuals = 2;

// The request that asks where the pointer is, and its reply's fields.
constexpr uint8_t kQueryPointer = 38;
constexpr size_t kReplySameScreen = 1, kReplyRootX = 16, kReplyRootY = 18, kReplyMask = 24;
// The first byte of what the server sends: an error, a reply, else an
// event (with 0x80 when another client sent it); a generic event carries a
// length like a reply.
constexpr uint8_t kError = 0, kReply = 1, kGenericEvent = 35;
constexpr size_t kMessage = 32;

// "does not hold together" with what does not.
std::string broken(const std::string &what) {
  return "sent a set-up that does not hold together (" + what + ")";
}

}  // namespace

std::string x_screen_of_setup(const uint8_t *data, size_t size, int index, XScreen *out) {
  if (size < kSetupFixed) return broken("shorter than its fixed part");
  const size_t vendor = pad4(u16(data + kVendorLength));
  const size_t formats = static_cast<size_t>(data[kFormats]) * kFormat;
  const int screens = data[kScreens];
  size_t at = kSetupFixed;
  if (size - at < vendor) return broken("its vendor's name runs past its end");
  at += vendor;
  if (size - at < formats) return broken("its pixmap formats run past its end");
  at += formats;
  if (index >= screens) return "has no screen " + std::to_string(index);
  for (int s = 0; s < index; ++s) {
    const std::string which = "screen " + std::to_string(s);
    if (size - at < kScreen) return broken(which + " runs past its end");
    const int depths = data[at + kDepths];
    at += kScreen;
    for (int d = 0; d < depths; ++d) {
      if (size - at < kDepth) return broken(which + "'s depths run past its end");
      const size_t visuals = u16(data + at + kVisuals);
      at += kDepth;
      if ((size - at) / kVisual < visuals) return broken(which + "'s visuals run past its end");
      at += visuals * kVisual;
    }
  }
  if (size - at < kScreen) {
    return broken("screen " + std::to_string(index) + " runs past its end");
  }
  out->root = u32(data + at + kRoot);
  out->width = u16(data + at + kWidth);
  out->height = u16(data + at + kHeight);
  if (out->width <= 0 || out->height <= 0) return "has a screen without pixels";
  return "";
}

std::string x_open(const std::string &name, XDeadline deadline, int answer_seconds,
                   XConnection *out) {
  const std::string display = "the X display " + shown(name);
  const std::string no_answer =
      display + " did not answer within " + std::to_string(answer_seconds) + " seconds";
  XDisplayName d;
  std::string fault = x_parse_display(name, &d);
  if (!fault.empty()) return fault;
  XPeer peer;
  std::string why;
  const int fd = x_connect(d, deadline, &peer, &why);
  if (fd < 0) return display + " cannot be opened: " + why;
  XConnection c;
  c.fd = fd;
  c.name = name;
  XCookie cookie;
  fault = x_find_cookie(peer, d.number, &cookie);
  if (fault.empty()) {
    // The set-up request: the byte order, the protocol's version 11.0, the
    // cookie's name and data, each padded to four bytes.
    std::vector<uint8_t> request = {'l', 0};
    put16(&request, 11);
    put16(&request, 0);
    put16(&request, static_cast<uint16_t>(cookie.name.size()));
    put16(&request, static_cast<uint16_t>(cookie.data.size()));
    put16(&request, 0);
    for (const std::string *field : {&cookie.name, &cookie.data}) {
      request.insert(request.end(), field->begin(), field->end());
      request.resize(pad4(request.size()), 0);
    }
    uint8_t head[8] = {};
    XIo io = x_send(fd, request.data(), request.size(), deadline);
    if (io == XIo::kOk) io = x_receive(fd, head, sizeof head, deadline);
    // What follows the head, in words: at most 256 KiB.
    std::vector<uint8_t> data(size_t{4} * u16(head + 6));
    if (io == XIo::kOk) io = x_receive(fd, data.data(), data.size(), deadline);
    if (io == XIo::kTimeout) {
      fault = no_answer;
    } else if (io == XIo::kClosed) {
      fault = display + " closed the connection at its set-up";
    } else if (head[0] == 1) {
      fault = x_screen_of_setup(data.data(), data.size(), d.screen, &c.screen);
      if (!fault.empty()) fault = display + " " + fault;
    } else if (head[0] == 0 || head[0] == 2) {
      // Refused: the reason is the head's length (its second byte) of the
      // data, or, when more is asked (authentication), the data whole.
      size_t n = head[0] == 0 ? std::min<size_t>(head[1], data.size()) : data.size();
      while (n > 0 && (data[n - 1] == 0 || data[n - 1] == '\n')) --n;
      fault = display + " refused the connection: " +
              shown(std::string(data.begin(), data.begin() + static_cast<long>(n)), 200);
    } else {
      fault = display + " answered with something other than an X set-up";
    }
  }
  if (!fault.empty()) {
    ::close(fd);
    return fault;
  }
  *out = c;
  return "";
}

std::string x_query_pointer(XConnection *c, XDeadline deadline, int answer_seconds, XPointer *out) {
  if (c->fd < 0) return "the connection to the X display " + shown(c->name) + " was closed";
  const std::string display = "the X display " + shown(c->name);
  const std::string lost = "the connection to " + display + " was lost";
  std::string fault;
  ++c->sequence;
  const uint8_t request[8] = {kQueryPointer,
                              0,
                              2,
                              0,  // the request's length in words
                              static_cast<uint8_t>(c->screen.root),
                              static_cast<uint8_t>(c->screen.root >> 8),
                              static_cast<uint8_t>(c->screen.root >> 16),
                              static_cast<uint8_t>(c->screen.root >> 24)};
  XIo io = x_send(c->fd, request, sizeof request, deadline);
  size_t skipped = 0;
  while (io == XIo::kOk && fault.empty()) {
    uint8_t m[kMessage];
    io = x_receive(c->fd, m, sizeof m, deadline);
    if (io != XIo::kOk) break;
    const uint16_t sequence = u16(m + 2);
    if (m[0] == kReply) {
      // The pointer's reply is 32 bytes: a longer one is not it.
      if (sequence != c->sequence || u32(m + 4) != 0) {
        fault = display + " sent a reply that is not the pointer's";
        break;
      }
      out->same_screen = m[kReplySameScreen] != 0;
      out->x = static_cast<int16_t>(u16(m + kReplyRootX));
      out->y = static_cast<int16_t>(u16(m + kReplyRootY));
      out->buttons = u16(m + kReplyMask);
      return "";
    }
    if (m[0] == kError && sequence == c->sequence) {
      fault = display + " did not tell where its pointer is";
      break;
    }
    // An event, or an error of no request of ours: set aside, within the bound.
    size_t extra = 0;
    if ((m[0] & 0x7F) == kGenericEvent) extra = size_t{4} * u32(m + 4);
    if (extra > kXMaxSkippedBytes || skipped + kMessage + extra > kXMaxSkippedBytes) {
      fault = display + " sent more than 64 KiB of events without telling where its pointer is";
      break;
    }
    skipped += kMessage + extra;
    uint8_t sink[512];
    while (extra > 0 && io == XIo::kOk) {
      const size_t n = std::min(extra, sizeof sink);
      io = x_receive(c->fd, sink, n, deadline);
      extra -= n;
    }
  }
  if (fault.empty()) {
    fault = io == XIo::kTimeout
                ? display + " did not answer within " + std::to_string(answer_seconds) + " seconds"
                : lost;
  }
  x_close(c);
  return fault;
}

void x_close(XConnection *c) {
  if (c->fd >= 0) ::close(c->fd);
  c->fd = -1;
}

}  // namespace sim
