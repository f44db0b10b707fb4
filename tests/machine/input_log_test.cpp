// The input log: halving when full, trimming to a VBL and its text form for
// crash reports.
#include "machine/input_log.h"

#include <string>
#include <vector>

#include "support/size_limited_child.h"
#include "support/temp_dir.h"
#include "support/machine/st_machine.h"

namespace {

// The tests work on the global tos record and the global input log through the StMachineTest
// fixture.
class InputLog : public StMachineTest {};

// tos_ilog takes no VBL argument and stamps each entry with tos.vbl, so the VBL has to be set
// before the call.
void log_at(u32 vbl, char type, int a, int b) {
  tos.vbl = vbl;
  tos_ilog(type, a, b);
}

TEST_F(InputLog, AFullLogKeepsItsNewerHalf) {
  // Fills the log to exactly its capacity, with both the VBL and field a equal to the entry's
  // index.
  for (int i = 0; i < input_log_capacity; ++i) log_at(i, 'K', i, 0);
  ASSERT_EQ(tos_ilog_count(), input_log_capacity);
  log_at(99999, 'J', -1, 7);
  // 10001 entries after one more push means the full log of 20000 kept its newer 10000 (a = 10000
  // to 19999) and then appended the new entry behind them.
  ASSERT_EQ(tos_ilog_count(), 10001);
  const input_log_entry* e = tos_ilog_entries();
  EXPECT_EQ(e[0].a, 10000);
  EXPECT_EQ(e[9999].a, 19999);
  EXPECT_EQ(e[10000].type, 'J');
  EXPECT_EQ(e[10000].vbl, 99999u);
}

TEST_F(InputLog, TrimDropsOlderEntriesFromTheFrontOnly) {
  struct trim_case {
    u32 v;
    int left;
    u32 first_vbl;
  };
  // Each case is trimmed against entries with VBLs 5, 6, 7, 7, 9. Trim 3 or 5 drops nothing. Trim
  // 7 drops 5 and 6 and leaves 3 entries. Trim 8 also drops both 7s and leaves only 9. Trim 100
  // empties the log.
  const trim_case cases[] = {{3, 5, 5}, {5, 5, 5}, {7, 3, 7}, {8, 1, 9}, {100, 0, 0}};
  for (const trim_case& c : cases) {
    tos_ilog_clear();
    for (u32 v : {5u, 6u, 7u, 7u, 9u}) log_at(v, 'K', static_cast<int>(v), 0);
    tos_ilog_trim(c.v);
    ASSERT_EQ(tos_ilog_count(), c.left) << c.v;
    if (c.left) {
      EXPECT_EQ(tos_ilog_entries()[0].vbl, c.first_vbl) << c.v;
    }
  }
  // A state load can put the VBL back: trimming stops at the first entry
  // at or after v.
  tos_ilog_clear();
  // With VBLs 5, 9, 6, trim(7) drops 5 and stops at 9. The 6 behind the 9 stays, so 2 entries are
  // left, and the second has VBL 6.
  for (u32 v : {5u, 9u, 6u}) log_at(v, 'K', 0, 0);
  tos_ilog_trim(7);
  ASSERT_EQ(tos_ilog_count(), 2);
  EXPECT_EQ(tos_ilog_entries()[1].vbl, 6u);
}

TEST_F(InputLog, RewindDropsTheEntriesAtAndAfterTheLoadedVbl) {
  struct rewind_case {
    u32 v;
    std::vector<u32> left;
  };
  // Rewind keeps only the entries before v: v = 7 keeps 5 and 6, v = 8 keeps both 7s as well, v =
  // 5 or 0 keeps none, and v = 10 keeps all five.
  const rewind_case cases[] = {
      {7, {5, 6}}, {8, {5, 6, 7, 7}}, {5, {}}, {0, {}}, {10, {5, 6, 7, 7, 9}},
  };
  for (const rewind_case& c : cases) {
    tos_ilog_clear();
    for (u32 v : {5u, 6u, 7u, 7u, 9u}) log_at(v, 'K', static_cast<int>(v), 0);
    tos_ilog_rewind(c.v);
    std::vector<u32> left;
    for (int i = 0; i < tos_ilog_count(); ++i) left.push_back(tos_ilog_entries()[i].vbl);
    EXPECT_EQ(left, c.left) << c.v;
  }
}

TEST_F(InputLog, AfterALoadTheReportHoldsOneTimeline) {
  temp_dir dir;
  log_at(10, 'K', 1, 0);
  log_at(20, 'K', 2, 0);
  log_at(30, 'K', 3, 0);
  tos_ilog_rewind(20); // a state of VBL 20 loaded
  log_at(20, 'J', 1, 4);
  log_at(25, 'K', 5, 0);
  // The second argument is the start VBL: each entry is written as its VBL minus 10. The entries
  // at 20 and 30 from before the rewind are gone, so the new J at 20 and K at 25 come out as 10
  // and 15.
  ASSERT_EQ(tos_ilog_write((dir / "inputs.txt").c_str(), 10), 1);
  EXPECT_EQ(slurp(dir / "inputs.txt"), "0 F 1 0\n0 F 0 0\n0 K 1 0\n10 J 1 4\n15 K 5 0\n");
}

TEST_F(InputLog, TextFormStartsWithThePatchSwitchesAndCountsFromTheStartVbl) {
  temp_dir dir;
  g_cpu.patch_flags[1] = 1;
  g_cpu.patch_flags[0] = 0;
  // 1234 - 1200 gives 34, and the values come out in decimal: 0x81 is written as 129 and 0x2E6 as
  // 742.
  log_at(1100, 'K', 57, 0); // before the start: left out
  log_at(1234, 'K', 57, 0);
  log_at(1240, 'J', 1, 0x81);
  log_at(1300, 'P', 0x2E6, -5);
  log_at(1301, 'F', 0, 1);
  ASSERT_EQ(tos_ilog_write((dir / "inputs.txt").c_str(), 1200), 1);
  // The two leading F lines hold the patch switches, index 1 first and then index 0, each with its
  // flag value, all at relative VBL 0.
  EXPECT_EQ(slurp(dir / "inputs.txt"),
            "0 F 1 1\n0 F 0 0\n34 K 57 0\n40 J 1 129\n100 P 742 -5\n101 F 0 1\n");

  // A start VBL past every entry leaves only the two switch lines, and the file holds nothing of
  // the previous write.
  ASSERT_EQ(tos_ilog_write((dir / "inputs.txt").c_str(), 5000), 1);
  EXPECT_EQ(slurp(dir / "inputs.txt"), "0 F 1 1\n0 F 0 0\n") << "rewritten, not appended";
}

// A report written again over one before, on a disk that fills up, leaves
// the one before whole and no temporary file beside it.
TEST_F(InputLog, WriteFailuresAreReportedAndLeaveTheFileBeforeWhole) {
  temp_dir dir;
  // A path whose directory does not exist and a null path are both reported as failure (0).
  EXPECT_EQ(tos_ilog_write((dir / "missing/inputs.txt").c_str(), 0), 0);
  EXPECT_EQ(tos_ilog_write(nullptr, 0), 0);
  const std::string path = dir / "inputs.txt";
  log_at(3, 'K', 7, 0);
  ASSERT_EQ(tos_ilog_write(path.c_str(), 0), 1);
  const std::string before = slurp(path);
  // 500 more entries make the new text far longer than the 100 spare bytes the size-limited child
  // allows, so the write cannot complete.
  for (int i = 0; i < 500; ++i) log_at(i, 'K', i, 0);
  EXPECT_EQ(in_size_limited_child(before.size() + 100, [&] { return tos_ilog_write(path.c_str(), 0); }), 0)
      << "a write that does not reach the disk";
  EXPECT_EQ(slurp(path), before);
  EXPECT_TRUE(temp_files_in(dir.path).empty());
}

} // namespace
