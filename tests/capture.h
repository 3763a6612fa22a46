// Captures what the process writes to standard output (fd 1) for a while.
#ifndef VLW7_TESTS_CAPTURE_H
#define VLW7_TESTS_CAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <string>

namespace vt {

struct StdoutCapture {
  std::FILE *file = std::tmpfile();
  int saved = -1;
  StdoutCapture() {
    std::fflush(stdout);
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
    std::rewind(file);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
    std::fclose(file);
    return text;
  }
  ~StdoutCapture() { finish(); }
  std::string text;
};

}  // namespace vt

#endif  // VLW7_TESTS_CAPTURE_H
