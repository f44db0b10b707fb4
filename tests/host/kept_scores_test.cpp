// The high scores kept between runs, as the emulation thread sees them: the
// sector the game writes is merged with the table kept, put back into the
// game's table and saved by the writer thread; a cold start lays the kept
// table back over the game data's sector; a replaced machine takes the
// kept table unless a name entry is under way; a table that cannot be kept
// is told once, with the reason.
#include "host/kept_scores.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "game/game_ram.h"
#include "graphics/present.h"
#include "host/fsync_hook.h"
#include "host/kept_scores_file.h"
#include "machine/disk_writes.h"
#include "machine/memory.h"
#include "platform/platform.h"
#include "support/lock_holder.h"
#include "support/log_capture.h"
#include "support/tables/score_sectors.h"
#include "support/temp_dir.h"

namespace {

constexpr u32 table_buffer = 0x28000;

void dma_address(u32 address) {
  io_write(0xFF8609, 1, address >> 16);
  io_write(0xFF860B, 1, address >> 8);
  io_write(0xFF860D, 1, address);
}

std::string bytes_of(const score_bytes& s) { return std::string(s.begin(), s.end()); }

// The game's table in RAM as the sector it would write.
score_bytes ram_table() {
  score_bytes s;
  s.fill(0xA5);
  std::copy(ram + hiscore_names, ram + hiscore_names + 222, s.begin());
  std::copy(ram + hiscore_scores, ram + hiscore_scores + 32, s.begin() + 222);
  return s;
}

void put_ram_table(const score_bytes& s) {
  std::copy(s.begin(), s.begin() + 222, ram + hiscore_names);
  std::copy(s.begin() + 222, s.begin() + 254, ram + hiscore_scores);
}

// The game writes the table it holds in RAM, as its high-score sequence does.
void game_writes_its_table() {
  const score_bytes s = ram_table();
  std::copy(s.begin(), s.end(), ram + table_buffer);
  dma_address(table_buffer);
  disk_sector_written(0, 2);
}

// The first 2,048 bytes of the game file as a read would see them: 0xEE
// where no kept sector lies.
std::vector<u8> read_through_overlay() {
  std::vector<u8> out(2048, 0xEE);
  disk_overlay_apply(0, out.data(), out.size());
  return out;
}
std::vector<std::string> overlay_table() { return score_texts(read_through_overlay().data() + 512); }

// The toasts sent, with whether each opens the menu.
std::vector<std::string> toasts() {
  std::vector<std::string> out;
  while (present_msg* m = msgq_pop()) {
    if (m->kind == MSG_TOAST) out.push_back(std::string(m->text) + (m->outcome == TOAST_WARNING ? " (warning)" : ""));
    msg_free(m);
  }
  return out;
}

const std::vector<score_entry> d = default_scores();

class KeptScores : public ::testing::Test {
 protected:
  void SetUp() override {
    std::fill(ram + 0x100, ram + 0x4000, 0);
    toasts();
  }
  void TearDown() override {
    kept_scores_start(nullptr);
    toasts();
  }
  std::string path() const { return folder / kept_scores_file; }
  // The kept file as the writer leaves it, once it has saved everything.
  std::string file_after_saves() {
    kept_scores_end(nullptr);
    return slurp(path());
  }
  temp_dir folder;
  log_capture log;
};

// The kept file held HD with 60,000; a slot's older game ends with LO at
// 45,000 on its table: both are kept, in the file and in the game's table.
TEST_F(KeptScores, TheGamesTableIsMergedWithTheKeptOneAndShownSo) {
  spit(path(), bytes_of(score_sector_of(with_entry(d, {"HD", 60000}))));
  kept_scores_start(path().c_str());
  kept_scores_reload();
  put_ram_table(score_sector_of(with_entry(d, {"LO", 45000})));
  // Around the table: the long $190 after the scores, the bytes after the
  // name block.
  for (u32 i = 0; i < 8; ++i) ram[hiscore_scores + 32 + i] = ram[hiscore_names + 222 + i] = static_cast<u8>(0xC0 + i);
  game_writes_its_table();
  const std::vector<std::string> both = {"HD 60000", "LO 45000", "D1 20000", "D2 18000",
                                         "D3 16000", "D4 14000", "D5 12000", "D6 10000"};
  EXPECT_EQ(score_texts(ram_table()), both) << "the table screen shows what is kept";
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(ram[hiscore_scores + 32 + i], 0xC0 + i) << i;
    EXPECT_EQ(ram[hiscore_names + 222 + i], 0xC0 + i) << i;
  }
  EXPECT_EQ(score_texts(reinterpret_cast<const u8*>(file_after_saves().data())), both);
  // The next cold start reads it back.
  kept_scores_start(path().c_str());
  kept_scores_reload();
  EXPECT_EQ(overlay_table(), both);
  EXPECT_EQ(log.text(), "") << "nothing to say";
  EXPECT_EQ(toasts(), std::vector<std::string>{});
}

