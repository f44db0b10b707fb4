// The kept high-score file: what is read as a table and why anything else
// is ignored; a save that merges with what the file holds under its lock,
// sets an ignored file aside before it replaces it, and never writes a
// table the game would refuse; and two programs saving at once, losing
// none of each other's entries.
#include "host/kept_scores_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/fsync_hook.h"
#include "support/children_at_once.h"
#include "support/link_targets.h"
#include "support/lock_holder.h"
#include "support/log_capture.h"
#include "support/tables/score_sectors.h"
#include "support/temp_dir.h"

namespace {

std::string bytes_of(const score_bytes& s) { return std::string(s.begin(), s.end()); }

class KeptFile : public ::testing::Test {
 protected:
  std::string path() const { return folder / "high_scores.bin"; }
  temp_dir folder;
  log_capture log;
};

TEST_F(KeptFile, WhatIsReadAndWhyTheRestIsIgnored) {
  const score_bytes good = score_sector_of(with_entry(default_scores(), {"AA", 30000}));
  score_bytes refused = good;
  refused[10] = 'o';
  struct road {
    const char* what;
    std::function<void(const std::string&)> make;
    kept_file_state state;
    std::string why;
  };
  const road roads[] = {
      {"none", [](const std::string&) {}, kept_file_state::absent, ""},
      {"a table", [&](const std::string& p) { spit(p, bytes_of(good)); }, kept_file_state::kept, ""},
      {"cut short", [](const std::string& p) { spit(p, std::string(300, 'A')); }, kept_file_state::ignored,
       "it holds 300 bytes, not the 512 of the sector the game writes"},
      {"empty", [](const std::string& p) { spit(p, ""); }, kept_file_state::ignored,
       "it holds 0 bytes, not the 512 of the sector the game writes"},
      {"one byte long", [](const std::string& p) { spit(p, std::string(513, 'A')); }, kept_file_state::ignored,
       "it holds 513 bytes, not the 512 of the sector the game writes"},
      {"far too long", [](const std::string& p) { spit(p, std::string(5 << 20, 'A')); }, kept_file_state::ignored,
       "it holds 5242880 bytes, not the 512 of the sector the game writes"},
      {"refused by the game's check", [&](const std::string& p) { spit(p, bytes_of(refused)); },
       kept_file_state::ignored, "the game refuses it: a byte above $6E among its names"},
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, kept_file_state::ignored,
       "it is a folder, not a file"},
      {"a pipe", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, kept_file_state::ignored,
       "it is not a regular file"},
      {"a link to /dev/zero", [](const std::string& p) { (void)symlink("/dev/zero", p.c_str()); },
       kept_file_state::ignored, "it is not a regular file"},
      {"a link that leads nowhere", [&](const std::string& p) { (void)symlink((folder / "gone").c_str(), p.c_str()); },
       kept_file_state::absent, ""},
  };
  for (const road& r : roads) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove_all(path());
    r.make(path());
    const kept_file_read got = kept_file_load(path());
    EXPECT_EQ(got.state, r.state);
    EXPECT_EQ(got.why, r.why);
    if (r.state == kept_file_state::kept) {
      EXPECT_EQ(score_texts(got.table.data()), score_texts(good));
    }
  }
}

// Run as root, as these tests may be, a file's permissions do not keep it
// from being read: a child that is nobody reads it.
TEST_F(KeptFile, AFileThatCannotBeReadForItsPermissionsSaysSo) {
  spit(path(), bytes_of(score_sector_of(default_scores())));
  ASSERT_EQ(chmod(path().c_str(), 0), 0);
  ASSERT_EQ(chmod(folder.path.c_str(), 0755), 0);
  const std::vector<int> results = children_at_once(1, [&](int) {
    if (getuid() == 0 && setuid(65534) != 0) return 2;
    const kept_file_read got = kept_file_load(path());
    return got.state == kept_file_state::ignored && got.why == "it cannot be read (Permission denied)" ? 0 : 1;
  });
  EXPECT_EQ(results, std::vector<int>{0});
}

