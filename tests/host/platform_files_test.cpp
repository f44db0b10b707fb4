#include "platform/platform.h"
#include "host/fsync_hook.h"
#include "support/children_at_once.h"
#include "support/size_limited_child.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// test_host is linked with every fsync of the program's code sent here.
std::function<int(int fd)> fsync_hook;
extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
  if (fsync_hook)
    if (const int error = fsync_hook(fd)) {
      errno = error;
      return -1;
    }
  return __real_fsync(fd);
}

static std::string fd_path(int fd) {
  char target[1024];
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, size_t(n)) : std::string();
}

namespace {

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

using names = std::vector<std::string>;

// write_file's result in a child whose files may not grow past max_bytes.
int write_file_with_size_limit(const std::string& path, const std::string& data, rlim_t max_bytes) {
  return in_size_limited_child(max_bytes, [&] { return write_file(path.c_str(), data.data(), data.size()); });
}

TEST(PlatformFiles, WriteFileCreatesAndReplacesWhole) {
  temp_dir dir;
  std::string path = dir / "options.json";
  ASSERT_EQ(write_file(path.c_str(), "first version", 13), 1);
  EXPECT_EQ(slurp(path), "first version");
  ASSERT_EQ(write_file(path.c_str(), "v2", 2), 1);
  EXPECT_EQ(slurp(path), "v2");
  ASSERT_EQ(write_file(path.c_str(), nullptr, 0), 1);
  EXPECT_EQ(slurp(path), "");
  EXPECT_EQ(names_in(dir.path), names{"options.json"}) << "no temporary file is left";
  // No bytes to write from, no path to write to.
  EXPECT_EQ(write_file(path.c_str(), nullptr, 3), 0);
  EXPECT_EQ(write_file_held(path.c_str(), nullptr, 3), -1);
  EXPECT_EQ(write_file(nullptr, "x", 1), 0);
  EXPECT_EQ(slurp(path), "");
}

// A kept file that is a link to a file elsewhere: the file there is
// replaced whole, beside itself, and the link stays; its lock lies beside
// it too, so that programs reaching it by links of their own share one.
TEST(PlatformFiles, AFileThatIsALinkIsWrittenThroughIt) {
  struct link_case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name in the user folder -> its target
    std::string target;                                       // the file reached, in the other folder
  };
  temp_dir user, elsewhere;
  const link_case cases[] = {
      {"an absolute link", {{"high_scores.bin", elsewhere / "table.bin"}}, "table.bin"},
      {"a relative link", {{"high_scores.bin", "../" + std::filesystem::path(elsewhere.path).filename().string() + "/table.bin"}}, "table.bin"},
      {"a chain of links", {{"high_scores.bin", "middle"}, {"middle", elsewhere / "chained"}}, "chained"},
      {"a link to no file yet", {{"high_scores.bin", elsewhere / "new.bin"}}, "new.bin"},
  };
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(user.path);
    std::filesystem::remove_all(elsewhere.path);
    std::filesystem::create_directory(user.path);
    std::filesystem::create_directory(elsewhere.path);
    for (const auto& [name, to] : c.links) std::filesystem::create_symlink(to, user / name);
    if (c.target != "new.bin") spit(elsewhere / c.target, "old");
    const std::string path = user / "high_scores.bin";
    const int lock = file_lock(path.c_str());
    ASSERT_GE(lock, 0);
    ASSERT_EQ(write_file(path.c_str(), "new table", 9), 1);
    file_unlock(lock);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(slurp(elsewhere / c.target), "new table");
    EXPECT_EQ(names_in(elsewhere.path), (names{c.target, c.target + ".lock"})) << "no temporary file is left";
    // The held form is removed through the link too, the link left.
    const int held = write_file_held(path.c_str(), "held", 4);
    ASSERT_GE(held, 0);
    remove_held_file(path.c_str(), held);
    EXPECT_FALSE(std::filesystem::exists(elsewhere / c.target));
    EXPECT_TRUE(std::filesystem::is_symlink(path));
  }
  // A chain that never ends: nothing written, the link as it was.
  log_capture log;
  std::filesystem::remove_all(user.path);
  std::filesystem::create_directory(user.path);
  std::filesystem::create_symlink("loop", user / "loop");
  EXPECT_EQ(write_file((user / "loop").c_str(), "x", 1), 0);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(file_lock((user / "loop").c_str()), -1);
  EXPECT_TRUE(std::filesystem::is_symlink(user / "loop"));
  EXPECT_EQ(names_in(user.path), names{"loop"});
  EXPECT_NE(log.text().find("Could not write " + user.path + "/loop: its link leads nowhere"), std::string::npos)
      << log.text();
}

