// The options menu: its tabs, what each setter posts, the slot labels and
// the shader items.
#include "host/window/menu_options.h"

#include "graphics/gfxpack.h"
#include "graphics/present.h"
#include "host/emu_events.h"
#include "host/language.h"
#include "host/options.h"
#include "host/settings.h"
#include "host/window/menu_layer.h"
#include "host/window/app_state.h"
#include "host/window/video.h"
#include "host/window/video_check.h"
#include "host/window/video_settings.h"
#include "host/window/video_state.h"
#include "host/window/ui2d.h"
#include "sound/audio_output.h"
#include "support/graphics/pack_assets.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "refused_checks.h"
#include "test_guards.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> tab_labels(const menu* m) {
  std::vector<std::string> out;
  for (int i = 0; i < m->count; ++i)
    if (m->items[i].kind == MI_TAB) out.push_back(m->items[i].label);
  return out;
}

int find(const menu* m, const char* label) {
  for (int i = 0; i < m->count; ++i)
    if (!std::strcmp(m->items[i].label, label)) return i;
  return -1;
}

// Puts the cursor on the item, its tab current.
void point_at(menu* m, int index) {
  int tab = -1;
  for (int i = 0; i <= index; ++i)
    if (m->items[i].kind == MI_TAB) ++tab;
  m->tab = tab < 0 ? 0 : tab;
  m->tab_focus = 0;
  m->cursor = index;
}

class menu_options_test : public ::testing::Test {
 protected:
  temp_dir dir;
  void SetUp() override {
    setenv("BKM_TEST", "1", 1);
    lang_init(BKM_TEST_LANGUAGES);
    lang_set("en");
    std::snprintf(save_dir, sizeof save_dir, "%s", dir.path.c_str());
    god_mode = infinite_money = 0;
    evq_open();
  }
  void TearDown() override {
    close_menu();
    evq_close();
  }
  std::vector<emu_event> drain() {
    std::vector<emu_event> out;
    emu_event e;
    while (ev_pop(&e)) out.push_back(e);
    return out;
  }
};

// A shader file that builds and draws.
const std::string plain_shader =
    "#if defined(VERTEX)\nin vec4 VertexCoord; void main() { gl_Position = VertexCoord; }\n"
    "#elif defined(FRAGMENT)\nout vec4 o; void main() { o = vec4(1.0); }\n#endif\n";

// The options menu in a window whose shader choices are checked, their
// verdicts kept in the test's folder. A test writes its shader files,
// then opens it.
class menu_shader_test : public menu_options_test {
 protected:
  log_capture log;
  saved_env env{"BKM_CHECK_FAULT"};
  const std::string verdicts = dir / "shader_checks.txt";
  menu* m = nullptr;
  video_cfg saved = vcfg;

  void SetUp() override {
    menu_options_test::SetUp();
    unsetenv("BKM_CHECK_FAULT");
  }
  void TearDown() override {
    video_close();
    video_set_shader_check("", "");
    vcfg = saved;
    menu_options_test::TearDown();
  }
  void open_shader_menu() {
    video_set_shader_check(BKM_PROGRAM_PATH, verdicts.c_str());
    ASSERT_EQ(video_open(640, 400, 320, 200, dir.path.c_str()), 1) << video_take_error();
    menu_build(0, 1, 0);
    m = menu_options;
    saved = vcfg;
  }
  // Draws until the check's line gives way to its verdict's.
  std::string until_verdict() {
    for (int i = 0; i < 12000 && std::string_view(m->status).starts_with("Checking"); ++i) {
      video_draw();
      usleep(5000);
      menu_shader_check_frame();
    }
    return m->status;
  }
  // The kept verdict on plain.glsl of a frame drawn with it that did not
  // end, on this driver.
  static shader_check_entry frozen_plain() {
    auto gl = [](GLenum what) { return std::string(reinterpret_cast<const char*>(glGetString(what))); };
    shader_check_entry frozen;
    frozen.hash = shader_file_hash(plain_shader);
    frozen.driver = {gl(GL_VENDOR), gl(GL_RENDERER), gl(GL_VERSION)};
    frozen.verdict = shader_verdict::freeze;
    frozen.amount = 10;
    frozen.reason = "a frame drawn with it did not end in 10 s";
    return frozen;
  }
};

TEST_F(menu_options_test, TabsFollowAudioAndVideo) {
  menu_build(0, 1, 0);
  EXPECT_EQ(tab_labels(menu_options),
            (std::vector<std::string>{"tab.game", "tab.video", "tab.motion", "tab.controls",
                                      "tab.system"}));
  EXPECT_EQ(find(menu_options, "menu.low_latency_audio"), -1);
  EXPECT_STREQ(menu_options->items[0].hint, "tab.game.hint");
  EXPECT_STREQ(menu_options->items[find(menu_options, "  menu.glow")].hint, "menu.glow.hint");
  EXPECT_EQ(menu_cur, menu_options);

  menu_build(1, 0, 0);
  EXPECT_EQ(tab_labels(menu_options),
            (std::vector<std::string>{"tab.game", "tab.sound", "tab.video", "tab.motion",
                                      "tab.controls", "tab.system"}));
  // Without OpenGL the video tab holds full screen alone.
  int video = find(menu_options, "tab.video");
  EXPECT_STREQ(menu_options->items[video + 1].label, "menu.fullscreen_f11");
  EXPECT_EQ(menu_options->items[video + 2].kind, MI_TAB);
  EXPECT_NE(find(menu_options, "  menu.audio_sync_trim_ms"), -1);
}

