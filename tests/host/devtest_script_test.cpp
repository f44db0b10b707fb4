// The scripted test mode's variables: lists that parse, entries that are
// skipped, and player 1's scripted joystick over time.
#include "host/devtest_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/log_capture.h"

namespace {

TEST(DevtestScript, JoystickSequenceSkipsBadEntriesAndKeepsLaterOnes) {
  log_capture log;
  struct row {
    const char* text;
    std::vector<std::pair<double, int>> want;
  } rows[] = {
      {"1.5:9,2:0x81,3:0", {{1.5, 9}, {2, 0x81}, {3, 0}}},
      {"1:9,oops,2:x,2.5:,3:4", {{1, 9}, {3, 4}}},
      {"1:9,,4:8", {{1, 9}, {4, 8}}},
      {"1:2:3,5:1", {{5, 1}}},
      {"", {}},
      // A joystick byte, and no number past an int's range.
      {"1:255,2:256,3:-1,4:4294967297,5:99999999999999999999,6:0", {{1, 255}, {6, 0}}},
  };
  for (const row& r : rows) {
    std::vector<timed_joy> got = parse_joyseq(r.text);
    ASSERT_EQ(got.size(), r.want.size()) << r.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].t.kind, from_loop_start) << r.text;
      EXPECT_EQ(got[i].t.after, r.want[i].first) << r.text;
      EXPECT_EQ(got[i].joy, r.want[i].second) << r.text;
    }
  }
  EXPECT_TRUE(log.has("BKM_JOYSEQ: entry \"oops\" skipped")) << log.text();
  EXPECT_TRUE(log.has("BKM_JOYSEQ: entry \"2:256\" skipped")) << log.text();
  EXPECT_TRUE(log.has("BKM_JOYSEQ: entry \"4:4294967297\" skipped")) << log.text();
  EXPECT_EQ(parse_joyseq(nullptr).size(), 0u);
}

// A list keeps at most so many entries; a longer one keeps its first, says
// so once and is marked cut, so that the run fails rather than test less
// than was written. Entries skipped for their form do not count.
TEST(DevtestScript, AListLongerThanItsLimitIsCutAndSaysSo) {
  struct list {
    const char* name;
    size_t limit;
    const char* entry;  // %d: the entry's time
    size_t (*parse)(const char*, bool*);
  } lists[] = {
      {"BKM_JOYSEQ", max_joyseq, "%d:1", [](const char* t, bool* c) { return parse_joyseq(t, c).size(); }},
      {"BKM_KEYS", max_script_keys, "%d:2", [](const char* t, bool* c) { return parse_keys(t, c).size(); }},
      {"BKM_MSEQ", max_menu_steps, "%d:down", [](const char* t, bool* c) { return parse_mseq(t, c).size(); }},
  };
  for (const list& l : lists) {
    auto script = [&](size_t good, size_t bad) {
      std::string text;
      char entry[32];
      for (size_t i = 0; i < good; ++i) {
        std::snprintf(entry, sizeof entry, l.entry, static_cast<int>(i));
        text += std::string(entry) + ",";
      }
      for (size_t i = 0; i < bad; ++i) text += "x:1,";
      return text;
    };
    const std::string cut_line = std::string(l.name) + ": " + std::to_string(l.limit + 1) + " entries, more than the " +
                                 std::to_string(l.limit) + " a script may have: the script is cut, and the run fails";
    {
      log_capture log;
      bool cut = false;
      EXPECT_EQ(l.parse(script(l.limit, 3).c_str(), &cut), l.limit) << l.name;
      EXPECT_FALSE(cut) << l.name << ": at its limit, with entries skipped";
      EXPECT_EQ(log.text().find("cut"), std::string::npos) << log.text();
    }
    {
      log_capture log;
      bool cut = false;
      EXPECT_EQ(l.parse(script(l.limit + 1, 0).c_str(), &cut), l.limit) << l.name;
      EXPECT_TRUE(cut) << l.name;
      EXPECT_TRUE(log.has(cut_line)) << log.text();
      EXPECT_EQ(l.parse(script(l.limit + 1, 0).c_str(), nullptr), l.limit) << l.name << ": no flag asked for";
    }
  }
}