TEST_F(KeptFile, ASaveMergesWithWhatTheFileHolds) {
  const std::vector<score_entry> d = default_scores();
  // No file: the table as it is.
  const score_bytes first = score_sector_of(with_entry(d, {"HD", 60000}));
  kept_file_saved saved = kept_file_save(path(), first);
  EXPECT_TRUE(saved.ok) << saved.why;
  EXPECT_EQ(slurp(path()), bytes_of(first));
  // An older table (a slot's) with a new entry: both kept.
  saved = kept_file_save(path(), score_sector_of(with_entry(d, {"LO", 45000})));
  EXPECT_TRUE(saved.ok) << saved.why;
  const std::vector<std::string> both = {"HD 60000", "LO 45000", "D1 20000", "D2 18000",
                                         "D3 16000", "D4 14000", "D5 12000", "D6 10000"};
  EXPECT_EQ(score_texts(reinterpret_cast<const u8*>(slurp(path()).data())), both);
  EXPECT_EQ(score_texts(saved.table.data()), both) << "the outcome is what the file holds";
  // Nothing new: the file is not written again.
  struct stat before, after;
  ASSERT_EQ(stat(path().c_str(), &before), 0);
  saved = kept_file_save(path(), score_sector_of({{"HD", 60000}, {"LO", 45000}, {"D1", 20000}, {"D2", 18000},
                                                   {"D3", 16000}, {"D4", 14000}, {"D5", 12000}, {"D6", 10000}}));
  EXPECT_TRUE(saved.ok);
  ASSERT_EQ(stat(path().c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "not replaced";
  EXPECT_TRUE(std::filesystem::exists(path() + ".lock")) << "changed under its lock";
  EXPECT_EQ(log.text(), "");
}

TEST_F(KeptFile, AnIgnoredFileIsSetAsideBeforeANewTableReplacesIt) {
  const score_bytes table = score_sector_of(with_entry(default_scores(), {"NEW", 30000}));
  score_bytes refused = table;
  refused[3] = 'z';
  struct road {
    std::string content, why, aside;
  };
  const road roads[] = {
      {"short", "it holds 5 bytes, not the 512 of the sector the game writes", ".unreadable"},
      {bytes_of(refused), "the game refuses it: a byte above $6E among its names", ".unreadable-2"},
      {std::string(1000, 'x'), "it holds 1000 bytes, not the 512 of the sector the game writes", ".unreadable-3"},
  };
  for (const road& r : roads) {
    spit(path(), r.content);
    const kept_file_saved saved = kept_file_save(path(), table);
    EXPECT_TRUE(saved.ok) << saved.why;
    EXPECT_EQ(slurp(path()), bytes_of(table));
    EXPECT_EQ(slurp(path() + r.aside), r.content) << "kept as it was";
    EXPECT_TRUE(log.has("High scores: " + path() + " was ignored (" + r.why + "): it is kept as " + path() + r.aside +
                        ", and the new table takes its place"))
        << log.text();
  }
  // A folder of that name goes aside too.
  std::filesystem::remove(path());
  std::filesystem::create_directory(path());
  spit(path() + "/inside", "mine");
  EXPECT_TRUE(kept_file_save(path(), table).ok);
  EXPECT_EQ(slurp(path() + ".unreadable-4/inside"), "mine");
  EXPECT_TRUE(log.has("High scores: " + path() + " was ignored (it is a folder, not a file): it is kept as " + path() +
                      ".unreadable-4, and the new table takes its place"));
}

TEST_F(KeptFile, AFileThatCannotBeSetAsideIsNotWrittenOver) {
  spit(path(), "short");
  for (int n = 1; n <= 99; ++n) spit(path() + ".unreadable" + (n > 1 ? "-" + std::to_string(n) : ""), "taken");
  const kept_file_saved saved = kept_file_save(path(), score_sector_of(default_scores()));
  EXPECT_FALSE(saved.ok);
  const std::string why = "every name up to " + path() + ".unreadable-99 is taken";
  EXPECT_EQ(saved.why, "the file there cannot be set aside: " + why);
  EXPECT_EQ(slurp(path()), "short");
  EXPECT_TRUE(log.has("High scores: " + path() +
                      " is ignored (it holds 5 bytes, not the 512 of the sector the game writes) and cannot be set "
                      "aside (" + why + "): the new table is not kept there"))
      << log.text();
}

TEST_F(KeptFile, ATableTheGameWouldRefuseIsNeverWritten) {
  const score_bytes good = score_sector_of(with_entry(default_scores(), {"GOOD", 30000}));
  score_bytes refused = score_sector_of(with_entry(default_scores(), {"BETTER", 90000}));
  refused[2] = 'o';
  for (bool file_there : {true, false}) {
    std::filesystem::remove(path());
    if (file_there) spit(path(), bytes_of(good));
    const kept_file_saved saved = kept_file_save(path(), refused);
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(saved.why, "the game would refuse the table");
    EXPECT_EQ(std::filesystem::exists(path()), file_there);
    if (file_there) {
      EXPECT_EQ(slurp(path()), bytes_of(good));
    }
  }
}

TEST_F(KeptFile, AFailedWriteSaysWhy) {
  const std::string inside = folder / "missing/high_scores.bin";
  const kept_file_saved saved = kept_file_save(inside, score_sector_of(default_scores()));
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.why, "No such file or directory");
  EXPECT_EQ(score_texts(saved.table.data()), score_texts(score_sector_of(default_scores())));
}

// Two programs sharing the folder end games at once, many times: each
// saves its own table with a new entry (the other's entries it never saw),
// and what the file holds only gains: every save leaves in the file every
// entry of the one before that is still among the best eight.
TEST_F(KeptFile, TwoProgramsSavingAtOnceLoseNothing) {
  constexpr int rounds = 40;
  // Scores spread over the rounds of both, all different, so that any
  // entry may be among the best eight at the end.
  auto score_of = [](int program, int round) { return static_cast<u32>(1000 + (round * 37 + program * 19) % 97 * 10 + program); };
  const std::vector<int> results = children_at_once(2, [&](int p) {
    std::vector<score_entry> own = default_scores();
    for (auto& e : own) e.second /= 100;  // below every entry of the rounds
    score_sector seen{};
    bool have_seen = false;
    for (int r = 0; r < rounds; ++r) {
      own = with_entry(own, {"P" + std::to_string(p) + "R" + std::to_string(r), score_of(p, r)});
      const kept_file_saved saved = kept_file_save(path(), score_sector_of(own));
      if (!saved.ok) return 1;
      if (have_seen && score_table_merge(seen, saved.table) != saved.table) return 2;
      seen = saved.table;
      have_seen = true;
    }
    return 0;
  });
  EXPECT_EQ(results, (std::vector<int>{0, 0}));
  // The file: the best eight of all 80 entries.
  std::vector<score_entry> all;
  for (int p = 0; p < 2; ++p)
    for (int r = 0; r < rounds; ++r) all.push_back({"P" + std::to_string(p) + "R" + std::to_string(r), score_of(p, r)});
  std::stable_sort(all.begin(), all.end(), [](const score_entry& a, const score_entry& b) { return a.second > b.second; });
  all.resize(8);
  std::vector<std::string> want;
  for (const score_entry& e : all) want.push_back(e.first + " " + std::to_string(e.second));
  EXPECT_EQ(score_texts(reinterpret_cast<const u8*>(slurp(path()).data())), want);
  EXPECT_EQ(log.text(), "");
}

// A save whose lock is not had writes nothing; tables kept aside meanwhile
// gather in the aside file, and the next save under the lock takes them
// all into the file and removes it.
TEST_F(KeptFile, TablesKeptAsideJoinTheFileAtTheNextSaveUnderItsLock) {
  const std::vector<score_entry> d = default_scores();
  spit(path(), bytes_of(score_sector_of(d)));
  const std::string aside = kept_file_aside_path(path());
  EXPECT_EQ(aside, path() + ".pending");
  {
    lock_holder other(path());
    ASSERT_TRUE(other.holds());
    const std::atomic<bool> give_up{true};
    const kept_file_saved refused = kept_file_save(path(), score_sector_of(with_entry(d, {"XA", 30000})), {&give_up, 30});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.why, "another program holds its lock");
    EXPECT_EQ(slurp(path()), bytes_of(score_sector_of(d)));
    std::string why;
    ASSERT_EQ(kept_file_keep_aside(path(), score_sector_of(with_entry(d, {"XA", 30000})), &why), 1) << why;
    ASSERT_EQ(kept_file_keep_aside(path(), score_sector_of(with_entry(d, {"XB", 25000})), &why), 1) << why;
  }
  std::string own;
  {
    // The aside file's own lock held elsewhere (another program's save, in
    // a slow disk): it stays as it is, and the table goes into a file of
    // this program's own, on the disk.
    const std::string before = slurp(aside);
    lock_holder other(aside);
    ASSERT_TRUE(other.holds());
    std::vector<std::string> synced;
    fsync_hook = [&](int fd) {
      synced.push_back(std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)));
      return 0;
    };
    std::string why;
    bool others = true;
    EXPECT_EQ(kept_file_keep_aside(path(), score_sector_of(with_entry(d, {"XD", 29000})), &why, nullptr, &others, &own),
              1)
        << why;
    fsync_hook = nullptr;
    EXPECT_FALSE(others);
    EXPECT_EQ(own.rfind(aside + "-" + std::to_string(getpid()) + "-", 0), 0u) << own;
    EXPECT_EQ(score_texts(reinterpret_cast<const u8*>(slurp(own).data()))[0], "XD 29000");
    EXPECT_EQ(slurp(aside), before);
    EXPECT_EQ(synced.size(), 2u) << "the file, then its folder";
  }
  const kept_file_saved saved = kept_file_save(path(), score_sector_of(with_entry(d, {"XC", 1000})));
  EXPECT_TRUE(saved.ok);
  EXPECT_TRUE(saved.took_aside);
  const std::vector<std::string> all = {"XA 30000", "XD 29000", "XB 25000", "D1 20000",
                                        "D2 18000", "D3 16000", "D4 14000", "D5 12000"};
  EXPECT_EQ(score_texts(reinterpret_cast<const u8*>(slurp(path()).data())), all);
  EXPECT_FALSE(std::filesystem::exists(aside));
  EXPECT_FALSE(std::filesystem::exists(own));
  EXPECT_FALSE(std::filesystem::exists(aside + ".lock")) << "the aside file's lock goes with it";
  EXPECT_TRUE(log.has("High scores: the table kept aside in " + aside + " is in the kept table now")) << log.text();
  EXPECT_TRUE(log.has("High scores: the table kept aside in " + own + " is in the kept table now")) << log.text();
  EXPECT_EQ(log.text().find("could not be removed"), std::string::npos) << log.text();
  // Nothing kept aside: nothing taken.
  EXPECT_FALSE(kept_file_save(path(), score_sector_of(d)).took_aside);
}

