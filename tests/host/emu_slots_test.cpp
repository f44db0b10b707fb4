// Save slots, restores and the return to the title on the toy machine.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/emu_fixture.h"
#include "platform/platform.h"
#include "machine/boot_state.h"
#include "machine/dispatch.h"
#include "machine/game_data.h"
#include "machine/hooks.h"
#include "machine/input_log.h"
#include "machine/memory.h"
#include "sound/audio_assembly.h"
#include "support/log_capture.h"
#include "support/synthetic/synthetic_game_data.h"
#include "support/temp_dir.h"

namespace {

class Slots : public EmuTest {
 protected:
  void SetUp() override {
    EmuTest::SetUp();
    emu.save_dir = saves.path;
    tos_ilog_clear();
  }
  void TearDown() override {
    game_data_release();
    EmuTest::TearDown();
  }
  std::vector<std::string> toasts() {
    auto msgs = take(MSG_TOAST);
    std::vector<std::string> out;
    for (present_msg* m : msgs) out.push_back(m->text);
    free_all(msgs);
    return out;
  }
  // The toasts with their outcome ("done", "failed" or "news").
  std::vector<std::string> answers() {
    auto msgs = take(MSG_TOAST);
    std::vector<std::string> out;
    for (present_msg* m : msgs)
      out.push_back(std::string(m->text) + " " +
                    (m->outcome == TOAST_DONE ? "done" : m->outcome == TOAST_FAILED ? "failed" : "news"));
    free_all(msgs);
    return out;
  }
  // The toasts and the emulation errors sent since the last call, in order.
  std::vector<std::string> said() {
    std::vector<std::string> out;
    while (present_msg* m = msgq_pop()) {
      if (m->kind == MSG_TOAST) out.push_back(m->text);
      if (m->kind == MSG_ERROR) out.push_back(std::string("error: ") + m->text);
      msg_free(m);
    }
    return out;
  }
  // The running machine as slot n, changed by craft.
  void write_slot(int n, void (*craft)(machine_state*)) {
    state_ptr s(state_new());
    tos_save_state(s.get());
    if (craft) craft(s.get());
    ASSERT_TRUE(state_write_file(s.get(), (saves / ("slot" + std::to_string(n) + ".bkms")).c_str()));
  }
  // The synthetic game's data in the saves folder, as the game's folder.
  void synthetic_data() {
    synth_game_data g = synth_standard();
    ASSERT_TRUE(synth_write(saves / "BKM", synth_bkm(g)));
    ASSERT_EQ(game_data_init(saves.path.c_str()), 1);
    emu.data_dir = saves.path;
  }
  // The synthetic game, run from its start-up state to its title.
  void synthetic_title() {
    synthetic_data();
    tos_init(saves.path.c_str());
    to_title();
    steps(400);
  }
  state_ptr read_slot(int n) {
    state_ptr s(state_new());
    if (!state_read_file(s.get(), (saves / ("slot" + std::to_string(n) + ".bkms")).c_str())) return nullptr;
    return s;
  }
  temp_dir saves;
};

TEST_F(Slots, OnTheMapTheRunningStateIsSaved) {
  publish_kind("map");
  wr32(0x1000, 0x12345678);
  save_slot(2);
  EXPECT_EQ(toasts(), std::vector<std::string>{"msg.saved_map"});
  state_ptr s = read_slot(2);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ram[0x1000], 0x12);
}

TEST_F(Slots, InAMissionOrTheShopTheLastMapVisitIsSaved) {
  wr32(0x1000, 0xAAAAAAAA);
  emu.pre_map = state_new();
  tos_save_state(emu.pre_map);
  emu.have_premap = 1;
  wr32(0x1000, 0xBBBBBBBB);
  for (const char* kind : {"game", "shop"}) {
    publish_kind(kind);
    save_slot(1);
    EXPECT_EQ(toasts(), std::vector<std::string>{"msg.saved_before"}) << kind;
    state_ptr s = read_slot(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ram[0x1000], 0xAA) << kind;
  }
}

TEST_F(Slots, WithoutAConsistentStateNothingIsSaved) {
  for (const char* kind : {"players", "other", "", "game"}) {
    publish_kind(kind);
    save_slot(3);
    EXPECT_EQ(toasts(), std::vector<std::string>{"msg.cannot_save"}) << kind;
  }
  EXPECT_FALSE(file_exists((saves / "slot3.bkms").c_str()));
}

