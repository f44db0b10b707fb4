// The VBL step on the toy machine: input delivery (fire latch, keys), the
// weapon automation, the money option, the screen kind with its snapshots,
// fixed screens and crash recovery.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <latch>
#include <numeric>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/emu_fixture.h"
#include "platform/platform.h"
#include "machine/input_log.h"
#include "machine/hooks.h"
#include "machine/memory.h"
#include "sound/audio_assembly.h"
#include "sound/audio_state.h"
#include "sound/music_double.h"
#include "support/temp_dir.h"

namespace {

// One input-log entry reduced to its VBL and two values; the defaulted equality lets whole vectors
// of entries be compared in a single EXPECT_EQ.
struct logged {
  u32 vbl;
  int a, b;
  bool operator==(const logged&) const = default;
};

// Collects, in log order, the input-log entries of one type; the tests read 'J' entries as port
// and joystick byte, 'K' entries as key code, and one 'P' entry as address and value.
std::vector<logged> log_of(char type) {
  std::vector<logged> out;
  const input_log_entry* e = tos_ilog_entries();
  for (int i = 0; i < tos_ilog_count(); ++i)
    if (e[i].type == type) out.push_back({e[i].vbl, e[i].a, e[i].b});
  return out;
}

// The screen-kind test expects "map" after show_palette puts this palette in place and "shop"
// after the next one.
constexpr u8 map_palette[32] = {0x00, 0x00, 0x07, 0x77, 0x00, 0x12, 0x00, 0x14, 0x00, 0x25, 0x01,
                                0x36, 0x02, 0x46, 0x03, 0x56, 0x04, 0x67, 0x07, 0x40, 0x06, 0x30,
                                0x05, 0x20, 0x03, 0x53, 0x02, 0x42, 0x01, 0x31, 0x00, 0x20};
constexpr u8 shop_palette[32] = {0x00, 0x00, 0x07, 0x62, 0x05, 0x55, 0x04, 0x43, 0x02, 0x33, 0x01,
                                 0x52, 0x05, 0x20, 0x00, 0x21, 0x07, 0x76, 0x01, 0x22, 0x05, 0x32,
                                 0x03, 0x20, 0x01, 0x31, 0x00, 0x11, 0x00, 0x47, 0x05, 0x42};

// The palette lives at offset 0x240 of io; the fixed-screen test flips one bit at that same offset
// to count as a palette change.
void show_palette(const u8* p) { std::memcpy(io + 0x240, p, 32); }

class Step : public EmuTest {
 protected:
  // Clearing the input log lets log_of see only this test's entries, and pointing save_dir at a
  // fresh temporary folder keeps crash reports and reserved numbers from leaking between tests.
  void SetUp() override {
    EmuTest::SetUp();
    tos_ilog_clear();
    emu.save_dir = saves.path;
  }
  temp_dir saves;
};

// Fire is pressed for one VBL only, yet the log shows 0x84 at v0 and the bare direction 0x04 only
// at v0 + 3, so the fire bit is latched for three VBLs.
TEST_F(Step, AOneVblFireTapIsHeldForThreeVbls) {
  const u32 v0 = tos.vbl;
  emu.wanted_joy[1] = 0x80 | 0x04;
  steps(1);
  emu.wanted_joy[1] = 0x04;
  steps(5);
  EXPECT_EQ(log_of('J'), (std::vector<logged>{{v0, 1, 0x84}, {v0 + 3, 1, 0x04}}));
}

// Two taps five VBLs apart each get their own three-VBL hold: presses at v0 and v0 + 5, releases
// at v0 + 3 and v0 + 8.
TEST_F(Step, EveryFireTapIsHeldForThreeVbls) {
  const u32 v0 = tos.vbl;
  for (int tap = 0; tap < 2; ++tap) {
    emu.wanted_joy[1] = 0x80;
    steps(1);
    emu.wanted_joy[1] = 0;
    steps(4);
  }
  EXPECT_EQ(log_of('J'), (std::vector<logged>{{v0, 1, 0x80}, {v0 + 3, 1, 0}, {v0 + 5, 1, 0x80}, {v0 + 8, 1, 0}}));
}

// Port 0 carries player two's joystick. In the second half, last_gp = 1 makes the VBL a mission
// frame, and the aim of player index 1 with fire is logged on port 0 as 0x89, with aim_dir[1] set
// to 1.
TEST_F(Step, PlayerTwoUsesPortZeroAndItsOwnAim) {
  emu.wanted_joy[0] = 0x09;
  steps(1);
  EXPECT_EQ(log_of('J'), (std::vector<logged>{{tos.vbl - 1, 0, 0x09}}));
  tos_ilog_clear();
  emu.aim_in[1] = 1;
  emu.aim_fire[1] = 1;
  emu.last_gp = 1;
  pump(tos.vbl);
  EXPECT_EQ(log_of('J'), (std::vector<logged>{{tos.vbl, 0, 0x89}}));
  EXPECT_EQ(emu.aim_dir[1], 1);
}

// With last_gp 0 escape leaves exit_request at 0. With last_gp 1 it writes 0xFFFF, unless a
// nonzero request is already there.
TEST_F(Step, EscapeAsksTheMissionToEndOnlyDuringAMission) {
  const emu_event escape{EV_ESCAPE, 0, 0};
  wr16(exit_request, 0);
  emu.last_gp = 0;
  emu.data_dir = saves.path;  // no game data: the title cannot come back
  handle_event(&escape);
  EXPECT_EQ(rd16(exit_request), 0u);
  emu.last_gp = 1;
  handle_event(&escape);
  EXPECT_EQ(rd16(exit_request), 0xFFFFu);
  wr16(exit_request, 1);
  handle_event(&escape);
  EXPECT_EQ(rd16(exit_request), 1u) << "an exit already asked for is left alone";
}

TEST_F(Step, TheKeyQueueTakesStScanCodesOnly) {
  struct row {
    int code;
    bool taken;
  };
  // Codes 1 and 127 are queued; 0, 128 and a negative code leave nkeyq at 0. nkeyq is reset for
  // each row, so only that row's call is counted.
  for (const row& r : {row{0, false}, row{1, true}, row{127, true}, row{128, false}, row{-5, false}}) {
    emu.nkeyq = 0;
    key_enqueue(r.code, 1);
    EXPECT_EQ(emu.nkeyq, r.taken ? 1 : 0) << r.code;
  }
}

// The aim of player index 0 drives port 1, but nothing is logged until last_gp marks a mission
// frame; then the fire bit appears alone as 0x80.
TEST_F(Step, AimFireOfPlayerOneFiresPortOneOnlyOnMissionFrames) {
  emu.aim_in[0] = 8;
  emu.aim_fire[0] = 1;
  steps(2);
  EXPECT_TRUE(log_of('J').empty()) << "no mission frame yet";
  emu.last_gp = 1;
  pump(tos.vbl);
  EXPECT_EQ(log_of('J'), (std::vector<logged>{{tos.vbl, 1, 0x80}}));
}

TEST_F(Step, KeysGoOnePerVblAndAReleaseThreeVblsAfterItsPress) {
  const u32 v0 = tos.vbl;
  const emu_event press{EV_KEY, 57, 1}, release{EV_KEY, 57, 0};
  // Both keys are pressed and released at once, yet the queue hands out one event per VBL. Key 57
  // goes down at v0 and up at v0 + 3, and key 2 waits until v0 + 4 and is released at v0 + 7. A
  // release is the code with 0x80 set.
  handle_event(&press);
  handle_event(&release);
  key_enqueue(2, 1);
  key_enqueue(2, 0);
  steps(8);
  EXPECT_EQ(log_of('K'), (std::vector<logged>{{v0, 57, 0}, {v0 + 3, 57 | 0x80, 0},
                                              {v0 + 4, 2, 0}, {v0 + 7, 2 | 0x80, 0}}));
}

// A code outside the ST's range is no key at all: not queued, and not a
// press that skips the song playing.
TEST_F(Step, KeyCodesOutsideTheStRangeAreIgnored) {
  for (int code : {0, 128, 200, 255, -1}) {
    // skip_key is cleared before each code, so any nonzero value would come from that code alone;
    // code 1 afterwards shows that an accepted press does set it.
    aud.skip_key = 0;
    emu_event ev{EV_KEY, static_cast<double>(code), 1};
    handle_event(&ev);
    EXPECT_EQ(aud.skip_key, 0) << code;
  }
  EXPECT_EQ(emu.nkeyq, 0);
  emu_event ev{EV_KEY, 1, 1};
  handle_event(&ev);
  EXPECT_EQ(aud.skip_key, 1);
}

// The menu's testing switches and the enemy-script fix each set their own
// patch flag of the machine: 0 invulnerability, 1 the fix.
TEST_F(Step, GodModeAndTheFixSetTheirOwnPatchFlag) {
  // Both switches are turned off first so the rows start from a known state. Rows are cumulative:
  // after GOD on and FIX on both flags are 1, and the last row turns FIX on again with GOD off,
  // giving 0 and 1.
  for (int kind : {EV_GOD, EV_FIX}) {
    const emu_event off{kind, 0, 0};
    handle_event(&off);
  }
  struct {
    int kind;
    double a;
    u8 god, fix;
  } rows[] = {{EV_GOD, 1, 1, 0}, {EV_FIX, 1, 1, 1}, {EV_GOD, 0, 0, 1}, {EV_FIX, 0, 0, 0}, {EV_FIX, 1, 0, 1}};
  for (const auto& r : rows) {
    const emu_event ev{r.kind, r.a, 0};
    EXPECT_EQ(handle_event(&ev), 0);
    EXPECT_EQ(g_cpu.patch_flags[0], r.god) << r.kind << " " << r.a;
    EXPECT_EQ(g_cpu.patch_flags[1], r.fix) << r.kind << " " << r.a;
    EXPECT_EQ(emu.god_on, r.god);
    EXPECT_EQ(emu.fix_on, r.fix);
  }
}

// Hold and aim reach the player named, 0 or 1; other players are ignored.
TEST_F(Step, HoldAndAimReachTheirPlayerOnly) {
  // Each row builds on the one before. A row for player 2 or -1 leaves every field as it was. For
  // EV_AIM the value 0x84 sets aim 4 with fire 1 and 0x09 sets aim 9 with fire 0.
  struct {
    int kind;
    double player, b;
    bool hold0, hold1;
    int aim1, fire1, aim0, fire0;
  } rows[] = {
      {EV_HOLD, 1, 1, false, true, 0, 0, 0, 0},   {EV_HOLD, 0, 1, true, true, 0, 0, 0, 0},
      {EV_HOLD, 2, 0, true, true, 0, 0, 0, 0},    {EV_HOLD, -1, 0, true, true, 0, 0, 0, 0},
      {EV_HOLD, 1, 0, true, false, 0, 0, 0, 0},   {EV_AIM, 1, 0x84, true, false, 4, 1, 0, 0},
      {EV_AIM, 2, 0x01, true, false, 4, 1, 0, 0}, {EV_AIM, 1, 0x09, true, false, 9, 0, 0, 0},
      {EV_AIM, 0, 0x83, true, false, 9, 0, 3, 1}, {EV_AIM, -1, 0x05, true, false, 9, 0, 3, 1},
  };
  for (const auto& r : rows) {
    const emu_event ev{r.kind, r.player, r.b};
    handle_event(&ev);
    EXPECT_EQ(emu.hold_on[0], r.hold0) << r.kind << " " << r.player;
    EXPECT_EQ(emu.hold_on[1], r.hold1) << r.kind << " " << r.player;
    EXPECT_EQ(emu.aim_in[1], r.aim1) << r.kind << " " << r.player;
    EXPECT_EQ(emu.aim_fire[1], r.fire1) << r.kind << " " << r.player;
    EXPECT_EQ(emu.aim_in[0], r.aim0) << r.kind << " " << r.player;
    EXPECT_EQ(emu.aim_fire[0], r.fire0) << r.kind << " " << r.player;
  }
}

// While a replacement song plays a once-only tune, the game's slice sees
// its tune flag held; afterwards the game's own byte is back, unless the
// game wrote the flag itself during the slice.
TEST_F(Step, TheTuneFlagIsHeldForTheSliceOnly) {
  // Audio is restarted with replacement songs on, and song 3 is made long enough to still be
  // playing. The hook is called with a return address on the stack, like the game's own call, and
  // must leave the held value at 0xFF.
  music_double::install_pack();
  audio_shutdown();
  audio_config c;
  c.mp3_on = 1;
  audio_start(c);
  music_double::songs[3] = std::vector<i16>(2 * 1000000, 0);
  g_cpu.d[0] = 0xABCD0003u;  // the game starts song 3
  g_cpu.a[7] = 0x10000;
  wr32(0x10000, 0x9000);
  host_hook(0x41BCC);
  ASSERT_EQ(pb_hold_value(), 0xFF);
  struct {
    int game_writes;  // -1: none
    int seen, after;
  } rows[] = {{-1, 0xFF, 0x00}, {0x22, 0xFF, 0x22}};
  // In each row the flag is cleared first. When the game does not write, the slice sees 0xFF and
  // the byte goes back to 0. When the game writes 0x22 during the slice, that write survives.
  for (const auto& r : rows) {
    wr8(tune_flag, 0x00);
    toy_tune_flag_write = r.game_writes;
    steps(1);
    EXPECT_EQ(toy_tune_flag_seen, r.seen);
    EXPECT_EQ(rd8(tune_flag), static_cast<u32>(r.after));
  }
  // Without a replacement song the game sees its own byte.
  toy_tune_flag_write = -1;
  audio_set_mp3(0);
  wr8(tune_flag, 0x05);
  steps(1);
  EXPECT_EQ(toy_tune_flag_seen, 0x05);
  // The entries are reset so that later tests do not start with this test's songs.
  music_entries = {};
}

TEST_F(Step, AFullKeyQueueStillTakesReleases) {
  // Filling with presses stops at key_queue_press_limit, which leaves room for a release to still
  // be appended at the end.
  for (int i = 0; i < key_queue_capacity; ++i) key_enqueue(30, 1);
  EXPECT_EQ(emu.nkeyq, key_queue_press_limit);
  key_enqueue(30, 0);
  EXPECT_EQ(emu.keyq[emu.nkeyq - 1].down, 0);
}

TEST_F(Step, TheWeaponKeyIsReleasedTwoVblsAfterItsPress) {
  const u32 v0 = tos.vbl;
  // A weapon key with direction 0 queues key 30 down at v0 and up at v0 + 2, and the job is
  // inactive once the release has gone out.
  weapon_key(player1_weapon_key, 0);
  steps(6);
  EXPECT_EQ(log_of('K'), (std::vector<logged>{{v0, 30, 0}, {v0 + 2, 30 | 0x80, 0}}));
  EXPECT_EQ(emu.weapon_job.active, 0);
}

struct previous_case {
  std::vector<int> held;
  int current;
  // The held slots, the current weapon, and the weapon that should be set before the key is
  // queued.
  int expect;  // the weapon set before the key; -1: nothing happens
};

// Trace of the first case: held slots 0, 3, 7 and 18 with current 7. Two before 7 is 0, and the
// game's own next from 0 lands on 3, the slot just before 7. Each successful case records one 'P'
// entry and queues one key.
TEST_F(Step, PreviousWeaponSetsTheSlotTwoBeforeSoTheGamesNextLandsOnTheOneBefore) {
  const previous_case cases[] = {
      {{0, 3, 7, 18}, 7, 0},   // next from 0 gives 3, the one before 7
      {{0, 3, 7, 18}, 0, 7},   // wraps: before 0 is 18, two before is 7
      {{0, 3, 7, 18}, 3, 18},
      {{0, 5}, 5, 5},          // two slots: two before is itself
      {{4}, 4, -1},            // one slot: nothing
      {{0, 3}, 9, -1},         // the current weapon is not held
  };
  publish_kind("game");
  for (const previous_case& c : cases) {
    // Every case rebuilds the slots and the current weapon and clears the log and the job flag, so
    // a job left active by the previous case cannot block this one.
    std::memset(ram + player1_record + weapon_slots_offset, 0, weapon_slot_count);
    for (int s : c.held) wr8(player1_record + weapon_slots_offset + s, 1);
    wr16(player1_record + current_weapon_offset, c.current);
    tos_ilog_clear();
    emu.weapon_job.active = 0;
    weapon_key(player1_weapon_key, -1);
    if (c.expect < 0) {
      EXPECT_EQ(static_cast<int>(rd16(player1_record + current_weapon_offset)), c.current);
      EXPECT_TRUE(log_of('K').empty()) << "no key for current " << c.current;
    } else {
      EXPECT_EQ(static_cast<int>(rd16(player1_record + current_weapon_offset)), c.expect);
      EXPECT_EQ(log_of('P'), (std::vector<logged>{{tos.vbl, static_cast<int>(player1_record + 0x0C), c.expect}}));
      EXPECT_EQ(log_of('K').size(), 1u);
    }
  }
}

TEST_F(Step, PreviousWeaponOutsideAMissionOrDuringAJobDoesNothing) {
  for (int s : {0, 3, 7}) wr8(player1_record + weapon_slots_offset + s, 1);
  wr16(player1_record + current_weapon_offset, 3);
  // On the map kind the key does nothing, and in a mission an active quick job also blocks it, so
  // no key is logged and the weapon stays 3.
  publish_kind("map");
  weapon_key(player1_weapon_key, -1);
  publish_kind("game");
  emu.quick_job.active = 1;
  weapon_key(player1_weapon_key, -1);
  EXPECT_TRUE(log_of('K').empty());
  EXPECT_EQ(rd16(player1_record + current_weapon_offset), 3u);
}

TEST_F(Step, InfiniteMoneyTopsUpBelowNineMillion) {
  emu.money_on = 1;
  // 8,999,999 is raised to 9,999,999, while exactly 9,000,000 is left alone, so only money
  // strictly below nine million is topped up.
  wr32(player1_record + money_offset, 8999999);
  wr32(player2_record + money_offset, 9000000);
  steps(1);
  EXPECT_EQ(rd32(player1_record + money_offset), 9999999u);
  EXPECT_EQ(rd32(player2_record + money_offset), 9000000u);
}

TEST_F(Step, TheScreenKindComesFromFramesThePromptAndThePalettes) {
  steps(1);
  EXPECT_STREQ(emu_kind(), "other");
  show_palette(map_palette);
  steps(1);
  EXPECT_STREQ(emu_kind(), "map");
  show_palette(shop_palette);
  steps(1);
  EXPECT_STREQ(emu_kind(), "shop");
  // Marking a wait at index 2 for this VBL turns the kind to "players" even though the shop
  // palette is still shown.
  tos.wait_vbl_at[2] = static_cast<i32>(tos.vbl);
  steps(1);
  EXPECT_STREQ(emu_kind(), "players");
  toy_frames = true;
  steps(1);
  EXPECT_STREQ(emu_kind(), "game");
  toy_frames = false;
  // Once frames stop, the kind stays "game" for six more VBLs and changes only on the seventh.
  steps(6);
  EXPECT_STREQ(emu_kind(), "game") << "a frame counts for 7 VBLs";
  steps(1);
  EXPECT_STREQ(emu_kind(), "shop");
  // Twelve steps produce six kind messages, one for each change and none for a repeated kind.
  auto kinds = take(MSG_KIND);
  std::vector<std::string> texts;
  for (present_msg* m : kinds) texts.push_back(m->text);
  free_all(kinds);
  EXPECT_EQ(texts, (std::vector<std::string>{"other", "map", "shop", "players", "game", "shop"}));
}

TEST_F(Step, AFixedScreenIsSentOnceAgainOnAPaletteChangeAndAfterADroppedPush) {
  // Three steps of an unchanged screen are expected to count one screen message, and so is the
  // step after the palette bit flips.
  steps(3);
  EXPECT_EQ(count(MSG_SCREEN), 1);
  io[0x240] ^= 0x01;
  steps(1);
  EXPECT_EQ(count(MSG_SCREEN), 1);
  // A full queue drops the next picture; it is offered again.
  for (int i = 0; i < msg_queue_size - 1; ++i) msgq_push(msg_new(MSG_TOAST));
  present_msg* fill = msg_new(MSG_SCREEN);
  ASSERT_NE(msgq_push(fill), nullptr);
  io[0x240] ^= 0x01;
  pump(tos.vbl);
  do_step();
  EXPECT_EQ(msgq_count(), msg_queue_size);
  msgq_clear();
  steps(1);
  EXPECT_EQ(count(MSG_SCREEN), 1);
}

TEST_F(Step, AFailureWithoutSnapshotsStopsWithTheError) {
  toy_fail_next = true;
  pump(tos.vbl);
  // With no good snapshots to return to, a failure makes do_step return -1 and post exactly one
  // error message.
  EXPECT_EQ(do_step(), -1);
  auto errors = take(MSG_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(std::strstr(errors[0]->text, "Emulation error near C0DEAD"), nullptr) << errors[0]->text;
  free_all(errors);
}

TEST_F(Step, RecoveryWritesAReportAndIsRefusedWithin600Vbls) {
  toy_frames = true;
  // 200 VBLs with frames give at least one good snapshot, so the failure recovers: do_step returns
  // 0, start and end states plus an input list are written under number 1, and one toast is
  // posted.
  steps(200);
  ASSERT_GT(emu.ngood, 0);
  toy_fail_next = true;
  pump(tos.vbl);
  ASSERT_EQ(do_step(), 0) << "recovered; the restored VBL shows no frame yet";
  for (const char* part : {"crash1_start.bkms", "crash1_end.bkms"}) {
    state_ptr s(state_new());
    EXPECT_EQ(state_read_file(s.get(), (saves / part).c_str()), 1) << part;
  }
  EXPECT_FALSE(slurp(saves / "crash1_inputs.txt").empty());
  const u32 recovered_at = static_cast<u32>(emu.last_recover);
  EXPECT_EQ(count(MSG_TOAST), 1);

  // 500 VBLs later: refused.
  steps(static_cast<int>(recovered_at + 500 - tos.vbl));
  toy_fail_next = true;
  pump(tos.vbl);
  EXPECT_EQ(do_step(), -1);
}

TEST_F(Step, RecoveryWorksAgain700VblsLater) {
  toy_frames = true;
  steps(200);
  toy_fail_next = true;
  pump(tos.vbl);
  ASSERT_EQ(do_step(), 0);
  const u32 recovered_at = static_cast<u32>(emu.last_recover);
  // 700 VBLs after the first recovery a failure recovers again, and its report takes number 2.
  steps(static_cast<int>(recovered_at + 700 - tos.vbl));
  toy_fail_next = true;
  pump(tos.vbl);
  EXPECT_EQ(do_step(), 0);
  EXPECT_TRUE(file_exists((saves / "crash2_start.bkms").c_str())) << "numbered after the first";
}

// A report takes a number no report in the folder has (another program's
// included, or one whose name is taken by anything), and keeps it from
// the moment it is taken.
TEST_F(Step, ACrashReportTakesTheFirstFreeNumber) {
  // Number 1 is taken by a file, number 2 by a dangling link, and number 4 by an empty file.
  // Number 6 has only an end file.
  spit(saves / "crash1_start.bkms", "another program's");
  ASSERT_EQ(symlink((saves / "gone").c_str(), (saves / "crash2_start.bkms").c_str()), 0);
  spit(saves / "crash4_start.bkms", "");
  spit(saves / "crash6_end.bkms", "half a report");
  const struct {
    int after, want;
  } cases[] = {{0, 3}, {0, 5}, {2, 6}, {4, 7}, {9, 10}};
  // Each call returns the first number above after that is neither taken nor already reserved: 3,
  // then 5, then 6 (an end file alone does not block), 7 and 10. Reserving creates the start file,
  // as crash7 shows.
  for (const auto& c : cases) EXPECT_EQ(reserve_crash_number(c.after), c.want) << "after " << c.after;
  EXPECT_EQ(slurp(saves / "crash1_start.bkms"), "another program's");
  EXPECT_FALSE(std::filesystem::exists(saves / "gone")) << "nothing is made through a link";
  EXPECT_TRUE(std::filesystem::exists(saves / "crash7_start.bkms"));

  // The report itself: written under the first free number.
  toy_frames = true;
  steps(200);
  toy_fail_next = true;
  pump(tos.vbl);
  ASSERT_EQ(do_step(), 0);
  // Numbers 1 to 7 and 10 are taken, so the real report gets 8.
  EXPECT_EQ(emu.ncrash, 8);
  for (const char* part : {"crash8_start.bkms", "crash8_end.bkms"}) {
    state_ptr st(state_new());
    EXPECT_EQ(state_read_file(st.get(), (saves / part).c_str()), 1) << part;
  }
  EXPECT_EQ(slurp(saves / "crash1_start.bkms"), "another program's");
  EXPECT_EQ(slurp(saves / "crash6_end.bkms"), "half a report");
}

// Programs (here threads) that crash at the same moment never share a
// number, so none writes over another's report.
TEST_F(Step, ReportsTakenAtOnceGetDifferentNumbers) {
  constexpr int writers = 8, each = 25;
  std::vector<std::vector<int>> taken(writers);
  // The latch releases all eight threads together. The sorted 200 numbers must equal 1 to 200, so
  // no number is handed out twice and none is skipped.
  std::latch start(writers);
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      start.arrive_and_wait();
      for (int i = 0; i < each; ++i) taken[w].push_back(reserve_crash_number(0));
    });
  for (std::thread& t : threads) t.join();
  std::vector<int> all;
  for (const auto& t : taken) all.insert(all.end(), t.begin(), t.end());
  std::sort(all.begin(), all.end());
  std::vector<int> want(writers * each);
  std::iota(want.begin(), want.end(), 1);
  EXPECT_EQ(all, want);
}

// A folder where nothing can be made still gives a number (the report's
// writes then fail and say so) instead of searching for ever.
TEST_F(Step, ACrashNumberIsGivenWhereNothingCanBeMade) {
  emu.save_dir = saves / "missing";
  // In a folder that does not exist the first number above 3, which is 4, is returned without any
  // search.
  EXPECT_EQ(reserve_crash_number(3), 4);
}

TEST_F(Step, AnInjectedCorruptionFiresOnce) {
  toy_frames = true;
  steps(10);
  // A corruption is requested for the VBL five ahead. Recovery replays that VBL, but ncrash ends
  // at 1, so it fires only once.
  setenv("BKM_CORRUPT", std::to_string(tos.vbl + 5).c_str(), 1);
  steps(20);  // recovers once, then passes the same VBL again without firing
  unsetenv("BKM_CORRUPT");
  EXPECT_EQ(emu.ncrash, 1);
}

} // namespace