TEST(PlatformFiles, FailedWritesLeaveTheOldFileWholeAndNoTmpBehind) {
  const std::string old_content = "{\n \"version\": 3\n}\n";
  const std::string big(1 << 20, 'x');
  struct failure {
    const char* what;
    std::string data;
    rlim_t limit;
  };
  // A write that comes short after some bytes, one that fails at its first.
  const failure cases[] = {
      {"short after a page", big, 4096},
      {"short after a few bytes", std::string(100, 'y'), 10},
      {"nothing written", std::string(100, 'y'), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    std::string path = dir / "options.json";
    spit(path, old_content);
    EXPECT_EQ(write_file_with_size_limit(path, c.data, c.limit), 0);
    EXPECT_EQ(slurp(path), old_content);
    EXPECT_EQ(names_in(dir.path), names{"options.json"});
  }
}

// The temporary file cannot be made where the folder is missing or is a
// file (root ignores read-only folders, so that cannot be used). What an
// earlier version left under the plain ".tmp" name is not in the way.
TEST(PlatformFiles, WriteFileFailsWhenTheTmpFileCannotBeMade) {
  log_capture log;
  temp_dir dir;
  spit(dir / "file", "");
  for (const std::string& path : {dir / "missing/folder.txt", dir / "file/slot1.bkms"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(write_file(path.c_str(), "x", 1), 0);
    EXPECT_EQ(write_file_held(path.c_str(), "x", 1), -1);
    EXPECT_NE(log.text().find("Could not create " + path + "."), std::string::npos) << log.text();
  }
  EXPECT_EQ(names_in(dir.path), names{"file"});
  std::string path = dir / "slot1.bkms";
  spit(path, "old");
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
  EXPECT_EQ(write_file(path.c_str(), "new", 3), 1);
  EXPECT_EQ(slurp(path), "new");
}

TEST(PlatformFiles, WriteFileFailsWhenTheRenameFails) {
  temp_dir dir;
  std::string path = dir / "target";
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  spit(path + "/inside", "keep");
  EXPECT_EQ(write_file(path.c_str(), "new", 3), 0);
  EXPECT_EQ(write_file_held(path.c_str(), "new", 3), -1);
  EXPECT_TRUE(dir_exists(path.c_str()));
  EXPECT_EQ(slurp(path + "/inside"), "keep");
  EXPECT_EQ(names_in(dir.path), names{"target"});
}

TEST(PlatformFiles, WriteFileRefusesAPathTooLongForItsTmpName) {
  // Existing folders, so that only the length of the ".tmp" name is wrong.
  temp_dir dir;
  std::string folder = dir.path;
  for (char c : {'a', 'b', 'c'}) {
    folder += "/" + std::string(200, c);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  }
  std::string fits = folder + "/" + std::string(695 - folder.size() - 1, 'f');
  ASSERT_EQ(fits.size() + 4, 699u);
  EXPECT_EQ(write_file(fits.c_str(), "x", 1), 1);
  std::string too_long = fits + "g";
  EXPECT_EQ(write_file(too_long.c_str(), "x", 1), 0);
  EXPECT_EQ(write_file_held(too_long.c_str(), "x", 1), -1);
  EXPECT_FALSE(file_exists(too_long.c_str()));
}

// What is written reaches the disk before it replaces the old file, and the
// rename reaches it after: a power cut leaves the old file or the new one,
// never an empty one. The temporary file is the writer's own, ends in
// ".tmp", and is locked while it is written.
TEST(PlatformFiles, TheBytesAreOnTheDiskBeforeTheyReplaceTheFile) {
  temp_dir dir;
  const std::string path = dir / "slot1.bkms";
  spit(path, "old");
  std::vector<std::string> seen;
  std::string temp;
  fsync_hook = [&](int fd) {
    struct stat st {};
    fstat(fd, &st);
    const std::string at = fd_path(fd);
    if (S_ISDIR(st.st_mode)) {
      seen.push_back("folder " + at + ": " + slurp(path));
    } else {
      temp = at;
      seen.push_back("file " + slurp(at) + (write_temp_abandoned(at.c_str()) ? ", free" : ", locked") + ": " +
                     slurp(path));
    }
    return 0;
  };
  const int written = write_file(path.c_str(), "new", 3);
  fsync_hook = nullptr;
  ASSERT_EQ(written, 1);
  const std::vector<std::string> want = {"file new, locked: old", "folder " + dir.path + ": new"};
  EXPECT_EQ(seen, want);
  const std::string name = std::filesystem::path(temp).filename();
  EXPECT_TRUE(std::regex_match(name, std::regex("slot1\\.bkms\\.[0-9]+-[0-9]+\\.tmp"))) << name;
  EXPECT_EQ(write_temp_target_length(name.c_str()), std::string("slot1.bkms").size());
  EXPECT_EQ(names_in(dir.path), names{"slot1.bkms"});
}

// A sync that fails before the rename fails the write and keeps the old
// file; a file system that cannot sync at all does not; after the rename
// the new file stands, and the log says it may not stay after a power cut.
TEST(PlatformFiles, AFailedSyncIsAFailedWriteUntilTheFileIsReplaced) {
  struct sync_case {
    const char* what;
    int file_error, folder_error;
    int result;
    const char* content;
    const char* logged;  // the start of a log line, or null
  } cases[] = {
      {"the file's sync fails", EIO, 0, 0, "old", "Could not write "},
      {"no sync for files here", EINVAL, 0, 1, "new", nullptr},
      {"the folder's sync fails", 0, EIO, 1, "new", " was replaced, but may not stay so after a power cut: "},
      {"no sync for folders here", 0, EINVAL, 1, "new", nullptr},
  };
  for (const sync_case& c : cases) {
    SCOPED_TRACE(c.what);
    log_capture log;
    temp_dir dir;
    const std::string path = dir / "options.json";
    spit(path, "old");
    fsync_hook = [&](int fd) {
      struct stat st {};
      fstat(fd, &st);
      return S_ISDIR(st.st_mode) ? c.folder_error : c.file_error;
    };
    const int written = write_file(path.c_str(), "new", 3);
    fsync_hook = nullptr;
    EXPECT_EQ(written, c.result);
    EXPECT_EQ(slurp(path), c.content);
    EXPECT_EQ(names_in(dir.path), names{"options.json"});
    if (c.logged)
      EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    else
      EXPECT_EQ(log.text(), "");
  }
}

// Several programs writing one file at once: each writes through its own
// temporary file, none fails, the file is always one writer's whole bytes,
// and nothing is left behind.
TEST(PlatformFiles, ProgramsWritingOneFileAtOnceNeverCollide) {
  temp_dir dir;
  const std::string path = dir / "shader_checks.txt";
  constexpr int writers = 3, writes = 40;
  const std::vector<int> failures = children_at_once(writers, [&](int w) {
    const std::string bytes(3000 + w, char('a' + w));
    int failed = 0;
    for (int i = 0; i < writes; ++i) {
      failed += !write_file(path.c_str(), bytes.data(), bytes.size());
      const std::string now = slurp(path);
      if (now.empty() || now.find_first_not_of(now[0]) != std::string::npos) ++failed;
    }
    return failed;
  });
  EXPECT_EQ(failures, std::vector<int>(writers, 0)) << "writes failed or read as no writer's whole bytes";
  const std::string last = slurp(path);
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last, std::string(3000 + (last[0] - 'a'), last[0]));
  EXPECT_EQ(names_in(dir.path), names{"shader_checks.txt"});
}

// The name of the file a temporary file was written for: write_file's own
// form, and the plain ".tmp" of earlier versions.
TEST(PlatformFiles, ATemporaryNameTellsTheFileItIsFor) {
  const struct {
    const char* name;
    const char* target;  // "" for a name that is not a temporary file's
  } rows[] = {
      {"slot1.bkms.tmp", "slot1.bkms"},
      {"slot1.bkms.4021-0.tmp", "slot1.bkms"},
      {"options.json.4194304-4294967295.tmp", "options.json"},
      {"a.1-2.tmp", "a"},
      {"x.tmp", "x"},
      {"slot1.bkms.-0.tmp", "slot1.bkms.-0"},
      {"slot1.bkms.12-.tmp", "slot1.bkms.12-"},
      {"slot1.bkms.1x-2.tmp", "slot1.bkms.1x-2"},
      {"slot1.bkms 1-2.tmp", "slot1.bkms 1-2"},
      {"12-3.tmp", "12-3"},
      {".1-2.tmp", ".1-2"},
      {".tmp", ""},
      {"slot1.bkms", ""},
      {"slot1.bkms.TMP", ""},
      {"slot1.bkms.tmp.x", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(write_temp_target_length(r.name), std::string(r.target).size());
    EXPECT_TRUE(std::string(r.name).starts_with(r.target));
  }
  EXPECT_EQ(write_temp_target_length(nullptr), 0u);
}

// A file written held tells whether its writer still runs: a reader gets
// nothing while the writer holds it, and its bytes once the writer is gone,
// however it ended. A writer removes it only while it is still its own.
TEST(PlatformFiles, AHeldFileTellsWhetherItsWriterStillRuns) {
  temp_dir dir;
  const std::string marker = dir / "shader_building.txt";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    const char held = write_file_held(marker.c_str(), "spin\n", 5) >= 0 ? '1' : '0';
    if (write(ready[1], &held, 1) != 1) _exit(1);
    for (;;) pause();
  }
  ASSERT_GT(pid, 0);
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  EXPECT_EQ(held, '1');
  size_t size = 9;
  EXPECT_EQ(read_file_unheld(marker.c_str(), &size, 256), nullptr) << "its writer runs";
  EXPECT_EQ(slurp(marker), "spin\n");
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  char* left = read_file_unheld(marker.c_str(), &size, 256);
  ASSERT_NE(left, nullptr) << "its writer was killed";
  EXPECT_EQ(std::string(left, size), "spin\n");
  free(left);

  // Another writer replaces it; the first writer's removal leaves that one.
  const int first = write_file_held(marker.c_str(), "one\n", 4);
  const int second = write_file_held(marker.c_str(), "two\n", 4);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(read_file_unheld(marker.c_str(), &size, 256), nullptr);
  remove_held_file(marker.c_str(), first);
  EXPECT_EQ(slurp(marker), "two\n");
  EXPECT_EQ(read_file_unheld(marker.c_str(), &size, 256), nullptr);
  remove_held_file(marker.c_str(), second);
  EXPECT_FALSE(std::filesystem::exists(marker));
  remove_held_file(marker.c_str(), -1);
  // A file no writer ever held reads as read_file reads it; a missing one
  // or one over the reader's limit does not.
  spit(marker, "calm\n");
  char* plain = read_file_unheld(marker.c_str(), &size, 5);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(std::string(plain, size), "calm\n");
  free(plain);
  EXPECT_EQ(read_file_unheld(marker.c_str(), &size, 4), nullptr);
  EXPECT_EQ(read_file_unheld((dir / "none").c_str(), &size, 256), nullptr);
  EXPECT_EQ(names_in(dir.path), names{"shader_building.txt"});
}

// A temporary file counts as left behind only when no writer holds it and
// it is a regular file.
TEST(PlatformFiles, ATemporaryFileIsAbandonedOnlyWhenNoWriterHoldsIt) {
  temp_dir dir;
  const std::string temp = dir / "slot1.bkms.12-0.tmp";
  spit(temp, "x");
  EXPECT_EQ(write_temp_abandoned(temp.c_str()), 1);
  const int writer = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX), 0);
  EXPECT_EQ(write_temp_abandoned(temp.c_str()), 0);
  close(writer);
  EXPECT_EQ(write_temp_abandoned(temp.c_str()), 1);
  ASSERT_EQ(mkdir((dir / "d.tmp").c_str(), 0755), 0);
  ASSERT_EQ(symlink(temp.c_str(), (dir / "l.tmp").c_str()), 0);
  for (const std::string& other : {dir / "d.tmp", dir / "l.tmp", dir / "none.tmp"})
    EXPECT_EQ(write_temp_abandoned(other.c_str()), 0) << other;
  EXPECT_EQ(write_temp_abandoned(nullptr), 0);
}