TEST_F(menu_options_test, SettersPostTheirEvents) {
  menu_build(1, 1, 0);
  menu* m = menu_options;
  master_volume = 0.5;
  for (double& v : part_volume) v = 0.5;
  sound_on = 1;
  multichannel_fx = 0;
  fx_pan = 0;
  menu_slot = 2;
  struct {
    const char* label;
    int confirm;  // 1: confirm, 0: "right"
    int kind;
    double a, b;
    int awaits;  // stays open until the emulation answers
  } cases[] = {
      {"menu.invulnerability_testing", 0, EV_GOD, 1, 0, 0},
      {"menu.infinite_money_testing", 0, EV_MONEY, 1, 0, 0},
      {"menu.sound", 0, EV_AUDIO, 0, 0, 0},
      {"menu.volume", 0, EV_VOLUME, 0.6, 0, 0},
      {"  menu.music_mp3", 0, EV_PART_VOLUME, 0, 0.6, 0},
      {"  menu.music_ym2149f", 0, EV_PART_VOLUME, 1, 0.6, 0},
      {"  menu.sampled_fx", 0, EV_PART_VOLUME, 2, 0.6, 0},
      {"  menu.fx_ym2149f", 0, EV_PART_VOLUME, 3, 0.6, 0},
      {"menu.multichannel_fx", 0, EV_SFX_MULTI, 1, 0, 0},
      {"menu.fx_stereo_panning", 0, EV_SFX_PAN, 1, 0, 0},
      {"menu.save_game", 1, EV_SAVE_SLOT, 2, 0, 0},
      {"menu.restart_game_1_or_2_players", 1, EV_RESTART, 0, 0, 1},
      {"menu.back_to_the_mission_map", 1, EV_BACK_TO_MAP, 0, 0, 1},
      {"menu.frame_interpolation", 0, EV_LEAD, -1, 0, 0},
  };
  for (const auto& c : cases) {
    open_menu();
    drain();
    int index = find(m, c.label);
    ASSERT_GE(index, 0) << c.label;
    point_at(m, index);
    if (c.confirm) {
      menu_activate(m);
    } else {
      menu_nav(m, "right");
    }
    std::vector<emu_event> got = drain();
    ASSERT_FALSE(got.empty()) << c.label;
    EXPECT_EQ(got[0].kind, c.kind) << c.label;
    if (c.a >= 0) {
      EXPECT_DOUBLE_EQ(got[0].a, c.a) << c.label;
      EXPECT_DOUBLE_EQ(got[0].b, c.b) << c.label;
    }
    EXPECT_TRUE(menu_open) << c.label;
    menu_take_toast("answer", TOAST_DONE);
    EXPECT_EQ(menu_open, !c.awaits) << c.label;
    close_menu();
  }
}

// The testing switches show what is in force, not what the menu last set:
// god mode switched on at start or by a test script shows as on, and the
// switch then turns it off.
TEST_F(menu_options_test, TestingSwitchesShowTheLiveState) {
  menu_build(0, 1, 0);
  menu* m = menu_options;
  struct {
    const char* label;
    int* live;
    int kind;
  } rows[] = {
      {"menu.invulnerability_testing", &god_mode, EV_GOD},
      {"menu.infinite_money_testing", &infinite_money, EV_MONEY},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    const int index = find(m, r.label);
    ASSERT_GE(index, 0);
    char text[64];
    *r.live = 0;
    EXPECT_STREQ(menu_value_text(m->items[index], text, sizeof text), tr("val.off"));
    *r.live = 1;  // behind the menu's back
    EXPECT_STREQ(menu_value_text(m->items[index], text, sizeof text), tr("val.on"));
    open_menu();
    drain();
    point_at(m, index);
    menu_nav(m, "right");
    const std::vector<emu_event> got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, r.kind);
    EXPECT_EQ(got[0].a, 0);
    EXPECT_EQ(*r.live, 0);
    EXPECT_STREQ(menu_value_text(m->items[index], text, sizeof text), tr("val.off"));
    close_menu();
  }
}

TEST_F(menu_options_test, MusicPackChoice) {
  const std::string root = dir / "music";
  for (const char* pack : {"Arrange", "remix"}) {
    std::filesystem::create_directories(root + "/" + pack);
    spit(root + "/" + pack + "/map.ogg", "x");
  }
  spit(root + "/mission.mp3", "x");
  std::snprintf(music_root, sizeof music_root, "%s", root.c_str());
  game_data_dir[0] = 0;
  mp3_on = 1;
  std::snprintf(music_pack, sizeof music_pack, "ARRANGE");
  menu_build(1, 1, 0);
  menu* m = menu_options;
  open_menu();  // the list is made again and the pack checked
  drain();
  EXPECT_STREQ(music_pack, "Arrange");
  const menu_item& item = m->items[find(m, "menu.music_pack")];
  ASSERT_EQ(item.count(), 4);
  const std::vector<std::string> texts = {item.text(0), item.text(1), item.text(2), item.text(3)};
  EXPECT_EQ(texts, (std::vector<std::string>{"Atari ST chip", "Music folder", "Arrange", "Remix"}));
  EXPECT_STREQ(item.text(4), "");
  EXPECT_EQ(item.get_index(), 2);

  struct row {
    int index;
    std::vector<int> kinds;
    int mp3;
    const char* pack;
    const char* status;
  };
  const row rows[] = {
      {3, {EV_MP3, EV_MUSIC_DIR}, 1, "remix", "Music: Remix"},
      {0, {EV_MP3}, 0, "remix", "Music: Atari ST chip"},
      {1, {EV_MP3, EV_MUSIC_DIR}, 1, "", "Music: Music folder"},
      {4, {}, 1, "", "Music: Music folder"},  // outside the list: nothing
  };
  for (const row& r : rows) {
    item.set_index(r.index);
    std::vector<int> kinds;
    for (const emu_event& e : drain()) {
      kinds.push_back(e.kind);
      if (e.kind == EV_MP3) {
        EXPECT_EQ(e.a, r.mp3) << r.index;
      }
    }
    EXPECT_EQ(kinds, r.kinds) << r.index;
    EXPECT_EQ(mp3_on, r.mp3) << r.index;
    EXPECT_STREQ(music_pack, r.pack) << r.index;
    EXPECT_STREQ(m->status, r.status) << r.index;
  }
  EXPECT_EQ(item.get_index(), 1);
  mp3_on = 0;
  EXPECT_EQ(item.get_index(), 0);  // "@atari" while pack music is off
  close_menu();
  mp3_on = 1;
  std::snprintf(music_pack, sizeof music_pack, "arrange");
  music_root[0] = 0;
}

