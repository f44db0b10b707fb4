// The thread that saves the kept high-score table: tables saved in order,
// those that come during a save merged into the next one, outcomes handed
// back, and the end that waits for the last save, within its bound.
#include "host/kept_scores_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <chrono>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/log_capture.h"
#include "support/tables/score_sectors.h"

namespace {

// A save that records each table and waits at a gate the test opens.
struct gated_save {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::vector<std::string>> saved;
  int started = 0;
  int opened = 0;  // saves let through
  std::vector<bool> fail;  // by save, from the first; past its end: saved
  bool lock_held_elsewhere = false;  // the saves wait for the file's lock
  bool aside_held_others = false;  // what kept_aside finds in the aside file
  bool took_aside = false;  // a save takes the aside file in
  bool took_others = false;  // and it held another run's table
  std::vector<std::vector<std::string>> kept_aside;
  std::vector<std::vector<std::string>> kept_aside_now;  // by the last words
  bool aside_now_fails = false;
  int waits_for_lock = 0;  // saves that wait for the file's lock
  std::optional<score_sector> file;  // what the saves left on the disk
};
gated_save* gate = nullptr;
// The gate of a save that an end gave up on: its thread may still use it,
// to the process's end, and the leak check finds it held (volatile, or the
// store that is never read would be dropped).
gated_save* volatile left_to_its_thread = nullptr;

kept_file_saved save_at_gate(const std::string& path, const score_sector& table, const kept_save_how& how) {
  gated_save* g = gate;
  std::unique_lock<std::mutex> hold(g->lock);
  kept_file_saved out;
  if (g->lock_held_elsewhere) {
    // Nothing tells the wait but the flag: it looks now and then.
    if (how.lock_wait > 0) ++g->waits_for_lock;
    g->changed.notify_all();
    while (!how.give_up->load() && g->lock_held_elsewhere) g->changed.wait_for(hold, std::chrono::milliseconds(2));
    if (g->lock_held_elsewhere) {
      out.locked_out = true;
      out.why = "another program holds its lock";
      out.table = g->file ? score_table_merge(*g->file, table) : table;
      return out;
    }
  }
  const int mine = g->started++;
  g->changed.notify_all();
  g->changed.wait(hold, [g, mine] { return g->opened > mine; });
  g->saved.push_back(score_texts(table.data()));
  const bool fails = mine < static_cast<int>(g->fail.size()) && g->fail[static_cast<size_t>(mine)];
  out.ok = !fails;
  out.table = g->file ? score_table_merge(*g->file, table) : table;
  if (fails) out.why = "no room in " + path;
  else g->file = out.table;
  if (!fails && g->took_aside) {
    out.took_aside = true;
    out.took_others = g->took_others;
  }
  return out;
}

int aside_to_gate(const std::string& path, const score_sector& table, std::string*, const score_sector*, bool* others,
                  std::string* where) {
  std::lock_guard<std::mutex> hold(gate->lock);
  *where = path + ".pending";
  gate->kept_aside.push_back(score_texts(table.data()));
  if (others) *others = gate->aside_held_others;
  gate->changed.notify_all();
  return 1;
}

int aside_now_to_gate(const std::string& path, const score_sector& table, std::string* why, std::string* where) {
  std::lock_guard<std::mutex> hold(gate->lock);
  *where = path + ".pending-1-0";
  if (gate->aside_now_fails) {
    *why = "no room";
    return 0;
  }
  gate->kept_aside_now.push_back(score_texts(table.data()));
  return 1;
}

void wait_started(int n) {
  std::unique_lock<std::mutex> hold(gate->lock);
  gate->changed.wait(hold, [n] { return gate->started >= n; });
}

void wait_for_lock_waits(int n) {
  std::unique_lock<std::mutex> hold(gate->lock);
  gate->changed.wait(hold, [n] { return gate->waits_for_lock >= n; });
}

void let_lock_go() {
  std::lock_guard<std::mutex> hold(gate->lock);
  gate->lock_held_elsewhere = false;
  gate->changed.notify_all();
}

void open_gate(int n) {
  std::lock_guard<std::mutex> hold(gate->lock);
  gate->opened += n;
  gate->changed.notify_all();
}

score_sector table_with(const char* name, u32 score) { return score_sector_of(with_entry(default_scores(), {name, score})); }

class Writer : public ::testing::Test {
 protected:
  void SetUp() override { gate = new gated_save; }
  void TearDown() override {
    open_gate(1000);
    scores_writer_end(scores_writer_end_seconds, nullptr);
    delete gate;
    gate = nullptr;
  }
  log_capture log;
};

TEST_F(Writer, TablesAreSavedInOrderAndThoseThatWaitAreMergedIntoOne) {
  ASSERT_EQ(scores_writer_start("kept", save_at_gate, aside_to_gate, aside_now_to_gate), 1);
  scores_writer_put(table_with("A", 30000));
  wait_started(1);
  // While the first save runs (a slow disk), two more come.
  scores_writer_put(table_with("B", 25000));
  scores_writer_put(table_with("C", 40000));
  EXPECT_EQ(scores_writer_busy(), 1);
  open_gate(2);
  ASSERT_EQ(scores_writer_end(scores_writer_end_seconds, nullptr), 1);
  EXPECT_EQ(scores_writer_busy(), 0);
  EXPECT_EQ(scores_writer_end(scores_writer_end_seconds, nullptr), 1) << "nothing left to end";
  ASSERT_EQ(gate->saved.size(), 2u);
  EXPECT_EQ(gate->saved[0][0], "A 30000");
  EXPECT_EQ(gate->saved[1], (std::vector<std::string>{"C 40000", "B 25000", "D1 20000", "D2 18000", "D3 16000",
                                                      "D4 14000", "D5 12000", "D6 10000"}));
}

// Outcomes of saves made between two takes come as one: the tables merged,
// how the last went.
TEST_F(Writer, OutcomesBetweenTwoTakesComeMergedWithHowTheLastWent) {
  ASSERT_EQ(scores_writer_start("kept", save_at_gate, aside_to_gate, aside_now_to_gate), 1);
  scores_writer_outcome outcome;
  EXPECT_EQ(scores_writer_take(&outcome), 0) << "nothing saved yet";
  gate->fail = {false, true};
  open_gate(2);
  scores_writer_put(table_with("A", 30000));
  wait_started(1);
  scores_writer_put(table_with("B", 25000));
  wait_started(2);
  // A third save under way: the first two are recorded.
  scores_writer_put(table_with("C", 1));
  wait_started(3);
  ASSERT_EQ(scores_writer_take(&outcome), 1);
  EXPECT_EQ(outcome.saves, 2);
  EXPECT_FALSE(outcome.ok) << "the last save";
  EXPECT_EQ(outcome.why, "no room in kept");
  EXPECT_TRUE(outcome.succeeded) << "the first";
  EXPECT_EQ(score_texts(outcome.table.data()), (std::vector<std::string>{"A 30000", "B 25000", "D1 20000", "D2 18000",
                                                                        "D3 16000", "D4 14000", "D5 12000", "D6 10000"}));
  open_gate(1);
  // B's save failed, and no save since held it: it is kept aside.
  ASSERT_EQ(scores_writer_end(scores_writer_end_seconds, nullptr), 0);
  EXPECT_EQ(scores_writer_take(&outcome), 0) << "an ended writer has nothing to give";
  ASSERT_EQ(gate->kept_aside.size(), 1u);
  const std::vector<std::string>& aside = gate->kept_aside[0];
  EXPECT_NE(std::find(aside.begin(), aside.end(), "B 25000"), aside.end());
  EXPECT_TRUE(log.has("High scores: the table could not be saved in kept (its last save failed); it is kept in "
                      "kept.pending, and the next start puts it there"))
      << log.text();
}

TEST_F(Writer, AFailedSaveIsLoggedAndTakenOnce) {
  ASSERT_EQ(scores_writer_start("/no/such/kept", save_at_gate, aside_to_gate, aside_now_to_gate), 1);
  gate->fail = {true};
  open_gate(1);
  scores_writer_put(table_with("A", 30000));
  scores_writer_outcome outcome;
  while (!scores_writer_take(&outcome)) sleep_ms(1);
  EXPECT_EQ(outcome.saves, 1);
  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.why, "no room in /no/such/kept");
  EXPECT_EQ(score_texts(outcome.table.data())[0], "A 30000");
  EXPECT_EQ(scores_writer_take(&outcome), 0) << "taken once";
  EXPECT_TRUE(log.has("High scores: the table could not be kept in /no/such/kept (no room in /no/such/kept); it lasts "
                      "until the program ends, its restarts and loaded games included"))
      << log.text();
  // A save that succeeds after it: the outcome says so.
  open_gate(1);
  scores_writer_put(table_with("B", 35000));
  while (!scores_writer_take(&outcome)) sleep_ms(1);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.why, "");
  EXPECT_EQ(score_texts(outcome.table.data())[0], "B 35000");
}