// A new file is made only where no entry of any kind has the name; what
// stands there is left as it was.
TEST(PlatformFiles, ANewFileIsMadeOnlyWhereTheNameIsFree) {
  temp_dir dir;
  spit(dir / "taken", "kept");
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  EXPECT_EQ(create_new_file((dir / "free").c_str()), 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "free"));
  EXPECT_EQ(std::filesystem::file_size(dir / "free"), 0u);
  // Left as it is when nothing replaces it, it is open to its user as any
  // file written whole is.
  ASSERT_EQ(write_file((dir / "written").c_str(), "", 0), 1);
  EXPECT_EQ(std::filesystem::status(dir / "free").permissions(),
            std::filesystem::status(dir / "written").permissions());
  std::filesystem::remove(dir / "written");
  for (const char* name : {"free", "taken", "folder", "dangling"})
    EXPECT_EQ(create_new_file((dir / name).c_str()), 0) << name;
  EXPECT_EQ(slurp(dir / "taken"), "kept");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
  errno = 0;
  EXPECT_EQ(create_new_file((dir / "missing/file").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(create_new_file(nullptr), -1);
  EXPECT_EQ(names_in(dir.path), (names{"dangling", "folder", "free", "taken"}));
}

// The lock of a load, change and save is a file beside the one it guards,
// which no sweep of temporary files takes; a second program waits for it.
TEST(PlatformFiles, TheLockOfALoadChangeAndSaveIsWaitedFor) {
  log_capture log;
  temp_dir dir;
  const std::string path = dir / "shader_checks.txt";
  const std::string released = dir / "released";
  const int lock = file_lock(path.c_str());
  ASSERT_GE(lock, 0);
  EXPECT_EQ(names_in(dir.path), names{"shader_checks.txt.lock"});
  int trying[2];
  ASSERT_EQ(pipe(trying), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(trying[0]);
    close(lock);  // the first holder's, not this program's
    if (write(trying[1], "t", 1) != 1) _exit(1);
    const int got = file_lock(path.c_str());
    // The lock comes only after the first holder let it go.
    _exit(got >= 0 && file_exists(released.c_str()) ? 0 : 2);
  }
  ASSERT_GT(pid, 0);
  close(trying[1]);
  char t;
  ASSERT_EQ(read(trying[0], &t, 1), 1);
  close(trying[0]);
  spit(released, "");
  file_unlock(lock);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  file_unlock(-1);
  // Where the lock file cannot be made, there is no lock.
  EXPECT_EQ(file_lock((dir / "missing/shader_checks.txt").c_str()), -1);
  EXPECT_NE(log.text().find("Could not lock " + dir.path + "/missing/shader_checks.txt.lock: "), std::string::npos)
      << log.text();
  EXPECT_EQ(file_lock(""), -1);
  EXPECT_EQ(file_lock(nullptr), -1);
}

TEST(PlatformFiles, ReadFileReturnsBytesWithATrailingZero) {
  temp_dir dir;
  const std::string bytes("a\0b\xff", 4);
  spit(dir / "bin", bytes);
  size_t size = 99;
  char* buf = read_file((dir / "bin").c_str(), &size, 4);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::string(buf, size), bytes);
  EXPECT_EQ(buf[4], 0);
  free(buf);

  spit(dir / "empty", "");
  buf = read_file((dir / "empty").c_str(), &size, 0);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(buf[0], 0);
  free(buf);

  buf = read_file((dir / "bin").c_str(), nullptr, 4);
  ASSERT_NE(buf, nullptr);
  free(buf);
}

