// brakmoor: the process entry. Settles paths, overrides and options, finds
// the game data, runs the tool modes, opens the window, walks the loading
// screen, starts the emulation thread and then shows one picture per
// display refresh until the user quits or the emulation stops.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "graphics/dump.h"
#include "graphics/gfxpack.h"
#include "graphics/modpack.h"
#include "graphics/present.h"
#include "graphics/scene.h"
#include "host/emu_control.h"
#include "host/frame_pacing.h"
#include "host/kept_scores.h"
#include "host/language.h"
#include "host/options.h"
#include "platform/platform.h"
#include "platform/platform_end_watch.h"
#include "host/settings.h"
#include "host/user_files.h"
#include "host/window/app_state.h"
#include "host/window/devtest.h"
#include "host/window/fast_input.h"
#include "host/window/input_frame.h"
#include "host/window/menu_layer.h"
#include "host/window/menu_options.h"
#include "host/window/startup_layout.h"
#include "host/window/startup_screen.h"
#include "host/window/video.h"
#include "host/window/video_check.h"
#include "host/window/video_settings.h"
#include "machine/boot_state.h"
#include "machine/game_data.h"
#include "machine/loader_hold.h"
#include "sound/audio_output.h"
#include "sound/music_loader.h"
#include "sound/music_pack.h"

int render_scale = 3;
extern const char bkm_version[];  // written at build time

