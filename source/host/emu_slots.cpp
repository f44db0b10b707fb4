// The operations that replace the running machine state: save slots,
// snapshot restores (slots, back to map, crash recovery), the return to the
// title and the restart at the player-count screen. Each leaves the host
// side (input, sound, captured frames, clock, patch flags, hook points)
// consistent with the new state.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/present.h"
#include "graphics/scene.h"
#include "host/emu_state.h"
#include "host/host_hooks.h"
#include "host/kept_scores.h"
#include "host/language.h"
#include "platform/platform.h"
#include "machine/boot_state.h"
#include "machine/hooks.h"
#include "machine/ikbd.h"
#include "machine/input_log.h"
#include "machine/io_devices.h"
#include "machine/slice_runner.h"
#include "machine/vbl_delivery.h"
#include "machine/ym_capture.h"
#include "sound/audio_assembly.h"

namespace {

constexpr int restart_passes = 6000;

std::string slot_path(int n) { return emu.save_dir + "/slot" + std::to_string(n) + ".bkms"; }

void answer_n(const char* id, int n, bool done) {
  char text[256];
  answer(trf(text, sizeof text, id, n), done);
}

// What the player is told of a slot that exists but was not read.
const char* refusal_text_id(state_refusal why) {
  switch (why) {
    case state_refusal::not_a_state: return "msg.slot_not_a_save";
    case state_refusal::cut_short: return "msg.slot_cut_short";
    case state_refusal::damaged: return "msg.slot_damaged";
    default: return "msg.slot_unreadable";
  }
}

void end_jobs() {
  emu.force_fire[0] = emu.force_fire[1] = 0;
  emu.weapon_job.active = 0;
  emu.quick_job.active = 0;
}

void apply_patches() {
  tos_set_patch(1, emu.fix_on != 0);
  if (emu.god_on) tos_set_patch(0, 1);
}

bool kind_is(const char* k) { return std::strcmp(emu.kind_now, k) == 0; }

} // namespace

void reenable_hooks() {
  for (int slot = 0; slot < hook_count(); ++slot) {
    const u32 address = game_hook_addr(slot);
    if (hook_registered(address)) hooks_enable(address, 1);
  }
}

void clock_rebase() {
  set_rate(emu.game_hz, (static_cast<double>(tos.vbl) - emu.lead) - emu_clock_at(emu_now()));
  emu.menu_clock = 0;
}

void reset_after_load() {
  audio_after_load();  // mixer, logged YM writes, chip registers, playback song
  for (int p = 0; p < 2; ++p) {
    emu.wanted_joy[p] = emu.sent_joy[p] = emu.fire_held[p] = 0;
    emu.fire_since[p] = 0;
  }
  emu.nkeyq = 0;
  // The VBL counter may have gone back: times kept from the abandoned
  // timeline would block keys and misread the player-count wait.
  for (i32& d : emu.down_at) d = never;
  emu.key_free = 0;
  for (i32& w : tos.wait_vbl_at) w = -99;
  acia_clear();
  scene_new_segment();
  scene_clear_frames();
  emu.have_frame = 0;
  emu.last_menu_nz = -1;
  tos_ilog_rewind(tos.vbl);
  reenable_hooks();
}

namespace {

kept_left game_left() {
  std::vector<int> presses;
  for (int i = 0; i < emu.nkeyq; ++i)
    if (emu.keyq[i].down) presses.push_back(emu.keyq[i].code);
  return kept_scores_left(presses);
}

void take_state(const machine_state* state) {
  tos_load_state(state);
  // The state's table may be older than what was kept since it was made.
  kept_scores_adopt();
  reset_after_load();
  end_jobs();
  emu.last_snap_map = emu.last_snap_shop = static_cast<i32>(tos.vbl) - 999;
  drop_map_snapshots();
  clock_rebase();
  apply_patches();
}

} // namespace

void leave_game() { kept_scores_keep_left(game_left()); }

void leave_for_good() {
  leave_game();
  end_load_watch();
}

void restore_state(const machine_state* state) {
  leave_game();
  take_state(state);
}

void save_slot(int n) {
  const std::string path = slot_path(n);
  if (!emu.save_dir.empty() && !port_mkdir(emu.save_dir.c_str()))
    host_log("Could not create save folder: %s", emu.save_dir.c_str());
  if (kind_is("map")) {
    state_ptr s(state_new());
    if (s) tos_save_state(s.get());
    if (s && state_write_file(s.get(), path.c_str()))
      answer_n("msg.saved_map", n, true);
    else
      answer(tr("msg.save_failed"), false);
    return;
  }
  if ((kind_is("shop") || kind_is("game")) && emu.have_premap && emu.pre_map) {
    if (state_write_file(emu.pre_map, path.c_str()))
      answer_n("msg.saved_before", n, true);
    else
      answer(tr("msg.save_failed"), false);
    return;
  }
  answer(tr("msg.cannot_save"), false);
}