TEST(PlatformFiles, ReadFileFailsOnMissingFilesAndFolders) {
  temp_dir dir;
  EXPECT_EQ(read_file((dir / "missing").c_str(), nullptr, 100), nullptr);
  EXPECT_EQ(read_file(dir.path.c_str(), nullptr, 100), nullptr);
  EXPECT_EQ(read_file(nullptr, nullptr, 100), nullptr);
}

// Files larger than their reader accepts are refused from their size alone:
// sparse files of gigabytes cost no disk, and reading one would take that
// much memory.
TEST(PlatformFiles, ReadFileRefusesFilesAboveTheLimitBeforeReading) {
  temp_dir dir;
  log_capture log;
  const std::string huge = dir / "huge";
  spit(huge, "");
  std::filesystem::resize_file(huge, std::uintmax_t{3} << 30);
  size_t size = 77;
  EXPECT_EQ(read_file(huge.c_str(), &size, std::size_t{1} << 30), nullptr);
  EXPECT_EQ(size, 77u);
  EXPECT_TRUE(log.has(huge + " is not read: 3221225472 bytes, more than the 1073741824 a file of its kind can hold"))
      << log.text();
  // At the limit the file is read; one byte above it is not.
  spit(dir / "ten", "0123456789");
  char* at_limit = read_file((dir / "ten").c_str(), &size, 10);
  ASSERT_NE(at_limit, nullptr);
  EXPECT_EQ(size, 10u);
  free(at_limit);
  EXPECT_EQ(read_file((dir / "ten").c_str(), &size, 9), nullptr);
}

