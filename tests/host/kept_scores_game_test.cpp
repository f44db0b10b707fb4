// The kept high-score table through the whole road, in both forms of the
// game data ("BKM" and a ".st" image): a game ends with a name typed, the
// table is kept in the file, and the next cold start's game holds it; the
// data file stays as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game/game_ram.h"
#include "host/emu_state.h"
#include "host/kept_scores.h"
#include "machine/disk_writes.h"
#include "machine/game_data.h"
#include "machine/gemdos.h"
#include "machine/loader_hold.h"
#include "machine/machine_state.h"
#include "machine/memory.h"
#include "support/machine/mission_machine.h"
#include "support/runs/whole_game.h"
#include "support/tables/score_sectors.h"
#include "support/temp_dir.h"

namespace {

class KeptScoresGame : public MissionTest {
 protected:
  void SetUp() override {
    MissionTest::SetUp();
    g_load_seconds = 0;
    setenv("BKM_FOPEN", "1", 1);
    whole_game_reset();
  }
  void TearDown() override {
    kept_scores_start(nullptr);
    unsetenv("BKM_FOPEN");
    gemdos_close_all();
    game_data_release();
    MissionTest::TearDown();
  }
};

std::string name_on_line(u32 line) {
  std::string name(reinterpret_cast<const char*>(ram + hiscore_names + 22 * line), 20);
  return name.substr(0, name.find_last_not_of(' ') + 1);
}

TEST_F(KeptScoresGame, ATableIsKeptAndReadBackInBothDataForms) {
  for (bool disk_image : {false, true}) {
    SCOPED_TRACE(disk_image ? "the .st image" : "BKM");
    temp_dir data_folder, user;
    const std::string kept = user / kept_scores_file;
    whole_game_reset();
    whole_game_state& game = whole_game();
    kept_scores_start(kept.c_str());
    kept_scores_reload();
    std::vector<u8> data;
    std::string name, error;
    ASSERT_TRUE(whole_game_boot(data_folder.path, disk_image, data, name, error)) << error;
    const auto written = std::filesystem::last_write_time(data_folder / name);
    // A game that ends after one mission, "AB" typed at its entry, then the
    // next game's prompt.
    struct at {
      static bool one() { return whole_game().missions_completed >= 1; }
      static bool next_prompt() { return whole_game().tunes.size() >= 2 && whole_game().tunes.back() == 5 && g_cpu.pc == 0xFDF0; }
    };
    whole_game_run(20000, at::one);
    ASSERT_EQ(game.missions_completed, 1);
    game.fail_missions = true;
    whole_game_run(20000, at::next_prompt);
    ASSERT_TRUE(at::next_prompt()) << "pc $" << std::hex << g_cpu.pc;
    ASSERT_EQ(kept_scores_end(nullptr), 1);
    EXPECT_EQ(std::filesystem::last_write_time(data_folder / name), written);
    const std::string file = slurp(kept);
    ASSERT_EQ(file.size(), 512u);
    EXPECT_EQ(score_texts(reinterpret_cast<const u8*>(file.data()))[0], "AB " + std::to_string(whole_game_points));

    // The next start: the cold start's load takes the kept table.
    whole_game_reset();
    whole_game().from_title = true;
    kept_scores_start(kept.c_str());
    kept_scores_reload();
    std::vector<u8> again;
    ASSERT_TRUE(whole_game_boot(data_folder.path, disk_image, again, name, error)) << error;
    const auto written_again = std::filesystem::last_write_time(data_folder / name);
    const int vbls = whole_game_run(3000, whole_game_at_title);
    ASSERT_LT(vbls, 3000) << "the title after the cold start";
    EXPECT_EQ(name_on_line(0), "AB");
    EXPECT_EQ(rd32(hiscore_scores), whole_game_points);
    const std::string now = slurp(data_folder / name);
    EXPECT_TRUE(std::vector<u8>(now.begin(), now.end()) == data) << "the data file as it was";
    EXPECT_EQ(std::filesystem::last_write_time(data_folder / name), written_again);
    kept_scores_start(nullptr);
    gemdos_close_all();
    game_data_release();
  }
}

// The game's own name entry, "AB" typed and Return on its way, cut by the
// way back to an earlier state at ten VBLs one after the other: before
// the Return reaches the game, while it reads it, while the table goes to
// its disk and after. Each round keeps the entry.
TEST_F(KeptScoresGame, ANameEntryCutAtAnyVblByAnotherStateIsKept) {
  temp_dir data_folder, user;
  std::vector<u8> data;
  std::string name, error;
  ASSERT_TRUE(whole_game_boot(data_folder.path, false, data, name, error)) << error;
  state_ptr earlier(state_new());
  tos_save_state(earlier.get());
  struct at {
    static bool one() { return whole_game().missions_completed >= 1; }
    static bool typed() {
      return g_cpu.pc == 0x31B6 && rd16(hiscore_entry_cursor) == 2 && kept_scores_name_entry_under_way();
    }
  };
  kept_scores_start((user / "first.bin").c_str());
  whole_game_run(20000, at::one);
  ASSERT_EQ(whole_game().missions_completed, 1);
  whole_game().fail_missions = true;
  whole_game_run(20000, at::typed);
  ASSERT_TRUE(at::typed());
  state_ptr entry(state_new());
  tos_save_state(entry.get());
  const whole_game_state player = whole_game();
  const u32 rank = rd16(hiscore_entry_rank);
  std::vector<bool> under_way;
  for (int vbls = 0; vbls < 10; ++vbls) {
    SCOPED_TRACE("cut " + std::to_string(vbls) + " VBLs after the name");
    const std::string kept = user / ("round" + std::to_string(vbls) + ".bin");
    kept_scores_start(kept.c_str());
    kept_scores_reload();
    tos_load_state(entry.get());
    whole_game() = player;
    if (vbls > 0) whole_game_run(vbls);
    under_way.push_back(kept_scores_name_entry_under_way());
    leave_game();
    tos_load_state(earlier.get());
    kept_scores_adopt();
    ASSERT_EQ(kept_scores_end(nullptr), 1);
    const std::string file = slurp(kept);
    ASSERT_EQ(file.size(), 512u);
    EXPECT_EQ(score_texts(reinterpret_cast<const u8*>(file.data()))[rank], "AB " + std::to_string(whole_game_points));
  }
  EXPECT_TRUE(under_way.front()) << "the first cut comes before the game read the Return";
  EXPECT_FALSE(under_way.back()) << "the last comes after";
}

} // namespace