namespace {

constexpr int audio_rate = 44100;
constexpr const char* app_title = "Brakmoor";
// How long a quit waits for the graphics dump to stop: as long as the end
// waits for the emulation thread, and well inside the end watch's patience.
constexpr double dump_stop_seconds = 3;
static_assert(dump_stop_seconds < end_watch_stall_seconds);

// The end watch's last words use what the exit-time clean-up tears down
// (the options, the frame watch, the kept scores): once exit() has begun,
// the orderly end has said all they would, and a watch that ends the
// program while that clean-up is held up says nothing. Words under way
// are let finish first.
std::mutex words_lock;
bool words_over = false;  // under words_lock

// What an end cut short says: the end watch's, and the lost display's,
// which saves the options with `save`.
void last_words(int (*save)()) {
  std::lock_guard<std::mutex> guard(words_lock);
  if (words_over) return;
  // First, as it never waits for the disk: a long frame's mark says the
  // end was asked, with the frame's times at the end.
  video_draw_watch_last_words();
  kept_scores_last_words();
  // A build ended as asked is no verdict on the shader: the next start
  // must know it.
  video_build_marker_end_asked();
  save();
}

int abort_start() {
  end_watch_beat();
  if (audio_out) audio_close(audio_out);
  audio_out = nullptr;
  end_watch_beat();
  video_close();
  end_watch_beat();
  return 0;
}

int tool_modes(bool have_data) {
  const char* boot_out = std::getenv("BKM_BOOT_OUT");
  const char* dump_out = std::getenv("BKM_DUMP_OUT");
  if (!(boot_out && *boot_out) && !(dump_out && *dump_out)) return -1;
  if (!have_data) return 1;  // its reason is logged at the start
  if (boot_out && *boot_out) {
    state_ptr state(boot_state_make(original_dir_path));
    const bool ok = state && state_write_file(state.get(), boot_out);
    host_log("start-up state: %s", ok ? "written" : "FAILED");
    return ok ? 0 : 1;
  }
  const double start = now_s();
  if (!dump_begin(original_dir_path, dump_out)) return 1;
  int ok = 0;
  while (!dump_finished(&ok)) sleep_ms(100);
  host_log("graphics dump: %s in %.1f s", ok ? "ok" : "FAILED", now_s() - start);
  return ok ? 0 : 1;
}

// Whether the window was closed (or a signal asked the program to end)
// since the last look; its other events mean nothing before the game runs.
bool quit_in_events() {
  bool quit = false;
  video_event event;
  while (video_poll(&event)) quit = quit || event.kind == VIDEO_EV_QUIT;
  return quit;
}

// On the first run, the game's graphics are dumped into assets/original
// while the loading screen shows the dump's progress; again when its index
// cannot be read. A dump needs an assets folder: an empty one names none.
// A quit while it runs stops it (it is made again at the next start) and is
// kept for the caller in *quit. Returns what the loading screen says of the
// graphics.
const char* first_run_dump(bool* quit) {
  *quit = false;
  if (std::getenv("BKM_STATE") || std::getenv("BKM_NODUMP") || !assets_root[0]) return tr("startup.ready");
  const dump_need need = dump_needed(assets_root);
  if (need != dump_need::dump)
    return tr(need == dump_need::blocked ? "startup.index_unreadable" : "startup.ready");
  char out[720];
  std::snprintf(out, sizeof out, "%s/original", assets_root);
  video_title("Brakmoor - preparing the graphics (first run, a few seconds)...");
  startup_line(2, tr("startup.l.graphics"), tr("startup.d.dump"), 1);
  const double start = now_s();
  double stop_asked = -1;
  int ok = 0;
  if (dump_begin(original_dir_path, out)) {
    while (!dump_finished(&ok)) {
      end_watch_beat();
      bool quit_now = false;
      if (startup_active()) {
        char status[200];
        dump_status(status, sizeof status);
        const double t = now_s() - start;
        quit_now = !startup_progress(status[0] ? status : tr("startup.d.dump"),
                                     0.18 + 0.42 * (1 - std::exp(-t / 6)));
      } else {
        quit_now = quit_in_events();
      }
      if (quit_now && stop_asked < 0) {
        dump_stop();
        stop_asked = now_s();
      }
      // The dump's worker still has the machine: the program cannot go on
      // to its usual end under it.
      if (stop_asked >= 0 && now_s() - stop_asked > dump_stop_seconds) {
        host_log("The graphics dump did not stop within %.0f s; leaving it behind", dump_stop_seconds);
        save_all_options();
        port_exit_now(1);
      }
      sleep_ms(30);
    }
  }
  *quit = stop_asked >= 0;
  if (*quit && !ok)
    host_log("graphics dump: not finished, as the program was asked to end (it is made again at the next start)");
  else
    host_log("graphics dump: %s", ok ? "ready" : "FAILED (graphics packs will not be available)");
  return tr("startup.ready");
}

int scale_for_refresh() {
  int scale = 3;
  refresh_to_rate(video_refresh_hz(), &monitor_hz, &scale);
  if (const char* s = std::getenv("BKM_SCALE")) {
    const double v = std::strtod(s, nullptr);
    if (std::isfinite(v)) scale = static_cast<int>(std::clamp(v, -1.0, 100.0));
  }
  return std::clamp(scale, 1, 4);
}

bool open_video() {
  const int w = render_scale * 320, h = render_scale * 200;
  char shaders[700];
  std::snprintf(shaders, sizeof shaders, "%s/shaders", app_dir_path);
  if (video_open(w, h, w, h, "")) {
    video_close();
    if (video_open(w, h, w, h, shaders)) return true;
  }
  const char* err = video_take_error();
  port_alert(app_title, err && *err ? err : "Could not open the video output.");
  return false;
}

bool stage(const char* id, double fraction) { return startup_progress(tr(id), fraction) != 0; }

// Named as Sound > Music names it.
const char* music_row_value() {
  const char* playing = pack_playing(mp3_on);
  if (std::strcmp(playing, "@atari") == 0) return tr("val.music_atari");
  if (std::strcmp(playing, "@amiga") == 0) return tr("val.music_amiga");
  if (!playing[0]) return tr("val.musicfolder");
  return playing;
}

void open_audio() {
  if (sound_on || cfg_bool("sound", 1)) {
    audio_out = audio_open(audio_rate, (1 + lead) * 20 + 30);
    if (audio_out && low_latency_audio && !audio_set_lowlat(audio_out, 1)) low_latency_audio = 0;
    if (audio_out) audio_set_target(audio_out, aud_target_ms());
  }
  if (!audio_out && !std::getenv("BKM_FAKEAUDIO")) sound_unavailable();
}

void write_shot(const std::string& path) { video_screenshot(path.c_str()); }

void log_audio_stats() {
  if (!audio_out) return;
  int gaps = 0, trims = 0;
  u64 pushed = 0;  // bytes
  audio_stats(audio_out, &gaps, &trims, &pushed);
  const u64 samples = pushed / audio_frame_bytes;  // stereo frames, as SDL counts samples
  if (std::getenv("BKM_TEST")) {
    const double device = audio_device_ms(audio_out), buffer = audio_level_ms(audio_out);
    host_log("audio: %d gaps, %d drops, %ld samples; device %.0f ms + buffer %.0f ms (target %.0f ms) = %.0f ms "
             "delay; emulation margin %.1f VBL",
             gaps, trims, static_cast<long>(samples), device, buffer, aud_target_ms(), device + buffer, lead);
  } else if (gaps || trims) {
    host_log_file("audio: %d gaps, %d buffer trims in this session", gaps, trims);
  }
}

void show_error(const char* text) {
  host_log("Emulation ERROR: %s", text);
  video_title("Brakmoor - EMULATION ERROR (see error.log next to the program)");
  video_draw();
  sleep_ms(4000);
}

std::vector<uint8_t> frozen_frame;  // the game's last frame, shown while the menu is open

// The game's frame, or with the menu open the frozen frame under the menu
// picture, redrawn only when the menu's signature changes.
void show_frame(int menu_open, double target) {
  int x = 0, y = 0, w = 0, h = 0;
  if (!menu_open) {
    video_upload(present_frame(presenter, nullptr, target));
    std::vector<uint8_t>().swap(frozen_frame);
    if (overlay_on) {
      video_overlay(nullptr, 0, 0);
      overlay_on = 0;
      menu_drawn_sig[0] = 0;
    }
    return;
  }
  if (frozen_frame.empty()) {
    const uint8_t* frame = present_frame(presenter, nullptr, target);
    const size_t size = size_t(render_scale) * render_scale * 192000;
    frozen_frame.assign(size, 0);
    if (frame) std::memcpy(frozen_frame.data(), frame, size);
  }
  video_upload(frozen_frame.data());
  video_rect(&x, &y, &w, &h);
  char sig[menu_sig_size];
  menu_signature(menu_cur, w, h, sig, sizeof sig);
  if (!std::strcmp(sig, menu_drawn_sig)) return;
  std::memcpy(menu_drawn_sig, sig, sizeof sig);
  uint8_t* picture = menu_draw(menu_cur, w, h);
  if (!picture) return;
  video_overlay(picture, w, h);
  std::free(picture);
  overlay_on = 1;
}

} // namespace