// Another program sharing the folder kept AA after this one started: the
// game's write and a replaced machine see it too.
TEST_F(KeptScores, WhatAnotherProgramKeptMeanwhileIsShownToo) {
  spit(path(), bytes_of(score_sector_of(d)));
  kept_scores_start(path().c_str());
  kept_scores_reload();
  spit(path(), bytes_of(score_sector_of(with_entry(d, {"AA", 100000}))));
  put_ram_table(score_sector_of(with_entry(d, {"BB", 95000})));
  game_writes_its_table();
  const std::vector<std::string> both = {"AA 100000", "BB 95000", "D1 20000", "D2 18000",
                                         "D3 16000", "D4 14000", "D5 12000", "D6 10000"};
  EXPECT_EQ(score_texts(ram_table()), both);
  EXPECT_EQ(score_texts(reinterpret_cast<const u8*>(file_after_saves().data())), both);

  kept_scores_start(path().c_str());
  kept_scores_reload();
  spit(path(), bytes_of(score_sector_of(with_entry(with_entry(d, {"AA", 100000}), {"CC", 97000}))));
  put_ram_table(score_sector_of(d));
  kept_scores_adopt();
  EXPECT_EQ(score_texts(ram_table())[1], "CC 97000");
}

TEST_F(KeptScores, OnlyTheHighScoreSectorIsKept) {
  kept_scores_start(path().c_str());
  dma_address(table_buffer);
  disk_sector_written(0, 3);
  disk_sector_written(1, 2);
  kept_scores_end(nullptr);
  EXPECT_FALSE(std::filesystem::exists(path()));
  EXPECT_TRUE(log.has("The game wrote track 0, sector 3 of its disk: not kept, only the high-score sector is"));
  EXPECT_TRUE(log.has("The game wrote track 1, sector 2 of its disk: not kept, only the high-score sector is"));
}

TEST_F(KeptScores, AFileThatIsIgnoredSaysWhyAndTheGameDataStands) {
  score_bytes refused = score_sector_of(d);
  refused[5] = 'p';
  struct road {
    const char* what;
    std::string content;  // empty: a folder of that name
    std::string why;
  };
  const road roads[] = {
      {"cut short", std::string(300, 'A'), "it holds 300 bytes, not the 512 of the sector the game writes"},
      {"refused by the game's check", bytes_of(refused), "the game refuses it: a byte above $6E among its names"},
      {"a folder", "", "it is a folder, not a file"},
  };
  for (const road& r : roads) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove_all(path());
    if (r.content.empty())
      std::filesystem::create_directory(path());
    else
      spit(path(), r.content);
    kept_scores_start(path().c_str());
    // What an earlier cold start laid back goes at the next.
    disk_overlay_set(512, score_sector_of(d));
    kept_scores_reload();
    EXPECT_EQ(read_through_overlay(), std::vector<u8>(2048, 0xEE)) << "the game data's sector stands";
    EXPECT_TRUE(log.has("High scores: " + path() + " is ignored: " + r.why + "; the game data's table stands"))
        << log.text();
  }
}

TEST_F(KeptScores, NoFileOrNoPlaceSaysNothing) {
  kept_scores_start(path().c_str());
  disk_overlay_set(512, score_sector_of(d));
  kept_scores_reload();
  EXPECT_EQ(read_through_overlay(), std::vector<u8>(2048, 0xEE));
  // No place to keep: writes go nowhere and nothing is read back.
  spit(path(), std::string(512, 'A'));
  kept_scores_start(nullptr);
  kept_scores_reload();
  EXPECT_EQ(read_through_overlay(), std::vector<u8>(2048, 0xEE));
  put_ram_table(score_sector_of(with_entry(d, {"X", 99999})));
  game_writes_its_table();
  EXPECT_EQ(slurp(path()), std::string(512, 'A'));
  EXPECT_EQ(log.text(), "");
}