TEST_F(menu_options_test, SlotLabelsAndLoadingAnEmptySlot) {
  setenv("TZ", "UTC", 1);
  tzset();
  menu_build(0, 1, 0);
  menu* m = menu_options;
  std::string slot2 = dir.path + "/slot2.bkms";
  spit(slot2, "x");
  struct tm when {};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 4;
  when.tm_hour = 5;
  when.tm_min = 6;
  utimbuf times{timegm(&when), timegm(&when)};
  ASSERT_EQ(utime(slot2.c_str(), &times), 0);
  const menu_item& slot = m->items[find(m, "menu.save_slot")];
  EXPECT_STREQ(slot.text(1), "Slot 2  ·  04/03 05:06");
  EXPECT_STREQ(slot.text(0), "Slot 1  ·  empty");

  open_menu();
  menu_slot = 1;
  drain();
  point_at(m, find(m, "menu.load_game"));
  menu_activate(m);
  EXPECT_TRUE(menu_open);
  EXPECT_STREQ(m->status, "Slot 1 is empty.");
  EXPECT_TRUE(drain().empty());

  // A slot that is there is loaded by the emulation, which answers: the
  // menu stays open, the game paused, until then.
  menu_slot = 2;
  menu_activate(m);
  EXPECT_TRUE(menu_open);
  std::vector<emu_event> got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, EV_LOAD_SLOT);
  EXPECT_EQ(got[0].a, 2);
  menu_take_toast("Slot 2 could not be read: the file is cut short.", TOAST_FAILED);
  EXPECT_TRUE(menu_open);
  EXPECT_STREQ(m->status, "Slot 2 could not be read: the file is cut short.");
  menu_activate(m);
  menu_take_toast("Slot 2 loaded.", TOAST_DONE);
  EXPECT_FALSE(menu_open);
}

// The answers to the game tab's actions are drawn on one line of the
// status line, which does not wrap: each fits the menu of a 640 x 400
// window (the output scale 2 of fast displays) in every language.
TEST_F(menu_options_test, SlotAnswersFitTheStatusLine) {
  const char* const with_slot[] = {"msg.saved_map",      "msg.saved_before",    "msg.slot_loaded",
                                   "msg.slot_empty",     "msg.slot_failed",     "msg.slot_unreadable",
                                   "msg.slot_not_a_save", "msg.slot_cut_short", "msg.slot_damaged"};
  const char* const plain[] = {"msg.save_failed", "msg.cannot_save", "msg.already_on_map", "msg.back_on_map",
                               "msg.no_map_yet",  "msg.restarted",   "msg.restart_failed"};
  constexpr int w = 640, h = 400;
  ui2d_face* face = ui2d_font_gdi(0, menu_layout_sizes(h).base);
  const double line = static_cast<int>(w * 0.72) - 44;
  for (int i = 0; i < lang_count(); ++i) {
    ASSERT_EQ(lang_set(lang_code(i)), 1);
    std::vector<std::string> texts;
    char text[200];
    for (const char* id : with_slot) texts.push_back(trf(text, sizeof text, id, 3));
    for (const char* id : plain) texts.push_back(tr(id));
    for (const std::string& t : texts) EXPECT_LE(ui2d_text_w(face, t.c_str()), line) << lang_code(i) << ": " << t;
  }
  lang_set("en");
}

// The warning given as an external shader is chosen with no marker to
// guard its build stands alone on the status line while the driver may
// hang: it shows whole, with a name of 12 characters, in the menu of a
// 640 x 400 window in every language; the name comes last, so that a
// longer one is what runs past the line.
TEST_F(menu_options_test, TheUnguardedShaderWarningFitsTheStatusLine) {
  constexpr int w = 640, h = 400;
  ui2d_face* face = ui2d_font_gdi(0, menu_layout_sizes(h).base);
  const double line = static_cast<int>(w * 0.72) - 44;
  for (int i = 0; i < lang_count(); ++i) {
    ASSERT_EQ(lang_set(lang_code(i)), 1);
    char text[200];
    trf(text, sizeof text, "msg.shader_unguarded", "crt-geometry");
    EXPECT_LE(ui2d_text_w(face, text), line) << lang_code(i) << ": " << text;
    EXPECT_TRUE(std::string_view(text).ends_with("crt-geometry")) << lang_code(i) << ": " << text;
  }
  lang_set("en");
}

// What the status line says of a shader's check, whatever the verdict and
// the language, shows whole in the menu of a 640 x 400 window with a name
// of 12 characters, which comes last.
TEST_F(menu_options_test, TheShaderCheckTextsFitTheStatusLine) {
  constexpr int w = 640, h = 400;
  ui2d_face* face = ui2d_font_gdi(0, menu_layout_sizes(h).base);
  const double line = static_cast<int>(w * 0.72) - 44;
  const char* name = "crt-geometry";
  for (int i = 0; i < lang_count(); ++i) {
    ASSERT_EQ(lang_set(lang_code(i)), 1);
    std::vector<std::string> texts;
    char text[200];
    texts.push_back(trf(text, sizeof text, "msg.shader_checking", 20, name));
    texts.push_back(trf(text, sizeof text, "msg.shader_checked", name));
    texts.push_back(trf(text, sizeof text, "msg.shader_slow", name));
    texts.push_back(trf(text, sizeof text, "msg.shader_held_back", name));
    for (shader_verdict v : {shader_verdict::memory, shader_verdict::time, shader_verdict::crash,
                             shader_verdict::build, shader_verdict::report, shader_verdict::freeze}) {
      const video_check_report r = refused_check(v);
      texts.push_back(trf(text, sizeof text, "msg.shader_refused", video_check_why(r).c_str(), name));
      texts.push_back(trf(text, sizeof text, "msg.shader_recheck", video_check_why(r).c_str(), name));
    }
    video_check_report busy;
    busy.verdict = shader_verdict::crowded;
    busy.amount = 40;
    busy.busy = true;
    texts.push_back(trf(text, sizeof text, "msg.shader_refused", video_check_why(busy).c_str(), name));
    for (const video_check_report& r : unjudged_refusals())
      texts.push_back(trf(text, sizeof text, "msg.shader_refused", video_check_why(r).c_str(), name));
    for (const std::string& t : texts) {
      EXPECT_LE(ui2d_text_w(face, t.c_str()), line) << lang_code(i) << ": " << t;
      EXPECT_TRUE(std::string_view(t).ends_with(name)) << lang_code(i) << ": " << t;
    }
  }
  lang_set("en");
}

