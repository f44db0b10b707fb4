// Every file the program writes replaces only a regular file, or makes a
// new one where there is none: a link in the user folder to a device, a
// folder or a pipe (or one of those in the file's place) is refused with a
// word and left as it is, while a link to a regular file elsewhere still
// keeps that file up to date, the link staying a link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "graphics/png_codec.h"
#include "host/kept_scores_file.h"
#include "host/options.h"
#include "host/shader_builds.h"
#include "host/shader_checks.h"
#include "machine/input_log.h"
#include "platform/platform.h"
#include "platform/platform_staged_file.h"
#include "support/link_targets.h"
#include "support/log_capture.h"
#include "support/tables/score_sectors.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string folder_of(const std::string& path) { return fs::path(path).parent_path(); }

const link_target all_targets[] = {link_target::device, link_target::folder, link_target::pipe, link_target::regular,
                                   link_target::none};

// The words of a refusal, as the log has them.
std::string refusal(const std::string& path, const std::string& target, link_target t) {
  return "Could not write " + path + ": " + (target == path ? "it is " : "its link leads to " + target + ", ") +
         link_target_name(t) + ", not a regular file; it is left as it is";
}

struct write_case {
  const char* what;
  // Writes "new" at the path; true when written.
  std::function<bool(const std::string&)> write;
  bool appends = false;
};