TEST(DevtestScript, KeysTakeStScanCodesOnly) {
  log_capture log;
  std::vector<scripted_key> got = parse_keys("1:2,1.5:0,2:128,2.5:127,3:-1,4:300,5:3,6:1");
  std::vector<int> codes;
  for (const scripted_key& k : got) codes.push_back(k.code);
  EXPECT_EQ(codes, (std::vector<int>{2, 127, 3, 1}));
  for (const scripted_key& k : got) EXPECT_EQ(k.state, KEY_WAITING);
  EXPECT_TRUE(log.has("BKM_KEYS: entry \"2:128\" skipped")) << log.text();
  EXPECT_TRUE(log.has("BKM_KEYS: entry \"4:300\" skipped")) << log.text();
}

TEST(DevtestScript, MenuScriptsKeepOnlyMenuCommands) {
  log_capture log;
  std::vector<menu_step> got =
      parse_mseq("0:open,0.5:down,1:tabnext,1.5:right,2:enter,2.5:tabnextandmore,3:lfet,3.5:up,4:close,4.5:shot,x:up,5");
  std::vector<std::string> actions;
  std::vector<double> times;
  for (const menu_step& m : got) {
    actions.push_back(m.action);
    times.push_back(m.t.after);
    EXPECT_EQ(m.done, 0);
  }
  EXPECT_EQ(actions, (std::vector<std::string>{"open", "down", "tabnext", "right", "enter", "up", "close", "shot"}));
  EXPECT_EQ(times, (std::vector<double>{0, 0.5, 1, 1.5, 2, 3.5, 4, 4.5}));
  // A long command is cut to 11 characters before it is judged.
  EXPECT_TRUE(log.has("BKM_MSEQ: unknown command \"tabnextandm\" skipped")) << log.text();
  EXPECT_TRUE(log.has("BKM_MSEQ: unknown command \"lfet\" skipped")) << log.text();
  EXPECT_TRUE(log.has("BKM_MSEQ: entry \"x:up\" skipped")) << log.text();
}

TEST(DevtestScript, TimesCountFromTheStartOrFromAScreenKind) {
  struct row {
    const char* text;
    bool ok;
    int kind;
    double after;
  } rows[] = {
      {"1.5", true, from_loop_start, 1.5}, {"+2", true, from_loop_start, 2},
      {"map+1.5", true, 2, 1.5},           {"players+0", true, 1, 0},
      {"game+0.25", true, 4, 0.25},        {"other+3", true, 0, 3},
      {"name+0.06", true, 5, 0.06},        {"Name+1", false, 0, 0},
      {"town+1", false, 0, 0},             {"map", false, 0, 0},
      {"map+", false, 0, 0},               {"map+1x", false, 0, 0},
      {"map+1+2", false, 0, 0},            {"Map+1", false, 0, 0},
      {"map+inf", false, 0, 0},            {"inf", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const row& r : rows) {
    script_time t{3, 9};
    ASSERT_EQ(parse_script_time(r.text, &t), r.ok) << r.text;
    if (!r.ok) {
      EXPECT_EQ(t.kind, 3) << r.text;  // left alone
      continue;
    }
    EXPECT_EQ(t.kind, r.kind) << r.text;
    EXPECT_EQ(t.after, r.after) << r.text;
  }
  log_capture log;
  ASSERT_EQ(parse_keys("players+0.5:2,town+1:2").size(), 1u);
  EXPECT_TRUE(log.has("BKM_KEYS: entry \"town+1:2\" skipped")) << log.text();
  std::vector<menu_step> steps = parse_mseq("map+1:open,map:open");
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].t.kind, 2);
  EXPECT_TRUE(log.has("BKM_MSEQ: entry \"map:open\" skipped")) << log.text();
}

TEST(DevtestScript, AScreenKindCountsFromItsFirstFrame) {
  devtest_script s;
  s.joyseq = parse_joyseq("1:0x80,players+0:0,map+1:8,map+1.5:0");
  struct row {
    double t;
    const char* kind;
    int want;
  } rows[] = {
      {0.5, "other", 0},    // before the first entry
      {2, "other", 0x80},   // fire until the player-count screen shows
      {9, "other", 0x80},
      {9.5, "players", 0},  // from its first frame
      {10, "map", 0},       // the map, but not a second yet
      {10.9, "map", 0},
      {11, "shop", 8},      // later frames of other kinds move nothing
      {11.2, "map", 8},
      {11.5, "other", 0},
      {30, "map", 0},
  };
  for (const row& r : rows) {
    devtest_note_kind(s, r.kind, r.t);
    EXPECT_EQ(devtest_joystick(s, r.t), r.want) << r.t << " " << r.kind;
  }
  EXPECT_EQ(s.kind_seen[0], 0.5);
  EXPECT_EQ(s.kind_seen[1], 9.5);
  EXPECT_EQ(s.kind_seen[2], 10);
  EXPECT_TRUE(devtest_due(s, {3, 0}, 11));    // the shop showed at 11
  EXPECT_FALSE(devtest_due(s, {4, 0}, 1e6));  // no game frame yet
  EXPECT_FALSE(devtest_due(s, {-1, 40}, 30));
  for (int k = 0; k < script_kind_count; ++k)
    EXPECT_FALSE(devtest_due(devtest_script{}, {k, 0}, 1e6)) << script_kinds[k] << " not seen yet";
  // The autopilot's name typed counts as a kind of its own.
  devtest_note_kind(s, name_typed_kind, 20);
  EXPECT_FALSE(devtest_due(s, {5, 0.5}, 20.4));
  EXPECT_TRUE(devtest_due(s, {5, 0.5}, 20.5));
}