// A slot file that is there but holds no whole state is not called empty
// (the menu shows its date): the player is told why it could not be read,
// the menu stays open on it, the log has the details, and the file and the
// running game stay as they were.
TEST_F(Slots, ASlotThatCannotBeReadSaysWhyAndIsKept) {
  log_capture log;
  write_slot(1, nullptr);
  const std::string whole = slurp(saves / "slot1.bkms");
  ASSERT_GT(whole.size() / 2, state_header_size) << "half the file keeps its header";
  std::string wrong_count = whole;
  wrong_count[104] = 1;  // 16M keyboard bytes
  struct {
    const char* what;
    std::string bytes;
    const char* said;
    const char* logged;
  } cases[] = {
      {"cut to half its size", whole.substr(0, whole.size() / 2), "msg.slot_cut_short", "the packed memory is"},
      {"cut inside its header", whole.substr(0, 1000), "msg.slot_cut_short", "cut short inside"},
      {"another kind of file", "not a state", "msg.slot_not_a_save", "not a machine state"},
      {"a count out of range", wrong_count, "msg.slot_damaged", "keyboard bytes"},
  };
  wr32(0x1000, 0x55);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spit(saves / "slot2.bkms", c.bytes);
    const size_t logged_before = log.text().size();
    load_slot(2);
    EXPECT_EQ(answers(), std::vector<std::string>{std::string(c.said) + " failed"});
    const std::string logged = log.text().substr(logged_before);
    EXPECT_NE(logged.find("slot2.bkms refused: "), std::string::npos) << logged;
    EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    EXPECT_EQ(slurp(saves / "slot2.bkms"), c.bytes);
    EXPECT_EQ(rd32(0x1000), 0x55u);
    EXPECT_EQ(emu.load_watch, 0) << "nothing was loaded";
  }
  // Larger than any state: refused before it is read (a sparse file).
  std::filesystem::resize_file(saves / "slot2.bkms", state_file_largest + 1);
  load_slot(2);
  EXPECT_EQ(answers(), std::vector<std::string>{"msg.slot_not_a_save failed"});
  load_slot(3);
  EXPECT_EQ(answers(), std::vector<std::string>{"msg.slot_empty failed"});
  EXPECT_EQ(rd32(0x1000), 0x55u);
}

TEST_F(Slots, ALoadedSlotIsAlsoTheWayBackToTheMap) {
  publish_kind("map");
  wr32(0x1000, 0x11);
  save_slot(1);
  wr32(0x1000, 0x22);
  load_slot(1);
  EXPECT_EQ(rd32(0x1000), 0x11u);
  wr32(0x1000, 0x33);
  publish_kind("game");
  back_to_map();
  EXPECT_EQ(rd32(0x1000), 0x11u);
  EXPECT_EQ(toasts(), (std::vector<std::string>{"msg.saved_map", "msg.slot_loaded", "msg.back_on_map"}));
}

// Every answer to the menu says whether it was carried out: the menu closes
// on the ones that were and stays open on the others.
TEST_F(Slots, AnswersSayWhetherTheRequestWasCarriedOut) {
  publish_kind("map");
  back_to_map();
  save_slot(1);
  publish_kind("game");
  back_to_map();
  save_slot(1);
  load_slot(1);
  back_to_map();
  publish_kind("players");
  save_slot(1);
  EXPECT_EQ(answers(), (std::vector<std::string>{"msg.already_on_map done", "msg.saved_map done",
                                                 "msg.no_map_yet failed", "msg.cannot_save failed",
                                                 "msg.slot_loaded done", "msg.back_on_map done",
                                                 "msg.cannot_save failed"}));
}

TEST_F(Slots, ASaveThatCannotBeWrittenFails) {
  publish_kind("map");
  std::filesystem::create_directory(saves / "slot1.bkms");  // rename cannot replace a folder by a file
  save_slot(1);
  EXPECT_EQ(answers(), std::vector<std::string>{"msg.save_failed failed"});
}

