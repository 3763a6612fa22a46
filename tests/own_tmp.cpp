// Gives each test binary a temporary folder of its own, made before main runs
// and removed when the process exits: GoogleTest's TempDir() (TEST_TMPDIR)
// and TMPDIR both name it, so every file a test makes, and every data file
// the simulated core keeps, lies inside it and nothing stays behind. A test
// that fails still exits through here; a child that this binary starts of
// itself makes its own folder inside this one.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

struct OwnTmp {
  std::string dir;
  pid_t owner = getpid();

  OwnTmp() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/vlw7-test.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
      std::perror("cannot make the test's temporary folder");
      std::_Exit(2);
    }
    dir = name.data();
    setenv("TEST_TMPDIR", dir.c_str(), 1);
    setenv("TMPDIR", dir.c_str(), 1);
  }

  // Only the process that made it removes it: a forked child that exits
  // must not take the folder from its parent.
  ~OwnTmp() {
    if (getpid() != owner) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

const OwnTmp g_own_tmp;

}  // namespace