TEST(PlatformFiles, ReadFileTakesOnlyRegularFiles) {
  temp_dir dir;
  // A pipe nobody writes to would hold an ordinary open for ever.
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(read_file(pipe.c_str(), nullptr, 100), nullptr);
  EXPECT_EQ(read_file("/dev/zero", nullptr, 100), nullptr);
}

// The open does not wait on a pipe, but what it hands on must block on
// reads like any file: a network or FUSE file system may answer a
// non-blocking read with EAGAIN.
TEST(PlatformFiles, OpenedRegularFilesBlockOnReadsAndNothingElseOpens) {
  temp_dir dir;
  spit(dir / "f", "abc");
  struct stat st {};
  const int fd = open_regular_file((dir / "f").c_str(), &st);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(st.st_size, 3);
  char bytes[4] = {};
  EXPECT_EQ(read(fd, bytes, sizeof bytes), 3);
  EXPECT_STREQ(bytes, "abc");
  close(fd);

  const std::string pipe = dir / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
  for (const std::string& other : {pipe, dir / "d", std::string("/dev/zero"), dir / "missing"})
    EXPECT_EQ(open_regular_file(other.c_str(), &st), -1) << other;
  EXPECT_EQ(open_regular_file(nullptr, &st), -1);
  EXPECT_EQ(open_regular_file((dir / "f").c_str(), nullptr), -1);
}