TEST_F(Slots, KeysHooksAndThePromptWorkAfterLoadingAnOlderState) {
  publish_kind("map");
  save_slot(1);  // at VBL 0
  tos.vbl = 5000;
  key_enqueue(57, 1);
  pump(tos.vbl);
  tos.wait_vbl_at[2] = 4999;
  // The first and the last hook point too, as a boot state leaves them.
  const u32 hooked[] = {0x9306, game_hook_addr(0), game_hook_addr(hook_count() - 1)};
  for (u32 address : hooked) {
    hook_register(address, hk_hold);
    hooks_enable(address, 0);
  }
  // Both players' input as it was in the abandoned game.
  for (int p = 0; p < 2; ++p) emu.wanted_joy[p] = emu.sent_joy[p] = emu.fire_held[p] = 0x81;
  load_slot(1);
  ASSERT_EQ(tos.vbl, 0u);
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(emu.wanted_joy[p], 0) << p;
    EXPECT_EQ(emu.sent_joy[p], 0) << p;
    EXPECT_EQ(emu.fire_held[p], 0) << p;
  }
  // The press at VBL 5,000 of the abandoned timeline blocks nothing.
  key_enqueue(57, 1);
  pump(tos.vbl);
  EXPECT_EQ(emu.nkeyq, 0);
  for (u32 address : hooked) EXPECT_EQ(g_cpu.hook_on[hook_slot(address)], 1) << std::hex << address;
  steps(1);
  EXPECT_STRNE(emu.kind_now, "players");
}

TEST_F(Slots, TheTitleComesBackWithHooksPatchesAndTheClock) {
  synth_game_data g = synth_standard();
  ASSERT_TRUE(synth_write(saves / "BKM", synth_bkm(g)));
  ASSERT_EQ(game_data_init(saves.path.c_str()), 1);
  emu.data_dir = saves.path;
  emu.fix_on = 1;
  emu.god_on = 1;
  hook_register(0x4A50, hk_hscroll);
  tos.vbl = 777;
  sim_now += 3;
  song0 = 1;  // the title's song played before
  to_title();
  EXPECT_EQ(song0, 0) << "the player-count screen starts the title's song again";
  EXPECT_LT(tos.vbl, 777u);
  EXPECT_EQ(g_cpu.hook_on[hook_slot(0x4A50)], 1);
  EXPECT_EQ(g_cpu.patch_flags[0], 1);
  EXPECT_EQ(g_cpu.patch_flags[1], 1);
  EXPECT_NEAR(emu_clock_at(sim_now), tos.vbl - emu.lead, 1e-9) << "the machine is exactly a lead ahead";
  EXPECT_EQ(emu.menu_clock, 0);
}

TEST_F(Slots, TheTitleWithoutGameDataIsIgnored) {
  emu.data_dir = saves.path;
  wr32(0x1000, 0x77);
  to_title();
  EXPECT_EQ(rd32(0x1000), 0x77u);
}

// A restart whose game fails on its way to the prompt (a return address on
// its stack turned into one without a routine, at the first call through
// the dispatcher that passes it): the same stop as a failed step, with the
// address and the VBL in the error, and no "restarted".
int dispatched_calls = 0;
void corrupt_a_return(u32, u32) {
  if (++dispatched_calls == 1) wr32(a7, 0xC0DEAD);
}

TEST_F(Slots, ARestartWhoseGameFailsStopsWithTheErrorAndItsAddress) {
  synthetic_data();
  publish_kind("map");
  dispatched_calls = 0;
  dispatch_call_observer = corrupt_a_return;
  const int ok = restart_players();
  dispatch_call_observer = nullptr;
  ASSERT_GE(dispatched_calls, 1) << "no call went through the dispatcher";
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(said(), std::vector<std::string>{"error: Emulation error near C0DEAD (vbl " + std::to_string(tos.vbl) + ")"});
}

// A restart asked from the menu without the game data to start from: the
// game goes on as it was and the menu is told why.
TEST_F(Slots, ARestartWithoutGameDataSaysWhyAndChangesNothing) {
  emu.data_dir = saves.path;
  publish_kind("map");
  emu.pre_map = state_new();
  tos_save_state(emu.pre_map);
  emu.have_premap = 1;
  wr32(0x1000, 0x77);
  EXPECT_EQ(restart_players(), 1) << "the emulation goes on";
  EXPECT_EQ(answers(), std::vector<std::string>{"msg.restart_failed failed"});
  EXPECT_EQ(rd32(0x1000), 0x77u);
  EXPECT_STREQ(emu.kind_now, "map");
  EXPECT_EQ(emu.have_premap, 1);
}

// Slots with a valid header whose game cannot run. Loaded on the title, on
// the map or in a mission, the first slice fails: the game as it was
// before the load comes back with its way back to the map, the player is
// told, the session goes on and the slot file stays as it was.
void random_registers(machine_state* s) {
  std::mt19937 random(46);
  for (u32* field : {&s->pc, &s->vbl, &s->sr, &s->usp, &s->ssp, &s->a7, &s->mem_top, &s->screen_base})
    *field = random();
  for (u32& d : s->d) d = random();
  for (u32& a : s->a) a = random();
}

