// The kept high-score table and the states that replace the running game:
// after a slot load, the way back to the map, a crash recovery and a
// restart, the game's table is the kept one, whatever the table of the
// state's moment; a state in the middle of a name entry keeps its own.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/game_ram.h"
#include "host/emu_fixture.h"
#include "host/kept_scores.h"
#include "machine/disk_writes.h"
#include "machine/game_data.h"
#include "machine/input_log.h"
#include "machine/memory.h"
#include "support/log_capture.h"
#include "support/synthetic/synthetic_game_data.h"
#include "support/tables/score_sectors.h"
#include "support/temp_dir.h"

namespace {

const std::vector<score_entry> d = default_scores();

std::vector<std::string> ram_table() {
  score_bytes s{};
  std::copy(ram + hiscore_names, ram + hiscore_names + 222, s.begin());
  std::copy(ram + hiscore_scores, ram + hiscore_scores + 32, s.begin() + 222);
  return score_texts(s);
}

void put_ram_table(const score_bytes& s) {
  std::copy(s.begin(), s.begin() + 222, ram + hiscore_names);
  std::copy(s.begin() + 222, s.begin() + 254, ram + hiscore_scores);
}

class KeptScoresInPlay : public EmuTest {
 protected:
  void SetUp() override {
    EmuTest::SetUp();
    emu.save_dir = saves.path;
    tos_ilog_clear();
    const score_bytes kept_table = score_sector_of(with_entry(d, {"AA", 100000}));
    spit(saves / "high_scores.bin", std::string(kept_table.begin(), kept_table.end()));
    kept_scores_start((saves / "high_scores.bin").c_str());
    kept_scores_reload();
    kept = score_texts(kept_table);
    // The running game's table: older, without AA.
    put_ram_table(score_sector_of(d));
  }
  void TearDown() override {
    kept_scores_start(nullptr);
    game_data_release();
    EmuTest::TearDown();
  }
  // The running machine as a state, its table older than the kept one.
  state_ptr older_state() {
    state_ptr s(state_new());
    tos_save_state(s.get());
    return s;
  }
  temp_dir saves;
  log_capture log;
  std::vector<std::string> kept;
};

TEST_F(KeptScoresInPlay, ALoadedSlotTakesTheKeptTable) {
  state_ptr s = older_state();
  ASSERT_TRUE(state_write_file(s.get(), (saves / "slot1.bkms").c_str()));
  load_slot(1);
  EXPECT_EQ(ram_table(), kept);
}

TEST_F(KeptScoresInPlay, TheWayBackToTheMapTakesTheKeptTable) {
  emu.pre_map = older_state().release();
  emu.have_premap = 1;
  publish_kind("game");
  back_to_map();
  EXPECT_EQ(ram_table(), kept);
}

TEST_F(KeptScoresInPlay, ACrashRecoveryTakesTheKeptTable) {
  toy_frames = true;
  steps(200);
  ASSERT_GT(emu.ngood, 0);
  toy_fail_next = true;
  pump(tos.vbl);
  ASSERT_EQ(do_step(), 0) << "recovered";
  EXPECT_EQ(ram_table(), kept);
}

TEST_F(KeptScoresInPlay, ARestartTakesTheKeptTable) {
  synth_game_data g = synth_standard();
  ASSERT_TRUE(synth_write(saves / "BKM", synth_bkm(g)));
  ASSERT_EQ(game_data_init(saves.path.c_str()), 1);
  emu.data_dir = saves.path;
  ASSERT_EQ(restart_players(), 1);
  EXPECT_EQ(ram_table(), kept) << "the cold start's load read it";
}

TEST_F(KeptScoresInPlay, AStateInANameEntryKeepsItsOwnTable) {
  std::vector<score_entry> entering = d;
  entering.insert(entering.begin() + 2, {"", 17000});
  entering.resize(8);
  put_ram_table(score_sector_of(entering));
  wr16(hiscore_entry_rank, 2);
  wr32(hiscore_entry_name, hiscore_names + 22 * 2);
  wr32(hiscore_entry_score, 17000);
  const std::vector<std::string> own = ram_table();
  state_ptr s = older_state();
  ASSERT_TRUE(state_write_file(s.get(), (saves / "slot2.bkms").c_str()));
  put_ram_table(score_sector_of(d));
  load_slot(2);
  EXPECT_EQ(ram_table(), own);
}

// A name entry, at rank 2 for 17000 points unless another score is given,
// and the game's editor around it: its key table (A, B, C, Return,
// delete) and its default names.
constexpr u32 entry_score = 17000;
constexpr int key_a = 0x1E, key_b = 0x30, key_c = 0x2E, key_return = 0x1C, key_delete = 0x0E, key_none = 0x01;

void put_name_entry(const std::string& input, u32 cursor, const std::string& name_field, u32 score = entry_score) {
  std::vector<score_entry> entering = with_entry(d, {name_field, score});
  put_ram_table(score_sector_of(entering));
  u32 rank = 0;
  while (entering[rank].second != score) ++rank;
  wr16(hiscore_entry_rank, rank);
  wr32(hiscore_entry_name, hiscore_names + 22 * rank);
  wr32(hiscore_entry_score, score);
  for (u32 i = 0; i < 20; ++i) wr8(hiscore_input_line + i, i < input.size() ? static_cast<u8>(input[i]) : ' ');
  wr16(hiscore_entry_cursor, cursor);
  for (u32 i = 0; i < 58; ++i) wr8(hiscore_key_table + i, 0);
  for (auto [code, c] : {std::pair{key_a, 'A'}, {key_b, 'B'}, {key_c, 'C'}, {key_return, '\r'}})
    wr8(hiscore_key_table + static_cast<u32>(code), static_cast<u8>(c));
  wr8(hiscore_key_table + key_delete, 0xFF);
  const std::string names = std::string("ANNA") + '\0' + "BERT" + '\0' + "CORA" + '\0';
  for (u32 i = 0; i < names.size(); ++i) wr8(hiscore_default_names + i, static_cast<u8>(names[i]));
}

struct leaving {
  const char* what;
  std::string input;  // the editor's line and cursor
  u32 cursor;
  std::string name_field;  // the table line's name: not empty once the game took the Return
  u8 unread;               // the key the game has not read yet
  std::vector<key_entry> queued;
  u32 vbls;                // the VBL counter (picks a default name)
  std::string kept;
  u32 score = entry_score;
};

const leaving leavings[] = {
    {"Return queued", "AB", 2, "", 0, {{key_return, 1}, {key_return, 0}}, 0, "AB"},
    {"the last letter and Return queued", "A", 1, "", 0, {{key_b, 1}, {key_b, 0}, {key_return, 1}}, 0, "AB"},
    {"the last letter unread, Return queued", "A", 1, "", key_b, {{key_b, 0}, {key_return, 1}}, 0, "AB"},
    {"a release unread", "AB", 2, "", key_c | 0x80, {{key_return, 1}}, 0, "AB"},
    {"a delete before Return", "ABC", 3, "", 0, {{key_delete, 1}, {key_return, 1}, {key_c, 1}}, 0, "AB"},
    {"no Return yet", "AB", 2, "", 0, {}, 0, "AB"},
    {"a full line", std::string(20, 'A'), 19, "", 0, {{key_b, 1}, {key_return, 1}}, 0, std::string(19, 'A') + "B"},
    {"a delete to the start, a key of no letter", "A", 1, "", 0,
     {{key_delete, 1}, {key_none, 1}, {key_b, 1}, {key_return, 1}}, 0, "B"},
    {"Return taken, the table not written yet", "", 0, "AB", 0, {}, 0, "AB"},
    {"Return on an empty line", "", 0, "", 0, {{key_return, 1}}, 2 << 6, "CORA"},
    {"the last line", "AB", 2, "", 0, {{key_return, 1}}, 0, "AB", 7000},
};

// The way the running game is replaced, the entry's table older in the
// state taken over.
enum class leave_by { map, slot, restart };

class KeptScoresLeft : public KeptScoresInPlay {
 protected:
  // A program's start whose kept table is the default one.
  void keep_default_table() {
    kept_scores_start((saves / "high_scores.bin").c_str());
    const score_bytes before = score_sector_of(d);
    spit(saves / "high_scores.bin", std::string(before.begin(), before.end()));
    kept_scores_reload();
  }
  // At the program's end the kept file holds the default table with this
  // entry.
  void expect_kept_at_end(const score_entry& entry) {
    ASSERT_EQ(kept_scores_end(nullptr), 1);
    const std::string file = slurp(saves / "high_scores.bin");
    ASSERT_EQ(file.size(), 512u);
    EXPECT_EQ(score_texts(reinterpret_cast<const u8*>(file.data())),
              score_texts(score_sector_of(with_entry(d, entry))));
  }
  void leave(leave_by how) {
    switch (how) {
      case leave_by::map:
        state_free(emu.pre_map);
        emu.pre_map = older_state().release();
        emu.have_premap = 1;
        publish_kind("game");
        break;
      case leave_by::slot: {
        state_ptr s = older_state();
        ASSERT_TRUE(state_write_file(s.get(), (saves / "slot1.bkms").c_str()));
        break;
      }
      case leave_by::restart:
        if (emu.data_dir.empty()) {
          synth_game_data g = synth_standard();
          ASSERT_TRUE(synth_write(saves / "BKM", synth_bkm(g)));
          ASSERT_EQ(game_data_init(saves.path.c_str()), 1);
          emu.data_dir = saves.path;
        }
        break;
    }
  }
  void act(leave_by how) {
    if (how == leave_by::map) back_to_map();
    if (how == leave_by::slot) load_slot(1);
    if (how == leave_by::restart) {
      ASSERT_EQ(restart_players(), 1);
    }
  }
};

TEST_F(KeptScoresLeft, ANameEntryLeftByAMenuIsKeptAsAReturnWouldEndIt) {
  for (leave_by how : {leave_by::map, leave_by::slot, leave_by::restart}) {
    for (const leaving& l : leavings) {
      SCOPED_TRACE(std::string(l.what) + (how == leave_by::map ? ", back to the map" : how == leave_by::slot ? ", a slot" : ", a restart"));
      keep_default_table();
      // The state taken over: the same game before its end.
      put_ram_table(score_sector_of(d));
      wr16(hiscore_entry_rank, 8);
      leave(how);
      put_name_entry(l.input, l.cursor, l.name_field, l.score);
      wr8(last_key, l.unread);
      wr16(vbl_counter, l.vbls);
      emu.nkeyq = 0;
      for (const key_entry& k : l.queued) emu.keyq[emu.nkeyq++] = k;
      act(how);
      leave_for_good();
      ASSERT_NO_FATAL_FAILURE(expect_kept_at_end({l.kept, l.score}));
    }
  }
}

// The game writes the table it holds in RAM to its disk, as its high-score
// sequence does after the Return.
void game_writes_its_table() {
  constexpr u32 buffer = 0x28000;
  std::copy(ram + hiscore_names, ram + hiscore_names + 222, ram + buffer);
  std::copy(ram + hiscore_scores, ram + hiscore_scores + 32, ram + buffer + 222);
  io_write(0xFF8609, 1, buffer >> 16);
  io_write(0xFF860B, 1, buffer >> 8);
  io_write(0xFF860D, 1, buffer);
  disk_sector_written(0, 2);
}

// One game, one entry: a name entry, "AB" typed, whose way out fails (a
// restart or the title without the game data to start from) or whose
// loaded slot's game fails at once comes back with its game. However the
// entry then ends (the game's own Return after a C, the way back to the
// map, a slot whose watch runs out, the program's end), the kept table
// holds it once.
enum class back_by { restart, title, load };
enum class ended_by { game, map, slot, quit };

TEST_F(KeptScoresLeft, ANameEntryThatComesBackIsKeptOnce) {
  const std::pair<back_by, const char*> backs[] = {
      {back_by::restart, "a restart"}, {back_by::title, "the title"}, {back_by::load, "a load"}};
  const std::pair<ended_by, const char*> ends[] = {
      {ended_by::game, "the game's Return"}, {ended_by::map, "back to the map"},
      {ended_by::slot, "a slot"}, {ended_by::quit, "the program's end"}};
  for (auto [back, back_text] : backs) {
    for (auto [end, end_text] : ends) {
      SCOPED_TRACE(std::string(back_text) + " that fails, then " + end_text);
      keep_default_table();
      put_ram_table(score_sector_of(d));
      wr16(hiscore_entry_rank, 8);
      state_free(emu.pre_map);
      emu.pre_map = older_state().release();
      emu.have_premap = 1;
      state_ptr good = older_state();
      ASSERT_TRUE(state_write_file(good.get(), (saves / "slot3.bkms").c_str()));
      good->pc = 0xFFFFFE;
      ASSERT_TRUE(state_write_file(good.get(), (saves / "slot1.bkms").c_str()));
      put_name_entry("AB", 2, "");
      emu.nkeyq = 0;
      wr8(last_key, 0);
      publish_kind("game");
      game_data_release();
      emu.data_dir = saves.path;
      switch (back) {
        case back_by::restart: ASSERT_EQ(restart_players(), 1); break;
        case back_by::title: to_title(); break;
        case back_by::load:
          load_slot(1);
          ASSERT_EQ(undo_failed_load(tos.vbl), 1);
          break;
      }
      EXPECT_TRUE(kept_scores_name_entry_under_way()) << "the game goes on with its entry as it was";
      std::string kept = "AB";
      switch (end) {
        case ended_by::game:
          for (u32 i = 0; i < 3; ++i) wr8(hiscore_names + 22 * 2 + i, static_cast<u8>("ABC"[i]));
          game_writes_its_table();
          kept = "ABC";
          break;
        case ended_by::map: back_to_map(); break;
        case ended_by::slot:
          load_slot(3);
          for (int i = 0; i < load_watch_vbls; ++i) load_watch_step();
          break;
        case ended_by::quit: leave_for_good(); break;
      }
      ASSERT_NO_FATAL_FAILURE(expect_kept_at_end({kept, entry_score}));
    }
  }
}

// A load during a name entry whose game runs: the entry of the game before
// it is kept once the watch ends well, or at the program's end within it.
TEST_F(KeptScoresLeft, TheEntryOfAGameLeftByALoadIsKeptWhenTheWatchEnds) {
  for (bool watch_runs_out : {true, false}) {
    SCOPED_TRACE(watch_runs_out ? "the watch runs out" : "the program ends within it");
    keep_default_table();
    put_ram_table(score_sector_of(d));
    state_ptr good = older_state();
    ASSERT_TRUE(state_write_file(good.get(), (saves / "slot3.bkms").c_str()));
    put_name_entry("AB", 2, "");
    emu.nkeyq = 0;
    wr8(last_key, 0);
    load_slot(3);
    if (watch_runs_out) {
      for (int i = 0; i < load_watch_vbls; ++i) load_watch_step();
      EXPECT_EQ(ram_table(), score_texts(score_sector_of(with_entry(d, {"AB", entry_score}))))
          << "the running game shows it";
    } else {
      leave_for_good();
    }
    ASSERT_NO_FATAL_FAILURE(expect_kept_at_end({"AB", entry_score}));
  }
}

} // namespace
