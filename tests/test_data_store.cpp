// The data files' store, the one temporary file that all data files lie in:
// files made of scattered extents read back byte for byte, one let go leaves
// the others whole, and the room it held goes back to the system: every page
// that holds no kept byte where the file system punches holes, and where it
// cannot (ramfs) the room is taken again and the store never grows past the
// most that its data files held at once. Each case runs in the test's own
// temporary folder and, where a private mount namespace can be had, on a
// tmpfs and a ramfs mounted for it alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data_file.h"
#include "sim_api.h"
#include "vistrel_core.h"

namespace {

namespace fs = std::filesystem;

// The one descriptor of the process open on a file in `dir`, or -1.
int store_descriptor(const std::string &dir) {
  int found = -1, count = 0;
  for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (!ec && target.rfind(dir + "/", 0) == 0) {
      found = std::stoi(e.path().filename());
      ++count;
    }
  }
  return count == 1 ? found : -1;
}

// What the store holds on the file system: its size, and its data as ranges
// (SEEK_DATA to SEEK_HOLE), that is the room it has not given back.
struct StoreLook {
  bool ok = false;
  int64_t size = 0;
  int64_t unit = 4096;  // the file system's block or the page, the larger
  std::vector<std::pair<int64_t, int64_t>> data;
};

StoreLook look_at_store(const std::string &dir) {
  StoreLook look;
  const int fd = store_descriptor(dir);
  if (fd < 0) return look;
  const int own = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (own < 0 || fstat(own, &st) != 0) {
    if (own >= 0) close(own);
    return look;
  }
  look.size = st.st_size;
  look.unit = std::max<int64_t>(std::max<long>(sysconf(_SC_PAGESIZE), 4096), st.st_blksize);
  for (off_t at = 0;;) {
    const off_t data = lseek(own, at, SEEK_DATA);
    if (data < 0) break;
    const off_t hole = lseek(own, data, SEEK_HOLE);
    if (hole <= data) break;
    look.data.emplace_back(data, hole);
    at = hole;
  }
  close(own);
  look.ok = true;
  return look;
}