// A shader chosen in the menu is checked while the status line says so;
// the verdict replaces it when it comes, and a remembered refusal is told
// at once.
TEST_F(menu_shader_test, TheStatusLineFollowsAShadersCheckToItsVerdict) {
  spit(dir / "plain.glsl", plain_shader);
  ASSERT_NO_FATAL_FAILURE(open_shader_menu());
  video_set_preset("Full CRT");
  video_use_external("");
  const int choice = find(m, "menu.shader_crt_effect");
  point_at(m, choice);
  menu_nav(m, "right");  // Full CRT -> External: plain
  EXPECT_STREQ(m->status, "Checking shader (0 s): plain");
  EXPECT_EQ(until_verdict(), "Shader checked: plain");
  // Chosen again, the remembered pass needs no word of its own.
  menu_nav(m, "left");
  m->status[0] = 0;
  menu_nav(m, "right");
  menu_shader_check_frame();
  EXPECT_STREQ(m->status, "");
  EXPECT_STREQ(vcfg.external, "plain");

  menu_nav(m, "left");
  std::filesystem::remove(verdicts);
  setenv("BKM_CHECK_FAULT", "crash", 1);
  menu_nav(m, "right");
  EXPECT_STREQ(m->status, "Checking shader (0 s): plain");
  EXPECT_EQ(until_verdict(), "Not used (crashed); choose again to recheck: plain");
  video_draw();
  EXPECT_STREQ(vcfg.external, "");

  // Chosen again, the kept refusal is told at once, with the question
  // whether to check the file anew.
  m->status[0] = 0;
  point_at(m, choice);
  menu_nav(m, "right");
  EXPECT_STREQ(m->status, "Enter rechecks (crashed): plain");
}

// The line of a check under way goes as soon as another choice is made,
// one with no words of its own too: a file passed before (remembered),
// or a preset.
TEST_F(menu_shader_test, TheCheckingLineGoesWithAnotherChoice) {
  spit(dir / "a.glsl", plain_shader);
  spit(dir / "b.glsl", plain_shader + "// another\n");
  ASSERT_NO_FATAL_FAILURE(open_shader_menu());
  video_set_preset("Full CRT");
  video_use_external("");
  point_at(m, find(m, "menu.shader_crt_effect"));
  menu_nav(m, "right");  // Full CRT -> External: a
  EXPECT_STREQ(m->status, "Checking shader (0 s): a");
  menu_nav(m, "left");  // Full CRT again
  menu_shader_check_frame();
  EXPECT_STREQ(vcfg.external, "");
  EXPECT_STREQ(m->status, "") << "the line of a's check stayed";
  menu_nav(m, "right");
  EXPECT_STREQ(m->status, "Checking shader (0 s): a");
  ASSERT_EQ(until_verdict(), "Shader checked: a");
  menu_nav(m, "right");  // External: b, checked now
  EXPECT_STREQ(m->status, "Checking shader (0 s): b");
  menu_nav(m, "left");  // a, passed before: no words
  menu_shader_check_frame();
  EXPECT_STREQ(vcfg.external, "a");
  EXPECT_STREQ(m->status, "") << "the line of b's check stayed";
}

// A file refused by a kept verdict, chosen again in the menu, is not
// refused at once: the item shows it while the status line asks whether to
// check it anew. The confirm command checks it, and the new verdict
// replaces the kept one; moving on, whichever way, leaves everything as
// it was.
TEST_F(menu_shader_test, ARefusedShaderChosenAgainIsCheckedAnewWhenConfirmed) {
  spit(dir / "plain.glsl", plain_shader);
  ASSERT_NO_FATAL_FAILURE(open_shader_menu());
  ASSERT_EQ(shader_checks_save(verdicts.c_str(), {frozen_plain()}), 1);
  const std::string kept = slurp(verdicts);
  const int choice = find(m, "menu.shader_crt_effect");
  char text[200];
  const std::string asked = "Enter rechecks (picture froze, over 10 s): plain";
  // As at a start whose choice is refused: before the next draw drops the
  // choice, the item shows the preset already, and a step goes from it.
  video_set_preset("Full CRT");
  video_use_external("plain");
  EXPECT_STREQ(menu_value_text(m->items[choice], text, sizeof text), "Full CRT");

  auto ask = [&] {
    close_menu();  // a question left from before goes with the menu
    menu_shader_check_frame();
    video_set_preset("Full CRT");
    video_use_external("");
    open_menu();
    point_at(m, choice);
    menu_nav(m, "right");  // Full CRT -> External: plain
    video_draw();
    menu_shader_check_frame();
    EXPECT_STREQ(m->status, asked.c_str());
    EXPECT_STREQ(menu_value_text(m->items[choice], text, sizeof text), "External: plain");
    EXPECT_STREQ(m->items[choice].valhint(m->items[choice].get_index()), "valhint.external_recheck");
    EXPECT_STREQ(vcfg.external, "") << "refused, as kept";
    EXPECT_EQ(video_check_status().state, VIDEO_CHECK_REFUSED) << "no check runs";
  };

  struct way {
    const char* what;
    void (*leave)(menu* m);
    const char* effect;  // the item's value after
  } ways[] = {
      {"down", [](menu* m) { menu_nav(m, "down"); }, "Full CRT"},
      {"tab", [](menu* m) { menu_nav(m, "tabnext"); }, "Full CRT"},
      {"up to the tabs", [](menu* m) { for (int i = 0; i < 8 && !m->tab_focus; ++i) menu_nav(m, "up"); }, "Full CRT"},
      {"menu closed", [](menu*) { close_menu(); }, "Full CRT"},
      {"left", [](menu* m) { menu_nav(m, "left"); }, "Full CRT"},
      {"right", [](menu* m) { menu_nav(m, "right"); }, "None"},
  };
  auto count = [&](const std::string& line) {
    const std::string text = log.text();
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };
  const std::string asked_line = "External shader plain: the menu asks whether to check it anew\n";
  const std::string left_line = "External shader plain: not checked anew; its kept verdict stands\n";
  for (const way& w : ways) {
    SCOPED_TRACE(w.what);
    const int asked_before = count(asked_line);
    ask();
    EXPECT_EQ(count(asked_line), asked_before + 1);
    const int left_before = count(left_line);
    w.leave(m);
    video_draw();
    menu_shader_check_frame();
    EXPECT_EQ(count(left_line), left_before + 1);
    EXPECT_STREQ(menu_value_text(m->items[choice], text, sizeof text), w.effect);
    EXPECT_STREQ(vcfg.external, "");
    EXPECT_EQ(slurp(verdicts), kept);
    EXPECT_FALSE(log.has("checked anew")) << log.text();
    EXPECT_STREQ(m->status, "") << "the question's line goes with it";
    // The confirm command now does what it always does.
    point_at(m, choice);
    const int before = m->items[choice].get_index();
    menu_activate(m);
    EXPECT_NE(m->items[choice].get_index(), before);
  }

  // Confirmed: checked anew, and the new verdict replaces the kept one.
  ask();
  menu_activate(m);
  EXPECT_STREQ(m->status, "Checking shader (0 s): plain");
  EXPECT_TRUE(log.has("External shader plain (" + dir / "plain.glsl" +
                      "): checked anew, as asked; its verdict replaces the kept one (a frame drawn with it did not "
                      "end in 10 s)"))
      << log.text();
  EXPECT_EQ(until_verdict(), "Shader checked: plain");
  EXPECT_STREQ(vcfg.external, "plain");
  const std::vector<shader_check_entry> now = shader_checks_load(verdicts.c_str());
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].verdict, shader_verdict::ok);
  int x = 0, y = 0, w = 0, h = 0;
  video_rect(&x, &y, &w, &h);
  EXPECT_EQ(now[0].checked, (shader_size{w, h})) << "the check drew the output's size";
  close_menu();
}