// The writer's outcomes, once it has saved everything put.
void settle() {
  while (kept_scores_saving()) sleep_ms(1);
  kept_scores_step();
}

// A read-only or missing folder: the log says how long the table lasts,
// the player is told once with the reason, and the table does last: a
// restart's cold start and a loaded game get it.
TEST_F(KeptScores, ATableThatCannotBeKeptIsToldOnceAndLastsUntilTheEnd) {
  const std::string inside = folder / (std::string("missing/") + kept_scores_file);
  kept_scores_start(inside.c_str());
  kept_scores_reload();
  put_ram_table(score_sector_of(with_entry(d, {"AA", 30000})));
  game_writes_its_table();
  settle();
  EXPECT_EQ(toasts(), std::vector<std::string>{"msg.scores_not_kept (warning)"});
  EXPECT_FALSE(std::filesystem::exists(inside));
  const std::string line = "High scores: the table could not be kept in " + inside +
                           " (No such file or directory); it lasts until the program ends, its restarts and loaded "
                           "games included";
  EXPECT_TRUE(log.has(line)) << log.text();
  // Again: logged, not told again.
  put_ram_table(score_sector_of(with_entry(d, {"BB", 25000})));
  game_writes_its_table();
  settle();
  EXPECT_EQ(toasts(), std::vector<std::string>{});
  const std::string text = log.text();
  size_t lines = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++lines;
  EXPECT_EQ(lines, 2u);
  // The table lasts: a restart's cold start lays it back, a loaded game
  // takes it.
  kept_scores_reload();
  const std::vector<std::string> kept = {"AA 30000", "BB 25000", "D1 20000", "D2 18000",
                                         "D3 16000", "D4 14000", "D5 12000", "D6 10000"};
  EXPECT_EQ(overlay_table(), kept);
  put_ram_table(score_sector_of(d));
  kept_scores_adopt();
  EXPECT_EQ(score_texts(ram_table()), kept);
}

TEST_F(KeptScores, ASaveThatSucceedsAgainLetsTheNextFailureBeTold) {
  const std::string later = folder / "later";
  const std::string inside = later + "/" + kept_scores_file;
  kept_scores_start(inside.c_str());
  struct road {
    const char* name;
    bool folder_there;
    bool told;
  };
  const road roads[] = {{"A", false, true}, {"B", false, false}, {"C", true, false},
                        {"D", false, true}, {"E", false, false}};
  u32 score = 30000;
  for (const road& r : roads) {
    if (r.folder_there)
      std::filesystem::create_directory(later);
    else
      std::filesystem::remove_all(later);
    put_ram_table(score_sector_of(with_entry(d, {r.name, score++})));
    game_writes_its_table();
    settle();
    EXPECT_EQ(toasts(), r.told ? std::vector<std::string>{"msg.scores_not_kept (warning)"} : std::vector<std::string>{})
        << r.name;
  }
}

// A table the game's own check would refuse is not kept, nor put back:
// the kept one stays whole, and the player is told.
TEST_F(KeptScores, ATableTheGameWouldRefuseIsNotKept) {
  const score_bytes good = score_sector_of(with_entry(d, {"GOOD", 30000}));
  spit(path(), bytes_of(good));
  kept_scores_start(path().c_str());
  kept_scores_reload();
  score_bytes refused = score_sector_of(with_entry(d, {"BETTER", 90000}));
  refused[1] = 'q';
  put_ram_table(refused);
  game_writes_its_table();
  kept_scores_step();
  EXPECT_EQ(toasts(), std::vector<std::string>{"msg.scores_not_kept (warning)"});
  EXPECT_EQ(file_after_saves(), bytes_of(good));
  EXPECT_TRUE(log.has("High scores: the game's table is not kept: its next start would refuse it (a byte above $6E "
                      "among its names)"))
      << log.text();
}