// A slot's header says nothing of whether its game can run: keeps the game
// as it is now, to go back to should the loaded one fail at once, and
// leaves it; what leaving it keeps waits for the watch's end, as the game
// may come back with its name entry. While an earlier load is still
// watched, the game before that one is kept: the game running now has not
// proved itself yet, and it does not come back.
void leave_for_load(int n) {
  if (emu.before_load) {
    leave_game();
  } else if ((emu.before_load = state_new())) {
    tos_save_state(emu.before_load);
    emu.before_load_premap = emu.have_premap ? state_clone(emu.pre_map) : nullptr;
    emu.before_load_left = game_left();
  } else {
    leave_game();
    return;
  }
  emu.load_watch = load_watch_vbls;
  emu.loaded_slot = n;
}

void end_load_watch() {
  if (emu.before_load_left.table) {
    kept_scores_keep_left(emu.before_load_left);
    kept_scores_adopt();
  }
  emu.before_load_left = {};
  state_free(emu.before_load);
  state_free(emu.before_load_premap);
  emu.before_load = emu.before_load_premap = nullptr;
  emu.load_watch = 0;
}

void load_watch_step() {
  if (emu.load_watch > 0 && --emu.load_watch == 0) end_load_watch();
}

int undo_failed_load(u32 v) {
  if (emu.load_watch <= 0 || !emu.before_load) return 0;
  host_log("slot %d could not be continued: its game failed at VBL %u, %d VBLs after loading; back to the game "
           "before the load",
           emu.loaded_slot, v, load_watch_vbls - emu.load_watch);
  // It comes back with its entry, which its own end keeps.
  emu.before_load_left = {};
  restore_state(emu.before_load);
  state_free(emu.pre_map);
  emu.pre_map = emu.before_load_premap;
  emu.have_premap = emu.pre_map != nullptr;
  emu.before_load_premap = nullptr;
  const int n = emu.loaded_slot;
  end_load_watch();
  answer_n("msg.slot_failed", n, false);
  return 1;
}

void load_slot(int n) {
  const std::string path = slot_path(n);
  if (!file_exists(path.c_str())) {
    answer_n("msg.slot_empty", n, false);
    return;
  }
  // The file stays as it is: the log says what is wrong with it.
  state_refusal why = state_refusal::unreadable;
  state_ptr s(state_new());
  if (!s || !state_read_file(s.get(), path.c_str(), &why)) {
    answer_n(refusal_text_id(why), n, false);
    return;
  }
  leave_for_load(n);
  take_state(s.get());
  machine_state* copy = state_clone(s.get());
  if (copy) {
    state_free(emu.pre_map);
    emu.pre_map = copy;
    emu.have_premap = 1;
  }
  emu.last_snap_map = static_cast<i32>(tos.vbl);
  answer_n("msg.slot_loaded", n, true);
}

void back_to_map() {
  // Already there is where the player asked to be.
  if (kind_is("map")) {
    answer(tr("msg.already_on_map"), true);
    return;
  }
  if (emu.have_premap && emu.pre_map) {
    state_ptr copy(state_clone(emu.pre_map));
    if (copy) {
      restore_state(copy.get());
      answer(tr("msg.back_on_map"), true);
      return;
    }
  }
  answer(tr("msg.no_map_yet"), false);
}

bool to_title() {
  // What leaving keeps is taken first, as making the boot state clears the
  // running game's RAM, and kept once that succeeded: a game that cannot
  // start again goes on as it was, its name entry too.
  const kept_left left = game_left();
  state_ptr boot(boot_state_make(emu.data_dir.c_str()));
  if (!boot) return false;
  kept_scores_keep_left(left);
  end_load_watch();
  song0 = 0;
  // A cold start follows: it reads the high scores kept so far.
  kept_scores_reload();
  tos_load_state(boot.get());
  boot.reset();
  reset_after_load();
  end_jobs();
  clock_rebase();
  apply_patches();
  return true;
}

int restart_players() {
  if (!to_title()) {
    // The game goes on as it was; the menu that asked stays open on why.
    answer(tr("msg.restart_failed"), false);
    return 1;
  }
  publish_kind("");
  emu.have_premap = 0;
  state_free(emu.pre_map);
  emu.pre_map = nullptr;
  drop_map_snapshots();
  bool failed = false;
  for (int i = 0; i < restart_passes; ++i) {
    const int byte = (i & 8) == 0 ? 0x80 : 0;
    if (byte != emu.sent_joy[1]) {
      tos_joystick(1, byte);
      emu.sent_joy[1] = byte;
    }
    if (tos_run_slice(2000000) < 0) {
      failed = true;
      break;
    }
    tos_vbl();
    ym_events_clear();
    if (vbl_since(tos.vbl, tos.wait_vbl_at[2]) <= 1) break;
  }
  tos_joystick(1, 0);
  emu.sent_joy[1] = 0;
  scene_clear_frames();
  emu.have_frame = 0;
  audio_after_load();
  clock_rebase();
  if (failed) {
    // The restart met a routine the game cannot run: the same stop as a
    // failed step, not a "restarted" that never happened.
    present_msg* m = msg_new(MSG_ERROR);
    if (m) {
      std::snprintf(m->text, sizeof m->text, "Emulation error near %06X (vbl %u)", g_cpu.pc & 0xFFFFFF, tos.vbl);
      msgq_push(m);
    }
    return 0;
  }
  answer(tr("msg.restarted"), true);
  return 1;
}
