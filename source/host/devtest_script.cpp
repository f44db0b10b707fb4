// Reading the scripted test mode's variables. A script is a comma-separated
// list; an entry that does not make sense is logged and skipped, so a typo
// never turns into a different command.
#include "host/devtest_script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace {

// Calls fn for each comma-separated entry of text.
template <typename Fn>
void each_entry(const char* text, Fn fn) {
  if (!text) return;
  std::string all(text);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(',', start);
    if (end == std::string::npos) end = all.size();
    std::string entry = all.substr(start, end - start);
    if (!entry.empty()) fn(entry.c_str());
    start = end + 1;
  }
}

// The time before the entry's first colon and the rest after it.
bool split_entry(const char* entry, script_time* t, std::string* rest) {
  const char* colon = std::strchr(entry, ':');
  if (!colon) return false;
  if (!parse_script_time(std::string(entry, colon).c_str(), t)) return false;
  *rest = colon + 1;
  return true;
}

// "t:%i" exactly, with nothing after it; a number past an int's range is
// none (sscanf's %i would make anything of it).
bool time_and_int(const char* entry, script_time* t, int* value) {
  std::string rest;
  if (!split_entry(entry, t, &rest)) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(rest.c_str(), &end, 0);
  if (end == rest.c_str() || *end || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

// A frame slowed by more than a second is a frozen window, which
// BKM_FREEZE makes.
constexpr double max_frame_sleep_ms = 1000;

constexpr const char* menu_commands[] = {"open", "close", "enter", "shot", "up", "down",
                                         "left", "right", "tabprev", "tabnext"};

bool known_command(const char* action) {
  for (const char* c : menu_commands)
    if (!std::strcmp(c, action)) return true;
  return false;
}

bool env_number(const char* name, double* out) {
  const char* text = std::getenv(name);
  if (!text || !*text) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// A joystick byte, 0 to 255; anything else set is logged and ignored.
bool env_byte(const char* name, int* out) {
  const char* text = std::getenv(name);
  if (!text || !*text) return false;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 0);
  if (end == text || *end || v < 0 || v > 255) {
    host_log("%s: \"%s\" is not a joystick byte (0 to 255); ignored", name, text);
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

// "from:to" in seconds, the whole text.
bool parse_window(const char* text, double* from, double* to) {
  char* end = nullptr;
  const double a = std::strtod(text, &end);
  if (end == text || *end != ':' || !std::isfinite(a)) return false;
  const char* second = end + 1;
  const double b = std::strtod(second, &end);
  if (end == second || *end || !std::isfinite(b)) return false;
  *from = a;
  *to = b;
  return true;
}

// Keeps an entry while the script is within its limit. A script cut short
// would test something other than what was written, so the cut is logged
// once, after the whole text, and the run fails (cut).
template <typename T>
void keep(std::vector<T>& out, const T& entry, size_t limit, size_t* given) {
  if (++*given <= limit) out.push_back(entry);
}

void tell_cut(const char* name, size_t given, size_t limit, bool* cut) {
  if (given <= limit) return;
  host_log("%s: %zu entries, more than the %zu a script may have: the script is cut, and the run fails", name,
           given, limit);
  if (cut) *cut = true;
}

} // namespace

bool parse_script_time(const char* text, script_time* out) {
  script_time t;
  const char* number = text;
  const char* plus = std::strchr(text, '+');
  if (plus && std::isalpha(static_cast<unsigned char>(text[0]))) {
    const std::string name(text, plus);
    for (int k = 0; k < script_kind_count; ++k)
      if (name == script_kinds[k]) t.kind = k;
    if (t.kind == from_loop_start) return false;
    number = plus + 1;
  }
  char* end = nullptr;
  t.after = std::strtod(number, &end);
  if (end == number || *end || !std::isfinite(t.after)) return false;
  *out = t;
  return true;
}

void devtest_note_kind(devtest_script& s, const char* kind, double t) {
  // The player-count prompt starts a game, a restarted one too: its map,
  // shop and mission count from their first showing after it, not from
  // those of the game before.
  if (!std::strcmp(kind, "players"))
    for (const char* of_a_game : {"map", "shop", "game"})
      for (int k = 0; k < script_kind_count; ++k)
        if (!std::strcmp(of_a_game, script_kinds[k])) {
          s.kind_seen[static_cast<size_t>(k)] = -1;
          s.menu_delay[static_cast<size_t>(k + 1)] = 0;
        }
  for (int k = 0; k < script_kind_count; ++k)
    if (s.kind_seen[static_cast<size_t>(k)] < 0 && !std::strcmp(kind, script_kinds[k]))
      s.kind_seen[static_cast<size_t>(k)] = t;
}

bool devtest_due(const devtest_script& s, const script_time& when, double t) {
  if (when.kind == from_loop_start) return t >= when.after;
  const double seen = s.kind_seen[static_cast<size_t>(when.kind)];
  return seen >= 0 && t >= seen + when.after;
}

namespace {

// Seconds since the loop began at which a menu step of this time is due,
// the answers before it included; none while its kind has not shown.
std::optional<double> step_time(const devtest_script& s, const script_time& when) {
  const double delay = s.menu_delay[static_cast<size_t>(when.kind + 1)];
  if (when.kind == from_loop_start) return when.after + delay;
  const double seen = s.kind_seen[static_cast<size_t>(when.kind)];
  if (seen < 0) return std::nullopt;
  return seen + when.after + delay;
}

} // namespace

bool devtest_step_due(const devtest_script& s, const script_time& when, double t) {
  const std::optional<double> at = step_time(s, when);
  return at && t >= *at;
}

void devtest_answered(devtest_script& s, const script_time& when, double t) {
  const std::optional<double> at = step_time(s, when);
  if (at && t > *at) s.menu_delay[static_cast<size_t>(when.kind + 1)] += t - *at;
}

std::vector<timed_joy> parse_joyseq(const char* text, bool* cut) {
  std::vector<timed_joy> out;
  size_t given = 0;
  each_entry(text, [&](const char* entry) {
    timed_joy j{};
    if (!time_and_int(entry, &j.t, &j.joy) || j.joy < 0 || j.joy > 255) {
      host_log("BKM_JOYSEQ: entry \"%s\" skipped", entry);
      return;
    }
    keep(out, j, max_joyseq, &given);
  });
  tell_cut("BKM_JOYSEQ", given, max_joyseq, cut);
  return out;
}

std::vector<scripted_key> parse_keys(const char* text, bool* cut) {
  std::vector<scripted_key> out;
  size_t given = 0;
  each_entry(text, [&](const char* entry) {
    scripted_key k{};
    if (!time_and_int(entry, &k.t, &k.code) || k.code < 1 || k.code > 127) {
      host_log("BKM_KEYS: entry \"%s\" skipped", entry);
      return;
    }
    keep(out, k, max_script_keys, &given);
  });
  tell_cut("BKM_KEYS", given, max_script_keys, cut);
  return out;
}

std::vector<menu_step> parse_mseq(const char* text, bool* cut) {
  std::vector<menu_step> out;
  size_t given = 0;
  each_entry(text, [&](const char* entry) {
    menu_step m{};
    std::string action;
    if (!split_entry(entry, &m.t, &action)) {
      host_log("BKM_MSEQ: entry \"%s\" skipped", entry);
      return;
    }
    std::snprintf(m.action, sizeof m.action, "%s", action.c_str());
    if (!known_command(m.action)) {
      host_log("BKM_MSEQ: unknown command \"%s\" skipped", m.action);
      return;
    }
    keep(out, m, max_menu_steps, &given);
  });
  tell_cut("BKM_MSEQ", given, max_menu_steps, cut);
  return out;
}

devtest_script devtest_read_env() {
  devtest_script s;
  s.joyseq = parse_joyseq(std::getenv("BKM_JOYSEQ"), &s.cut);
  s.keys = parse_keys(std::getenv("BKM_KEYS"), &s.cut);
  s.mseq = parse_mseq(std::getenv("BKM_MSEQ"), &s.cut);
  if (const char* hold = std::getenv("BKM_HOLD"); hold && *hold) {
    s.has_hold = parse_window(hold, &s.hold_from, &s.hold_to);
    if (!s.has_hold) host_log("BKM_HOLD: \"%s\" is not from:to in seconds; ignored", hold);
  }
  double v;
  if (env_byte("BKM_AIM", &s.aim)) {
    s.has_aim = true;
    env_number("BKM_AIM_FROM", &s.aim_from);
    env_number("BKM_AIM_TO", &s.aim_to);
  }
  s.has_god_at = env_number("BKM_GOD_AT", &s.god_at);
  if (const char* freeze = std::getenv("BKM_FREEZE"); freeze && *freeze) {
    s.has_freeze = parse_script_time(freeze, &s.freeze_at);
    if (!s.has_freeze) host_log("BKM_FREEZE: \"%s\" is not a script time; ignored", freeze);
  }
  s.has_push = env_byte("BKM_PUSH", &s.push);
  s.no_input = std::getenv("BKM_NOINPUT") != nullptr;
  s.player_input = std::getenv("BKM_PLAYER_INPUT") != nullptr;
  if (env_number("BKM_FRAME_SLEEP", &v)) {
    s.frame_sleep_ms = std::clamp(v, 0.0, max_frame_sleep_ms);
    if (s.frame_sleep_ms != v) host_log("BKM_FRAME_SLEEP: %g ms taken as %g ms", v, s.frame_sleep_ms);
  }
  return s;
}

int devtest_joystick(const devtest_script& s, double t) {
  if (!s.joyseq.empty()) {
    int joy = 0;
    for (const timed_joy& j : s.joyseq)
      if (devtest_due(s, j.t, t)) joy = j.joy;
    return joy;
  }
  if (s.no_input) return 0;
  const int a = static_cast<int>(std::floor(25 * t));
  if (s.has_push) return a % 6 < 3 ? s.push | 0x80 : s.push;
  const int phase = (a / 30) % 6;
  const int dir = phase == 1 ? 5 : phase == 3 ? 9 : 1;
  return a % 10 < 5 ? dir | 0x80 : dir;
}