// A shader the options chose that is not used is told when the game
// begins: the menu opens on why, whether the verdict was kept from an
// earlier start (a frozen frame) or comes from a check that ends after the
// game has begun. A shader set aside for its slowness is told the same way.
TEST_F(menu_shader_test, TheMenuOpensOnWhyTheChosenShaderIsNotUsed) {
  saved_env sleep_env{"BKM_DRAW_SLEEP"};
  unsetenv("BKM_DRAW_SLEEP");
  spit(dir / "plain.glsl", plain_shader);
  ASSERT_NO_FATAL_FAILURE(open_shader_menu());
  const shader_check_entry frozen = frozen_plain();
  struct row {
    const char* what;
    bool kept;           // the freeze verdict is in the file
    const char* fault;   // of the check made at this start
    const char* status;
  };
  const row rows[] = {
      {"kept", true, "", "Not used (picture froze, over 10 s); choose again to recheck: plain"},
      {"checked now", false, "crash", "Not used (crashed); choose again to recheck: plain"},
      {"not for good", false, "killed", "Shader not used (check failed): plain"},
      {"passed", false, "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove(verdicts);
    if (r.kept) shader_checks_save(verdicts.c_str(), {frozen});
    setenv("BKM_CHECK_FAULT", r.fault, 1);
    close_menu();
    menu_options->status[0] = 0;
    video_use_external("plain");  // as the start does
    menu_tell_refused_choice();
    EXPECT_EQ(menu_open, r.kept ? 1 : 0);
    for (int i = 0; i < 12000 && video_check_status().state == VIDEO_CHECK_RUNNING; ++i) {
      video_draw();
      usleep(5000);
      menu_shader_check_frame();
    }
    menu_shader_check_frame();
    EXPECT_EQ(menu_open, *r.status ? 1 : 0);
    EXPECT_STREQ(menu_options->status, r.status);
  }
  // A run lost in its build: not built at this start, the way back said.
  close_menu();
  video_check_lost_build("plain");
  menu_tell_refused_choice();
  menu_shader_check_frame();
  EXPECT_EQ(menu_open, 1);
  EXPECT_STREQ(menu_options->status, "Not used (program ended while building); choose again to recheck: plain");
  video_use_external("plain");

  // Frames slowed for seconds on end: the preset draws, the menu opens on
  // why, and the options keep the shader for the next start.
  setenv("BKM_DRAW_SLEEP", "150", 1);
  video_watch_drawing(verdicts.c_str());
  close_menu();
  for (int i = 0; i < 12000 && vcfg.external[0]; ++i) {
    video_draw();
    menu_shader_check_frame();
  }
  EXPECT_STREQ(vcfg.external, "");
  EXPECT_EQ(menu_open, 1);
  EXPECT_STREQ(menu_options->status, "Shader too slow, off until restart: plain");
  store_video_cfg();
  EXPECT_STREQ(cfg_str("external", ""), "plain");
  video_watch_drawing(nullptr);
}

TEST_F(menu_options_test, ShaderSlidersMakeCustomUnlessAnExternalShaderRuns) {
  menu_build(0, 1, 0);
  menu* m = menu_options;
  video_cfg saved = vcfg;
  video_set_preset("Soft CRT");
  video_use_external("");
  const float scan = vcfg.p_scan;
  int slider = find(m, "  menu.scanlines");
  int choice = find(m, "menu.shader_crt_effect");
  char text[200];
  EXPECT_STREQ(menu_value_text(m->items[choice], text, sizeof text), tr("val.preset.Soft CRT"));

  std::snprintf(vcfg.external, sizeof vcfg.external, "Mine");
  point_at(m, slider);
  menu_nav(m, "left");
  EXPECT_EQ(vcfg.p_scan, scan);  // greyed while an external shader is chosen
  EXPECT_STREQ(vcfg.preset, "Soft CRT");

  video_use_external("");
  menu_nav(m, "left");
  EXPECT_STREQ(vcfg.preset, "Custom");
  EXPECT_FLOAT_EQ(vcfg.p_scan, float(std::floor((scan - 0.05) * 10000 + 0.5) / 10000));
  EXPECT_STREQ(menu_value_text(m->items[choice], text, sizeof text), tr("val.preset.Custom"));
  // Choosing "Custom" again changes nothing; a preset replaces it.
  point_at(m, choice);
  menu_nav(m, "left");  // Custom (index 4) -> Full CRT (3)
  EXPECT_STREQ(vcfg.preset, "Full CRT");
  vcfg = saved;
}

// Where no marker can be written (a read-only user folder), a shader that
// hangs the graphics driver would hang every start after it: the status
// line says so, and the frame that shows it is drawn before the shader is
// built.
TEST_F(menu_options_test, AShaderChosenWithoutItsMarkerIsToldBeforeItIsBuilt) {
  log_capture log;
  std::filesystem::copy_file(std::string(BKM_TEST_SHADERS) + "/scanline.glsl", dir / "scanline.glsl");
  ASSERT_EQ(video_open(960, 600, 320, 200, dir.path.c_str()), 1) << video_take_error();
  menu_build(0, 1, 0);
  menu* m = menu_options;
  video_cfg saved = vcfg;
  video_set_preset("Full CRT");
  video_use_external("");
  const int choice = find(m, "menu.shader_crt_effect");
  const std::string writable = dir / "shader_building.txt";
  const std::string unwritable = dir / "read-only/shader_building.txt";
  struct marker_case {
    const std::string* marker;
    bool told;
  } cases[] = {{&writable, false}, {&unwritable, true}};
  for (const marker_case& c : cases) {
    SCOPED_TRACE(*c.marker);
    video_set_build_marker(c.marker->c_str());
    m->status[0] = 0;
    point_at(m, choice);
    menu_nav(m, "right");  // Full CRT -> External: scanline
    ASSERT_STREQ(vcfg.external, "scanline");
    char told[200];
    trf(told, sizeof told, "msg.shader_unguarded", "scanline");
    EXPECT_STREQ(m->status, c.told ? told : "");
    EXPECT_EQ(log.has("External shader scanline is built without its marker: " + unwritable +
                      " cannot be written, so should the driver never finish building it, the next start "
                      "builds it again"),
              c.told)
        << log.text();
    video_draw();
    EXPECT_EQ(g_video.external_prog != 0, !c.told) << "built in the frame that tells";
    video_draw();
    EXPECT_NE(g_video.external_prog, 0u);
    EXPECT_STREQ(vcfg.external, "scanline");
    menu_nav(m, "left");
  }
  video_set_build_marker("");
  video_close();
  vcfg = saved;
}

TEST_F(menu_options_test, LowLatencyIsAskedOfTheOutputAndFullscreenFollowsTheWindow) {
  // An output without a device, as the audio tests make it: it refuses
  // low latency, so the switch ends off.
  audio_output* out = audio_output_new(44100, 100, 1024);
  audio_out = out;
  menu_build(1, 1, 0);
  menu* m = menu_options;
  open_menu();
  point_at(m, find(m, "menu.low_latency_audio"));
  low_latency_audio = 0;
  menu_activate(m);
  EXPECT_EQ(low_latency_audio, 0);
  audio_out = nullptr;
  audio_output_free(out);
  // No window here: switching fullscreen on fails, and the saved choice
  // says so.
  fullscreen = 1;
  point_at(m, find(m, "menu.fullscreen_f11"));
  menu_activate(m);
  EXPECT_EQ(fullscreen, 0);
  close_menu();
}

TEST_F(menu_options_test, RestoreWithoutDefaultJsonTakesTheBuiltInDefaults) {
  menu_build(0, 1, 0);
  menu* m = menu_options;
  char saved_defaults[700];
  std::memcpy(saved_defaults, defaults_path, sizeof saved_defaults);
  std::snprintf(defaults_path, sizeof defaults_path, "%s/none.json", dir.path.c_str());
  sound_on = 0;
  master_volume = 0.3;
  for (double& v : part_volume) v = 0.2;
  mp3_on = 0;
  show_startup = 0;
  multichannel_fx = 1;
  fx_pan = 1;
  match_refresh = 1;
  pflags[PF_INTERPOLATION] = 0;
  pflags[PF_SUBPIXEL] = 0;
  lead_with_interp = 5;
  lead_without_interp = 2;
  fast_input = 1;
  audio_trim_ms = 40;
  open_menu();
  drain();
  resend_input = 0;
  std::snprintf(menu_drawn_sig, sizeof menu_drawn_sig, "drawn");
  point_at(m, find(m, "menu.restore_default_options"));
  menu_activate(m);

  EXPECT_EQ(sound_on, 1);
  EXPECT_EQ(master_volume, 1);
  for (double v : part_volume) EXPECT_EQ(v, 1);
  EXPECT_EQ(mp3_on, 1);
  EXPECT_EQ(show_startup, 1);
  EXPECT_EQ(multichannel_fx, 0);
  EXPECT_EQ(fx_pan, 0);
  EXPECT_EQ(match_refresh, 0);
  EXPECT_EQ(pflags[PF_INTERPOLATION], 1);
  EXPECT_EQ(pflags[PF_SUBPIXEL], 1);
  EXPECT_EQ(lead_with_interp, 3.6);
  EXPECT_EQ(lead_without_interp, 0.5);
  EXPECT_EQ(fast_input.load(), 0);
  EXPECT_EQ(audio_trim_ms, 0);
  EXPECT_EQ(resend_input, 1) << "the input state goes out again";
  EXPECT_EQ(menu_drawn_sig[0], 0) << "the menu redraws";
  struct want {
    int kind;
    double a, b;
    bool operator==(const want&) const = default;
  };
  std::vector<want> got;
  for (const emu_event& e : drain()) got.push_back({e.kind, e.a, e.b});
  const std::vector<want> expected = {
      {EV_AUDIO, 1, 0},         {EV_VOLUME, 1, 0},        {EV_PART_VOLUME, 0, 1}, {EV_PART_VOLUME, 1, 1},
      {EV_PART_VOLUME, 2, 1},   {EV_PART_VOLUME, 3, 1},   {EV_MP3, 1, 0},         {EV_SFX_MULTI, 0, 0},
      {EV_SFX_PAN, 0, 0},       {EV_LEAD, 3.6, 0},        {EV_GAME_RATE, 50, 0},  {EV_MUSIC_DIR, 0, 0}};
  EXPECT_TRUE(got == expected) << got.size() << " events";
  std::memcpy(defaults_path, saved_defaults, sizeof saved_defaults);
  close_menu();
}

// Restored options that cannot be written say so rather than "restored";
// the player has seen it, so leaving the menu then closes it.
TEST_F(menu_options_test, ARestoreThatCannotBeSavedSaysSo) {
  menu_build(0, 1, 0);
  menu* m = menu_options;
  char saved_defaults[700], saved_options[700];
  std::memcpy(saved_defaults, defaults_path, sizeof saved_defaults);
  std::memcpy(saved_options, options_path, sizeof saved_options);
  spit(dir / "user", "a file where the user folder should be");
  std::snprintf(defaults_path, sizeof defaults_path, "%s/none.json", dir.path.c_str());
  std::snprintf(options_path, sizeof options_path, "%s/user/options.json", dir.path.c_str());
  unsetenv("BKM_TEST");
  open_menu();
  point_at(m, find(m, "menu.restore_default_options"));
  menu_activate(m);
  EXPECT_STREQ(m->status, tr("msg.options_not_saved"));
  close_menu();
  EXPECT_FALSE(menu_open);
  setenv("BKM_TEST", "1", 1);
  std::memcpy(defaults_path, saved_defaults, sizeof saved_defaults);
  std::memcpy(options_path, saved_options, sizeof saved_options);
}

TEST_F(menu_options_test, RestoreTakesDefaultJsonKeepsTheLanguageAndSaves) {
  menu_build(0, 1, 0);
  menu* m = menu_options;
  lang_set("fr");
  char saved_defaults[700], saved_options[700];
  std::memcpy(saved_defaults, defaults_path, sizeof saved_defaults);
  std::memcpy(saved_options, options_path, sizeof saved_options);
  std::snprintf(defaults_path, sizeof defaults_path, "%s/default.json", dir.path.c_str());
  std::snprintf(options_path, sizeof options_path, "%s/options.json", dir.path.c_str());
  spit(defaults_path,
       R"({"language": "de", "volume": 0.25, "stereo_pan": true, "latency": 9, "latency_nointerp": -1,)"
       R"( "low_latency_audio": true, "volume_samples": 1.5, "audio_sync_trim_ms": 150})");
  master_volume = 1;
  fx_pan = 0;
  multichannel_fx = 1;
  low_latency_audio = 1;
  unsetenv("BKM_TEST");
  open_menu();
  drain();
  point_at(m, find(m, "menu.restore_default_options"));
  menu_activate(m);
  setenv("BKM_TEST", "1", 1);

  EXPECT_STREQ(lang_current(), "fr");
  EXPECT_EQ(master_volume, 0.25);
  EXPECT_EQ(fx_pan, 1);
  EXPECT_EQ(multichannel_fx, 0);  // not in the file: the built-in default
  EXPECT_EQ(lead_with_interp, 6);
  EXPECT_EQ(lead_without_interp, 0);
  EXPECT_EQ(part_volume[2], 1);
  EXPECT_EQ(low_latency_audio, 0);  // no audio device
  EXPECT_EQ(audio_trim_ms, 100);
  EXPECT_STREQ(m->status, tr("msg.options_restored"));
  EXPECT_TRUE(menu_open);
  struct want {
    int kind;
    double a, b;
  } wants[] = {{EV_VOLUME, 0.25, 0}, {EV_SFX_PAN, 1, 0}, {EV_SFX_MULTI, 0, 0}, {EV_PART_VOLUME, 2, 1},
               {EV_LEAD, 6, 0}};
  std::vector<emu_event> got = drain();
  for (const want& w : wants) {
    bool found = false;
    for (const emu_event& e : got) found |= e.kind == w.kind && e.a == w.a && e.b == w.b;
    EXPECT_TRUE(found) << w.kind;
  }
  const std::string written = slurp(options_path);
  EXPECT_NE(written.find("\"language\": \"fr\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"volume\": 0.25"), std::string::npos) << written;

  std::memcpy(defaults_path, saved_defaults, sizeof saved_defaults);
  std::memcpy(options_path, saved_options, sizeof saved_options);
  lang_set("en");
  master_volume = 1;
  fx_pan = 0;
  lead_with_interp = 3.6;
  lead_without_interp = 0.5;
}

}  // namespace

