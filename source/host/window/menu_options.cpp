// The options menu: one item per user setting, each reading and writing
// the live setting; where the emulation must learn of a change the setter
// posts its event. The settings reach options.json when the menu closes.
#include "graphics/gfxpack.h"
#include "graphics/present.h"
#include "host/emu_events.h"
#include "host/input_bindings.h"
#include "host/language.h"
#include "platform/platform.h"
#include "host/settings.h"
#include "host/window/app_state.h"
#include "host/window/menu_layer.h"
#include "host/window/menu_options.h"
#include "host/options.h"
#include "host/window/video.h"
#include "host/window/video_check.h"
#include "host/window/video_settings.h"
#include "host/emu_control.h"
#include "sound/audio_output.h"
#include "sound/music_pack.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

// The save slot in use, counted from 1. The slot choice shows index i as slot i + 1, and saving
// and loading post this number as it stands.
int menu_slot = 1;

namespace {

// One label buffer per slot, so the three labels can be shown side by side. A pointer from
// slot_label stays valid until that same slot's label is built again.
char slot_labels[3][64];

// The first entries of the shader list. Each name is also part of the translation ids
// "val.preset.%s" and "valhint.preset.%s", so a name must match its ids.
constexpr const char* presets[] = {"None", "Scanlines", "Soft CRT", "Full CRT"};
// "External: " and a file's name, which is at most 255 bytes.
constexpr int shader_name_max = 266;
// Room for 80 names. build_shader_list stops adding external shaders once the count reaches 78, so
// the list never holds more than 78 entries.
char shader_names[80][shader_name_max];
int shader_count = 0;

// The presets, "Custom" while it is in force, then the external shaders.
void build_shader_list() {
  // The list is rebuilt from nothing on every call. Each shader callback calls it first, so the
  // list always follows the current preset and the current number of external files.
  shader_count = 0;
  for (const char* p : presets) std::snprintf(shader_names[shader_count++], shader_name_max, "%s", p);
  // "Custom" appears only while custom_param has set the preset to "Custom". A stock preset drops
  // it from the list again.
  if (!std::strcmp(vcfg.preset, "Custom")) std::snprintf(shader_names[shader_count++], shader_name_max, "Custom");
  for (int i = 0; i < video_external_count() && shader_count < 78; ++i)
    std::snprintf(shader_names[shader_count++], shader_name_max, "External: %s", video_external_name(i));
}

// The prefix is 10 bytes long, so shader_names[i] + 10 is the bare file name that is passed on to
// the video code.
bool is_external(int i) { return !std::strncmp(shader_names[i], "External: ", 10); }

// Two static buffers are used in turn, so a result stays valid through one more call. An index out
// of range gives "". An empty name gives the music folder text, and "@atari" and "@amiga" give
// their own ids. Any other name is shown as it is, with a lowercase ASCII first letter made
// uppercase.
const char* music_pack_text(int i) {
  static char texts[2][96];
  static int next = 0;
  char* out = texts[next];
  next ^= 1;
  const char* name = pack_name(i);
  if (i < 0 || i >= pack_count())
    out[0] = 0;
  else if (!name[0])
    std::snprintf(out, 96, "%s", tr("val.musicfolder"));
  else if (!std::strcmp(name, "@atari"))
    std::snprintf(out, 96, "%s", tr("val.music_atari"));
  else if (!std::strcmp(name, "@amiga"))
    std::snprintf(out, 96, "%s", tr("val.music_amiga"));
  else {
    std::snprintf(out, 96, "%s", name);
    if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  }
  return out;
}

// The position of the playing pack in the list. A negative result from pack_find becomes 0, the
// first entry.
int music_pack_get() { return std::max(pack_find(pack_playing(mp3_on)), 0); }

// Passes the chosen pack's folder to the emulation as its music folder.
void send_music_dir() {
  // The folder is built from music_root and the stored music_pack name, not from a list index.
  char folder[800];
  pack_dir(music_root, music_pack, folder, sizeof folder);
  emu_set_music_dir(folder);
}

// Choosing "@atari" turns MP3 music off and leaves music_pack as it was. Any other pack turns MP3
// on, stores its name cut to 79 bytes, and sends its folder. Both paths then show the pack's name
// in the status line and empty the drawn signature.
void music_pack_set(int i) {
  if (i < 0 || i >= pack_count()) return;
  const char* name = pack_name(i);
  if (!std::strcmp(name, "@atari")) {
    mp3_on = 0;
    emu_post(EV_MP3, 0, 0);
  } else {
    mp3_on = 1;
    emu_post(EV_MP3, 1, 0);
    std::snprintf(music_pack, sizeof music_pack, "%.79s", name);
    send_music_dir();
  }
  char text[200];
  trf(text, sizeof text, "msg.music_pack", music_pack_text(i));
  menu_status(menu_cur, text);
  menu_drawn_sig[0] = 0;
}

// Slot i is the file slot<i+1>.bkms in save_dir, so index 0 is slot1.bkms. The file's modification
// time is shown as local day, month (tm_mon counts from 0, hence the + 1), hour and minute. A
// missing file, or a time that will not convert, gives the empty-slot label.
const char* slot_label(int i) {
  int n = i + 1;
  char path[800];
  std::snprintf(path, sizeof path, "%s/slot%d.bkms", save_dir, n);
  struct stat st {};
  struct tm local {};
  if (stat(path, &st) == 0 && localtime_r(&st.st_mtime, &local)) {
    trf(slot_labels[i], 64, "val.slot.date", n, local.tm_mday, local.tm_mon + 1, local.tm_hour,
        local.tm_min);
  } else {
    trf(slot_labels[i], 64, "val.slot.empty", n);
  }
  return slot_labels[i];
}

// Moving any effect slider turns the setup into "Custom" and drops the external shader. The shader
// choice then lists "Custom" and finds it as the current value.
void custom_param(float* param, double v) {
  *param = float(v);
  std::snprintf(vcfg.preset, sizeof vcfg.preset, "Custom");
  video_use_external("");
}

// The effect sliders respond only while no external shader is set, that is, while vcfg.external is
// empty.
int shaders_enabled() { return vcfg.external[0] == 0; }

// A shader that could hang the graphics driver is about to be built with no
// way for the next start to know: the player reads it before the build.
// The shader chosen here whose check the status line follows until its
// verdict; "" none.
std::string checked_here;
// A file refused by a kept verdict, chosen again: the shader item shows it
// while the status line asks whether to check it anew. The confirm
// command does; anything else leaves all as it was. "" none.
std::string recheck_asked;
// The index of the shader choice within menu_options. It is set just after that item is added, and
// stays -1 when the video items are left out.
int shader_item = -1;

// The line of the check the status line follows, as last shown: it goes
// once another choice is made, whether or not that choice has words of its
// own (a remembered pass, a preset have none).
std::string checking_line;
// The status line is emptied only if it still holds the checking line. A newer message put there
// by another setter stays.
void drop_checking_line() {
  if (!checking_line.empty() && checking_line == menu_options->status) menu_options->status[0] = 0;
  checking_line.clear();
}

// The file is applied first. If the check already holds a remembered refusal for this very file,
// the player is asked instead and nothing is followed. Otherwise the check is followed through
// checked_here, a build without its marker is warned of, and the frame step runs at once so the
// status line changes in the same frame.
void choose_external(const char* name) {
  video_use_external(name);
  const video_check_report r = video_check_status();
  if (r.name == name && r.state == VIDEO_CHECK_REFUSED && r.remembered) {
    recheck_asked = name;
    host_log("External shader %s: the menu asks whether to check it anew", name);
    char text[200];
    trf(text, sizeof text, "msg.shader_recheck", video_check_why(r).c_str(), name);
    menu_status(menu_options, text);
    return;
  }
  checked_here = name;
  const char* unguarded = video_unguarded_external();
  if (*unguarded) {
    char text[200];
    trf(text, sizeof text, "msg.shader_unguarded", unguarded);
    menu_status(menu_options, text);
  }
  menu_shader_check_frame();
}

// This is the confirm hook of the shader item: 0 means no question is pending. The name is moved
// out and the member is cleared, because a moved-from string has no set value. The file is then
// checked anew and chosen again, and 1 reports that the confirm was handled.
int recheck_confirmed() {
  if (recheck_asked.empty()) return 0;
  const std::string name = std::move(recheck_asked);
  recheck_asked.clear();
  video_check_anew(name.c_str());
  choose_external(name.c_str());
  return 1;
}

// The question goes, and its line with it: it would ask of another item.
void drop_recheck() {
  // Only a pending question is logged and dropped, and its status line is emptied with it.
  if (recheck_asked.empty()) return;
  host_log("External shader %s: not checked anew; its kept verdict stands", recheck_asked.c_str());
  recheck_asked.clear();
  menu_options->status[0] = 0;
}

// The question stands while the cursor stays on the shader item of the
// open menu.
void drop_recheck_when_left() {
  // The question is kept only while the open menu is the options menu, focus is not on the tabs,
  // and the cursor rests on the shader item.
  const menu* m = menu_options;
  if (menu_open && menu_cur == m && !m->tab_focus && m->cursor == shader_item) return;
  drop_recheck();
}

void set_fullscreen(int on) {
  video_set_fullscreen(on);
  // A switch that failed keeps the old state; the saved option follows it.
  fullscreen = video_is_fullscreen();
}

// Low latency is asked of the audio output, which may refuse it; without a
// device the switch stays off.
void set_low_latency(int on) {
  // The flag is set first and falls back to 0 when there is no output or the output refuses. The
  // target is then set again on any existing output.
  low_latency_audio = on;
  if (!audio_out || !audio_set_lowlat(audio_out, on)) low_latency_audio = 0;
  if (audio_out) audio_set_target(audio_out, aud_target_ms());
}

// The new trim reaches the output through aud_target_ms, recomputed here.
void set_trim(double ms) {
  audio_trim_ms = ms;
  if (audio_out) audio_set_target(audio_out, aud_target_ms());
}

// Entry 0 is the game's own graphics, entry i the pack i - 1 of the list.
int graphics_pack_entry() {
  // "original" and any name missing from the list both map to entry 0.
  if (!std::strcmp(gfxpack_name(), "original")) return 0;
  for (int i = 0; i < gfxpack_list_count(); ++i)
    if (!std::strcmp(gfxpack_list_name(i), gfxpack_name())) return i + 1;
  return 0;
}

void choose_graphics_pack(int entry) {
  // Entries run from 0 to the count, both ends included, because entry 0 is not in the list. With
  // 3 packs, entries 0 to 3 are valid and entry 2 picks list name 1.
  if (entry < 0 || entry > gfxpack_list_count()) return;
  gfxpack_select(entry == 0 ? "original" : gfxpack_list_name(entry - 1));
  // The choice is marked as made, and the presenter, if one exists, is told the pack changed.
  gfx_pack_chosen = 1;
  if (presenter) present_pack_changed(presenter);
  char text[200];
  if (entry == 0)
    std::snprintf(text, sizeof text, "%s", tr("msg.pack_original"));
  else
    trf(text, sizeof text, "msg.pack_replaced", gfxpack_name(), gfxpack_replaced());
  menu_status(menu_options, text);
  menu_drawn_sig[0] = 0;
}

// The stored pack by name, case aside; the game's own graphics otherwise.
void restore_graphics_pack() {
  // The first list name equal to the stored one, ignoring case, wins, because the loop stops once
  // entry is set. An empty or unknown name gives entry 0, and the choice is applied (and reported)
  // in every case.
  const char* stored = cfg_str("graphics_pack", "");
  int entry = 0;
  for (int i = 0; i < gfxpack_list_count() && !entry; ++i)
    if (!strcasecmp(gfxpack_list_name(i), stored)) entry = i + 1;
  choose_graphics_pack(entry);
}

// A value that is not finite (NaN or infinity) falls back to the default instead of being clamped.
// A finite value is held to the range, so a volume of 1.7 becomes 1.
double clamped(const char* key, double def, double lo, double hi) {
  const double v = cfg_num(key, def);
  return std::isfinite(v) ? std::clamp(v, lo, hi) : def;
}

// The motion flags act_restore reads back from the defaults, each one on when its key is absent.
constexpr struct {
  const char* key;
  int flag;
} restored_flags[] = {{"subpixel_smoothing", PF_SUBPIXEL}, {"scroll_fix", PF_SCROLL_FIX},
                      {"extrapolate", PF_EXTRAPOLATE},     {"filter_x", PF_FILTER_X},
                      {"filter_y", PF_FILTER_Y},           {"residual_layer", PF_RESIDUAL}};

// Items go to menu_cur, so it must point at the menu being built before the first add.
void add(const menu_item& item) { menu_add(menu_cur, item); }

// Hint ids are the label ids without their indent, with ".hint". Kept
// once each for the program's life (the menus hold pointers to them).
const char* hint_of(const char* label) {
  // The set's nodes never move, so each c_str stays valid for good, and labels that appear twice
  // share one string. For example, "  menu.scanlines" gives "menu.scanlines.hint".
  static std::set<std::string> hints;
  while (*label == ' ') ++label;
  return hints.insert(std::string(label) + ".hint").first->c_str();
}

menu_item with_hint(menu_item item) {
  item.hint = hint_of(item.label);
  return item;
}

// Items are added in display order, each mi_tab starting a tab. The audio, video and packs
// arguments leave out their groups when 0.
void build_options(int audio, int video, int packs) {
  menu_options = menu_new("title.options");
  menu_cur = menu_options;
  // A pending question is cleared here, since it belonged to a menu built earlier.
  recheck_asked.clear();  // a question of an earlier menu

  add(with_hint(mi_tab("tab.game", nullptr)));
  add(with_hint(mi_action("menu.back_to_the_mission_map", nullptr, [] {
    emu_post(EV_BACK_TO_MAP, 0, 0);
    menu_await_answer();
  })));
  // Three slots: index i is slot i + 1, both in the getter and in the setter.
  add(with_hint(mi_choice(
      "menu.save_slot", nullptr, [] { return 3; }, slot_label, [] { return menu_slot - 1; },
      [](int i) { menu_slot = i + 1; })));
  add(with_hint(mi_action("menu.save_game", nullptr, [] {
    emu_post(EV_SAVE_SLOT, menu_slot, 0);
    menu_expect_answer();
  })));
  add(with_hint(mi_action("menu.load_game", nullptr, [] {
    char path[800];
    std::snprintf(path, sizeof path, "%s/slot%d.bkms", save_dir, menu_slot);
    // A load is posted only when the slot's file exists. Otherwise the status line names the empty
    // slot and no event is sent.
    if (file_exists(path)) {
      emu_post(EV_LOAD_SLOT, menu_slot, 0);
      menu_await_answer();
      return;
    }
    char text[200];
    trf(text, sizeof text, "msg.slot_empty", menu_slot);
    menu_status(menu_options, text);
  })));
  add(with_hint(mi_action("menu.restart_game_1_or_2_players", nullptr, [] {
    emu_post(EV_RESTART, 0, 0);
    menu_await_answer();
  })));
  // The switches show what is in force, also when it was switched on at
  // start (BKM_GOD, BKM_MONEY) or by a test script.
  add(with_hint(mi_bool("menu.invulnerability_testing", nullptr, [] { return god_mode; },
                        [](int v) {
                          god_mode = v;
                          emu_post(EV_GOD, v, 0);
                        })));
  add(with_hint(mi_bool("menu.infinite_money_testing", nullptr, [] { return infinite_money; },
                        [](int v) {
                          infinite_money = v;
                          emu_post(EV_MONEY, v, 0);
                        })));

  if (audio) {
    add(with_hint(mi_tab("tab.sound", nullptr)));
    add(with_hint(mi_bool("menu.sound", nullptr, [] { return sound_on; }, [](int v) {
      sound_on = v;
      emu_post(EV_AUDIO, v, 0);
    })));
    add(with_hint(mi_slider("menu.volume", nullptr, 0, 1, 0.1, nullptr,
                            [] { return master_volume; }, [](double v) {
                              master_volume = v;
                              emu_post(EV_VOLUME, v, 0);
                            })));
    // Four part sliders. Captureless lambdas convert to plain function pointers, so each getter
    // and setter is bound to its index by hand. Each setter posts the index and the value.
    static const char* const parts[4] = {"  menu.music_mp3", "  menu.music_ym2149f",
                                         "  menu.sampled_fx", "  menu.fx_ym2149f"};
    static double (*const part_get[4])() = {
        [] { return part_volume[0]; }, [] { return part_volume[1]; },
        [] { return part_volume[2]; }, [] { return part_volume[3]; }};
    static void (*const part_set[4])(double) = {
        [](double v) { part_volume[0] = v; emu_post(EV_PART_VOLUME, 0, v); },
        [](double v) { part_volume[1] = v; emu_post(EV_PART_VOLUME, 1, v); },
        [](double v) { part_volume[2] = v; emu_post(EV_PART_VOLUME, 2, v); },
        [](double v) { part_volume[3] = v; emu_post(EV_PART_VOLUME, 3, v); }};
    for (int i = 0; i < 4; ++i)
      add(with_hint(mi_slider(parts[i], nullptr, 0, 1, 0.1, nullptr, part_get[i], part_set[i])));
    add(with_hint(mi_bool("menu.multichannel_fx", nullptr, [] { return multichannel_fx; },
                          [](int v) {
                            multichannel_fx = v;
                            emu_post(EV_SFX_MULTI, v, 0);
                          })));
    add(with_hint(mi_bool("menu.fx_stereo_panning", nullptr, [] { return fx_pan; }, [](int v) {
      fx_pan = v;
      emu_post(EV_SFX_PAN, v, 0);
    })));
    add(with_hint(mi_choice("menu.music_pack", nullptr, pack_count, music_pack_text, music_pack_get,
                            music_pack_set)));
  }

  add(with_hint(mi_tab("tab.video", nullptr)));
  // The switch reads the live window state, and set_fullscreen keeps the saved option equal to it.
  add(with_hint(mi_bool("menu.fullscreen_f11", nullptr, video_is_fullscreen, set_fullscreen)));
  if (video) {
    static const char* aspect_ids[] = {"val.aspect.0", "val.aspect.1", "val.aspect.2",
                                       "val.aspect.3"};
    static const char* aspect_hints[] = {"valhint.aspect.0", "valhint.aspect.1",
                                         "valhint.aspect.2", "valhint.aspect.3"};
    // Four aspect values; "& 3" holds any index to 0 to 3 when looking up its id.
    add(with_hint(mi_choice(
        "menu.aspect_ratio", nullptr, [] { return 4; }, [](int i) { return aspect_ids[i & 3]; },
        [] { return vcfg.aspect; }, [](int i) { vcfg.aspect = i; })));
    // menu_last_valhint attaches to the item added last, so it must directly follow its item.
    menu_last_valhint(menu_cur, [](int i) { return aspect_hints[i & 3]; });
    static const char* source_ids[] = {"val.source.0", "val.source.1", "val.source.2"};
    static const char* source_hints[] = {"valhint.source.0", "valhint.source.1",
                                         "valhint.source.2"};
    add(with_hint(mi_choice(
        "menu.shader_source", nullptr, [] { return 3; },
        [](int i) { return source_ids[i % 3]; }, [] { return vcfg.source; },
        [](int i) { vcfg.source = i; })));
    menu_last_valhint(menu_cur, [](int i) { return source_hints[i % 3]; });
    static const char* filter_ids[] = {"val.filter.0", "val.filter.1", "val.filter.2"};
    static const char* filter_hints[] = {"valhint.filter.0", "valhint.filter.1",
                                         "valhint.filter.2"};
    add(with_hint(mi_choice(
        "menu.scaling_filter", nullptr, [] { return 3; },
        [](int i) { return filter_ids[i % 3]; }, [] { return vcfg.filter; },
        [](int i) { vcfg.filter = i; })));
    menu_last_valhint(menu_cur, [](int i) { return filter_hints[i % 3]; });
    // Each of the four callbacks rebuilds the list first, because the external files and the
    // "Custom" entry can change between calls.
    add(with_hint(mi_choice(
        "menu.shader_crt_effect", nullptr,
        [] {
          build_shader_list();
          return shader_count;
        },
        [](int i) -> const char* {
          // Two buffers used in turn, like music_pack_text. The extra 40 bytes leave room for the
          // text around the file name.
          static char texts[2][shader_name_max + 40];
          static int next = 0;
          build_shader_list();
          char* out = texts[next];
          next ^= 1;
          out[0] = 0;
          if (i < 0 || i >= shader_count) return out;
          if (is_external(i)) {
            trf(out, sizeof texts[0], "val.external", shader_names[i] + 10);
          } else {
            char id[120];
            std::snprintf(id, sizeof id, "val.preset.%s", shader_names[i]);
            // The preset's translated name, cut to 120 bytes.
            std::snprintf(out, 120, "%s", tr(id));
          }
          return out;
        },
        [] {
          build_shader_list();
          char want[shader_name_max];
          // A refused choice is dropped at the next draw: the preset shows
          // from now on, so that a step from it is a step from the preset.
          const video_check_report r = video_check_status();
          // The external file in force has been refused by its check.
          const bool refused = r.state == VIDEO_CHECK_REFUSED && r.name == vcfg.external;
          // A pending question shows its file. Otherwise an external file shows unless it is
          // refused, and in all other cases the preset shows. So with a refused external and
          // preset "Scanlines", "Scanlines" is the current value.
          if (!recheck_asked.empty()) {
            std::snprintf(want, sizeof want, "External: %s", recheck_asked.c_str());
          } else if (vcfg.external[0] && !refused) {
            std::snprintf(want, sizeof want, "External: %s", vcfg.external);
          } else {
            std::snprintf(want, sizeof want, "%s", vcfg.preset);
          }
          for (int i = 0; i < shader_count; ++i)
            if (!std::strcmp(shader_names[i], want)) return i;
          // No match, for instance an external file missing from the list, shows entry 0, "None".
          return 0;
        },
        [](int i) {
          build_shader_list();
          if (i < 0 || i >= shader_count) return;
          // Any choice ends a pending question first. Choosing "Custom" changes nothing, since it
          // only names the current slider values. A preset drops the external file before it is
          // set.
          drop_recheck();
          if (is_external(i)) {
            choose_external(shader_names[i] + 10);
          } else if (std::strcmp(shader_names[i], "Custom") != 0) {
            video_use_external("");
            video_set_preset(shader_names[i]);
          }
        })));
    shader_item = menu_cur->count - 1;
    // The confirm command on this item goes to recheck_confirmed.
    menu_last_confirm(menu_cur, recheck_confirmed);
    menu_last_valhint(menu_cur, [](int i) -> const char* {
      static char id[120];
      build_shader_list();
      if (i < 0 || i >= shader_count) return "";
      // The question's own hint shows only on the entry of the file being asked about.
      if (is_external(i) && recheck_asked == shader_names[i] + 10) return "valhint.external_recheck";
      if (is_external(i)) return "valhint.external";
      std::snprintf(id, sizeof id, "valhint.preset.%s", shader_names[i]);
      return id;
    });
    add(with_hint(mi_slider("  menu.scanlines", nullptr, 0, 1, 0.05, nullptr,
                            [] { return double(vcfg.p_scan); },
                            [](double v) { custom_param(&vcfg.p_scan, v); })));
    // Each slider below is enabled only while no external shader is set, so each one is followed
    // by this call.
    menu_last_enabled(menu_cur, shaders_enabled);
    add(with_hint(mi_slider("  menu.phosphor_mask", nullptr, 0, 1, 0.05, nullptr,
                            [] { return double(vcfg.p_mask); },
                            [](double v) { custom_param(&vcfg.p_mask, v); })));
    menu_last_enabled(menu_cur, shaders_enabled);
    add(with_hint(mi_slider("  menu.curvature", nullptr, 0, 1, 0.05, nullptr,
                            [] { return double(vcfg.p_curv); },
                            [](double v) { custom_param(&vcfg.p_curv, v); })));
    menu_last_enabled(menu_cur, shaders_enabled);
    // Brightness runs from 0.5 to 1.8, shown with two decimals.
    add(with_hint(mi_slider("  menu.brightness", nullptr, 0.5, 1.8, 0.05, "%.2f",
                            [] { return double(vcfg.p_bright); },
                            [](double v) { custom_param(&vcfg.p_bright, v); })));
    menu_last_enabled(menu_cur, shaders_enabled);
    add(with_hint(mi_slider("  menu.vignette", nullptr, 0, 1, 0.05, nullptr,
                            [] { return double(vcfg.p_vig); },
                            [](double v) { custom_param(&vcfg.p_vig, v); })));
    menu_last_enabled(menu_cur, shaders_enabled);
    add(with_hint(mi_slider("  menu.glow", nullptr, 0, 1, 0.05, nullptr,
                            [] { return double(vcfg.p_bloom); },
                            [](double v) { custom_param(&vcfg.p_bloom, v); })));
    menu_last_enabled(menu_cur, shaders_enabled);
  }

  if (packs) {
    // One entry more than the list, for the game's own graphics. Entry 0 shows a translated id,
    // the others the pack's name as it stands.
    add(with_hint(mi_choice(
        "menu.graphics_pack", nullptr, [] { return gfxpack_list_count() + 1; },
        [](int i) { return i == 0 ? "val.pack.original" : gfxpack_list_name(i - 1); }, graphics_pack_entry,
        choose_graphics_pack)));
    menu_last_valhint(menu_cur, [](int i) { return i == 0 ? "valhint.pack.original" : "valhint.pack.other"; });
  }

  add(with_hint(mi_tab("tab.motion", nullptr)));
  add(with_hint(mi_bool("menu.frame_interpolation", nullptr,
                        [] { return int(pflags[PF_INTERPOLATION] != 0); }, [](int v) {
                          pflags[PF_INTERPOLATION] = v;
                          // Turning interpolation on or off changes the lead in force, so the lead
                          // is applied again.
                          apply_lead();
                        })));
  add(with_hint(mi_bool("menu.sub_pixel_smoothing", nullptr,
                        [] { return int(pflags[PF_SUBPIXEL] != 0); },
                        [](int v) { pflags[PF_SUBPIXEL] = v; })));
  static const char* speed_ids[] = {"val.speed.0", "val.speed.1"};
  static const char* speed_hints[] = {"valhint.speed.0", "valhint.speed.1"};
  add(with_hint(mi_choice(
      "  menu.game_speed_no_interpolation", nullptr, [] { return 2; },
      [](int i) { return speed_ids[i & 1]; }, [] { return match_refresh; }, [](int i) {
        match_refresh = i;
        // The speed setting also changes the lead, so the lead is applied again.
        apply_lead();
      })));
  menu_last_valhint(menu_cur, [](int i) { return speed_hints[i & 1]; });
  add(mi_sep("sep.latency"));
  // Each input switch sets resend_input after storing its value.
  add(with_hint(mi_bool("menu.fast_input_polling", nullptr, [] { return fast_input.load(); },
                        [](int v) {
                          fast_input.store(v);
                          resend_input = 1;
                        })));
  add(with_hint(mi_bool("menu.gpu_wait", nullptr, video_get_glfinish, video_set_glfinish)));
  if (audio) {
    add(with_hint(mi_bool("menu.low_latency_audio", nullptr, [] { return low_latency_audio; },
                          set_low_latency)));
    // The trim runs from -100 to 100 in steps of 5, shown without decimals.
    add(with_hint(mi_slider("  menu.audio_sync_trim_ms", nullptr, -100, 100, 5, "%.0f",
                            [] { return audio_trim_ms; }, set_trim)));
  }

  add(with_hint(mi_tab("tab.controls", nullptr)));
  add(with_hint(mi_bool("menu.dual_stick", nullptr, [] { return pad_dual_stick.load(); },
                        [](int v) {
                          pad_dual_stick.store(v);
                          resend_input = 1;
                        })));
  add(with_hint(mi_bool("  menu.dual_stick_autofire", nullptr,
                        [] { return pad_aim_autofire.load(); }, [](int v) {
                          pad_aim_autofire.store(v);
                          resend_input = 1;
                        })));
  add(with_hint(mi_action("menu.keys_and_gamepad_buttons", nullptr, open_controls)));
  add(mi_image("", "@padmap"));

  add(with_hint(mi_tab("tab.system", nullptr)));
  // With no languages the choice still shows one entry, "English". Its setter then returns early,
  // because no index is below a count of 0.
  add(with_hint(mi_choice(
      "menu.language", nullptr, [] { return lang_count() > 0 ? lang_count() : 1; },
      [](int i) { return lang_count() > 0 ? lang_name(i) : "English"; },
      [] { return lang_index(); },
      [](int i) {
        if (i < 0 || i >= lang_count()) return;
        lang_set(lang_code(i));
        menu_drawn_sig[0] = 0;
      })));
  add(with_hint(mi_bool("menu.startup_screen", nullptr, [] { return show_startup; },
                        [](int v) { show_startup = v; })));
  add(with_hint(mi_action("menu.restore_default_options", nullptr, act_restore)));
  add(mi_sep(""));
  add(with_hint(mi_action("menu.continue", nullptr, close_menu)));
  // Quitting only stores 0 in app_running. Nothing else is done here.
  add(with_hint(mi_action("menu.quit", nullptr, [] { app_running.store(0); })));
  add(mi_sep("sep.build_info"));
  // Build information and credits, as separators with the extra argument 1.
  add(mi_sep("system.build.target.linux", 1));
  add(mi_sep("system.build.linux.io", 1));
  add(mi_sep("system.build.linux.runtime", 1));
  add(mi_sep("system.credits_line", 1));
}

}  // namespace