// A save that takes the aside file in tells whether it held entries
// beyond those this program kept there itself (another run's).
TEST_F(KeptFile, AnAsideFileTakenInTellsWhetherItHeldAnotherRunsEntries) {
  const std::vector<score_entry> d = default_scores();
  const score_sector xa = score_sector_of(with_entry(d, {"XA", 30000}));
  const score_sector both = score_sector_of(with_entry(with_entry(d, {"XA", 30000}), {"XB", 25000}));
  struct road {
    const char* what;
    const score_sector* ours;
    bool others;
  };
  for (const road r : {road{"nothing of ours", nullptr, true}, road{"all of it ours", &both, false},
                       road{"XB not ours", &xa, true}}) {
    SCOPED_TRACE(r.what);
    spit(path(), bytes_of(score_sector_of(d)));
    std::string why;
    ASSERT_EQ(kept_file_keep_aside(path(), both, &why), 1) << why;
    const kept_file_saved saved = kept_file_save(path(), xa, {nullptr, 30, r.ours});
    EXPECT_TRUE(saved.ok);
    EXPECT_TRUE(saved.took_aside);
    EXPECT_EQ(saved.took_others, r.others);
  }
  // Nothing kept aside: nothing taken, nobody's.
  const kept_file_saved none = kept_file_save(path(), xa);
  EXPECT_FALSE(none.took_aside);
  EXPECT_FALSE(none.took_others);
}