// Whether the file system at `dir` punches holes.
bool punches_holes(const std::string &dir) {
  const std::string probe = dir + "/probe";
  const int fd = open(probe.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string page(8192, 'p');
  const bool punched = write(fd, page.data(), page.size()) == 8192 &&
                       fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
  close(fd);
  unlink(probe.c_str());
  return punched;
}

// Bytes for data file `n`, each telling its file and place apart.
std::string text_of(int n, int64_t from, int64_t length) {
  std::string t(static_cast<size_t>(length), '\0');
  for (int64_t i = 0; i < length; ++i) {
    t[static_cast<size_t>(i)] = static_cast<char>('A' + (n * 7 + (from + i) / 13) % 53);
  }
  return t;
}

struct Written {
  std::unique_ptr<sim::DataFile> file;
  int n;
};

std::unique_ptr<sim::DataFile> new_file(int n) {
  return std::make_unique<sim::DataFile>("f" + std::to_string(n) + ".vtd");
}

// Appends `length` more bytes to data file `w`.
void append(Written &w, int64_t length) {
  std::lock_guard<std::mutex> lock(w.file->write_mu);
  sim::data_file_append(*w.file, text_of(w.n, w.file->size, length));
}

// Data file `w` read back whole, each read asked for more than is left.
void expect_whole(Written &w) {
  std::lock_guard<std::mutex> lock(w.file->write_mu);
  ASSERT_TRUE(w.file->in_store) << w.file->memory_note;
  const int64_t size = w.file->size;
  std::string back;
  std::vector<char> buffer(static_cast<size_t>(size) + 4096);
  while (static_cast<int64_t>(back.size()) < size) {
    const int64_t n = sim::data_file_read(*w.file, static_cast<int64_t>(back.size()), buffer.data(),
                                          static_cast<int64_t>(buffer.size()));
    ASSERT_GT(n, 0) << "at " << back.size() << " of " << size;
    ASSERT_LE(static_cast<int64_t>(back.size()) + n, size) << "a read past the file's end";
    back.append(buffer.data(), static_cast<size_t>(n));
  }
  EXPECT_EQ(sim::data_file_read(*w.file, size, buffer.data(), 10), 0);
  const std::string want = text_of(w.n, 0, size);
  const auto wrong = std::mismatch(back.begin(), back.end(), want.begin());
  EXPECT_TRUE(wrong.first == back.end())
      << "file " << w.n << " differs at byte " << (wrong.first - back.begin()) << " of " << size;
}

// The pages of the store that hold a byte of the files in `kept`.
std::vector<int64_t> pages_of(const std::vector<Written> &kept, int64_t unit) {
  std::vector<int64_t> pages;
  for (const Written &w : kept) {
    for (const sim::Extent &e : w.file->extents) {
      for (int64_t p = e.at / unit; p <= (e.at + e.length - 1) / unit; ++p) pages.push_back(p);
    }
  }
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return pages;
}

// Where the file system punches holes, no page of the store holds data but
// those that hold a kept byte.
void expect_no_page_kept_but(const std::string &dir, const std::vector<Written> &kept) {
  const StoreLook look = look_at_store(dir);
  ASSERT_TRUE(look.ok) << "the store's one descriptor";
  const std::vector<int64_t> pages = pages_of(kept, look.unit);
  int64_t kept_bytes = 0, stray = 0;
  for (const auto &d : look.data) {
    for (int64_t p = d.first / look.unit; p < (d.second + look.unit - 1) / look.unit; ++p) {
      stray += !std::binary_search(pages.begin(), pages.end(), p);
    }
    kept_bytes += d.second - d.first;
  }
  EXPECT_EQ(stray, 0) << "pages kept that hold no data file's byte, of " << kept_bytes / look.unit
                      << " kept";
}

// Files written a chunk at a time by turns, so that each is made of extents
// apart from each other and pages are shared between files.
void write_by_turns(std::vector<Written> &files, int chunks) {
  static const int64_t kChunk[] = {1000, 3001, 77, 5000, 4096, 1, 12289};
  for (int c = 0; c < chunks; ++c) {
    for (size_t i = 0; i < files.size(); ++i) append(files[i], kChunk[(c + i) % 7]);
  }
}

// Runs `body` on a thread of its own. With a file system type, the thread
// gets a mount namespace of its own with a fresh file system of that type at
// `folder`, unmounted when `body` is done; "" when that ran, else why not.
std::string run_on(const char *type, const std::string &folder, const std::function<void()> &body) {
  std::string why_not;
  std::thread t([&] {
    if (type != nullptr) {
      if (unshare(CLONE_NEWNS) != 0) {
        why_not = std::string("no mount namespace: ") + std::strerror(errno);
        return;
      }
      // Nothing mounted here reaches the rest of the machine.
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("vlw7-test", folder.c_str(), type, MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) !=
              0) {
        why_not = std::string("cannot mount ") + type + ": " + std::strerror(errno);
        return;
      }
    }
    body();
    if (type != nullptr) umount2(folder.c_str(), MNT_DETACH);
  });
  t.join();
  return why_not;
}

