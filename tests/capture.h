// Captures what the process writes to standard output or error for a while.
// What it captured is read for VM warnings before it is handed back, so a
// warning printed during a capture fails the test like any other.
#ifndef VLW7_TESTS_CAPTURE_H
#define VLW7_TESTS_CAPTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "jvm.h"

namespace vt {

// Redirects one of the process's output descriptors into a temporary file.
struct StreamCapture {
  StreamCapture(std::FILE *stream, int fd, bool unbuffered)
      : stream(stream), fd(fd), unbuffered(unbuffered) {
    std::fflush(stream);
    if (unbuffered) std::setvbuf(stream, nullptr, _IONBF, 0);
    saved = dup(fd);
    dup2(fileno(file), fd);
  }
  StreamCapture(const StreamCapture &) = delete;
  StreamCapture &operator=(const StreamCapture &) = delete;
  // Stops capturing and returns what was written.
  std::string finish() {
    if (saved < 0) return text;
    std::fflush(stream);
    dup2(saved, fd);
    close(saved);
    saved = -1;
    if (unbuffered) std::setvbuf(stream, nullptr, _IOFBF, BUFSIZ);
    std::rewind(file);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
    std::fclose(file);
    // GoogleTest writes its failures to standard output: a test that failed
    // while its output was captured shows them, with the rest captured.
    if (fd == 1 && testing::Test::HasFailure()) {
      std::fprintf(stdout, "[ captured while the test failed ]\n%s[ end of captured ]\n",
                   text.c_str());
    }
    check_for_vm_warnings(text);
    return text;
  }
  ~StreamCapture() { finish(); }

  std::FILE *stream;
  int fd;
  bool unbuffered;
  std::FILE *file = std::tmpfile();
  int saved = -1;
  std::string text;
};

// Standard output (fd 1). kUnbuffered: the C stream writes through at once, so
// its text and what Java writes to the same descriptor land in the order they
// were written.
struct StdoutCapture : StreamCapture {
  enum Buffering { kAsIs, kUnbuffered };
  explicit StdoutCapture(Buffering buffering = kAsIs)
      : StreamCapture(stdout, 1, buffering == kUnbuffered) {}
};

// Standard error (fd 2), unbuffered as it always is.
struct StderrCapture : StreamCapture {
  StderrCapture() : StreamCapture(stderr, 2, false) {}
};

}  // namespace vt

#endif  // VLW7_TESTS_CAPTURE_H
