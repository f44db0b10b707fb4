// The start-up's care of the user folder: the line that marks a start in
// error.log, the sweep of temporary files that saves left behind, and the
// dump made again when its index cannot be read.
#include "host/user_files.h"

#include "host/fsync_hook.h"
#include "platform/platform.h"
#include "support/graphics/pack_assets.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>

namespace {

const std::time_t now = std::time(nullptr);

void age(const std::string& path, std::time_t seconds) {
  const timespec when[2] = {{now - seconds, 0}, {now - seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(UserFiles, TheStartLineNamesTheVersionTheTimeAndTheDataFolder) {
  log_capture log;
  spit(log.dir / "error.log", "a line of the run before\n");
  log_start("1.2.3 (abc)", "/games/original");
  const std::string text = log.text();
  const std::regex line(
      "a line of the run before\nBrakmoor native 1\\.2\\.3 \\(abc\\) started "
      "20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [+-][0-9]{4}; "
      "game data looked for in /games/original\n");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(UserFiles, OnlyOurOwnStaleTemporaryFilesAreSwept) {
  log_capture log;
  temp_dir user;
  const std::string saves = user / "saves";
  ASSERT_EQ(port_mkdir(saves.c_str()), 1);
  struct entry {
    const char* name;
    bool in_saves;  // else in the user folder, beside options.json
    bool swept;
  } entries[] = {
      {"slot1.bkms.tmp", true, true},          {"slot109.bkms.tmp", true, true},
      {"slot0.bkms.tmp", true, true},          {"slot9.bkms.tmp", true, true},
      {"crash3_start.bkms.tmp", true, true},   {"crash0_end.bkms.tmp", true, true},
      {"crash19_end.bkms.tmp", true, true},    {"slox1.bkms.tmp", true, false},
      {"crasx3_end.bkms.tmp", true, false},    {"slot1_.bkms.tmp", true, false},
      {"options.json.tmp", false, true},       {"slot1.bkms", true, false},
      {"slot.bkms.tmp", true, false},          {"slotA.bkms.tmp", true, false},
      {"SLOT1.BKMS.TMP", true, false},         {"slot1.bkms.tmp.tmp", true, false},
      {"xslot1.bkms.tmp", true, false},        {"crash3_inputs.txt.tmp", true, true},
      {"crash_start.bkms.tmp", true, false},   {"crash3_middle.bkms.tmp", true, false},
      {"notes.tmp", true, false},              {"options.json.tmp", true, false},
      {"slot1.bkms.tmp", false, false},        {"options.json", false, false},
      // The names write_file gives its temporary files now.
      {"slot1.bkms.4021-0.tmp", true, true},   {"crash3_end.bkms.77-12.tmp", true, true},
      {"slot1.bkms.x-0.tmp", true, false},     {"slot1.bkms.4021-0.tmp.tmp", true, false},
      {"options.json.5-1.tmp", false, true},   {"shader_checks.txt.9-0.tmp", false, true},
      {"shader_building.txt.tmp", false, true}, {"shader_building.txt.9-3.tmp", false, true},
      {"shader_checks.txt.9-0.tmp", true, false}, {"shader_checks.txt.lock", false, false},
      {"error.log.3-1.tmp", false, false},     {"crash3_inputs.txt.6-2.tmp", true, true},
      {"crash3_inputs.bkms.tmp", true, false}, {"crash3_inputs.txt.tmp", false, false},
      {"high_scores.bin.4021-7.tmp", false, true}, {"high_scores.bin.tmp", false, true},
      {"high_scores.bin.4021-7.tmp", true, false}, {"high_scores.bin.lock", false, false},
      {"high_scores.bin.unreadable", false, false}, {"high_scores.bin", false, false},
  };
  auto path_of = [&](const entry& e) { return (e.in_saves ? saves : user.path) + "/" + e.name; };
  for (const entry& e : entries) {
    spit(path_of(e), "x");
    age(path_of(e), 3600);
  }
  // Saves that may still be written (younger than a minute), a link and a
  // folder under our names.
  spit(saves + "/slot2.bkms.tmp", "in progress");
  age(saves + "/slot2.bkms.tmp", 59);
  spit(saves + "/slot5.bkms.tmp", "a minute old");
  age(saves + "/slot5.bkms.tmp", 60);
  spit(user / "target", "not ours");
  ASSERT_EQ(symlink((user / "target").c_str(), (saves + "/slot3.bkms.tmp").c_str()), 0);
  age(saves + "/slot3.bkms.tmp", 3600);
  ASSERT_EQ(port_mkdir((saves + "/slot4.bkms.tmp").c_str()), 1);
  age(saves + "/slot4.bkms.tmp", 3600);

  // An old file that a program still writes (its lock held).
  spit(saves + "/slot7.bkms.31-0.tmp", "written now");
  age(saves + "/slot7.bkms.31-0.tmp", 3600);
  const int writer = open((saves + "/slot7.bkms.31-0.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX), 0);

  EXPECT_EQ(sweep_stale_tmp_files(saves.c_str(), (user / "options.json").c_str(), now), 19);
  EXPECT_EQ(slurp(saves + "/slot7.bkms.31-0.tmp"), "written now");
  close(writer);
  for (const entry& e : entries) {
    EXPECT_EQ(std::filesystem::exists(path_of(e)), !e.swept) << path_of(e);
    EXPECT_EQ(log.has("Removed " + path_of(e) + ", left behind by a save that did not finish"), e.swept)
        << path_of(e);
  }
  EXPECT_TRUE(std::filesystem::exists(saves + "/slot2.bkms.tmp")) << "a save in progress";
  EXPECT_FALSE(std::filesystem::exists(saves + "/slot5.bkms.tmp"));
  EXPECT_TRUE(std::filesystem::is_symlink(saves + "/slot3.bkms.tmp"));
  EXPECT_EQ(slurp(user / "target"), "not ours");
  EXPECT_TRUE(std::filesystem::is_directory(saves + "/slot4.bkms.tmp"));

  // Nothing to do: a missing saves folder, no paths at all.
  EXPECT_EQ(sweep_stale_tmp_files((user / "none").c_str(), (user / "none/options.json").c_str(), std::time(nullptr)), 0);
  EXPECT_EQ(sweep_stale_tmp_files(nullptr, nullptr, std::time(nullptr)), 0);
  EXPECT_EQ(sweep_stale_tmp_files("", "", std::time(nullptr)), 0);
}

// A program starting while another saves: its sweep, however late its
// clock, leaves the temporary file that is being written, and the save
// goes through.
TEST(UserFiles, TheSweepLeavesAFileThatIsBeingWritten) {
  log_capture log;
  temp_dir user;
  const std::string saves = user / "saves";
  ASSERT_EQ(port_mkdir(saves.c_str()), 1);
  for (const std::string& path : {saves + "/slot2.bkms", user / "options.json", user / "shader_checks.txt"}) {
    SCOPED_TRACE(path);
    int removed = -1;
    int writing = 0;
    fsync_hook = [&](int fd) {
      struct stat st {};
      if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ++writing;
        removed = sweep_stale_tmp_files(saves.c_str(), (user / "options.json").c_str(), now + 3600);
      }
      return 0;
    };
    const int written = write_file(path.c_str(), "saved", 5);
    fsync_hook = nullptr;
    EXPECT_EQ(writing, 1);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(slurp(path), "saved");
  }
  EXPECT_EQ(log.text().find("Removed"), std::string::npos) << log.text();
}

// The first-run dump is made when the index is missing, and again when it
// is there but cannot be read: the bad file is kept under a new name, never
// removed, with the reason and the name in the log. A sound index, or one
// of another version, is left alone and no dump is made.
TEST(UserFiles, AnIndexThatCannotBeReadIsSetAsideAndTheDumpMadeAgain) {
  const std::string deep = "{\"format\":2,\"x\":" + std::string(100000, '[') + std::string(100000, ']') +
                           ",\"sheets\":{}}";
  const std::string sound = "{\"format\":2,\"margin\":4,\"sheets\":{},\"reference_levels\":[]}\n";
  struct index_case {
    const char* what;
    std::string text;  // empty: no index
    dump_need need;
    std::string reason;  // empty: nothing is set aside
  } cases[] = {
      {"missing", "", dump_need::dump, ""},
      {"sound", sound, dump_need::none, ""},
      {"another version", "{\"format\":1,\"sheets\":{}}", dump_need::none, ""},
      {"nested 100,000 deep", deep, dump_need::dump, "nested more than 256 levels deep at byte 271"},
      {"cut short", sound.substr(0, 30), dump_need::dump, "cut short at byte 30"},
      {"garbage", "\x89PNG\r\n\x1a\n", dump_need::dump, "not JSON at byte 1"},
  };
  for (const index_case& c : cases) {
    SCOPED_TRACE(c.what);
    log_capture log;
    pack_assets assets;
    assets.make_folder("original");
    const std::string index = assets.dir / "original/index.json";
    if (!c.text.empty()) spit(index, c.text);
    EXPECT_EQ(dump_needed(assets.root().c_str()), c.need);
    const std::string kept = index + ".unreadable";
    if (c.reason.empty()) {
      EXPECT_EQ(slurp(index), c.text);
      EXPECT_FALSE(std::filesystem::exists(kept));
      EXPECT_EQ(log.text().find("cannot be read"), std::string::npos) << log.text();
      continue;
    }
    EXPECT_FALSE(std::filesystem::exists(index));
    EXPECT_EQ(slurp(kept), c.text);
    EXPECT_TRUE(log.has(index + " cannot be read (" + c.reason + "): it is kept as " + kept +
                        ", and the graphics are dumped again"))
        << log.text();
  }
}

// A name that is taken is never written over: the next free one is used,
// up to the 99th, and when none is left the index stays where it is and no
// dump is made.
TEST(UserFiles, AnUnreadableIndexIsNeverWrittenOverNorRemoved) {
  log_capture log;
  pack_assets assets;
  assets.make_folder("original");
  const std::string index = assets.dir / "original/index.json";
  const auto kept_line = [&](const std::string& kept) {
    return index + " cannot be read (cut short at byte 5): it is kept as " + kept + ", and the graphics are dumped again";
  };
  spit(index, "{\"cut");
  spit(index + ".unreadable", "kept at an earlier start");
  EXPECT_EQ(dump_needed(assets.root().c_str()), dump_need::dump);
  EXPECT_EQ(slurp(index + ".unreadable"), "kept at an earlier start");
  EXPECT_EQ(slurp(index + ".unreadable-2"), "{\"cut");
  EXPECT_TRUE(log.has(kept_line(index + ".unreadable-2"))) << log.text();

  spit(index, "{\"cut");
  ASSERT_EQ(port_mkdir((index + ".unreadable-3").c_str()), 1);
  EXPECT_EQ(dump_needed(assets.root().c_str()), dump_need::dump);
  EXPECT_TRUE(std::filesystem::is_directory(index + ".unreadable-3"));
  EXPECT_EQ(slurp(index + ".unreadable-4"), "{\"cut");
  EXPECT_TRUE(log.has(kept_line(index + ".unreadable-4"))) << log.text();

  for (int n = 5; n <= 98; ++n) spit(index + ".unreadable-" + std::to_string(n), "taken");
  spit(index, "{\"cut");
  EXPECT_EQ(dump_needed(assets.root().c_str()), dump_need::dump);
  EXPECT_EQ(slurp(index + ".unreadable-99"), "{\"cut");

  spit(index, "{\"cut");
  EXPECT_EQ(dump_needed(assets.root().c_str()), dump_need::blocked);
  EXPECT_EQ(slurp(index), "{\"cut");
  EXPECT_FALSE(std::filesystem::exists(index + ".unreadable-100"));
  EXPECT_TRUE(log.has(index + " cannot be read (cut short at byte 5), nor set aside (every name up to " + index +
                      ".unreadable-99 is taken): the graphics are not dumped again"))
      << log.text();

  // No assets folder: nothing to dump into.
  EXPECT_EQ(dump_needed(""), dump_need::none);
  EXPECT_EQ(dump_needed(nullptr), dump_need::none);
}

// A move from an older version's build folder keeps a file aside beside
// one of the same name: every start names it, as the program reads only
// the other (a real game data file kept beside the synthetic one, say).
// Only names of the move's own form count; folders are looked at alone.
TEST(UserFiles, EveryStartNamesTheFilesAMoveKeptAside) {
  log_capture log;
  temp_dir user, original;
  spit(original / "BKM", "synthetic");
  spit(original / "BKM.from-build-2026-12-14-180512", "real");
  spit(user / "options.json.from-build-2026-12-14-180512-2", "{}");
  ASSERT_EQ(port_mkdir((user / "saves").c_str()), 1);
  spit(user / "saves/slot1.bkms.from-build-2026-12-14-180512", "below");
  for (const char* not_kept : {"BKM.from-build-", "BKM.from-build-2026-12-14-18051", "BKM.from-build-2026-12-14-180512-",
                               "BKM.from-build-2026-12-14-180512-x", "BKM.from-build-2026-12-14 180512",
                               ".from-build-2026-12-14-180512", "BKM.from-build-2026-12-14-1805123"})
    spit(original / not_kept, "not of the move's form");
  EXPECT_EQ(name_files_kept_aside({user.path.c_str(), original.path.c_str(), nullptr, ""}), 2);
  EXPECT_TRUE(log.has(original / "BKM.from-build-2026-12-14-180512" +
                      " was kept aside when an older version's files were moved here, as " + original / "BKM" +
                      " was there already: the program reads only " + original / "BKM" +
                      "; to use the other, put it in that one's place"))
      << log.text();
  EXPECT_TRUE(log.has(user / "options.json.from-build-2026-12-14-180512-2" +
                      " was kept aside when an older version's files were moved here, as " + user / "options.json" +
                      " was there already: the program reads only " + user / "options.json" +
                      "; to use the other, put it in that one's place"))
      << log.text();
  EXPECT_EQ(name_files_kept_aside({(user / "saves").c_str()}), 1);
  EXPECT_EQ(name_files_kept_aside({(user / "none").c_str()}), 0);
}

}  // namespace