// The end waits for the save under way and the one waiting after it; the
// caller's beat goes on meanwhile (here, the beat lets the saves through).
std::atomic<int> beats{0};
void beat_then_open() {
  if (beats++ == 0) open_gate(2);
}

TEST_F(Writer, TheEndWaitsForTheLastTable) {
  ASSERT_EQ(scores_writer_start("kept", save_at_gate, aside_to_gate, aside_now_to_gate), 1);
  scores_writer_put(table_with("A", 30000));
  wait_started(1);
  scores_writer_put(table_with("B", 35000));
  beats = 0;
  EXPECT_EQ(scores_writer_end(scores_writer_end_seconds, beat_then_open), 1);
  EXPECT_GE(beats.load(), 1);
  ASSERT_EQ(gate->saved.size(), 2u) << "both on the disk before the end returns";
  EXPECT_EQ(gate->saved[1][0], "B 35000");
  EXPECT_EQ(log.text(), "");
  EXPECT_TRUE(gate->kept_aside.empty()) << "everything is in the file";
}

// Another program holds the file's lock: the table goes to the aside file
// before the save waits for the lock, so that an end, however it comes,
// finds it there. The end tells the save to stop waiting after a few
// seconds and keeps nothing aside twice; one line says where the table is.
TEST_F(Writer, UnderAnotherProgramsLockTheTableIsKeptAsideBeforeTheWait) {
  gate->lock_held_elsewhere = true;
  ASSERT_EQ(scores_writer_start("kept", save_at_gate, aside_to_gate, aside_now_to_gate), 1);
  scores_writer_put(table_with("A", 30000));
  wait_for_lock_waits(1);
  {
    std::lock_guard<std::mutex> hold(gate->lock);
    ASSERT_EQ(gate->kept_aside.size(), 1u) << "kept aside before the wait";
    EXPECT_EQ(gate->kept_aside[0][0], "A 30000");
  }
  EXPECT_EQ(scores_writer_last_words(), 1);
  EXPECT_TRUE(gate->kept_aside_now.empty()) << "nothing is left for the last words";
  EXPECT_EQ(scores_writer_end(scores_writer_end_seconds, nullptr), 0);
  EXPECT_TRUE(gate->saved.empty()) << "nothing written without the lock";
  EXPECT_EQ(gate->kept_aside.size(), 1u) << "kept aside once";
  EXPECT_EQ(log.text(), "High scores: another program holds the lock of kept: the table is kept in kept.pending "
                        "meanwhile, and the next save or start puts it there\n");
}

