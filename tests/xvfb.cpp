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

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vt {
namespace {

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
    _exit(127);
  }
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

bool xdotool(const std::string &arguments) {
  const std::string command = "xdotool " + arguments;
  return std::system(command.c_str()) == 0;
}

}  // namespace vt