namespace {

// Packs "b" and "a", each redrawing the one sprite cell of the dump.
void two_packs(const pack_assets& assets) {
  assets.write_index({index_sheet("sprites/solo", "sprite", 6, 6, 6, 6, 1, 2, {{0, "aaaaaaaaaaaa"}})});
  rgba_picture mine(6, 6);
  mine.fill(0, 0, 6, 6, 0xFF0000FF);
  for (const char* p : {"b", "a"}) assets.write_sheet(p, "sprites/solo", mine);
}

}  // namespace

TEST_F(menu_options_test, TheGraphicsPackItemChoosesAPackAndSaysWhatItLoaded) {
  pack_assets assets;
  two_packs(assets);
  ASSERT_EQ(gfxpack_init(assets.root().c_str(), 2, "original"), 1);
  menu_build(0, 1, 0);
  EXPECT_EQ(find(menu_options, "menu.graphics_pack"), -1);
  // Without OpenGL the video tab holds full screen and the pack.
  menu_build(0, 0, 1);
  menu* m = menu_options;
  const int video = find(m, "tab.video");
  ASSERT_STREQ(m->items[video + 2].label, "menu.graphics_pack");
  EXPECT_EQ(m->items[video + 3].kind, MI_TAB);
  const menu_item& item = m->items[video + 2];
  EXPECT_STREQ(item.hint, "menu.graphics_pack.hint");
  ASSERT_EQ(item.count(), 3);
  EXPECT_STREQ(item.text(0), "val.pack.original");
  EXPECT_STREQ(item.text(1), "a");
  EXPECT_STREQ(item.valhint(0), "valhint.pack.original");
  EXPECT_STREQ(item.valhint(2), "valhint.pack.other");
  EXPECT_EQ(item.get_index(), 0);

  gfx_pack_chosen = 0;
  present_state* shown = present_new(2);
  presenter = shown;
  std::snprintf(menu_drawn_sig, sizeof menu_drawn_sig, "drawn");
  const uint32_t gen = pack_gen;
  item.set_index(2);
  EXPECT_STREQ(gfxpack_name(), "b");
  EXPECT_EQ(item.get_index(), 2);
  EXPECT_EQ(gfx_pack_chosen, 1);
  EXPECT_EQ(pack_gen, gen + 1);
  char expected[200];
  trf(expected, sizeof expected, "msg.pack_replaced", "b", 1);
  EXPECT_STREQ(m->status, expected);
  EXPECT_EQ(menu_drawn_sig[0], 0);
  item.set_index(0);
  EXPECT_STREQ(gfxpack_name(), "original");
  EXPECT_STREQ(m->status, tr("msg.pack_original"));
  item.set_index(3);
  EXPECT_STREQ(gfxpack_name(), "original") << "an entry beyond the list changes nothing";
  presenter = nullptr;
  present_free(shown);

  // The restore action finds the stored pack whatever its case, and the
  // options then keep the choice.
  char saved_defaults[700], saved_options[700];
  std::memcpy(saved_defaults, defaults_path, sizeof saved_defaults);
  std::memcpy(saved_options, options_path, sizeof saved_options);
  std::snprintf(defaults_path, sizeof defaults_path, "%s/default.json", dir.path.c_str());
  std::snprintf(options_path, sizeof options_path, "%s/options.json", dir.path.c_str());
  for (const char* stored : {"A", "none", "ORIGINAL"}) {
    spit(defaults_path, std::string(R"({"graphics_pack": ")") + stored + "\"}");
    gfxpack_select("b");
    unsetenv("BKM_TEST");
    act_restore();
    setenv("BKM_TEST", "1", 1);
    const std::string want = !std::strcmp(stored, "A") ? "a" : "original";
    EXPECT_EQ(gfxpack_name(), want) << stored;
    EXPECT_NE(slurp(options_path).find("\"graphics_pack\": \"" + want + "\""), std::string::npos) << slurp(options_path);
  }
  std::memcpy(defaults_path, saved_defaults, sizeof saved_defaults);
  std::memcpy(options_path, saved_options, sizeof saved_options);
  gfx_pack_chosen = 0;
  gfxpack_init("", 1, "");
}