// Keeping aside tells whether the aside file held entries beyond this
// program's own already.
TEST_F(KeptFile, KeepingAsideTellsWhetherTheFileHeldAnotherRunsEntries) {
  const std::vector<score_entry> d = default_scores();
  const score_sector xa = score_sector_of(with_entry(d, {"XA", 30000}));
  const score_sector xb = score_sector_of(with_entry(d, {"XB", 25000}));
  std::string why;
  bool others = true;
  ASSERT_EQ(kept_file_keep_aside(path(), xa, &why, nullptr, &others), 1) << why;
  EXPECT_FALSE(others) << "no aside file yet";
  ASSERT_EQ(kept_file_keep_aside(path(), xb, &why, &xa, &others), 1) << why;
  EXPECT_FALSE(others) << "it held ours only";
  ASSERT_EQ(kept_file_keep_aside(path(), xb, &why, &xb, &others), 1) << why;
  EXPECT_TRUE(others) << "XA is no entry of ours here";
}

// A disk that fails the write: the aside file as it was, and why, whether
// the table went to the pending file or to one of its own.
TEST_F(KeptFile, AKeepAsideTheDiskFailsSaysWhy) {
  const std::vector<score_entry> d = default_scores();
  const std::string aside = kept_file_aside_path(path());
  std::string why;
  ASSERT_EQ(kept_file_keep_aside(path(), score_sector_of(with_entry(d, {"XA", 30000})), &why), 1) << why;
  const std::string before = slurp(aside);
  for (const bool pending_held : {false, true}) {
    SCOPED_TRACE(pending_held ? "its own file" : "the pending file");
    std::optional<lock_holder> other;
    if (pending_held) other.emplace(aside);
    fsync_hook = [](int) { return EIO; };
    std::string where;
    why.clear();
    EXPECT_EQ(kept_file_keep_aside(path(), score_sector_of(with_entry(d, {"XB", 25000})), &why, nullptr, nullptr, &where),
              0);
    fsync_hook = nullptr;
    EXPECT_EQ(why, "Input/output error");
    EXPECT_EQ(where == aside, !pending_held) << where;
    EXPECT_FALSE(pending_held && std::filesystem::exists(where)) << "nothing left half-written";
    EXPECT_EQ(slurp(aside), before);
  }
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// The program cut short keeps its table aside at once, in a file of its
// own: no sync, no lock waited for (the pending file's held elsewhere, by
// its own saver stuck in a slow disk), the pending file as it was, and no
// temporary file left.
TEST_F(KeptFile, KeptAsideAtOnceWithoutASyncOrTheLock) {
  const std::vector<score_entry> d = default_scores();
  const std::string aside = kept_file_aside_path(path());
  std::string why;
  ASSERT_EQ(kept_file_keep_aside(path(), score_sector_of(with_entry(d, {"XA", 30000})), &why), 1) << why;
  const std::string before = slurp(aside);
  int syncs = 0;
  fsync_hook = [&](int) {
    ++syncs;
    return 0;
  };
  std::string own;
  {
    lock_holder other(aside);
    ASSERT_TRUE(other.holds());
    EXPECT_EQ(kept_file_keep_aside_now(path(), score_sector_of(with_entry(d, {"XB", 25000})), &why, &own), 1) << why;
  }
  fsync_hook = nullptr;
  EXPECT_EQ(syncs, 0);
  EXPECT_EQ(slurp(aside), before);
  // Readable as every file the program writes.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
  EXPECT_EQ(score_texts(reinterpret_cast<const u8*>(slurp(own).data()))[0], "XB 25000");
  const std::string own_name = own.substr(folder.path.size() + 1);
  EXPECT_EQ(names_in(folder.path),
            (std::vector<std::string>{"high_scores.bin.pending", own_name, "high_scores.bin.pending.lock"}));
  // Another one never replaces the first.
  std::string second;
  ASSERT_EQ(kept_file_keep_aside_now(path(), score_sector_of(with_entry(d, {"XC", 21000})), &why, &second), 1) << why;
  EXPECT_NE(second, own);
  EXPECT_EQ(score_texts(reinterpret_cast<const u8*>(slurp(own).data()))[0], "XB 25000");
  // Both are read back with the pending file, and taken by the next save.
  const kept_file_read all = kept_file_load_aside(path());
  ASSERT_EQ(all.state, kept_file_state::kept);
  EXPECT_EQ(score_texts(all.table.data()), (std::vector<std::string>{"XA 30000", "XB 25000", "XC 21000", "D1 20000",
                                                                     "D2 18000", "D3 16000", "D4 14000", "D5 12000"}));
  EXPECT_TRUE(kept_file_save(path(), score_sector_of(d)).took_aside);
  EXPECT_EQ(score_texts(reinterpret_cast<const u8*>(slurp(path()).data())), score_texts(all.table));
  EXPECT_EQ(names_in(folder.path), (std::vector<std::string>{"high_scores.bin", "high_scores.bin.lock"}));
  // A folder it cannot write to: said why.
  EXPECT_EQ(kept_file_keep_aside_now(folder / "missing/high_scores.bin", score_sector_of(d), &why), 0);
  EXPECT_EQ(why, "No such file or directory");
}

// Another program's save has read the aside files and is held in its
// disk's sync, its locks held, when this one keeps its table aside (its
// last words, or a keep aside before its own wait): the save removes only
// what it read, and the next one takes the new entry in.
TEST_F(KeptFile, ASaveThatReadTheAsideFilesRemovesNoEntryKeptMeanwhile) {
  const std::vector<score_entry> d = default_scores();
  const std::string aside = kept_file_aside_path(path());
  struct road {
    const char* what;
    int (*keep)(const std::string& path, const score_sector& table, std::string* why);
  };
  const road roads[] = {
      {"at once", [](const std::string& p, const score_sector& t, std::string* why) {
         return kept_file_keep_aside_now(p, t, why);
       }},
      {"before a wait", [](const std::string& p, const score_sector& t, std::string* why) {
         return kept_file_keep_aside(p, t, why);
       }},
  };
  for (const road& r : roads) {
    SCOPED_TRACE(r.what);
    spit(path(), bytes_of(score_sector_of(d)));
    std::string why;
    ASSERT_EQ(kept_file_keep_aside(path(), score_sector_of(with_entry(d, {"XA", 30000})), &why), 1) << why;
    ASSERT_EQ(kept_file_keep_aside_now(path(), score_sector_of(with_entry(d, {"XB", 25000})), &why), 1) << why;
    // At the save's first sync (its new file's): the other program.
    bool kept = false;
    fsync_hook = [&](int) {
      if (kept) return 0;
      kept = true;
      const std::vector<int> results = children_at_once(1, [&](int) {
        std::string w;
        return r.keep(path(), score_sector_of(with_entry(d, {"XN", 40000})), &w) == 1 ? 0 : 1;
      });
      EXPECT_EQ(results, std::vector<int>{0});
      return 0;
    };
    const kept_file_saved saved = kept_file_save(path(), score_sector_of(d));
    fsync_hook = nullptr;
    ASSERT_TRUE(kept);
    EXPECT_TRUE(saved.ok) << saved.why;
    EXPECT_EQ(score_texts(reinterpret_cast<const u8*>(slurp(path()).data()))[0], "XA 30000");
    EXPECT_EQ(score_texts(kept_file_load_aside(path()).table.data())[0], "XN 40000") << "still kept aside";
    kept_file_save(path(), score_sector_of(d));
    EXPECT_EQ(score_texts(reinterpret_cast<const u8*>(slurp(path()).data())),
              (std::vector<std::string>{"XN 40000", "XA 30000", "XB 25000", "D1 20000", "D2 18000", "D3 16000",
                                        "D4 14000", "D5 12000"}));
    EXPECT_EQ(kept_file_load_aside(path()).state, kept_file_state::absent);
  }
}

// A save that takes in and removes a pending high-score file without its
// lock: another program holding it may be writing it anew, its entry
// merged with what was there, and the save would remove that. So while the
// lock is held elsewhere the pending file stays as it is, and the next
// save that has the lock takes it in.
TEST_F(KeptFile, ASaveLeavesThePendingFileWhoseLockAnotherProgramHolds) {
  const std::vector<score_entry> d = default_scores();
  spit(path(), bytes_of(score_sector_of(d)));
  const std::string aside = kept_file_aside_path(path());
  std::string why;
  ASSERT_EQ(kept_file_keep_aside(path(), score_sector_of(with_entry(d, {"XA", 30000})), &why), 1) << why;
  const std::string pending = slurp(aside);
  {
    lock_holder other(aside);
    ASSERT_TRUE(other.holds());
    const kept_file_saved saved = kept_file_save(path(), score_sector_of(with_entry(d, {"XC", 29000})));
    EXPECT_TRUE(saved.ok) << saved.why;
    EXPECT_FALSE(saved.took_aside);
    EXPECT_EQ(slurp(aside), pending) << "the pending file is left to its lock's holder";
  }
  const kept_file_saved saved = kept_file_save(path(), score_sector_of(d));
  EXPECT_TRUE(saved.took_aside);
  const std::vector<std::string> texts = score_texts(reinterpret_cast<const u8*>(slurp(path()).data()));
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "XA 30000"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "XC 29000"), 1);
  EXPECT_FALSE(std::filesystem::exists(aside));
}