TEST(WrittenLinks, AWriteReplacesOnlyARegularFile) {
  const write_case writers[] = {
      {"write_file", [](const std::string& p) { return write_file(p.c_str(), "new", 3) == 1; }},
      {"write_file_held",
       [](const std::string& p) {
         const int held = write_file_held(p.c_str(), "new", 3);
         file_unlock(held);
         return held >= 0;
       }},
      {"a staged file put in place",
       [](const std::string& p) {
         staged_file s;
         if (!stage_file(p.c_str(), "new", 3, &s)) return false;
         const int held = place_staged_file(&s, false);
         file_unlock(held);
         return held >= 0;
       }},
      {"an append",
       [](const std::string& p) {
         std::string why;
         const int fd = open_append_file(p.c_str(), &why);
         if (fd < 0) {
           const int error = errno;
           host_log("Could not write %s: %s; it is left as it is", p.c_str(), why.c_str());
           errno = error;
           return false;
         }
         const bool written = port_write_all(fd, "new", 3);
         close(fd);
         return written;
       },
       true},
  };
  for (const write_case& w : writers)
    for (const link_target t : all_targets)
      for (const bool linked : {true, false}) {
        SCOPED_TRACE(std::string(w.what) + ", " + (linked ? "a link to " : "in its place: ") + link_target_name(t));
        log_capture log;
        temp_dir user, elsewhere;
        const std::string path = user / "file";
        const std::string target = make_link_target(t, linked ? elsewhere / "target" : path);
        if (target.empty() || (!linked && target != path)) continue;  // no device to be had here
        if (linked) {
          ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        }
        const bool own_folder = target.rfind("/dev/", 0) != 0;
        const std::vector<std::string> beside = own_folder ? names_in(folder_of(target)) : std::vector<std::string>{};
        const path_state before = state_at(target);
        // A faulty writer neither blocks on the pipe nor loses what it wrote.
        const int reader = t == link_target::pipe ? open(target.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        const bool written = w.write(path);
        if (link_target_special(t)) {
          EXPECT_FALSE(written);
          EXPECT_EQ(errno, t == link_target::folder ? EISDIR : EPERM);
          EXPECT_TRUE(log.has(refusal(path, target, t))) << log.text();
          EXPECT_TRUE(state_at(target) == before) << "left as it is";
          if (reader >= 0) {
            EXPECT_EQ(waiting_in(reader), "");
          }
        } else {
          EXPECT_TRUE(written) << log.text();
          EXPECT_EQ(slurp(target), w.appends && t == link_target::regular ? "oldnew" : "new");
          EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        }
        if (own_folder) {
          EXPECT_EQ(names_in(folder_of(target)),
                    t == link_target::none ? std::vector<std::string>{fs::path(target).filename()} : beside)
              << "nothing left or made beside it";
        }
        EXPECT_EQ(fs::is_symlink(path), linked);
        if (reader >= 0) close(reader);
      }
}

// A file staged for a regular file that became a pipe before its rename:
// the pipe stays, and the staged file goes.
TEST(WrittenLinks, AFileThatIsNoRegularOneWhenItIsPlacedIsLeftAsItIs) {
  log_capture log;
  temp_dir user, elsewhere;
  const std::string path = user / "shader_drawing.txt";
  const std::string target = elsewhere / "drawing";
  spit(target, "old");
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  staged_file s;
  ASSERT_TRUE(stage_file(path.c_str(), "new", 3, &s));
  ASSERT_EQ(unlink(target.c_str()), 0);
  ASSERT_EQ(mkfifo(target.c_str(), 0666), 0);
  EXPECT_EQ(place_staged_file(&s, false), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_TRUE(fs::is_fifo(target));
  EXPECT_EQ(names_in(elsewhere.path), std::vector<std::string>{"drawing"});
  EXPECT_TRUE(log.has("Could not replace " + target + ": it is a pipe, not a regular file; it is left as it is"))
      << log.text();
}

// The lock of a file whose link leads to a device, a folder or a pipe
// lies beside the link, where a file written in its place would be:
// nothing is made beside the target. A lock file that is no regular file
// is no lock.
TEST(WrittenLinks, ALinkToNoRegularFileHasItsLockBesideItself) {
  for (const link_target t : {link_target::device, link_target::folder, link_target::pipe}) {
    SCOPED_TRACE(link_target_name(t));
    temp_dir user, elsewhere;
    const std::string path = user / "shader_checks.txt";
    const std::string target = make_link_target(t, elsewhere / "target");
    if (target.empty()) continue;
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    const path_state before = state_at(target);
    const int lock = file_lock(path.c_str());
    EXPECT_GE(lock, 0);
    file_unlock(lock);
    EXPECT_TRUE(fs::is_regular_file(path + ".lock"));
    // Open to the user as any file written is, so that another program of
    // theirs takes the same lock.
    ASSERT_EQ(write_file((user / "written").c_str(), "", 0), 1);
    EXPECT_EQ(fs::status(path + ".lock").permissions(), fs::status(user / "written").permissions());
    EXPECT_TRUE(state_at(target) == before);
    if (target.rfind("/dev/", 0) != 0) {
      EXPECT_EQ(names_in(elsewhere.path), std::vector<std::string>{"target"});
    }
  }
  log_capture log;
  temp_dir user;
  const std::string path = user / "high_scores.bin";
  ASSERT_EQ(mkfifo((path + ".lock").c_str(), 0666), 0);
  const int reader = open((path + ".lock").c_str(), O_RDONLY | O_NONBLOCK);
  EXPECT_EQ(file_lock(path.c_str()), -1);
  EXPECT_TRUE(fs::is_fifo(path + ".lock"));
  EXPECT_EQ(waiting_in(reader), "");
  close(reader);
  EXPECT_TRUE(log.has("Could not lock " + path + ".lock: " + std::strerror(EPERM))) << log.text();
  errno = 0;
  EXPECT_EQ(file_lock((user / "missing/high_scores.bin").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

// An append that cannot open its file says why, and hands on no
// descriptor: not a link that never ends, nor a folder that is missing.
TEST(WrittenLinks, AnAppendThatCannotOpenItsFileSaysWhy) {
  temp_dir user;
  const std::string loop = user / "error.log";
  ASSERT_EQ(symlink("error.log", loop.c_str()), 0);
  struct failure {
    const char* path;
    int error;
  };
  const std::string missing = user / "missing/error.log";
  const failure failures[] = {{loop.c_str(), ELOOP}, {missing.c_str(), ENOENT}, {nullptr, EINVAL}};
  for (const failure& f : failures) {
    SCOPED_TRACE(f.path ? f.path : "no path");
    std::string why;
    errno = 0;
    EXPECT_EQ(open_append_file(f.path, &why), -1);
    EXPECT_EQ(errno, f.error);
    EXPECT_EQ(why, std::strerror(f.error));
    EXPECT_EQ(open_append_file(f.path, nullptr), -1);
  }
  EXPECT_EQ(names_in(user.path), std::vector<std::string>{"error.log"});
}

// The files the program keeps in the user folder, each a link: refused
// where it leads to a device, a folder or a pipe; kept up to date where it
// leads to a regular file; made where it leads nowhere yet.
TEST(WrittenLinks, TheProgramsFilesInTheUserFolder) {
  const shader_driver driver{"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6"};
  const std::string hash(64, 'a');
  struct program_file {
    const char* what;
    std::string name;  // in the user folder
    std::function<bool(const std::string& user, const std::string& path)> write;
  };
  const program_file files[] = {
      {"the options", "options.json",
       [](const std::string&, const std::string& p) {
         cfg_clear();
         cfg_set_num("volume", 7);
         return cfg_save(p.c_str()) == 1;
       }},
      {"the shader checks' verdicts", "shader_checks.txt",
       [&](const std::string&, const std::string& p) {
         shader_check_entry e;
         e.hash = hash;
         e.driver = driver;
         return shader_checks_record(p.c_str(), e) == 1;
       }},
      {"a kept shader build", "shader_builds/" + shader_builds_name(hash, driver),
       [&](const std::string& user, const std::string&) {
         shader_build b;
         b.text = hash;
         b.format = 1;
         b.binary = "build";
         return shader_builds_keep((user + "/shader_builds").c_str(), driver, b) == 1;
       }},
      {"a high-score table kept aside", "high_scores.bin.pending",
       [](const std::string& user, const std::string&) {
         std::string why;
         return kept_file_keep_aside(user + "/high_scores.bin", score_sector_of(default_scores()), &why) == 1;
       }},
      {"a crash report's inputs", "saves/crash1_inputs.txt",
       [](const std::string&, const std::string& p) { return tos_ilog_write(p.c_str(), 0) == 1; }},
      {"a screenshot", "shot-0001.png",
       [](const std::string&, const std::string& p) {
         const uint8_t pixels[3] = {1, 2, 3};
         return png_write(p.c_str(), pixels, 1, 1, 3) == 1;
       }},
  };
  for (const program_file& f : files)
    for (const link_target t : all_targets) {
      SCOPED_TRACE(std::string(f.what) + ", a link to " + link_target_name(t));
      log_capture log;
      temp_dir user, elsewhere;
      const std::string path = user / f.name;
      fs::create_directories(folder_of(path));
      const std::string target = make_link_target(t, elsewhere / "target");
      if (target.empty()) continue;
      ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
      const path_state before = state_at(target);
      const int reader = t == link_target::pipe ? open(target.c_str(), O_RDONLY | O_NONBLOCK) : -1;
      const bool written = f.write(user.path, path);
      EXPECT_EQ(written, !link_target_special(t)) << log.text();
      if (link_target_special(t)) {
        EXPECT_TRUE(log.has(refusal(path, target, t))) << log.text();
        EXPECT_TRUE(state_at(target) == before) << "left as it is";
        if (reader >= 0) {
          EXPECT_EQ(waiting_in(reader), "");
        }
        if (target.rfind("/dev/", 0) != 0) {
      EXPECT_EQ(names_in(elsewhere.path), std::vector<std::string>{"target"});
    }
      } else {
        const std::string content = slurp(target);
        EXPECT_NE(content, "old");
        EXPECT_FALSE(content.empty());
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
      }
      EXPECT_TRUE(fs::is_symlink(path));
      if (reader >= 0) close(reader);
    }
  cfg_clear();
}

} // namespace