// Every option is reread from the defaults file after the store is cleared, each with its own
// fallback, and the emulation is told of each change. The motion flags are set before apply_lead.
// The music packs are scanned anew before the stored pack is resolved and its folder sent. The
// "restored" message shows only when the save succeeds.
void act_restore() {
  cfg_clear();
  cfg_load(defaults_path);
  sound_on = cfg_bool("sound", 1);
  emu_post(EV_AUDIO, sound_on, 0);
  master_volume = clamped("volume", 1, 0, 1);
  emu_post(EV_VOLUME, master_volume, 0);
  static const char* const part_keys[4] = {"volume_mp3", "volume_chip_music", "volume_samples",
                                           "volume_chip_fx"};
  for (int i = 0; i < 4; ++i) {
    part_volume[i] = clamped(part_keys[i], 1, 0, 1);
    emu_post(EV_PART_VOLUME, i, part_volume[i]);
  }
  mp3_on = cfg_bool("mp3_music", 1);
  emu_post(EV_MP3, mp3_on, 0);
  show_startup = cfg_bool("startup_screen", 1);
  multichannel_fx = cfg_bool("multichannel_sfx", 0);
  emu_post(EV_SFX_MULTI, multichannel_fx, 0);
  fx_pan = cfg_bool("stereo_pan", 0);
  emu_post(EV_SFX_PAN, fx_pan, 0);
  set_fullscreen(cfg_bool("fullscreen", 1));
  for (const auto& f : restored_flags) pflags[f.flag] = cfg_bool(f.key, 1);
  // Lead with interpolation is held to 0.5 to 6, default 3.6. Without interpolation it is held to
  // 0 to 6, default 0.5.
  lead_with_interp = clamped("latency", 3.6, 0.5, 6);
  lead_without_interp = clamped("latency_nointerp", 0.5, 0, 6);
  match_refresh = cfg_bool("game_speed_match", 0);
  pflags[PF_INTERPOLATION] = cfg_bool("frame_interpolation", 1);
  apply_lead();
  fast_input.store(cfg_bool("fast_input", 0));
  resend_input = 1;
  set_low_latency(cfg_bool("low_latency_audio", 0));
  set_trim(clamped("audio_sync_trim_ms", 0, -100, 100));
  apply_video_cfg();  // the GPU wait and the shader settings
  restore_graphics_pack();
  scan_music_packs();
  pack_resolve(cfg_str("music_pack", "arrange"));
  send_music_dir();
  input_cfg_load();
  if (save_options_or_say()) menu_status(menu_cur, tr("msg.options_restored"));
  menu_drawn_sig[0] = 0;
}