TEST_F(Slots, ASlotWhoseGameFailsAtOnceGivesBackTheGameAsItWas) {
  constexpr u32 marker = 0x1000;
  struct crafted {
    const char* what;
    void (*craft)(machine_state*);
  };
  const crafted slots[] = {{"pc $FFFFFE", [](machine_state* s) { s->pc = 0xFFFFFE; }},
                           {"random register fields", random_registers}};
  for (const char* kind : {"other", "map", "game"}) {
    for (const crafted& slot : slots) {
      SCOPED_TRACE(std::string(kind) + ", " + slot.what);
      wr32(marker, 0x33);
      write_slot(1, slot.craft);
      const std::string file = slurp(saves / "slot1.bkms");
      // The running game, its way back to the map and, in a mission, its
      // crash snapshots.
      wr32(marker, 0x22);
      state_free(emu.pre_map);
      emu.pre_map = state_new();
      tos_save_state(emu.pre_map);
      emu.have_premap = 1;
      wr32(marker, 0x11);
      toy_frames = std::strcmp(kind, "game") == 0;
      steps(1);
      ASSERT_STREQ(emu.kind_now, kind[0] == 'm' ? "other" : kind);
      publish_kind(kind);
      said();
      const int slices = toy_slices;
      load_slot(1);
      steps(3);
      EXPECT_EQ(said(), (std::vector<std::string>{"msg.slot_loaded", "msg.slot_failed"}));
      EXPECT_EQ(rd32(marker), 0x11u);
      EXPECT_EQ(toy_slices, slices + 2) << "the game before the load runs on";
      EXPECT_EQ(slurp(saves / "slot1.bkms"), file);
      EXPECT_FALSE(file_exists((saves / "crash1_start.bkms").c_str())) << "no crash recovery";
      publish_kind("game");
      back_to_map();
      EXPECT_EQ(rd32(marker), 0x22u);
      said();
    }
  }
}

// Memory of random bytes behind a valid header (and a VBL of its own): the
// synthetic game's routines jump through it at once.
TEST_F(Slots, ASlotOfRandomMemoryFailsAndTheTitleComesBack) {
  synthetic_title();
  const u32 title_vbl = tos.vbl;
  write_slot(2, [](machine_state* s) {
    std::mt19937 random(46);
    for (u32 i = 0; i < ram_size; ++i) s->ram[i] = static_cast<u8>(random());
    s->vbl = 90000;
  });
  said();
  load_slot(2);
  steps(100);
  EXPECT_EQ(said(), (std::vector<std::string>{"msg.slot_loaded", "msg.slot_failed"}));
  EXPECT_EQ(tos.vbl, title_vbl + 100) << "the title's VBLs go on";
}

// The watch lasts load_watch_vbls VBLs of the loaded game; a failure after
// it, outside a mission, stops the emulation as before.
TEST_F(Slots, ALoadedGameIsWatchedForItsFirstVbls) {
  constexpr u32 marker = 0x1000;
  for (int failing : {load_watch_vbls, load_watch_vbls + 1}) {
    SCOPED_TRACE(failing);
    wr32(marker, 0x33);
    write_slot(1, nullptr);
    wr32(marker, 0x11);
    load_slot(1);
    steps(failing - 1);
    said();
    toy_fail_next = true;
    const int result = do_step();
    const std::vector<std::string> messages = said();
    if (failing == load_watch_vbls) {
      EXPECT_GE(result, 0);
      EXPECT_EQ(messages, std::vector<std::string>{"msg.slot_failed"});
      EXPECT_EQ(rd32(marker), 0x11u);
    } else {
      EXPECT_EQ(result, -1);
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].rfind("error: Emulation error near ", 0), 0u) << messages[0];
    }
  }
}

// A second load while the first is watched: the game before the first comes
// back, as the first has not proved itself yet. The title ends the watch.
TEST_F(Slots, TheWatchKeepsTheGameBeforeTheFirstLoadUntilTheTitle) {
  constexpr u32 marker = 0x1000;
  wr32(marker, 0x22);
  write_slot(1, nullptr);
  wr32(marker, 0x33);
  write_slot(2, [](machine_state* s) { s->pc = 0xFFFFFE; });
  wr32(marker, 0x11);
  load_slot(1);
  steps(10);
  load_slot(2);
  steps(1);
  EXPECT_EQ(rd32(marker), 0x11u);
  said();
  synthetic_title();
  load_slot(2);
  to_title();
  emu.inject = 1;
  EXPECT_EQ(do_step(), -1);
  const std::vector<std::string> messages = said();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "msg.slot_loaded");
  EXPECT_EQ(messages[1].rfind("error: Emulation error near ", 0), 0u) << messages[1];
}

