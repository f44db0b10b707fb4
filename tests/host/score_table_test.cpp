// The high-score table's merge: the best entries of two tables, each once,
// in the game's order and length, and always a table the game's own check
// takes.
#include "host/score_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tables/score_sectors.h"

namespace {

// Passes score bytes on as a score_sector through the conversion between the two types, so sectors
// built from entry lists can go to the merge and holds calls.
score_sector as_sector(const score_bytes& b) { return b; }

// Builds the expected lines: each is the name, a space, then the score in decimal, and an empty
// slot reads " 0".
std::vector<std::string> texts(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

TEST(ScoreTable, TheGamesCheckCoversTheFirst160BytesAboveN) {
  struct road {
    const char* what;
    u32 at;
    u8 byte;
    bool accepted;
  };
  // Taken together, the roads show the rule: bytes 0 to 159 must each stay at or below 0x6E ('n').
  // So 0x6F at byte 0 or 159, or 0x80 at byte 30, refuses the table, while 'o' at byte 160 and
  // 0xFF at byte 222 lie past the checked range.
  const road roads[] = {
      {"n itself", 0, 0x6E, true},
      {"o at the start", 0, 0x6F, false},
      {"o in the 160th byte", 159, 'o', false},
      {"o in the 161st byte", 160, 'o', true},
      {"0xFF among the scores", 222, 0xFF, true},
      {"0x80 in a name", 30, 0x80, false},
  };
  for (const road& r : roads) {
    // Each road starts from a fresh default sector, so only its one changed byte differs.
    score_bytes s = score_sector_of(default_scores());
    s[r.at] = r.byte;
    EXPECT_EQ(score_table_accepted(s), r.accepted) << r.what;
  }
  EXPECT_TRUE(score_table_accepted(score_sector_of(default_scores(), 0xFF))) << "the rest of the sector is not checked";
}

TEST(ScoreTable, MergeKeepsTheBestOfBothEachOnceInTheGamesOrder) {
  const std::vector<score_entry> d = default_scores();
  struct road {
    const char* what;
    std::vector<score_entry> older, newer;
    std::vector<std::string> want;
  };
  // Read together, the roads give the merge's rules. It ranks by score, highest first and compared
  // unsigned, and puts the older table's entry first on a tie. Name and score together make one
  // entry, and a repeated entry appears as many times as the table holding it more often has it.
  // The result is cut to eight lines: in the eight-line road, A 90 down to S 55 stay and the eight
  // lowest drop.
  const road roads[] = {
      {"a slot's older table: the kept entry stays above the new one",
       with_entry(d, {"HD", 60000}), with_entry(d, {"LO", 45000}),
       texts({"HD 60000", "LO 45000", "D1 20000", "D2 18000", "D3 16000", "D4 14000", "D5 12000", "D6 10000"})},
      {"the same table twice is itself", with_entry(d, {"AA", 7000}),
       with_entry(d, {"AA", 7000}),
       texts({"D1 20000", "D2 18000", "D3 16000", "D4 14000", "D5 12000", "D6 10000", "D7 8000", "AA 7000"})},
      {"equal scores: the older table's entry first",
       with_entry(d, {"AA", 15000}), with_entry(d, {"BB", 15000}),
       texts({"D1 20000", "D2 18000", "D3 16000", "AA 15000", "BB 15000", "D4 14000", "D5 12000", "D6 10000"})},
      {"the same name with another score is another entry",
       with_entry(d, {"AA", 15000}), with_entry(d, {"AA", 13000}),
       texts({"D1 20000", "D2 18000", "D3 16000", "AA 15000", "D4 14000", "AA 13000", "D5 12000", "D6 10000"})},
      {"an entry the newer table holds twice stays twice",
       with_entry(d, {"AA", 15000}), with_entry(with_entry(d, {"AA", 15000}), {"AA", 15000}),
       texts({"D1 20000", "D2 18000", "D3 16000", "AA 15000", "AA 15000", "D4 14000", "D5 12000", "D6 10000"})},
      {"and twice in the older, once in the newer: twice",
       with_entry(with_entry(d, {"AA", 15000}), {"AA", 15000}), with_entry(d, {"AA", 15000}),
       texts({"D1 20000", "D2 18000", "D3 16000", "AA 15000", "AA 15000", "D4 14000", "D5 12000", "D6 10000"})},
      {"eight lines: the worst drop out",
       {{"A", 90}, {"B", 80}, {"C", 70}, {"D", 60}, {"E", 50}, {"F", 40}, {"G", 30}, {"H", 20}},
       {{"P", 85}, {"Q", 75}, {"R", 65}, {"S", 55}, {"T", 45}, {"U", 35}, {"V", 25}, {"W", 15}},
       texts({"A 90", "P 85", "B 80", "Q 75", "C 70", "R 65", "D 60", "S 55"})},
      {"a newer table all below the older one changes nothing", with_entry(d, {"TOP", 99999}),
       {{"X", 5}, {"Y", 4}, {"Z", 3}, {"V", 2}, {"W", 1}, {"Q", 1}, {"R", 0}, {"S", 0}},
       texts({"TOP 99999", "D1 20000", "D2 18000", "D3 16000", "D4 14000", "D5 12000", "D6 10000", "D7 8000"})},
      {"scores compare unsigned", {{"BIG", 0x80000001u}}, {{"A", 5}},
       texts({"BIG 2147483649", "A 5", " 0", " 0", " 0", " 0", " 0", " 0"})},
  };
  for (const road& r : roads) {
    // Both sides are built from entry lists. The merged sector must give the expected lines and
    // also pass the game's own check.
    const score_sector merged = score_table_merge(as_sector(score_sector_of(r.older)), as_sector(score_sector_of(r.newer)));
    EXPECT_EQ(score_texts(merged.data()), r.want) << r.what;
    EXPECT_TRUE(score_table_accepted(merged)) << r.what;
  }
}

TEST(ScoreTable, TheSectorsOtherBytesAreTheNewerTables) {
  score_bytes older = score_sector_of(with_entry(default_scores(), {"OLD", 30000}), 0x01);
  score_bytes newer = score_sector_of(default_scores(), 0x02);
  // A line is 22 bytes, and eight lines fill bytes 0 to 175. Byte 21 of each older line is set to
  // 0x44, yet the merged lines must hold 0 at byte 20 and 0x11 at byte 21 whatever the older bytes
  // were.
  for (u32 line = 0; line < 8; ++line) older[22 * line + 21] = 0x44;
  // Bytes 176 to 221, after the eight lines, get marker values that must come through from the
  // newer table unchanged.
  for (u32 i = 176; i < 222; ++i) newer[i] = static_cast<u8>(i);
  const score_sector merged = score_table_merge(older, newer);
  EXPECT_EQ(score_texts(merged.data())[0], "OLD 30000");
  for (u32 line = 0; line < 8; ++line) {
    EXPECT_EQ(merged[22 * line + 20], 0u) << line;
    EXPECT_EQ(merged[22 * line + 21], 0x11u) << line;
  }
  for (u32 i = 176; i < 222; ++i) EXPECT_EQ(merged[i], i) << i;
  // From byte 254 on, the merged sector carries the newer table's 0x02 fill, not the older one's
  // 0x01.
  for (u32 i = 254; i < 512; ++i) ASSERT_EQ(merged[i], 0x02u) << i;
}

// A table the check takes may still hold, on its last line, a name with a
// letter above n past the line's first six characters (the check ends
// there). Moved higher, that name would make the table refused: it is
// left out, and the next entry takes its place.
TEST(ScoreTable, AnEntryTheCheckWouldRefuseWhereItWouldStandIsLeftOut) {
  std::vector<score_entry> unsorted = default_scores();
  unsorted[7] = {"ABCDEFGHIJozz", 50000};
  const score_bytes newer = score_sector_of(unsorted);
  ASSERT_TRUE(score_table_accepted(newer));
  // At 50000 the entry would rank first, where its 'o' lands at byte 10, inside the checked range.
  // So it is left out and D8 6000 keeps the last line.
  const score_sector merged = score_table_merge(score_sector_of(default_scores()), newer);
  EXPECT_EQ(score_texts(merged.data()),
            texts({"D1 20000", "D2 18000", "D3 16000", "D4 14000", "D5 12000", "D6 10000", "D7 8000", "D8 6000"}));
  EXPECT_TRUE(score_table_accepted(merged));

  // On the last line it stays: the check does not reach its bad letters.
  std::vector<score_entry> low = default_scores();
  low[7] = {"ABCDEFGHIJozz", 6500};
  const score_sector kept = score_table_merge(score_sector_of(low), score_sector_of(default_scores()));
  EXPECT_EQ(score_texts(kept.data())[7], "ABCDEFGHIJozz 6500");
  EXPECT_TRUE(score_table_accepted(kept));
}

// A table holds another when merging it in changes none of its entries:
// each of the other's is one of its own, or ranks below all eight.
TEST(ScoreTable, ATableHoldsAnotherWhoseEntriesItHasOrOutranks) {
  const std::vector<score_entry> d = default_scores();
  const score_sector with_xa = as_sector(score_sector_of(with_entry(d, {"XA", 30000})));
  struct road {
    const char* what;
    std::vector<score_entry> other;
    bool holds;
  };
  // XA 30000 already pushed D8 6000 off with_xa, so the defaults bring nothing in. XB 25000, XA
  // 30001 and XD 30000 would each take a line and push D7 8000 out, so none of those tables is
  // held.
  const road roads[] = {
      {"itself", with_entry(d, {"XA", 30000}), true},
      {"the defaults, D8 below all eight", d, true},
      {"a new entry", with_entry(d, {"XB", 25000}), false},
      {"the same name with another score", with_entry(d, {"XA", 30001}), false},
      {"an equal score of another name, entering", with_entry(d, {"XD", 30000}), false},
  };
  for (const road& r : roads)
    EXPECT_EQ(score_table_holds(with_xa, as_sector(score_sector_of(r.other))), r.holds) << r.what;
}

} // namespace
