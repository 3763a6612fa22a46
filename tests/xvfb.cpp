// Starting and stopping the tests' virtual X servers, and a display that
// never answers.
#include "xvfb.h"

#include "fake_x.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace vt {
namespace {

// Each X server runs as a child process that reports its display number through a pipe, and its
// pid stays in one shared list until it has been waited for. start_x_server adds to that list,
// kill_x_server and a failed start remove from it, and an exit handler terminates what is left.
// The list is allocated once and not deleted, so it still exists when that handler runs.
// listen_silently starts no process: it hands its caller a listening socket.
std::vector<pid_t> &servers() {
  static std::vector<pid_t> *const s = new std::vector<pid_t>;
  return *s;
}

void stop_servers() {
  for (pid_t pid : servers()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  servers().clear();
}

void forget(pid_t pid) {
  for (auto it = servers().begin(); it != servers().end(); ++it) {
    if (*it == pid) {
      servers().erase(it);
      return;
    }
  }
}

}  // namespace

XServer start_x_server() {
  XServer server;
  int fds[2];
  if (pipe(fds) != 0) return server;
  const pid_t pid = fork();
  if (pid < 0) return server;
  if (pid == 0) {
    // The server ends with the test process, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", "-noreset", static_cast<char *>(nullptr));
    // Reached only when execlp fails. _exit skips the exit handlers inherited from the parent,
    // which would otherwise stop the parent's other servers.
    _exit(127);
  }
  // With this write end left open, the read loop below would block forever if the child died
  // without writing a number.
  close(fds[1]);
  if (servers().empty()) std::atexit(stop_servers);
  servers().push_back(pid);
  // The server writes its display number once it accepts connections.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    std::fprintf(stderr, "Xvfb did not start (is it installed?)\n");
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    forget(pid);
    return server;
  }
  server.pid = pid;
  server.name = ":" + number;
  return server;
}

void kill_x_server(XServer *server) {
  if (server->pid <= 0) return;
  kill(server->pid, SIGKILL);
  waitpid(server->pid, nullptr, 0);
  forget(server->pid);
  // A killed server leaves its lock file and socket behind; nobody else can
  // have taken its number while the lock stood.
  const std::string number = server->name.substr(1);
  unlink(("/tmp/.X" + number + "-lock").c_str());
  unlink(("/tmp/.X11-unix/X" + number).c_str());
  server->pid = -1;
}

std::string start_virtual_display() {
  const XServer server = start_x_server();
  if (server.pid < 0) return "";
  setenv("DISPLAY", server.name.c_str(), 1);
  return server.name;
}

SilentDisplay listen_silently(bool tcp) {
  SilentDisplay d;
  // Numbers well above those that Xvfb picks for itself.
  d.fd = listen_as_display(150, 250, tcp, SOCK_CLOEXEC, &d.name);
  return d;
}

namespace {

uint32_t big_endian(const std::string &d, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(d[at + i]);
  return v;
}

uint32_t channel(uint32_t v, uint32_t mask) {
  if (mask == 0) return 0;
  while ((mask & 1) == 0) {
    mask >>= 1;
    v >>= 1;
  }
  return v & mask;
}

// The root window's dump as xwd writes it, or "" when xwd fails.
std::string dump_root_window() {
  std::string dump;
  std::FILE *p = popen("xwd -root -silent", "r");
  if (p == nullptr) return dump;
  char chunk[1 << 16];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) dump.append(chunk, n);
  if (pclose(p) != 0) dump.clear();
  return dump;
}

}  // namespace

Screenshot screenshot() {
  Screenshot shot;
  // xwd walks the root's windows, so a window that a VM is closing meanwhile
  // can vanish under it (BadWindow), as with xdotool: a moment later it is gone.
  for (int attempt = 0; attempt < 3 && shot.dump.empty(); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    shot.dump = dump_root_window();
  }
  if (shot.dump.size() < 100) return Screenshot{};
  // A big-endian header of 32-bit fields, the window's name, the colour
  // map, then the pixels row by row in the server's byte order.
  const std::string &d = shot.dump;
  const uint32_t header = big_endian(d, 0), width = big_endian(d, 16), height = big_endian(d, 20);
  const bool little = big_endian(d, 28) == 0;
  const uint32_t bits = big_endian(d, 44), line = big_endian(d, 48);
  const uint32_t masks[3] = {big_endian(d, 56), big_endian(d, 60), big_endian(d, 64)};
  const size_t start = header + static_cast<size_t>(big_endian(d, 76)) * 12;
  if (bits != 32 || width > 16384 || height > 16384 ||
      start + static_cast<size_t>(line) * height > d.size()) {
    return Screenshot{};
  }
  shot.width = static_cast<int>(width);
  shot.height = static_cast<int>(height);
  shot.rgb.resize(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = start + static_cast<size_t>(y) * line + x * 4;
      uint32_t v = 0;
      for (size_t i = 0; i < 4; ++i) {
        const uint32_t b = static_cast<uint8_t>(d[at + (little ? 3 - i : i)]);
        v = v << 8 | b;
      }
      shot.rgb[static_cast<size_t>(y) * width + x] =
          channel(v, masks[0]) << 16 | channel(v, masks[1]) << 8 | channel(v, masks[2]);
    }
  }
  return shot;
}

bool xdotool(const std::string &arguments) {
  // A window that an earlier test's VM is closing can vanish while xdotool
  // asks about it (BadWindow): it then fails once, and a second try, a
  // moment later, does not meet that window any more.
  const std::string command = "xdotool " + arguments;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (std::system(command.c_str()) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

}  // namespace vt