namespace {

// The CRT effect's entries, Right from the first preset round to it again,
// with the name chosen at each; Left from there must retrace them.
struct crt_walk {
  std::vector<std::string> shown, chosen;
};

crt_walk walk_crt_effect(menu* m, int choice) {
  crt_walk w;
  char text[400];
  video_set_preset("None");
  video_use_external("");
  point_at(m, choice);
  for (int guard = 0; guard < 100; ++guard) {
    w.shown.push_back(menu_value_text(m->items[choice], text, sizeof text));
    w.chosen.push_back(vcfg.external[0] ? vcfg.external : vcfg.preset);
    menu_nav(m, "right");
    if (m->items[choice].get_index() == 0) break;
  }
  EXPECT_STREQ(vcfg.preset, "None");
  for (size_t back = w.shown.size(); back-- > 0;) {
    menu_nav(m, "left");
    EXPECT_EQ(menu_value_text(m->items[choice], text, sizeof text), w.shown[back]) << "Left, entry " << back;
    EXPECT_EQ(vcfg.external[0] ? vcfg.external : vcfg.preset, w.chosen[back]) << "Left, entry " << back;
  }
  return w;
}

}  // namespace

// A folder of numbered files, two long names alike in their first 70
// bytes and the longest name a file can have: Video > CRT effect offers
// them in a file manager's order, and Left and Right reach and choose each
// one, the alike names both, the file chosen past the 64th too.
TEST_F(menu_options_test, EveryOfferedShaderFileIsReachedAndChosenInAFileManagersOrder) {
  video_cfg saved = vcfg;
  temp_dir folder;
  // 2 + 31 two-byte characters + 6: the 63rd byte starts a character.
  const std::string alike = "ab" + [] { std::string s; for (int i = 0; i < 31; ++i) s += "\xC3\xB6"; return s; }() + "-share";
  ASSERT_EQ(alike.size(), 70u);
  const std::vector<std::string> long_names = {alike + "-version-1", alike + "-version-2"};
  for (const std::string& n : long_names) ASSERT_EQ(n.size(), 80u);
  // Written last first, so that the folder's own order is not the menu's.
  for (int i = 70; i >= 1; --i) spit(folder / ("scan" + std::to_string(i) + ".glsl"), "");
  for (const std::string& n : long_names) spit(folder / (n + ".glsl"), "");
  const std::string longest = "ac" + std::string(248, 'x');  // and ".glsl": 255 bytes
  spit(folder / (longest + ".glsl"), "");
  video_list_shaders(folder.path.c_str());
  menu_build(0, 1, 0);
  menu* m = menu_options;
  const int choice = find(m, "menu.shader_crt_effect");
  auto offered = [&](const std::vector<std::string>& files) {
    std::vector<std::string> shown = {"None", "Scanlines", "Soft CRT", "Full CRT"};
    for (const std::string& f : files) shown.push_back("External: " + f);
    return shown;
  };
  auto chosen = [](const std::vector<std::string>& files) {
    std::vector<std::string> names = {"None", "Scanlines", "Soft CRT", "Full CRT"};
    names.insert(names.end(), files.begin(), files.end());
    return names;
  };

  std::vector<std::string> files = long_names;
  files.push_back(longest);
  for (int i = 1; i <= 61; ++i) files.push_back("scan" + std::to_string(i));
  crt_walk w = walk_crt_effect(m, choice);
  EXPECT_EQ(w.shown, offered(files));
  EXPECT_EQ(w.chosen, chosen(files));
  // Each name is its own file's.
  for (const std::string& n : long_names)
    EXPECT_EQ(video_find_external(n.c_str())->path, folder / (n + ".glsl"));

  // The choice past the 64th takes the last place: 64 entries still.
  EXPECT_STREQ(video_offer_external("scan70"), "scan70");
  files.back() = "scan70";
  w = walk_crt_effect(m, choice);
  EXPECT_EQ(w.shown, offered(files));
  EXPECT_EQ(w.chosen, chosen(files));
  EXPECT_EQ(video_external_count(), 64);

  video_list_shaders(nullptr);
  vcfg = saved;
}

// Looking through the CRT effects leaves the scaling filter as the player
// set it.
TEST_F(menu_options_test, APresetKeepsTheScalingFilter) {
  video_cfg saved = vcfg;
  menu_build(0, 1, 0);
  menu* m = menu_options;
  const int filter = find(m, "menu.scaling_filter");
  const int choice = find(m, "menu.shader_crt_effect");
  for (int player : {0, 1, 2}) {
    point_at(m, filter);
    while (vcfg.filter != player) menu_nav(m, "right");
    const crt_walk w = walk_crt_effect(m, choice);
    EXPECT_EQ(w.chosen, (std::vector<std::string>{"None", "Scanlines", "Soft CRT", "Full CRT"}));
    EXPECT_EQ(vcfg.filter, player);
  }
  vcfg = saved;
}