class DataStore : public testing::Test {
 protected:
  void SetUp() override {
    dir = testing::TempDir() + "vlw7_data_store_" + std::to_string(getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    fs::remove_all(dir);
  }
  // `body(folder, punches)` in each folder that can be had; the ones that
  // cannot are named.
  void in_each_folder(const std::function<void(const std::string &, bool)> &body) {
    const struct {
      const char *what;
      const char *type;
    } folders[] = {{"the test's folder", nullptr}, {"tmpfs", "tmpfs"}, {"ramfs", "ramfs"}};
    std::string skipped;
    for (const auto &f : folders) {
      SCOPED_TRACE(f.what);
      const std::string folder = dir + "/" + (f.type ? f.type : "plain");
      fs::create_directories(folder);
      setenv("TMPDIR", folder.c_str(), 1);
      const std::string why_not = run_on(f.type, folder, [&] {
        body(folder, punches_holes(folder));
        // The core's own thread may hold a data file a moment longer.
        for (int i = 0; i < 2000 && store_descriptor(folder) >= 0; ++i) usleep(5000);
        EXPECT_EQ(store_descriptor(folder), -1) << "the store is let go with its last data file";
      });
      if (!why_not.empty()) skipped += std::string(" ") + f.what + " (" + why_not + ")";
    }
    if (!skipped.empty()) std::printf("[ SKIPPED  ] not run on:%s\n", skipped.c_str());
  }
  std::string dir;
};

// Files of scattered extents read back byte for byte; each one let go leaves
// the others whole, and a file written after takes the room let go and reads
// back whole too. Where holes can be punched, no page of the store holds
// data but one that holds a kept byte; where they cannot, the store never
// grows past the most that was kept at once, and room let go at its end is
// cut off.
TEST_F(DataStore, ScatteredFilesReadBackWholeAndTheRoomLetGoGoesBack) {
  in_each_folder([&](const std::string &folder, bool punches) {
    std::vector<Written> files;
    for (int n = 0; n < 6; ++n) files.push_back({new_file(n), n});
    write_by_turns(files, 40);
    for (Written &w : files) {
      ASSERT_GT(w.file->extents.size(), 20u) << "file " << w.n << " is made of scattered extents";
      expect_whole(w);
    }
    const int64_t most = look_at_store(folder).size;
    // Let go in an order that leaves neighbours on either side, then none.
    for (int n : {2, 0, 5}) {
      const auto gone =
          std::find_if(files.begin(), files.end(), [n](const Written &w) { return w.n == n; });
      files.erase(gone);
      for (Written &w : files) expect_whole(w);
      if (punches) expect_no_page_kept_but(folder, files);
    }
    // A file written now lies in the room let go.
    files.push_back({new_file(6), 6});
    append(files.back(), 150000);
    EXPECT_GT(files.back().file->extents.size(), 1u) << "it took the scattered room let go";
    for (Written &w : files) expect_whole(w);
    EXPECT_LE(look_at_store(folder).size, most) << "the store grew while room was free";
    // One name used over and over: each new file lets the last one go.
    for (int round = 0; round < 60; ++round) {
      Written next{new_file(100 + round), 100 + round};
      for (int c = 0; c < 9; ++c) {
        append(next, 7001 + c);
        append(files[static_cast<size_t>(c % 3)], 11);
      }
      files.back() = std::move(next);
    }
    for (Written &w : files) expect_whole(w);
    const StoreLook look = look_at_store(folder);
    EXPECT_LE(look.size, most) << "the store grows past the most that was kept at once";
    if (punches) expect_no_page_kept_but(folder, files);
    // One file kept: the store ends with its last byte.
    files.resize(1);
    expect_whole(files.front());
    int64_t end = 0;
    for (const sim::Extent &e : files.front().file->extents) end = std::max(end, e.at + e.length);
    EXPECT_EQ(look_at_store(folder).size, end) << "the free room at the store's end is cut off";
    if (punches) expect_no_page_kept_but(folder, files);
    files.clear();
  });
}

// The host's way: one data file name used over and over, each file closed
// and the one before let go, a trial at a time. What the store keeps is
// about one file's room.
TEST_F(DataStore, ADataFileNameUsedOverAndOverKeepsOneFilesRoom) {
  in_each_folder([&](const std::string &folder, bool punches) {
    sim_reset();
    ASSERT_EQ(core_open_connection(0), 0);
    const std::string message(200, 'm');
    const std::string received = folder + "/received.vtd";
    int32_t size = 0;
    for (int round = 0; round < 30; ++round) {
      ASSERT_EQ(core_open_data_file("trial.vtd"), 0);
      for (int i = 0; i < 100; ++i) ASSERT_EQ(core_send_message(message.c_str()), 0);
      ASSERT_EQ(core_close_data_file(), 0);
      size = core_receive_data_file("trial.vtd", received.c_str(), 0);
      ASSERT_GT(size, 20000);
      // The core's own thread lets go of the files it wrote meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    std::remove(received.c_str());
    StoreLook look;
    int64_t data = 0;
    for (int i = 0; i < 200; ++i) {
      look = look_at_store(folder);
      data = 0;
      for (const auto &d : look.data) data += d.second - d.first;
      if (!punches || data <= size + 2 * look.unit) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(look.ok);
    // The last file and the one before it while both were kept, and one or
    // two that the core's own thread held a moment longer (of thirty).
    EXPECT_LE(look.size, 4 * size + look.unit) << "the store grows with every file let go";
    if (punches) {
      EXPECT_LE(data, size + 2 * look.unit) << "room kept of files let go";
    }
    sim_reset();
  });
}

}  // namespace