TEST(PlatformFiles, ExistenceTestsTellFilesFromFolders) {
  temp_dir dir;
  spit(dir / "f", "1");
  ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
  struct row {
    std::string path;
    int file, folder;
  };
  const row rows[] = {
      {dir / "f", 1, 0}, {dir / "d", 0, 1}, {dir / "none", 0, 0}, {"", 0, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(file_exists(r.path.c_str()), r.file);
    EXPECT_EQ(dir_exists(r.path.c_str()), r.folder);
  }
  EXPECT_EQ(file_exists(nullptr), 0);
  EXPECT_EQ(dir_exists(nullptr), 0);
}

TEST(PlatformFiles, MkdirMakesFoldersAndAcceptsExistingOnes) {
  temp_dir dir;
  std::string saves = dir / "saves";
  EXPECT_EQ(port_mkdir(saves.c_str()), 1);
  EXPECT_TRUE(dir_exists(saves.c_str()));
  EXPECT_EQ(port_mkdir(saves.c_str()), 1);
  spit(dir / "file", "x");
  EXPECT_EQ(port_mkdir((dir / "file").c_str()), 0);  // a file is in the way
  EXPECT_EQ(port_mkdir((dir / "a/b").c_str()), 0);
  EXPECT_EQ(port_mkdir(nullptr), 0);
}

int collect(const char* name, void* user) {
  static_cast<std::vector<std::string>*>(user)->push_back(name);
  return 1;
}

std::vector<std::string> listed(const std::string& path, int mode, const char* suffix) {
  std::vector<std::string> names;
  port_list_entries(path.c_str(), mode, suffix, collect, &names);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PlatformFiles, ListingFiltersByKindAndSuffix) {
  temp_dir dir;
  spit(dir / "EN.XML", "");
  spit(dir / "en.xml", "");
  spit(dir / "notes.txt", "");
  spit(dir / "xml", "");
  spit(dir / "axml", "");  // the suffix's first character counts too
  ASSERT_EQ(mkdir((dir / "x.xml").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "pack").c_str(), 0755), 0);
  using names = std::vector<std::string>;
  EXPECT_EQ(listed(dir.path, 0, ".xml"), (names{"EN.XML", "en.xml"}));
  EXPECT_EQ(listed(dir.path, 0, nullptr), (names{"EN.XML", "axml", "en.xml", "notes.txt", "xml"}));
  EXPECT_EQ(listed(dir.path, 0, ""), (names{"EN.XML", "axml", "en.xml", "notes.txt", "xml"}));
  EXPECT_EQ(listed(dir.path, 1, nullptr), (names{"pack", "x.xml"}));
  EXPECT_EQ(listed(dir.path, -1, ".XmL"), (names{"EN.XML", "en.xml", "x.xml"}));

  names files;
  port_list_files(dir.path.c_str(), ".txt", collect, &files);
  EXPECT_EQ(files, (names{"notes.txt"}));

  // The case is folded from A to Z, and only there.
  temp_dir edges;
  for (const char* name : {"a.az", "b.AZ", "c.@[", "d.`{"}) spit(edges / name, "");
  EXPECT_EQ(listed(edges.path, 0, ".Az"), (names{"a.az", "b.AZ"}));
  EXPECT_EQ(listed(edges.path, 0, ".@["), (names{"c.@["}));
  names dirs;
  port_list_dirs(dir.path.c_str(), collect, &dirs);
  std::sort(dirs.begin(), dirs.end());
  EXPECT_EQ(dirs, (names{"pack", "x.xml"}));
}