// The name entry under way: a line inserted for the score being entered,
// its name still 20 spaces, the name pointer on it.
void name_entry(u32 rank, u32 score) {
  std::vector<score_entry> t = d;
  t.insert(t.begin() + rank, {"", score});
  t.resize(8);
  put_ram_table(score_sector_of(t));
  wr16(hiscore_entry_rank, rank);
  wr32(hiscore_entry_name, hiscore_names + 22 * rank);
  wr32(hiscore_entry_score, score);
}

TEST_F(KeptScores, ANameEntryIsUnderWayFromItsLineToItsWrite) {
  struct road {
    const char* what;
    void (*spoil)();
    bool under_way;
  };
  const road roads[] = {
      {"the entry", [] {}, true},
      {"no rank (8)", [] { wr16(hiscore_entry_rank, 8); }, false},
      {"the name pointer elsewhere", [] { wr32(hiscore_entry_name, hiscore_names + 22 * 4); }, false},
      {"another score on the line", [] { wr32(hiscore_entry_score, 17001); }, false},
      {"the name typed", [] { wr8(hiscore_names + 22 * 3 + 19, 'A'); }, false},
      {"the first character typed", [] { wr8(hiscore_names + 22 * 3, 'A'); }, false},
  };
  for (const road& r : roads) {
    name_entry(3, 17000);
    r.spoil();
    EXPECT_EQ(kept_scores_name_entry_under_way(), r.under_way) << r.what;
  }
  name_entry(0, 99999);
  EXPECT_TRUE(kept_scores_name_entry_under_way()) << "the top line";
  name_entry(7, 6500);
  EXPECT_TRUE(kept_scores_name_entry_under_way()) << "the last line";
  std::fill(ram + 0x100, ram + 0x4000, 0);
  EXPECT_FALSE(kept_scores_name_entry_under_way()) << "a cleared work area";
}

TEST_F(KeptScores, AReplacedMachineTakesTheKeptTableUnlessANameEntryIsUnderWay) {
  const std::vector<std::string> kept = score_texts(score_sector_of(with_entry(d, {"AA", 100000})));
  // Nothing kept yet: the state's table stays.
  kept_scores_start(path().c_str());
  kept_scores_reload();
  put_ram_table(score_sector_of(d));
  kept_scores_adopt();
  EXPECT_EQ(score_texts(ram_table()), score_texts(score_sector_of(d)));

  spit(path(), bytes_of(score_sector_of(with_entry(d, {"AA", 100000}))));
  kept_scores_start(path().c_str());
  kept_scores_reload();
  put_ram_table(score_sector_of(d));
  kept_scores_adopt();
  EXPECT_EQ(score_texts(ram_table()), kept);

  name_entry(2, 17000);
  const score_bytes entering = ram_table();
  kept_scores_adopt();
  EXPECT_EQ(ram_table(), entering) << "the entry keeps its table";
}

// Another program holds the table's lock past the end: the end gives up
// waiting within a few seconds and writes nothing without the lock; the
// table is kept aside, shown by the next start and put in the file once
// the lock is free, and the player is told.
TEST_F(KeptScores, ATableNotSavedAtTheEndIsKeptAsideForTheNextStart) {
  spit(path(), bytes_of(score_sector_of(d)));
  const std::string aside = path() + ".pending";
  lock_holder other(path());
  ASSERT_TRUE(other.holds());
  kept_scores_start(path().c_str());
  kept_scores_reload();
  put_ram_table(score_sector_of(with_entry(d, {"XA", 30000})));
  game_writes_its_table();
  EXPECT_EQ(kept_scores_end(nullptr), 0);
  EXPECT_EQ(slurp(path()), bytes_of(score_sector_of(d))) << "nothing written without the lock";
  EXPECT_EQ(score_texts(reinterpret_cast<const u8*>(slurp(aside).data()))[0], "XA 30000");
  // One line tells where the table is.
  EXPECT_EQ(log.text(), "High scores: another program holds the lock of " + path() + ": the table is kept in " + aside +
                            " meanwhile, and the next save or start puts it there\n");

  // The next start, the lock still held: the table shows at once.
  toasts();
  kept_scores_start(path().c_str());
  kept_scores_reload();
  EXPECT_EQ(overlay_table()[0], "XA 30000");
  other.let_go();
  settle();
  EXPECT_EQ(toasts(), std::vector<std::string>{"msg.scores_taken_back (warning)"});
  EXPECT_EQ(score_texts(reinterpret_cast<const u8*>(slurp(path()).data()))[0], "XA 30000");
  EXPECT_FALSE(std::filesystem::exists(aside));
  EXPECT_FALSE(std::filesystem::exists(aside + ".lock")) << "its lock went with it";
  EXPECT_EQ(kept_scores_end(nullptr), 1);
}

