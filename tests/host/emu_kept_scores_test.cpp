// The kept high-score table and the states that replace the running game:
// after a slot load, the way back to the map, a crash recovery and a
// restart, the game's table is the kept one, whatever the table of the
// state's moment; a state in the middle of a name entry keeps its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game_ram.h"
#include "host/emu_fixture.h"
#include "host/kept_scores.h"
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

} // namespace