// The controls menu is built before the options menu, and menu_cur is left on the options menu.
void menu_build(int audio, int video, int packs) {
  build_controls_menu();
  build_options(audio, video, packs);
  menu_cur = menu_options;
}

namespace {

// The shader the options chose, while its check at the start runs or
// until its refusal is told.
std::string chosen_at_start;

// The menu opens on a reason the player must read, as it does on a
// request that failed.
void tell(const char* text) {
  // The menu is opened if it is closed, so the player sees the message.
  if (!menu_open) open_menu();
  menu_status(menu_options, text);
  menu_drawn_sig[0] = 0;
}

// Nothing is said when no slow external shader is waiting to be reported.
void tell_slow() {
  const char* slow = video_take_slow_external();
  if (!*slow) return;
  char text[200];
  trf(text, sizeof text, "msg.shader_slow", slow);
  tell(text);
}

// A refusal kept for later starts says the way back: the file chosen
// again asks whether to check it anew.
const char* refused_text(const video_check_report& r) {
  // A kept refusal has its own message, one that names the way back.
  return r.kept ? "msg.shader_refused_kept" : "msg.shader_refused";
}

void tell_held_back() {
  const char* name = video_take_held_back();
  if (!*name) return;
  char text[200];
  trf(text, sizeof text, "msg.shader_held_back", name);
  tell(text);
}

// The start choice is followed only while its own check still runs. Once the check names another
// file or leaves the running state, the choice is forgotten. A passed trial is told. A refusal of
// the same file is told with its reason. Any other outcome is silent.
void follow_start_choice() {
  if (chosen_at_start.empty()) return;
  const video_check_report r = video_check_status();
  const bool same = r.name == chosen_at_start;
  if (!same || r.state != VIDEO_CHECK_RUNNING) chosen_at_start.clear();
  char text[200];
  if (same && r.state == VIDEO_CHECK_PASSED && r.trial) {
    trf(text, sizeof text, "msg.shader_trial", r.name.c_str());
    tell(text);
    return;
  }
  if (!same || r.state != VIDEO_CHECK_REFUSED) return;
  trf(text, sizeof text, refused_text(r), video_check_why(r).c_str(), r.name.c_str());
  tell(text);
}

}  // namespace