// A high-score file that is a link to a device, a folder or a pipe is set
// aside as any file the game would not take, the link as it is: the new
// table goes into a file of its own in the user folder, under a lock
// beside it, and nothing is written where the link leads.
TEST_F(KeptFile, ALinkToNoRegularFileIsSetAsideAndNothingIsWrittenThere) {
  const score_sector table = score_sector_of(with_entry(default_scores(), {"NEW", 30000}));
  for (const link_target t : {link_target::device, link_target::folder, link_target::pipe}) {
    SCOPED_TRACE(link_target_name(t));
    temp_dir elsewhere;
    for (const auto& e : std::filesystem::directory_iterator(folder.path)) std::filesystem::remove_all(e.path());
    const std::string target = make_link_target(t, elsewhere / "target");
    if (target.empty()) continue;
    ASSERT_EQ(symlink(target.c_str(), path().c_str()), 0);
    const path_state before = state_at(target);
    const kept_file_saved saved = kept_file_save(path(), table);
    EXPECT_TRUE(saved.ok) << saved.why;
    EXPECT_EQ(slurp(path()), bytes_of(table));
    EXPECT_FALSE(std::filesystem::is_symlink(path()));
    EXPECT_EQ(std::filesystem::read_symlink(path() + ".unreadable"), target);
    EXPECT_TRUE(std::filesystem::is_regular_file(path() + ".lock"));
    EXPECT_TRUE(state_at(target) == before);
    if (target.rfind("/dev/", 0) != 0) {
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path), {}), 1);
    }
  }
}