// The synthetic game runs from its start-up state to the player-count
// prompt: a restart ends there with no fire held and says so.
TEST_F(Slots, ARestartEndsOnThePromptOrReportsWhyNot) {
  synth_game_data g = synth_standard();
  ASSERT_TRUE(synth_write(saves / "BKM", synth_bkm(g)));
  ASSERT_EQ(game_data_init(saves.path.c_str()), 1);
  emu.data_dir = saves.path;
  publish_kind("map");
  emu.have_premap = 1;
  emu.pre_map = state_new();
  tos_save_state(emu.pre_map);
  emu.force_fire[0] = emu.force_fire[1] = 1;
  const int ok = restart_players();
  std::vector<std::string> errors, said;
  std::vector<int> outcomes;
  while (present_msg* m = msgq_pop()) {
    if (m->kind == MSG_ERROR) errors.push_back(m->text);
    if (m->kind == MSG_TOAST) said.push_back(m->text);
    if (m->kind == MSG_TOAST) outcomes.push_back(m->outcome);
    msg_free(m);
  }
  EXPECT_EQ(emu.have_premap, 0);
  EXPECT_EQ(emu.sent_joy[1], 0);
  EXPECT_EQ(emu.force_fire[0], 0);
  EXPECT_EQ(emu.force_fire[1], 0);
  EXPECT_STREQ(emu.kind_now, "");
  ASSERT_EQ(ok, 1) << "the synthetic game reaches the prompt";
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(said, std::vector<std::string>{"msg.restarted"});
  EXPECT_EQ(outcomes, std::vector<int>{TOAST_DONE});
  EXPECT_EQ(vbl_since(tos.vbl, tos.wait_vbl_at[2]), 1);
  // The prompt comes some 200 VBLs after the start: the restart stops at
  // its first wait there rather than firing at it until its passes run out.
  EXPECT_LT(tos.vbl, 1000u);
  // Fire is let go on the player's port.
  const input_log_entry* last = nullptr;
  for (int i = 0; i < tos_ilog_count(); ++i)
    if (tos_ilog_entries()[i].type == 'J') last = &tos_ilog_entries()[i];
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->a, 1);
  EXPECT_EQ(last->b, 0);
}

// The restart gets through the screens before the prompt by pressing fire
// on port 1: held from its first VBL for 8 VBLs, released for 8, and so on,
// one report at each change, and released for good at the end.
TEST_F(Slots, ARestartPressesFireEightVblsAndReleasesItEight) {
  synthetic_data();
  state_ptr boot(boot_state_make(saves.path.c_str()));
  ASSERT_NE(boot, nullptr);
  publish_kind("map");
  ASSERT_EQ(restart_players(), 1);
  said();
  struct report {
    u32 vbl;
    int byte;
  };
  std::vector<report> port1, expected;
  for (int i = 0; i < tos_ilog_count(); ++i) {
    const input_log_entry& e = tos_ilog_entries()[i];
    if (e.type == 'J' && e.a == 1) port1.push_back({e.vbl, e.b});
  }
  ASSERT_GT(tos.vbl, boot->vbl + 16) << "the prompt comes after more than one press";
  for (u32 v = boot->vbl; v < tos.vbl; v += 8) expected.push_back({v, (v - boot->vbl) % 16 ? 0 : 0x80});
  expected.push_back({tos.vbl, 0});
  ASSERT_EQ(port1.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(port1[k].vbl, expected[k].vbl) << k;
    EXPECT_EQ(port1[k].byte, expected[k].byte) << k;
  }
}

// The game's start, as the restart finds it, jumps where no routine is.
ROUTINE(broken_start, 0)
  JMP(0xC0DEAD);
END_ROUTINE

// A restart that meets a routine the game cannot run stops the emulation
// as a failed step does: the thread ends on its error instead of running
// the broken machine on.
TEST_F(Slots, ARestartThatFailsEndsTheThreadOnItsError) {
  synthetic_data();
  state_ptr boot(boot_state_make(saves.path.c_str()));
  ASSERT_NE(boot, nullptr);
  dispatch_register_over(boot->pc, broken_start);
  const emu_event restart{EV_RESTART, 0, 0};
  EXPECT_EQ(handle_event(&restart), 1);
  const std::vector<std::string> out = said();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].rfind("error: Emulation error near ", 0), 0u) << out[0];
}

} // namespace