// The lock let go while the program runs: the save takes the aside file
// in. Only a table another run kept there is told of (the player sees
// "taken back"), not the one this program kept there itself.
TEST_F(Writer, AnAsideFileTakenInIsToldOfOnlyWhenItHeldAnotherRunsTable) {
  struct road {
    bool found_in_aside;  // another run's table was in the aside file when this one was kept there
    bool taken_beyond;    // the save found entries beyond this program's own in it
    bool told;
  };
  for (const road r : {road{false, false, false}, road{true, false, true}, road{false, true, true}}) {
    SCOPED_TRACE(testing::Message() << r.found_in_aside << r.taken_beyond);
    gate->lock_held_elsewhere = true;
    gate->aside_held_others = r.found_in_aside;
    gate->took_aside = true;
    gate->took_others = r.taken_beyond;
    ASSERT_EQ(scores_writer_start("kept", save_at_gate, aside_to_gate, aside_now_to_gate), 1);
    scores_writer_put(table_with("A", 30000));
    wait_for_lock_waits(1);
    open_gate(1);
    let_lock_go();
    scores_writer_outcome outcome;
    while (!scores_writer_take(&outcome)) sleep_ms(1);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.took_aside, r.told);
    EXPECT_EQ(scores_writer_end(scores_writer_end_seconds, nullptr), 1);
    delete gate;
    gate = new gated_save;
  }
}