// Only names of the own form are aside files: a temporary file on its way
// to one, a lock, another file's are not; one that holds no table is left
// as it is. An entry both in the file and aside is one entry.
TEST_F(KeptFile, OwnAsideFilesAreKnownByTheirNameAndTakenOnce) {
  struct name_road {
    const char* name;
    bool own;
  };
  const name_road names[] = {
      {"high_scores.bin.pending-12-0", true},      {"high_scores.bin.pending-4194304-17", true},
      {"high_scores.bin.pending", false},          {"high_scores.bin.pending.lock", false},
      {"high_scores.bin.pending-12-0.12-3.tmp", false}, {"high_scores.bin.pending-12", false},
      {"high_scores.bin.pending-12-", false},      {"high_scores.bin.pending--0", false},
      {"high_scores.bin.pending-1a-0", false},     {"high_scores.bin.pending-12-0-1", false},
      {"other.bin.pending-12-0", false},           {"high_scores.bin.pending12-0", false},
  };
  for (const name_road& n : names) EXPECT_EQ(kept_file_own_aside_name(n.name, "high_scores.bin.pending"), n.own) << n.name;

  const std::vector<score_entry> d = default_scores();
  const score_bytes with_xa = score_sector_of(with_entry(d, {"XA", 30000}));
  spit(path(), bytes_of(with_xa));
  spit(path() + ".pending-7-0", bytes_of(with_xa));
  spit(path() + ".pending-7-1", "short");
  spit(path() + ".pending-7-2.7-0.tmp", bytes_of(score_sector_of(with_entry(d, {"XT", 50000}))));
  const kept_file_saved saved = kept_file_save(path(), score_sector_of(d));
  EXPECT_TRUE(saved.took_aside);
  EXPECT_EQ(slurp(path()), bytes_of(with_xa)) << "XA once";
  EXPECT_EQ(names_in(folder.path), (std::vector<std::string>{"high_scores.bin", "high_scores.bin.lock",
                                                             "high_scores.bin.pending-7-1",
                                                             "high_scores.bin.pending-7-2.7-0.tmp"}));
}

} // namespace
