// Playing the test scripts once per displayed frame: what a person would
// do with the keyboard and the menu, at fixed times or once the game has
// reached a screen.
#include "host/window/devtest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "graphics/present.h"
#include "host/devtest_script.h"
#include "host/emu_control.h"
#include "host/emu_events.h"
#include "host/input_bindings.h"
#include "platform/platform.h"
#include "host/window/app_state.h"
#include "host/window/input_frame.h"
#include "host/window/menu_layer.h"
#include "host/window/video.h"

namespace {

constexpr double key_hold_s = 0.25;
// The keyboard's joystick is left alone for the first second, while the
// game starts.
constexpr double joystick_from_s = 1.0;

// What the menu script waits for after a step that asked the emulation
// for something (a load, a save, back to the map, a restart).
enum answer_wait {
  ANSWER_NONE,
  ANSWER_DUE,      // the answer has not come
  ANSWER_PICTURE,  // it closed the menu: the game's next picture is awaited
};

struct devtest_run {
  devtest_script script;
  int holding = 0;
  int aim_sent = 0;
  std::string shots_dir;  // BKM_SHOTS, where the menu script's shots go
  int shots = 0;
  bool menu_finished = false;
  answer_wait waiting = ANSWER_NONE;
  script_time request;      // the time of the step that asked
  double answer_at = -1;    // when the last answer came (t), none yet
  double shot_asked_at = 0;
};

std::optional<devtest_run> run;

void play_keys(double t) {
  for (scripted_key& k : run->script.keys) {
    if (k.state == KEY_WAITING && devtest_due(run->script, k.t, t)) {
      emu_post(EV_KEY, k.code, 1);
      k.state = KEY_PRESSED;
      k.release_at = t + key_hold_s;
    } else if (k.state == KEY_PRESSED && t >= k.release_at) {
      emu_post(EV_KEY, k.code, 0);
      k.state = KEY_RELEASED;
    }
  }
}

void play_hold_and_aim(double t) {
  const devtest_script& s = run->script;
  if (s.has_hold) {
    const int holding = s.hold_from <= t && t < s.hold_to;
    if (holding != run->holding) {
      run->holding = holding;
      emu_post(EV_HOLD, 0, holding);
    }
  }
  if (s.has_aim) {
    int code = 0;
    if (s.aim_from <= t && t < s.aim_to) {
      code = s.aim;
      if (code && pad_aim_autofire.load(std::memory_order_relaxed)) code |= JOY_FIRE;
    }
    if (code != run->aim_sent) {
      run->aim_sent = code;
      emu_post(EV_AIM, 0, code);
    }
  }
}

void apply_menu_command(const char* action) {
  if (!std::strcmp(action, "open")) {
    open_menu();
  } else if (!std::strcmp(action, "close")) {
    close_menu();
  } else if (!std::strcmp(action, "enter")) {
    menu_activate(menu_cur);
  } else {
    menu_nav(menu_cur, action);
  }
}

// "shot": the first call asks for a picture of the frame drawn next; the
// call after that frame finds it written. True once the step is done.
// After an answer, how long after it the picture was asked for is logged
// too: what the picture shows of a status line, shown for some seconds,
// depends on it, and a loaded machine may take the frame late.
bool play_shot(menu_step& m, double t) {
  if (run->shots_dir.empty()) {
    host_log_file("menu script: shot skipped (no BKM_SHOTS)");
    return true;
  }
  char name[32];
  std::snprintf(name, sizeof name, "m%02d.png", run->shots);
  if (m.shot_asked) {
    ++run->shots;
    host_log_file("menu script: shot %s", name);
    if (run->answer_at >= 0)
      host_log_file("menu script: shot %s asked %.2f s after the last answer", name,
                    run->shot_asked_at - run->answer_at);
    return true;
  }
  video_screenshot((run->shots_dir + "/" + name).c_str());
  m.shot_asked = 1;
  run->shot_asked_at = t;
  return false;
}

// Whether the answer to the last request has come by t; once it has, the
// steps after the request count from the time it came. An answer that
// closes the menu lets the game run on, and a loaded game that cannot run fails at its
// first step, with an answer of its own that opens the menu again: such an
// answer counts once the menu is open again or the game has sent a picture
// after the last answer.
bool answered(double t) {
  if (run->waiting == ANSWER_DUE) {
    if (menu_answer_due()) return false;
    run->waiting = ANSWER_PICTURE;
    if (!menu_open && presenter) host_log_file("menu script: answered; waiting for the game's next picture");
  }
  if (run->waiting == ANSWER_PICTURE) {
    if (!menu_open && presenter && present_pictures_since_text(presenter) == 0) return false;
    // The answer came earlier in the frame before this one, when the menu
    // took it and started its status line's time.
    run->answer_at = t - (now_s() - menu_answer_time());
    devtest_answered(run->script, run->request, run->answer_at);
    run->waiting = ANSWER_NONE;
    host_log_file("menu script: the answer came");
  }
  return true;
}

// The steps in their order, each once its time has come and every step
// before it is done: a shot waits for its frame, and the steps after it
// wait for the shot; the steps after a request wait for its answer. Each
// step done is logged (to the file), so a test can follow the states the
// menu went through. True when a shot of this frame was asked for.
bool play_menu(double t) {
  std::vector<menu_step>& steps = run->script.mseq;
  for (menu_step& m : steps) {
    if (m.done) continue;
    if (!answered(t) || !devtest_step_due(run->script, m.t, t)) return false;
    if (!std::strcmp(m.action, "shot")) {
      if (!play_shot(m, t)) return true;
    } else {
      apply_menu_command(m.action);
      host_log_file("menu script: %s", m.action);
      if (menu_answer_due()) {
        run->waiting = ANSWER_DUE;
        run->request = m.t;
      }
    }
    m.done = 1;
  }
  if (!answered(t)) return false;
  if (!steps.empty() && !run->menu_finished) {
    run->menu_finished = true;
    host_log_file("menu script: finished");
  }
  return false;
}

// As a main thread stuck inside the graphics driver: nothing that asks it
// anything reaches it any more.
[[noreturn]] void freeze() {
  host_log_file("test: the main thread stops here");
  for (;;) sleep_ms(1000);
}

} // namespace

void devtest_reset() { run.reset(); }

bool devtest_failed() { return run && run->script.cut; }

bool devtest_frame(double t, const char* screen_kind) {
  if (!std::getenv("BKM_TEST")) return false;
  if (!run) {
    run.emplace();
    run->script = devtest_read_env();
    if (const char* folder = std::getenv("BKM_SHOTS")) run->shots_dir = folder;
    // A script cut short would test something other than what was
    // written: the run ends at once, and fails (the reason is logged).
    if (run->script.cut) {
      host_log("test: a script is longer than it may be; the run ends with status 1");
      app_running.store(0);
      return false;
    }
  }
  if (run->script.cut) return false;
  devtest_note_kind(run->script, screen_kind, t);
  if (autopilot_names_typed.load() > 0) devtest_note_kind(run->script, name_typed_kind, t);
  if (run->script.has_freeze && devtest_due(run->script, run->script.freeze_at, t)) freeze();
  if (run->script.frame_sleep_ms > 0) sleep_ms(run->script.frame_sleep_ms);
  if (t > joystick_from_s && !run->script.player_input) input_set_kbd_state(devtest_joystick(run->script, t));
  play_keys(t);
  play_hold_and_aim(t);
  if (run->script.has_god_at && t > run->script.god_at && !god_mode) {
    god_mode = 1;
    emu_post(EV_GOD, 1, 0);
  }
  return play_menu(t);
}