// A restart shows the player-count prompt again: the map, shop and mission
// of the game it starts count from their own first showing, and the
// answers to the steps of the game before it move nothing of it.
TEST(DevtestScript, APlayerCountPromptStartsAGamesTimesAnew) {
  devtest_script s;
  devtest_note_kind(s, "other", 0.5);
  devtest_note_kind(s, "players", 5);
  devtest_note_kind(s, "map", 8);
  devtest_answered(s, {2, 1}, 10);  // asked at map+1 (9)
  devtest_note_kind(s, "shop", 12);
  devtest_note_kind(s, "game", 15);
  devtest_note_kind(s, name_typed_kind, 20);
  devtest_note_kind(s, "other", 25);
  devtest_note_kind(s, "players", 30);
  for (int k : {2, 3, 4}) EXPECT_FALSE(devtest_due(s, {k, 0}, 1e6)) << script_kinds[k] << " of the game before";
  EXPECT_TRUE(devtest_due(s, {0, 0}, 0.5)) << "the other screens keep their first showing";
  EXPECT_TRUE(devtest_due(s, {1, 0}, 5)) << "the prompt keeps its first showing";
  EXPECT_TRUE(devtest_due(s, {5, 0}, 20)) << "the name typed keeps its time";
  devtest_note_kind(s, "players", 31);
  devtest_note_kind(s, "map", 33);
  devtest_note_kind(s, "players", 33.5);  // a prompt's frame again, before...
  devtest_note_kind(s, "map", 34);        // ...the map for good
  EXPECT_EQ(s.kind_seen[2], 34);
  EXPECT_FALSE(devtest_step_due(s, {2, 1}, 34.99));
  EXPECT_TRUE(devtest_step_due(s, {2, 1}, 35));
  devtest_note_kind(s, "shop", 40);
  EXPECT_EQ(s.kind_seen[3], 40);
  EXPECT_EQ(s.kind_seen[2], 34) << "the map's first showing of this game stays";
}

// A menu step's time counts from the answers to the requests of its time
// base before it; steps of other bases, and the other lists, keep theirs.
TEST(DevtestScript, AnswersMoveTheLaterMenuStepsOfTheirBase) {
  devtest_script s;
  devtest_note_kind(s, "other", 0.5);
  devtest_note_kind(s, "map", 10);
  devtest_answered(s, {from_loop_start, 2}, 5);  // asked at 2, answered at 5
  devtest_answered(s, {2, 1}, 11.25);             // asked at map+1 (11)
  devtest_answered(s, {2, 3}, 13.5);              // map+3 is now 13.25
  devtest_answered(s, {1, 0}, 50);                // no player-count screen yet
  struct row {
    script_time when;
    double t;
    bool due;
  } rows[] = {
      {{from_loop_start, 2.5}, 5.49, false}, {{from_loop_start, 2.5}, 5.5, true},
      {{0, 1}, 1.5, true},                   {{0, 1}, 1.49, false},
      {{2, 4}, 14.49, false},                {{2, 4}, 14.5, true},
      {{1, 0}, 1e6, false},                  {{3, 0}, 1e6, false},
  };
  for (const row& r : rows)
    EXPECT_EQ(devtest_step_due(s, r.when, r.t), r.due) << r.when.kind << "+" << r.when.after << " at " << r.t;
  EXPECT_TRUE(devtest_due(s, {from_loop_start, 2.5}, 2.5)) << "keys and joystick keep their times";
  devtest_note_kind(s, "players", 60);
  EXPECT_TRUE(devtest_step_due(s, {1, 0}, 60)) << "an answer before the screen showed moves nothing";
}