int main(int argc, char** argv) {
  // The shader check runs this program as a process of its own, which
  // touches no file of the user's.
  if (argc > 1 && !std::strcmp(argv[1], "--check-shader")) return video_check_main(argc, argv);
  port_ignore_broken_pipes();
  set_paths();
  log_start(bkm_version, original_dir_path);
  sweep_stale_tmp_files(save_dir, options_path, std::time(nullptr));
  {
    const std::string options(options_path);
    const size_t slash = options.rfind('/');
    const std::string user_folder = slash == std::string::npos ? "." : slash == 0 ? "/" : options.substr(0, slash);
    name_files_kept_aside({user_folder.c_str(), original_dir_path, save_dir});
  }
  start_overrides overrides;
  read_overrides(argc, argv, &overrides);
  const bool have_data = find_game_dir() != 0;
  if (!have_data) {
    host_log("%s", game_data_error());
    // The writer leaves a BKM it did not write where it is.
    host_log("To try the program without the game: %s%s (in the source folder) writes a made-up stand-in "
             "for the game data there",
             game_data_short_bkm() >= 0 ? "move the BKM there out of the folder, then " : "",
             startup_synthetic_command(original_dir_path).c_str());
  }
  char languages[760];
  std::snprintf(languages, sizeof languages, "%s/languages", game_data_dir);
  lang_init(languages);

  const int tool = tool_modes(have_data);
  if (tool >= 0) return tool;

  // From here on SIGTERM and SIGINT close the window; a main thread stuck
  // in the graphics driver is ended by the watch, which keeps the high
  // scores no file holds yet, then saves the options last kept aside
  // (before the first-run dump, then by the main loop).
  end_watch_setup watch;
  watch.last_words = [] { last_words(save_options_snapshot); };
  end_watch_start(watch);
  // Registered after the statics: runs before their destructors.
  std::atexit([] {
    std::lock_guard<std::mutex> guard(words_lock);
    words_over = true;
  });

  render_scale = scale_for_refresh();
  const bool test_mode = std::getenv("BKM_TEST") || std::getenv("BKM_SECONDS");
  load_options(overrides);
  if (!open_video()) return 1;
  // The loading screen draws frames and builds too: a display lost there
  // says what the end watch would, until the main loop keeps fresher words.
  video_on_display_lost([] { last_words(save_options_snapshot); });
  video_set_shader_check("/proc/self/exe", shader_checks_path);
  video_watch_drawing(shader_checks_path);
  apply_video_cfg();
  if (cfg_bool("fullscreen", test_mode ? 0 : 1)) {
    video_set_fullscreen(1);
    fullscreen = 1;
  }
  if (!have_data) {
    // A test run's BKM_SECONDS ends this screen too.
    double end_at = 0;
    if (const double seconds = env_d("BKM_SECONDS", 0); seconds > 0) {
      end_at = now_s() + seconds;
      end_watch_time_limit(end_at);
    }
    startup_missing_data(original_dir_path, end_at);
    video_close();
    return 1;
  }

  startup_begin();
  u32 data_crc = 0;
  const bool unusual_data = game_data_unusual_bkm(&data_crc);
  startup_line(0, tr("startup.l.data"),
               startup_data_value(game_data_description(), unusual_data, data_crc).c_str(), 0);
  startup_amiga_line(original_dir_path);
  startup_line(2, tr("startup.l.graphics"), nullptr, 1);
  startup_line(3, tr("startup.l.pack"), nullptr, 1);
  startup_line(4, tr("startup.l.music"), music_row_value(), 0);

  if (!stage("startup.d.audio", 0.05)) return abort_start();
  open_audio();

  if (!stage("startup.d.video", 0.12)) return abort_start();
  presenter = present_new(render_scale);
  if (!presenter) {
    startup_end();
    port_alert(app_title, "Could not create the frame presenter.");
    return abort_start(), 1;
  }
  present_set_ahead(presenter, 36.0 / monitor_hz);

  if (!stage("startup.d.graphics", 0.18)) return abort_start();
  // Kept aside for the end watch, should the start stall after a signal.
  snapshot_all_options();
  bool quit = false;
  const char* graphics = first_run_dump(&quit);
  if (quit) {
    save_all_options();
    return abort_start();
  }
  if (*assets_root) modpack_make_if_missing(assets_root);
  startup_line(2, tr("startup.l.graphics"), graphics, 0);
  if (!stage("startup.d.packs", 0.62)) return abort_start();
  video_title(app_title);
  const int packs =
      gfxpack_init(assets_root, render_scale, overrides.pack[0] ? overrides.pack : cfg_str("graphics_pack", ""));
  gfxpack_attach();
  startup_line(3, tr("startup.l.pack"), gfxpack_name()[0] ? gfxpack_name() : tr("startup.original"), 0);
  if (!stage("startup.d.menu", 0.8)) return abort_start();
  menu_build(audio_out != nullptr, !video_is_software(), packs);
  {
    int x = 0, y = 0, w = 0, h = 0;
    video_rect(&x, &y, &w, &h);
    menu_warmup(menu_options, w, h);
  }
  if (!startup_shader_check()) return abort_start();
  if (!stage("startup.d.game", 0.95)) return abort_start();
  if (!startup_finish()) return abort_start();
  startup_end();

  g_load_seconds = std::clamp(cfg_num("loading_seconds", 3), 0.0, 30.0);
  if (!std::isfinite(g_load_seconds)) g_load_seconds = 3;
  if (std::getenv("BKM_TEST") && !std::getenv("BKM_LOAD_WAIT")) g_load_seconds = 0;

  emu_config config;
  config.data_dir = original_dir_path;
  config.state_file = std::getenv("BKM_STATE");
  char music_dir[800];
  pack_dir(music_root, music_pack, music_dir, sizeof music_dir);
  music_loader_install();
  config.music_dir = music_dir;
  config.save_dir = save_dir;
  config.scores_file = high_scores_path;
  config.audio = audio_out;
  config.lead = lead;
  config.fix = script_fix;
  config.god = std::getenv("BKM_GOD") != nullptr;
  config.money = std::getenv("BKM_MONEY") != nullptr;
  config.audio_on = sound_on;
  config.mp3_on = mp3_on;
  config.sfx_multi = multichannel_fx;
  config.sfx_pan = fx_pan;
  config.volume = master_volume;
  config.start_time = now_s() + 0.5;
  god_mode = config.god;
  infinite_money = config.money;
  if (!emu_start(&config)) {
    port_alert(app_title, "Could not start the game from the supported data in original/.");
    present_free(presenter);
    abort_start();
    return 1;
  }
  emu_post(EV_GAME_RATE, game_rate(), 0);
  fast_input_start();
  for (int part = 0; part < 4; ++part) emu_post(EV_PART_VOLUME, part, part_volume[part]);
  emu_post(EV_MENU_HZ, monitor_hz, 0);

  // Options changed since the menu last closed (the lead keys, F11) are
  // kept should the display go away.
  video_on_display_lost([] { last_words(save_all_options); });
  const double loop_start = now_s();
  main_loop_start.store(loop_start);
  const double shot_every = std::max(0.0, std::strtod(std::getenv("BKM_SHOT_EVERY") ? std::getenv("BKM_SHOT_EVERY") : "0", nullptr));
  double shot_clock = std::getenv("BKM_SHOT_FROM") ? std::strtod(std::getenv("BKM_SHOT_FROM"), nullptr) : shot_every;
  int frame_shots = 0;
  bool deadline_valid = false;
  double deadline = 0;
  double frame_end = now_s();
  frame_pacer pacer;
  long drawn = 0;
  int status = 0;
  bool error_shown = false;
  double options_kept = 0;
  input_ready.store(1);
  menu_tell_refused_choice();
  if (const double seconds = env_d("BKM_SECONDS", 0); seconds > 0) end_watch_time_limit(loop_start + seconds);

  while (app_running.load() && emu_running.load()) {
    end_watch_beat();
    const double t = now_s() - loop_start;
    const bool script_shot = devtest_frame(t, present_screen_kind(presenter));
    const double seconds = env_d("BKM_SECONDS", 0);
    if (seconds > 0 && t > seconds) {
      const char* shot = std::getenv("BKM_SHOT");
      // The shot is taken at the next draw, so one more frame is drawn.
      if (shot && *shot && !std::getenv("BKM_SHOTS")) {
        write_shot(shot);
        video_draw();
        end_watch_beat();
      }
      break;
    }
    const int menu_open = input_frame(now_s());
    // A quit seen in this pass ends the loop before another frame is drawn:
    // a heavy shader's frame would only hold the end up.
    if (!app_running.load()) break;
    if (!menu_open) {
      emu_post(EV_TICK, 0, 0);
      present_drain(presenter);
      if (std::strcmp(present_screen_kind(presenter), "map") == 0) present_wait_menu(presenter, 0.006);
    } else {
      present_drain(presenter);
    }
    if (!deadline_valid) {
      deadline = now_s() + 1.0 / monitor_hz;
      deadline_valid = true;
    }
    menu_shader_check_frame();
    char toast[256];
    int outcome = TOAST_NEWS;
    if (present_take_text(presenter, toast, sizeof toast, nullptr, &outcome) && toast[0])
      menu_take_toast(toast, outcome);
    show_frame(menu_open, deadline + 0.5 / monitor_hz);

    // A frame the menu script has its shot of is left to it.
    if (const char* folder = std::getenv("BKM_SHOTS"); folder && *folder && !script_shot) {
      char path[900];
      if (shot_every > 0) {
        if (t >= shot_clock) {
          std::snprintf(path, sizeof path, "%s/t%07d.png", folder, static_cast<int>(t * 1000));
          write_shot(path);
          shot_clock += shot_every;
        }
      } else if (t > env_d("BKM_SHOT_T", 8) && frame_shots < 40) {
        std::snprintf(path, sizeof path, "%s/f%02d.png", folder, frame_shots++);
        write_shot(path);
      }
    }

    const bool swapped = video_draw() != 0;
    ++drawn;
    if (const char* err = video_take_error()) host_log("%s", err);
    if (const char* err = present_error(presenter); err && *err) {
      show_error(err);
      error_shown = true;
      status = 1;
      break;
    }
    const double now = now_s();
    // Kept after a frame has drawn, so a choice whose first frame never
    // comes back from the driver is not among them.
    if (now - options_kept >= 0.5) {
      snapshot_all_options();
      options_kept = now;
    }
    const double dt = now - frame_end;
    deadline = next_deadline(deadline, now, monitor_hz);
    pacer_frame(&pacer, dt, video_is_fullscreen(), monitor_hz);
    // A minimised window does not swap: sleep instead of spinning.
    if (pacer.vsync == 0 || !swapped) sleep_ms((frame_end + 1.0 / monitor_hz - now_s()) * 1000);
    frame_end = now_s();
    if (drawn % 120 == 0) {
      char title[160];
      std::snprintf(title, sizeof title, "Brakmoor - %.0f fps%s%s%s", dt > 0 ? 1.0 / dt : 1.0,
                    god_mode ? "  [GOD MODE]" : "", script_fix ? "  [FIX]" : "", infinite_money ? "  [MONEY]" : "");
      video_title(title);
    }
  }

  if (devtest_failed()) status = 1;
  // The emulation thread stopped by itself: its error is still on the way.
  if (!error_shown && !emu_running.load() && app_running.load()) {
    present_drain(presenter);
    const char* err = present_error(presenter);
    show_error(err && *err ? err : "the emulation stopped");
    status = 1;
  }
  end_watch_beat();

  // However the loop ended, the fast input thread stops posting before the
  // emulation's queue goes away and before the window it reads closes.
  app_running.store(0);
  fast_input_stop();
  // A beat after each step of the end: the watch gives each step its whole
  // patience, as a loaded machine may draw out any of them.
  const bool joined = emu_join() != 0;
  end_watch_beat();
  // The last high-score table on the disk before the program ends.
  kept_scores_end(end_watch_beat);
  end_watch_beat();
  // The atlas is the emulation thread's until the thread has stopped.
  if (joined && std::getenv("BKM_ATLAS")) scene_dump_atlas();
  end_watch_beat();
  present_drain(presenter);
  end_watch_beat();
  save_all_options();
  end_watch_beat();
  if (!joined) {
    // The thread still runs and may use the audio output, the queue and
    // whatever the exit-time clean-up (SDL's handlers, static destructors)
    // would tear down under it: the process ends here.
    port_exit_now(1);
  }
  log_audio_stats();
  if (audio_out) audio_close(audio_out);
  audio_out = nullptr;
  end_watch_beat();
  present_free(presenter);
  presenter = nullptr;
  end_watch_beat();
  video_close();
  end_watch_beat();
  return status;
}