// The cursor check runs first so a dropped question cannot hide the notices that follow.
// Start-time notices come before the choice made in the menu.
void menu_shader_check_frame() {
  drop_recheck_when_left();
  tell_slow();
  tell_held_back();
  follow_start_choice();
  if (checked_here.empty()) return;
  const video_check_report r = video_check_status();
  // Once the check names another file, or no check remains, the choice is no longer followed and
  // its checking line goes.
  if (r.name != checked_here || r.state == VIDEO_CHECK_NONE) {
    checked_here.clear();
    drop_checking_line();
    return;
  }
  char text[200];
  const char* name = r.name.c_str();
  // The warning of a build without its marker stands until the build.
  const bool unguarded = !std::strcmp(video_unguarded_external(), name);
  switch (r.state) {
    case VIDEO_CHECK_RUNNING:
      // While the check runs, its elapsed seconds are shown, and the line is kept so it can be
      // removed later without touching other messages.
      trf(text, sizeof text, "msg.shader_checking", int(r.seconds), name);
      menu_status(menu_options, text);
      checking_line = text;
      return;
    case VIDEO_CHECK_REFUSED: trf(text, sizeof text, refused_text(r), video_check_why(r).c_str(), name); break;
    default: trf(text, sizeof text, unguarded ? "msg.shader_unguarded" : "msg.shader_checked", name); break;
  }
  // A verdict remembered from an earlier check needs no word of its own.
  drop_checking_line();
  // A remembered pass says nothing, while a refusal is always told, even when remembered.
  if (!r.remembered || r.state == VIDEO_CHECK_REFUSED) menu_status(menu_options, text);
  checked_here.clear();
}

void menu_tell_refused_choice() {
  const video_check_report r = video_check_status();
  // A choice from the options is followed from the start only while its check runs, has refused
  // it, or is a trial. The frame step then runs once at once.
  if (r.state == VIDEO_CHECK_RUNNING || r.state == VIDEO_CHECK_REFUSED || r.trial) chosen_at_start = r.name;
  menu_shader_check_frame();
}