TEST(PlatformFiles, ListingStopsWhenTheCallbackSaysSo) {
  temp_dir dir;
  for (const char* n : {"a", "b", "c"}) spit(dir / n, "");
  int calls = 0;
  port_list_files(
      dir.path.c_str(), nullptr,
      [](const char*, void* user) {
        ++*static_cast<int*>(user);
        return 0;
      },
      &calls);
  EXPECT_EQ(calls, 1);

  calls = 0;
  auto count = [](const char*, void* user) {
    ++*static_cast<int*>(user);
    return 1;
  };
  port_list_files((dir / "missing").c_str(), nullptr, count, &calls);
  port_list_files(nullptr, nullptr, count, &calls);
  port_list_files(dir.path.c_str(), nullptr, nullptr, &calls);
  EXPECT_EQ(calls, 0);
}

TEST(PlatformFiles, PathJoinJoinsOrRefusesWhatDoesNotFit) {
  char out[16];
  EXPECT_EQ(path_join(out, sizeof out, "/data", "en.xml"), 1);
  EXPECT_STREQ(out, "/data/en.xml");
  EXPECT_EQ(path_join(out, sizeof out, "/data/languages", "en.xml"), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(path_join(out, 13, "/data", "en.xml"), 1);  // exactly fits
  EXPECT_EQ(path_join(out, 12, "/data", "en.xml"), 0);
  out[0] = 'x';
  EXPECT_EQ(path_join(out, 1, "", ""), 0);
  EXPECT_STREQ(out, "") << "a buffer of one byte holds only the end";
}

TEST(PlatformFiles, AppDirIsTheFolderOfTheProgram) {
  char exe[1024];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  std::string expected(exe);
  expected.resize(expected.rfind('/'));
  EXPECT_EQ(std::string(app_dir()), expected);
  EXPECT_TRUE(dir_exists(app_dir()));
  EXPECT_EQ(app_dir(), app_dir());  // one buffer, filled once
}

}  // namespace