TEST(DevtestScript, PlayerOnesJoystickOverTime) {
  devtest_script seq;
  seq.joyseq = parse_joyseq("2:8,1:4,3:0x81");
  devtest_script none;
  none.no_input = true;
  devtest_script push;
  push.has_push = true;
  push.push = 2;
  devtest_script pattern;
  struct row {
    const devtest_script* s;
    double t;
    int want;
  } rows[] = {
      // The last entry in the list whose time has come, in list order.
      {&seq, 0.5, 0}, {&seq, 1.0, 4}, {&seq, 2.5, 4}, {&seq, 3.0, 0x81},
      {&none, 5, 0},
      // ⌊25t⌋ mod 6 < 3: fire on.
      {&push, 0.0, 0x82}, {&push, 0.1, 0x82}, {&push, 0.13, 2}, {&push, 0.25, 0x82},
      // ⌊25t⌋ = a: up with fire while a mod 10 < 5; up-left in the second
      // 30-frame phase, up-right in the fourth.
      {&pattern, 0.0, 0x81}, {&pattern, 0.21, 1}, {&pattern, 1.21, 0x85}, {&pattern, 1.41, 5},
      {&pattern, 2.41, 0x81}, {&pattern, 3.61, 0x89}, {&pattern, 7.21, 0x81}, {&pattern, 8.41, 0x85},
  };
  for (const row& r : rows) EXPECT_EQ(devtest_joystick(*r.s, r.t), r.want) << r.t;
}

TEST(DevtestScript, TheEnvironmentFillsTheScript) {
  setenv("BKM_HOLD", "2:4.5", 1);
  setenv("BKM_AIM", "9", 1);
  setenv("BKM_AIM_FROM", "1", 1);
  setenv("BKM_GOD_AT", "3", 1);
  setenv("BKM_KEYS", "1:2", 1);
  devtest_script s = devtest_read_env();
  EXPECT_TRUE(s.has_hold);
  EXPECT_EQ(s.hold_from, 2);
  EXPECT_EQ(s.hold_to, 4.5);
  EXPECT_TRUE(s.has_aim);
  EXPECT_EQ(s.aim, 9);
  EXPECT_EQ(s.aim_from, 1);
  EXPECT_EQ(s.aim_to, 1e9);
  EXPECT_TRUE(s.has_god_at);
  EXPECT_EQ(s.god_at, 3);
  EXPECT_FALSE(s.has_push);
  EXPECT_FALSE(s.no_input);
  EXPECT_FALSE(s.player_input);
  ASSERT_EQ(s.keys.size(), 1u);
  setenv("BKM_PLAYER_INPUT", "1", 1);
  EXPECT_TRUE(devtest_read_env().player_input);
  for (const char* v : {"BKM_HOLD", "BKM_AIM", "BKM_AIM_FROM", "BKM_GOD_AT", "BKM_KEYS", "BKM_PLAYER_INPUT"}) unsetenv(v);
  s = devtest_read_env();
  EXPECT_FALSE(s.has_hold || s.has_aim || s.has_god_at || s.player_input);
  EXPECT_TRUE(s.keys.empty());
}

// A script read from the environment is cut when any of its lists is.
TEST(DevtestScript, TheEnvironmentsScriptIsCutWhenAListIs) {
  log_capture log;
  auto entries = [](int n, const char* what) {
    std::string text;
    for (int i = 0; i < n; ++i) text += std::to_string(i) + what + ",";
    return text;
  };
  struct row {
    const char* var;
    std::string text;
    bool cut;
  } rows[] = {
      {"BKM_MSEQ", entries(max_menu_steps, ":down"), false},
      {"BKM_MSEQ", entries(max_menu_steps + 1, ":down"), true},
      {"BKM_KEYS", entries(max_script_keys + 1, ":2"), true},
      {"BKM_JOYSEQ", entries(max_joyseq + 1, ":1"), true},
  };
  for (const row& r : rows) {
    setenv(r.var, r.text.c_str(), 1);
    EXPECT_EQ(devtest_read_env().cut, r.cut) << r.var << " " << r.text;
    unsetenv(r.var);
  }
  EXPECT_FALSE(devtest_read_env().cut);
}

