// The high scores kept between runs: the sector the game writes goes whole
// into the kept file; a cold start lays the kept file back over the game
// data's sector, and anything but one readable sector is ignored with the
// reason in error.log.
#include "host/kept_scores.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine/disk_writes.h"
#include "machine/memory.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

void dma_address(u32 address) {
  io_write(0xFF8609, 1, address >> 16);
  io_write(0xFF860B, 1, address >> 8);
  io_write(0xFF860D, 1, address);
}

std::vector<u8> sector_of(u8 first) {
  std::vector<u8> s(disk_sector_bytes);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<u8>(first + i);
  return s;
}

std::vector<u8> slurp_bytes(const std::string& path) {
  const std::string s = slurp(path);
  return {s.begin(), s.end()};
}

// The first 2,048 bytes of the game file as a read would see them: 0xEE
// where no kept sector lies.
std::vector<u8> read_through_overlay() {
  std::vector<u8> out(2048, 0xEE);
  disk_overlay_apply(0, out.data(), out.size());
  return out;
}

class KeptScores : public ::testing::Test {
 protected:
  void TearDown() override { kept_scores_start(nullptr); }
  std::string path() const { return folder / kept_scores_file; }
  temp_dir folder;
  log_capture log;
};

TEST_F(KeptScores, TheSectorTheGameWritesIsKeptWholeAndReadBack) {
  kept_scores_start(path().c_str());
  const std::vector<u8> table = sector_of(0x10);
  std::copy(table.begin(), table.end(), ram + 0x28000);
  dma_address(0x28000);
  disk_sector_written(0, 2);
  EXPECT_EQ(slurp_bytes(path()), table);
  EXPECT_FALSE(std::filesystem::exists(path() + ".tmp"));
  // A later write replaces the file whole.
  const std::vector<u8> later = sector_of(0x40);
  std::copy(later.begin(), later.end(), ram + 0x28000);
  disk_sector_written(0, 2);
  EXPECT_EQ(slurp_bytes(path()), later);
  // Nothing is laid back until the next cold start.
  EXPECT_EQ(read_through_overlay(), std::vector<u8>(2048, 0xEE));
  kept_scores_reload();
  std::vector<u8> want(2048, 0xEE);
  std::copy(later.begin(), later.end(), want.begin() + 512);
  EXPECT_EQ(read_through_overlay(), want);
  EXPECT_EQ(log.text(), "") << "nothing to say";
}

TEST_F(KeptScores, OnlyTheHighScoreSectorIsKept) {
  kept_scores_start(path().c_str());
  dma_address(0x28000);
  disk_sector_written(0, 3);
  disk_sector_written(1, 2);
  EXPECT_FALSE(std::filesystem::exists(path()));
  EXPECT_TRUE(log.has("The game wrote track 0, sector 3 of its disk: not kept, only the high-score sector is"));
  EXPECT_TRUE(log.has("The game wrote track 1, sector 2 of its disk: not kept, only the high-score sector is"));
}

TEST_F(KeptScores, AFileThatIsNotOneSectorIsIgnoredWithTheReason) {
  struct road {
    const char* what;
    long size;  // -1: a folder of that name
    std::string why;
  };
  const road roads[] = {
      {"cut short", 300, "it holds 300 bytes, not the 512 of the sector the game writes"},
      {"empty", 0, "it holds 0 bytes, not the 512 of the sector the game writes"},
      {"too long", 513, "it holds 513 bytes, not the 512 of the sector the game writes"},
      {"far too long", 5 << 20, "it holds 5242880 bytes, not the 512 of the sector the game writes"},
      {"a folder", -1, "it is not a file that can be read"},
  };
  for (const road& r : roads) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove_all(path());
    if (r.size >= 0)
      spit(path(), std::string(static_cast<size_t>(r.size), 'A'));
    else
      std::filesystem::create_directory(path());
    kept_scores_start(path().c_str());
    // What an earlier cold start laid back goes at the next.
    disk_overlay_set(512, sector_of(0));
    kept_scores_reload();
    EXPECT_EQ(read_through_overlay(), std::vector<u8>(2048, 0xEE)) << "the game data's sector stands";
    EXPECT_TRUE(log.has("High scores: " + path() + " is ignored: " + r.why + "; the game data's table stands"))
        << log.text();
  }
}

TEST_F(KeptScores, NoFileOrNoPlaceSaysNothing) {
  kept_scores_start(path().c_str());
  disk_overlay_set(512, sector_of(0));
  kept_scores_reload();
  EXPECT_EQ(read_through_overlay(), std::vector<u8>(2048, 0xEE));
  // No place to keep: writes go nowhere and nothing is read back.
  spit(path(), std::string(disk_sector_bytes, 'A'));
  kept_scores_start(nullptr);
  kept_scores_reload();
  EXPECT_EQ(read_through_overlay(), std::vector<u8>(2048, 0xEE));
  std::fill(ram + 0x28000, ram + 0x28200, 0x33);
  dma_address(0x28000);
  disk_sector_written(0, 2);
  EXPECT_EQ(slurp(path()), std::string(disk_sector_bytes, 'A'));
  EXPECT_EQ(log.text(), "");
}

TEST_F(KeptScores, ATableThatCannotBeWrittenIsSaidToBeLost) {
  const std::string inside = folder / (std::string("missing/") + kept_scores_file);
  kept_scores_start(inside.c_str());
  dma_address(0x28000);
  disk_sector_written(0, 2);
  EXPECT_FALSE(std::filesystem::exists(inside));
  EXPECT_TRUE(log.has("High scores: the table could not be kept in " + inside + "; it lasts until the program ends"))
      << log.text();
}

} // namespace