// A slow disk whose syncs the test holds: each waits until let go.
struct held_disk {
  std::mutex lock;
  std::condition_variable changed;
  int waiting = 0;  // syncs that came, held or let through
  int inside = 0;
  bool held = true;
  held_disk() {
    fsync_hook = [this](int) {
      std::unique_lock<std::mutex> hold(lock);
      ++waiting;
      ++inside;
      changed.notify_all();
      changed.wait(hold, [this] { return !held; });
      --inside;
      changed.notify_all();
      return 0;
    };
  }
  // False when none comes within a bound only a hang reaches.
  bool wait_for_a_sync() {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(60), [this] { return waiting > 0; });
  }
  void let_go() {
    std::lock_guard<std::mutex> hold(lock);
    held = false;
    changed.notify_all();
  }
  ~held_disk() {
    let_go();
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return inside == 0; });
    fsync_hook = nullptr;
  }
};

std::vector<std::string> temp_files(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == ".tmp") out.push_back(e.path().filename());
  return out;
}

// The aside files of this program's own in the folder.
std::vector<std::string> own_aside_files(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (kept_file_own_aside_name(e.path().filename().string(), kept_scores_aside_file)) out.push_back(e.path());
  return out;
}

// The end cut short (the end watch's last words) while the writer is held
// in a slow disk's sync, with another program holding the file's lock (the
// writer was keeping the table aside) or without (it was saving the file):
// the entry is in an aside file of the program's own all the same, and the
// next start has it, once.
TEST_F(KeptScores, AnEndCutShortOnASlowDiskLosesNoEntry) {
  const std::string aside = path() + ".pending";
  const std::vector<std::string> with_xa = score_texts(score_sector_of(with_entry(d, {"XA", 30000})));
  for (const bool lock_held : {true, false}) {
    SCOPED_TRACE(lock_held ? "another program holds the lock" : "the lock is free");
    spit(path(), bytes_of(score_sector_of(d)));
    std::optional<lock_holder> other;
    if (lock_held) other.emplace(path());
    {
      held_disk disk;
      kept_scores_start(path().c_str());
      kept_scores_reload();
      put_ram_table(score_sector_of(with_entry(d, {"XA", 30000})));
      game_writes_its_table();
      ASSERT_TRUE(disk.wait_for_a_sync()) << "the table never reached the disk";
      kept_scores_last_words();
      const std::vector<std::string> own = own_aside_files(folder.path);
      ASSERT_EQ(own.size(), 1u);
      EXPECT_EQ(score_texts(reinterpret_cast<const u8*>(slurp(own[0]).data())), with_xa);
      EXPECT_EQ(slurp(path()), bytes_of(score_sector_of(d))) << "the held save has not replaced the file";
      EXPECT_TRUE(log.has("High scores: the program ends before its table is saved in " + path() + ": it is kept in " +
                          own[0] + ", and the next start puts it there"))
          << log.text();
      disk.let_go();
      kept_scores_end(nullptr);
    }
    other.reset();
    EXPECT_EQ(temp_files(folder.path), std::vector<std::string>{});
    // The next start has it, and puts it in the file.
    kept_scores_start(path().c_str());
    kept_scores_reload();
    EXPECT_EQ(overlay_table(), with_xa);
    EXPECT_EQ(score_texts(reinterpret_cast<const u8*>(file_after_saves().data())), with_xa);
    EXPECT_FALSE(std::filesystem::exists(aside));
    EXPECT_FALSE(std::filesystem::exists(aside + ".lock"));
    EXPECT_EQ(own_aside_files(folder.path), std::vector<std::string>{});
    toasts();
  }
}

} // namespace
