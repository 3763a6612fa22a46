// Captures standard error through a pipe while it lives, for the tests that
// run without a VM: a pipe, unlike a file, is bound by no file size limit.
#ifndef VLW7_TESTS_STDERR_PIPE_H
#define VLW7_TESTS_STDERR_PIPE_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vt {

struct StderrPipe {
  int ends[2] = {-1, -1};
  int saved = -1;
  std::string taken;
  StderrPipe() {
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    std::fflush(stderr);
    saved = dup(2);
    dup2(ends[1], 2);
  }
  StderrPipe(const StderrPipe &) = delete;
  StderrPipe &operator=(const StderrPipe &) = delete;
  // What was written so far (the pipe holds what is not read yet).
  std::string text() {
    std::fflush(stderr);
    char buffer[4096];
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) {
      taken.append(buffer, static_cast<size_t>(n));
    }
    return taken;
  }
  ~StderrPipe() {
    if (saved < 0) return;
    text();
    dup2(saved, 2);
    close(saved);
    close(ends[0]);
    close(ends[1]);
  }
};

}  // namespace vt

#endif  // VLW7_TESTS_STDERR_PIPE_H