// The single values: a hold window is "from:to" whole, a pushed or aimed
// joystick state a byte; anything else is logged and ignored, never cut
// or wrapped into another value.
TEST(DevtestScript, HoldPushAndAimTakeOnlyWhatTheyCanPlay) {
  struct row {
    const char* var;
    const char* text;
    bool has;
    double a, b;  // the window, or the byte
  } rows[] = {
      {"BKM_HOLD", "2:4.5", true, 2, 4.5},      {"BKM_HOLD", "5:8,10:12", false, 0, 0},
      {"BKM_HOLD", "5", false, 0, 0},           {"BKM_HOLD", "5:", false, 0, 0},
      {"BKM_HOLD", ":8", false, 0, 0},          {"BKM_HOLD", "5:8x", false, 0, 0},
      {"BKM_HOLD", "inf:8", false, 0, 0},       {"BKM_PUSH", "2", true, 2, 0},
      {"BKM_PUSH", "0x81", true, 0x81, 0},      {"BKM_PUSH", "255", true, 255, 0},
      {"BKM_PUSH", "0", true, 0, 0},
      {"BKM_PUSH", "256", false, 0, 0},         {"BKM_PUSH", "-1", false, 0, 0},
      {"BKM_PUSH", "1e20", false, 0, 0},        {"BKM_PUSH", "1.5", false, 0, 0},
      {"BKM_AIM", "9", true, 9, 0},             {"BKM_AIM", "4294967305", false, 0, 0},
      {"BKM_AIM", "up", false, 0, 0},
  };
  for (const row& r : rows) {
    log_capture log;
    setenv(r.var, r.text, 1);
    const devtest_script s = devtest_read_env();
    unsetenv(r.var);
    const std::string var = r.var;
    const bool has = var == "BKM_HOLD" ? s.has_hold : var == "BKM_PUSH" ? s.has_push : s.has_aim;
    EXPECT_EQ(has, r.has) << r.var << "=" << r.text;
    if (!r.has) {
      const std::string why = var == "BKM_HOLD" ? "is not from:to in seconds" : "is not a joystick byte (0 to 255)";
      EXPECT_TRUE(log.has(var + ": \"" + r.text + "\" " + why + "; ignored")) << log.text();
      continue;
    }
    if (var == "BKM_HOLD") {
      EXPECT_EQ(s.hold_from, r.a) << r.text;
      EXPECT_EQ(s.hold_to, r.b) << r.text;
    } else {
      EXPECT_EQ(var == "BKM_PUSH" ? s.push : s.aim, r.a) << r.text;
    }
  }
}

// The main thread stops at a script time; a text that is none stops nothing.
TEST(DevtestScript, FreezeTakesAScriptTime) {
  struct row {
    const char* text;
    bool has;
    int kind;
    double after;
  };
  for (const row& r : {row{"map+2", true, 2, 2}, row{"1.5", true, from_loop_start, 1.5},
                       row{"soon", false, 0, 0}, row{"map+", false, 0, 0}}) {
    setenv("BKM_FREEZE", r.text, 1);
    const devtest_script s = devtest_read_env();
    EXPECT_EQ(s.has_freeze, r.has) << r.text;
    if (!r.has) continue;
    EXPECT_EQ(s.freeze_at.kind, r.kind) << r.text;
    EXPECT_EQ(s.freeze_at.after, r.after) << r.text;
  }
  unsetenv("BKM_FREEZE");
  EXPECT_FALSE(devtest_read_env().has_freeze);
}

// A slow picture for the tests: milliseconds each frame sleeps, held
// between none and a second (longer is a frozen window).
TEST(DevtestScript, FrameSleepIsHeldWithinASecond) {
  struct row {
    const char* text;
    double ms;
  };
  for (const row& r : {row{"40", 40}, row{"12.5", 12.5}, row{"0", 0}, row{"-5", 0}, row{"5000", 1000},
                       row{"slow", 0}, row{"", 0}, row{"inf", 0}}) {
    log_capture log;
    setenv("BKM_FRAME_SLEEP", r.text, 1);
    EXPECT_EQ(devtest_read_env().frame_sleep_ms, r.ms) << r.text;
    // A value held is said.
    const bool held = std::string(r.text) == "-5" || std::string(r.text) == "5000";
    EXPECT_EQ(log.text().find("BKM_FRAME_SLEEP: ") != std::string::npos, held) << r.text << ": " << log.text();
  }
  {
    log_capture log;
    setenv("BKM_FRAME_SLEEP", "5000", 1);
    devtest_read_env();
    EXPECT_TRUE(log.has("BKM_FRAME_SLEEP: 5000 ms taken as 1000 ms")) << log.text();
  }
  unsetenv("BKM_FRAME_SLEEP");
  EXPECT_EQ(devtest_read_env().frame_sleep_ms, 0);
}

}  // namespace
