// Captures what the process writes to standard output (fd 1) for a while.
// What it captured is read for VM warnings before it is handed back, so a
// warning printed during a capture fails the test like any other.
#ifndef VLW7_TESTS_CAPTURE_H
#define VLW7_TESTS_CAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <string>

#include "jvm.h"

namespace vt {

struct StdoutCapture {
  enum Buffering { kAsIs, kUnbuffered };
  std::FILE *file = std::tmpfile();
  int saved = -1;
  bool unbuffered = false;
  // kUnbuffered: the C stream writes through at once, so its text and what
  // Java writes to the same descriptor land in the order they were written.
  explicit StdoutCapture(Buffering buffering = kAsIs) : unbuffered(buffering == kUnbuffered) {
    std::fflush(stdout);
    if (unbuffered) std::setvbuf(stdout, nullptr, _IONBF, 0);
    saved = dup(1);
    dup2(fileno(file), 1);
  }
  // Stops capturing and returns what was written.
  std::string finish() {
    if (saved < 0) return text;
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    saved = -1;
    if (unbuffered) std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    std::rewind(file);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
    std::fclose(file);
    check_for_vm_warnings(text);
    return text;
  }
  ~StdoutCapture() { finish(); }
  std::string text;
};

// Captures what the process writes to standard error (fd 2), unbuffered.
struct StderrCapture {
  std::FILE *file = std::tmpfile();
  int saved = -1;
  StderrCapture() {
    std::fflush(stderr);
    saved = dup(2);
    dup2(fileno(file), 2);
  }
  std::string finish() {
    if (saved < 0) return text;
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    saved = -1;
    std::rewind(file);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
    std::fclose(file);
    check_for_vm_warnings(text);
    return text;
  }
  ~StderrCapture() { finish(); }
  std::string text;
};

}  // namespace vt

#endif  // VLW7_TESTS_CAPTURE_H