// The program cut short (the end watch) while a save is held by its disk:
// the last words keep aside at once what no file holds yet, once; a table
// put after them, or one they could not keep, is theirs again; once saved,
// nothing is.
TEST_F(Writer, TheLastWordsKeepAsideWhatNoFileHoldsYet) {
  ASSERT_EQ(scores_writer_start("kept", save_at_gate, aside_to_gate, aside_now_to_gate), 1);
  EXPECT_EQ(scores_writer_last_words(), 1) << "nothing put";
  scores_writer_put(table_with("A", 30000));
  wait_started(1);
  EXPECT_EQ(scores_writer_last_words(), 1);
  ASSERT_EQ(gate->kept_aside_now.size(), 1u);
  EXPECT_EQ(gate->kept_aside_now[0][0], "A 30000");
  EXPECT_TRUE(log.has("High scores: the program ends before its table is saved in kept: it is kept in "
                      "kept.pending-1-0, and the next start puts it there"))
      << log.text();
  EXPECT_EQ(scores_writer_last_words(), 1);
  EXPECT_EQ(gate->kept_aside_now.size(), 1u) << "kept once";
  // One that cannot keep it says so, and the next words try again.
  gate->aside_now_fails = true;
  scores_writer_put(table_with("C", 33000));
  EXPECT_EQ(scores_writer_last_words(), 0);
  EXPECT_TRUE(log.has("High scores: the program ends before its table is saved in kept, and it cannot be kept in "
                      "kept.pending-1-0 (no room): it is lost"))
      << log.text();
  gate->aside_now_fails = false;
  scores_writer_put(table_with("B", 35000));
  EXPECT_EQ(scores_writer_last_words(), 1);
  ASSERT_EQ(gate->kept_aside_now.size(), 2u);
  EXPECT_EQ(gate->kept_aside_now[1][0], "B 35000");
  EXPECT_EQ(gate->kept_aside_now[1][1], "C 33000");
  EXPECT_EQ(gate->kept_aside_now[1][2], "A 30000");
  open_gate(2);
  EXPECT_EQ(scores_writer_end(scores_writer_end_seconds, nullptr), 1);
  EXPECT_EQ(scores_writer_last_words(), 1);
  EXPECT_EQ(gate->kept_aside_now.size(), 2u) << "everything is in the file";
}

TEST_F(Writer, AnEndThatCannotWaitLongerSaysSo) {
  ASSERT_EQ(scores_writer_start("kept", save_at_gate, aside_to_gate, aside_now_to_gate), 1);
  scores_writer_put(table_with("A", 30000));
  wait_started(1);
  EXPECT_EQ(scores_writer_end(1, nullptr), 0);
  EXPECT_TRUE(log.has("High scores: the table could not be saved in kept (its save was still waiting at the end); it "
                      "is kept in kept.pending, and the next start puts it there"))
      << log.text();
  EXPECT_EQ(gate->kept_aside.size(), 1u);
  EXPECT_EQ(scores_writer_last_words(), 1);
  EXPECT_TRUE(gate->kept_aside_now.empty()) << "kept aside by the end already";
  // The thread left behind finishes alone once its disk answers; its gate
  // stays for it.
  open_gate(1);
  left_to_its_thread = gate;
  gate = new gated_save;
}

} // namespace
