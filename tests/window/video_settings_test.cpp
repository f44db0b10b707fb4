// The video options of options.json read into the video settings: the
// preset, the ranges of the choices, the custom parameters, the GPU wait
// and the external shader.
#include "host/window/video_settings.h"

#include "host/language.h"
#include "host/options.h"
#include "host/settings.h"
#include "host/window/video_check.h"
#include "host/window/video_state.h"
#include "gl_swap.h"
#include "window_fixture.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

class video_settings_test : public window_test {
 protected:
  void TearDown() override {
    cfg_clear();
    video_set_glfinish(0);
    shader_marker_path[0] = 0;
    window_test::TearDown();
  }
  // The options as the file holds them, read into the video settings.
  void apply(const std::string& json) {
    cfg_clear();
    ASSERT_EQ(cfg_load_text(json.c_str()), 1) << json;
    apply_video_cfg();
  }
};

struct choices_case {
  const char* json;
  const char* preset;
  int filter, source, aspect;
};

TEST_F(video_settings_test, ChoicesOutsideTheirRangesFallBack) {
  open(320, 200);
  const choices_case cases[] = {
      {"{}", "Soft CRT", 1, 0, 1},
      // A preset leaves the filter in force (the last case's).
      {R"({"preset": "None", "shader_source": 2, "aspect": 3})", "None", 1, 2, 3},
      {R"({"preset": "None", "filter": 2, "aspect": 0})", "None", 2, 0, 0},
      {R"({"preset": "Full CRT", "filter": 0, "shader_source": 1})", "Full CRT", 0, 1, 1},
      {R"({"preset": "None", "filter": 0, "aspect": 4})", "None", 0, 0, 1},
      {R"({"preset": "None", "filter": -1, "shader_source": 3, "aspect": 7})", "None", 1, 0, 1},
      {R"({"preset": "None", "filter": 3, "shader_source": -1, "aspect": -1})", "None", 1, 0, 1},
      // An unknown name keeps the preset and the filter in force (the last
      // case's).
      {R"({"preset": "Nonesuch"})", "None", 1, 0, 1},
  };
  for (const choices_case& c : cases) {
    apply(c.json);
    EXPECT_STREQ(vcfg.preset, c.preset) << c.json;
    EXPECT_EQ(vcfg.filter, c.filter) << c.json;
    EXPECT_EQ(vcfg.source, c.source) << c.json;
    EXPECT_EQ(vcfg.aspect, c.aspect) << c.json;
  }
}

TEST_F(video_settings_test, CustomParametersAreReadOnlyWithTheScanlineWeight) {
  open(320, 200);
  apply(R"({"preset": "Soft CRT"})");
  apply(R"({"preset": "Custom", "params": {"p_scan": 0.8}})");
  EXPECT_STREQ(vcfg.preset, "Custom");
  EXPECT_FLOAT_EQ(vcfg.p_scan, 0.8f);
  // The others keep Soft CRT's values.
  EXPECT_FLOAT_EQ(vcfg.p_mask, 0.25f);
  EXPECT_FLOAT_EQ(vcfg.p_curv, 0.10f);
  EXPECT_FLOAT_EQ(vcfg.p_bright, 1.10f);
  EXPECT_FLOAT_EQ(vcfg.p_vig, 0.35f);
  EXPECT_FLOAT_EQ(vcfg.p_bloom, 0.15f);
  apply(R"({"preset": "Custom", "params": {"p_scan": 0.1, "p_mask": 0.2, "p_curv": 0.3, "p_bright": 1.4,)"
        R"( "p_vig": 0.5, "p_bloom": 0.6}})");
  const float want[6] = {0.1f, 0.2f, 0.3f, 1.4f, 0.5f, 0.6f};
  const float got[6] = {vcfg.p_scan, vcfg.p_mask, vcfg.p_curv, vcfg.p_bright, vcfg.p_vig, vcfg.p_bloom};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
  // Without the scanline weight the parameters are the preset's.
  apply(R"({"preset": "Full CRT", "params": {"p_mask": 0.9, "p_bloom": 0.1}})");
  EXPECT_FLOAT_EQ(vcfg.p_mask, 0.55f);
  EXPECT_FLOAT_EQ(vcfg.p_bloom, 0.50f);
}

// Hand-edited shader parameters are brought into the range the built-in
// shaders are made for (1e308 would reach the shader as infinity); one that
// is no number keeps the preset's value.
TEST_F(video_settings_test, ShaderParametersStayInTheirRange) {
  struct {
    const char* options;
    float video_cfg::*field;
    float want;
  } rows[] = {
      {R"({"preset": "Custom", "params.p_scan": 1e308})", &video_cfg::p_scan, 1.0f},
      {R"({"preset": "Custom", "params": {"p_scan": 0.8, "p_mask": -3}})", &video_cfg::p_mask, 0.0f},
      {R"({"preset": "Custom", "params": {"p_scan": 0.8, "p_bright": 1e308}})", &video_cfg::p_bright, 1.8f},
      {R"({"preset": "Custom", "params": {"p_scan": 0.8, "p_bright": 0.1}})", &video_cfg::p_bright, 0.5f},
      {R"({"preset": "Custom", "params": {"p_scan": 0.8, "p_bright": 1.5}})", &video_cfg::p_bright, 1.5f},
      {R"({"preset": "Custom", "params": {"p_scan": 0.8, "p_vig": 2}})", &video_cfg::p_vig, 1.0f},
      {R"({"preset": "Custom", "params": {"p_scan": 0.8, "p_bloom": -1e308}})", &video_cfg::p_bloom, 0.0f},
      {R"({"preset": "Custom", "params": {"p_scan": 0.8, "p_curv": 1e999}})", &video_cfg::p_curv, 0.10f},
  };
  for (const auto& r : rows) {
    video_set_preset("Soft CRT");
    apply(r.options);
    EXPECT_FLOAT_EQ(vcfg.*r.field, r.want) << r.options;
  }
}

// One parameter that is no number (the store leaves it out) keeps its
// value; the others are still read, and the log names each one left out.
TEST_F(video_settings_test, AParameterThatIsNoNumberKeepsTheOthers) {
  open(320, 200);
  video_set_preset("Soft CRT");
  apply(R"({"preset": "Custom", "params": {"p_scan": 1e999, "p_mask": 0.2, "p_curv": nan, "p_bright": 1.4,)"
        R"( "p_vig": 0.5, "p_bloom": 0.6}})");
  const float want[6] = {0.35f, 0.2f, 0.10f, 1.4f, 0.5f, 0.6f};
  const float got[6] = {vcfg.p_scan, vcfg.p_mask, vcfg.p_curv, vcfg.p_bright, vcfg.p_vig, vcfg.p_bloom};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
  for (const char* key : {"params.p_scan", "params.p_curv"})
    EXPECT_TRUE(log.has(std::string("Options: the value of \"") + key +
                        "\" is not a finite number; its default is used"))
        << log.text();
  // Without the scanline weight the group is not read, also when another
  // of its values is no number.
  video_set_preset("Soft CRT");
  apply(R"({"preset": "Custom", "params": {"p_mask": 0.9}})");
  EXPECT_FLOAT_EQ(vcfg.p_mask, 0.25f);
  apply(R"({"preset": "Custom", "params": {"p_mask": nan, "p_bright": 1.4}})");
  EXPECT_FLOAT_EQ(vcfg.p_bright, 1.10f);
}

// A run that ended inside the driver's compile of the stored shader (the
// marker file still there) would end so at every start: the stored choice
// is left for the player to make again, and the preset draws.
TEST_F(video_settings_test, AShaderWhoseCompileALostRunLeftIsNotBuiltAtTheStart) {
  spit(dir / "spin.glsl", slurp(std::string(BKM_TEST_SHADERS) + "/scanline.glsl"));
  spit(dir / "calm.glsl", slurp(std::string(BKM_TEST_SHADERS) + "/scanline.glsl"));
  const std::string marker = log.dir / "shader_building.txt";
  std::snprintf(shader_marker_path, sizeof shader_marker_path, "%s", marker.c_str());
  open(960, 600, 320, 200, dir.path.c_str());
  vcfg.aspect = 3;
  std::vector<uint8_t> grey(320 * 200 * 3, 90);
  video_upload(grey.data());
  struct marker_case {
    const char* marker;  // null: none
    const char* stored;
    const char* chosen;
  } cases[] = {
      {"spin\n", "spin", ""},
      {"spin", "spin", ""},
      {"spin\n", "calm", "calm"},
      {"", "spin", "spin"},
      {nullptr, "spin", "spin"},
  };
  // Each case is a start of its own: the marker the case before wrote for
  // its choice is not this start's.
  for (const marker_case& c : cases) {
    SCOPED_TRACE(c.marker ? c.marker : "no marker");
    video_unmark_build();
    std::filesystem::remove(marker);
    if (c.marker) spit(marker, c.marker);
    apply(std::string(R"({"preset": "None", "external": ")") + c.stored + "\"}");
    EXPECT_STREQ(vcfg.external, c.chosen);
  }
  EXPECT_TRUE(log.has("External shader spin not used: the last run ended while the graphics driver was building "
                      "it; choose it again in Video > CRT effect to try it again"))
      << log.text();
  // The preset draws; the marker stays until a build ends.
  video_unmark_build();
  spit(marker, "spin\n");
  apply(R"({"preset": "None", "external": "spin"})");
  EXPECT_EQ(draw_and_read().at(480, 300)[1], 90);
  EXPECT_EQ(video_take_error(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(marker));
  // Chosen again by the player, it is built, and the marker goes.
  video_use_external("spin");
  draw_and_read();
  EXPECT_EQ(video_take_error(), nullptr);
  EXPECT_STREQ(vcfg.external, "spin");
  EXPECT_FALSE(std::filesystem::exists(marker));
  shader_marker_path[0] = 0;
  video_set_build_marker("");
}

// A start ended anywhere between the beginning of the stored shader's
// build and the end of its first frame (the driver's compile, link, or the
// code it generates at the first draw) leaves the next start without it;
// one ended after its choice, before its build, has nothing to blame.
TEST_F(video_settings_test, AStartLostBeforeItsShaderFinishedAFrameLeavesTheNextWithout) {
  spit(dir / "slow.glsl", slurp(std::string(BKM_TEST_SHADERS) + "/scanline.glsl"));
  const std::string marker = log.dir / "shader_building.txt";
  std::snprintf(shader_marker_path, sizeof shader_marker_path, "%s", marker.c_str());
  open(960, 600, 320, 200, dir.path.c_str());
  video_set_glfinish(0);
  vcfg.aspect = 3;
  std::vector<uint8_t> grey(320 * 200 * 3, 90);
  video_upload(grey.data());
  draw_and_read();
  glFinish();  // both entry points resolved before they are swapped
  const std::string options = R"({"preset": "None", "external": "slow"})";
  apply(options);
  ASSERT_STREQ(vcfg.external, "slow");
  EXPECT_EQ(marker_left(marker), "(none)") << "marked before its build";
  static std::vector<std::string>* left;
  static const std::string* marker_path;
  static PFNGLCOMPILESHADERPROC compile;
  static PFNGLDRAWARRAYSPROC draw;
  static PFNGLFINISHPROC finish;
  std::vector<std::string> ends;
  left = &ends;
  marker_path = &marker;
  compile = epoxy_glCompileShader;
  draw = epoxy_glDrawArrays;
  finish = epoxy_glFinish;
  {
    gl_swap<PFNGLCOMPILESHADERPROC> compiles(&epoxy_glCompileShader, [](GLuint shader) {
      left->push_back(marker_left(*marker_path));
      compile(shader);
    });
    gl_swap<PFNGLDRAWARRAYSPROC> draws(&epoxy_glDrawArrays, [](GLenum mode, GLint first, GLsizei count) {
      draw(mode, first, count);
      left->push_back(marker_left(*marker_path));
    });
    gl_swap<PFNGLFINISHPROC> finishes(&epoxy_glFinish, [] {
      finish();
      left->push_back(marker_left(*marker_path));
    });
    draw_and_read();
  }
  // Its two stages compiled, drawn once into a pixel just after its build,
  // that draw finished: the build is over then, and the picture's draws
  // see none.
  ASSERT_GE(ends.size(), 5u);
  for (size_t i = 0; i < ends.size(); ++i) EXPECT_EQ(ends[i], i < 4 ? "slow\n" : "(none)") << i;
  ends.resize(4);
  EXPECT_EQ(marker_left(marker), "(none)") << "after the frame, that run goes on";
  const std::string skipped = "External shader slow not used: the last run ended while the graphics driver was "
                              "building it; choose it again in Video > CRT effect to try it again\n";
  auto times_logged = [&] {
    const std::string text = log.text();
    int n = 0;
    for (size_t at = text.find(skipped); at != std::string::npos; at = text.find(skipped, at + 1)) ++n;
    return n;
  };
  for (size_t i = 0; i < ends.size(); ++i) {
    SCOPED_TRACE(ends[i]);
    video_unmark_build();
    std::filesystem::remove(marker);
    if (ends[i] != "(none)") spit(marker, ends[i]);
    apply(options);
    EXPECT_STREQ(vcfg.external, "");
    EXPECT_STREQ(video_stored_external(), "slow") << "the choice waits";
    EXPECT_EQ(times_logged(), int(i) + 1) << log.text();
    EXPECT_EQ(draw_and_read().at(480, 300)[1], 90) << "the preset draws";
  }
  shader_marker_path[0] = 0;
  video_set_build_marker("");
}

// A file not used at a start, for a verdict kept against it or a run lost
// in its build, stays the player's choice: the options keep it after every
// start that ended in order, and every start refuses it again with the
// reason (the log's line, and the refusal the loading screen and the menu
// show, with the way back of a kept one), until the player chooses again.
TEST_F(video_settings_test, TheChoiceOfARefusedFileWaitsAndEveryStartSaysWhy) {
  lang_init(BKM_TEST_LANGUAGES);
  const std::string text = slurp(std::string(BKM_TEST_SHADERS) + "/scanline.glsl");
  spit(dir / "lost.glsl", text);
  spit(dir / "frozen.glsl", text + "// another file\n");
  const std::string marker = log.dir / "shader_building.txt";
  const std::string verdicts = log.dir / "shader_checks.txt";
  std::snprintf(shader_marker_path, sizeof shader_marker_path, "%s", marker.c_str());
  video_set_shader_check(BKM_PROGRAM_PATH, verdicts.c_str());
  open(640, 400, 320, 200, dir.path.c_str());
  vcfg.aspect = 3;
  video_upload(std::vector<uint8_t>(320 * 200 * 3, 90).data());
  auto gl = [](GLenum what) { return std::string(reinterpret_cast<const char*>(glGetString(what))); };
  shader_check_entry frozen;
  frozen.hash = shader_file_hash(text + "// another file\n");
  frozen.driver = {gl(GL_VENDOR), gl(GL_RENDERER), gl(GL_VERSION)};
  frozen.verdict = shader_verdict::freeze;
  frozen.amount = 10;
  frozen.reason = "a frame drawn with it did not end in 10 s";
  ASSERT_TRUE(shader_checks_save(verdicts.c_str(), {frozen}));
  spit(marker, "lost\n");
  const std::string path = dir / "frozen.glsl";
  struct row {
    const char* name;
    const char* why;
    std::string logged;
  } rows[] = {
      {"lost", "program ended while building",
       "External shader lost not used: the last run ended while the graphics driver was building it; choose it "
       "again in Video > CRT effect to try it again"},
      {"frozen", "picture froze, over 10 s",
       "External shader frozen (" + path +
           ") not used: a frame drawn with it did not end in 10 s (the verdict of an earlier check of this file on "
           "this driver, kept in shader_checks.txt)"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string stored = r.name;
    for (int start = 1; start <= 3; ++start) {
      SCOPED_TRACE(start);
      apply(R"({"preset": "None", "external": ")" + stored + "\"}");
      const video_check_report report = video_check_status();
      EXPECT_EQ(report.state, VIDEO_CHECK_REFUSED);
      EXPECT_EQ(report.name, r.name);
      EXPECT_TRUE(report.kept) << "the menu says the way back";
      EXPECT_EQ(video_check_why(report), r.why);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(draw_and_read().at(320, 200)[1], 90) << "the preset draws";
      EXPECT_STREQ(vcfg.external, "");
      size_t logged = 0;
      for (size_t at = log.text().find(r.logged); at != std::string::npos; at = log.text().find(r.logged, at + 1))
        ++logged;
      EXPECT_EQ(logged, size_t(start)) << log.text();
      store_video_cfg();
      stored = cfg_str("external", "");
      EXPECT_EQ(stored, r.name) << "the options lost the choice";
    }
  }
  // Another effect chosen, the options keep that.
  video_set_preset("Scanlines");
  video_use_external("");
  store_video_cfg();
  EXPECT_STREQ(cfg_str("external", "x"), "");
  EXPECT_TRUE(std::filesystem::exists(marker)) << "the start that did not build it keeps the marker";
  video_close();
  video_set_shader_check("", "");
  shader_marker_path[0] = 0;
  video_set_build_marker("");
}

// A folder with more shader files than the menu offers: the stored choice
// is offered, kept and drawn wherever its name lists, in the last place
// when past it; the log says how many files are left out.
TEST_F(video_settings_test, AStoredChoiceIsKeptWhereverItsNameLists) {
  const std::string shader = slurp(std::string(BKM_TEST_SHADERS) + "/scanline.glsl");
  struct folder_case {
    int files;
    int chosen;  // its place by name
    bool last;   // it takes the last place
  } cases[] = {{64, 63, false},  {65, 64, true},  {65, 63, false},
               {700, 699, true}, {700, 300, true}, {700, 0, false}};
  for (const folder_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + " files, chosen " + std::to_string(c.chosen));
    temp_dir folder;
    // Written in an order that is not the names': each file's name is
    // its place.
    auto name = [](int i) { return "crt" + std::to_string(1000 + i); };
    ASSERT_NE(c.files % 3, 0);
    for (int i = 0; i < c.files; ++i) spit(folder / (name((i * 3) % c.files) + ".glsl"), shader);
    open(640, 400, 320, 200, folder.path.c_str());
    apply(R"({"preset": "None", "external": ")" + name(c.chosen) + R"("})");
    EXPECT_EQ(std::string(vcfg.external), name(c.chosen));
    ASSERT_EQ(video_external_count(), VIDEO_EXTERNAL_MAX);
    for (int i = 0; i < VIDEO_EXTERNAL_MAX - 1; ++i) EXPECT_EQ(video_external_name(i), name(i));
    EXPECT_EQ(video_external_name(VIDEO_EXTERNAL_MAX - 1), name(c.last ? c.chosen : VIDEO_EXTERNAL_MAX - 1));
    const std::string left_out = std::to_string(c.files - VIDEO_EXTERNAL_MAX);
    if (c.files <= VIDEO_EXTERNAL_MAX) {
      EXPECT_EQ(log.text().find("Shaders folder " + folder.path), std::string::npos) << log.text();
    } else {
      EXPECT_TRUE(log.has("Shaders folder " + folder.path + ": " + left_out + " of its " + std::to_string(c.files) +
                          " shader files are not offered in Video > CRT effect, which offers the first 64 in "
                          "name order, or the first 63 and the one chosen when it lists later; to see the "
                          "others, keep fewer files in the folder"))
          << log.text();
    }
    store_video_cfg();
    EXPECT_EQ(std::string(cfg_str("external", "")), name(c.chosen));
    // Read again (the options restored), it stays.
    apply(R"({"preset": "None", "external": ")" + name(c.chosen) + R"("})");
    EXPECT_EQ(std::string(vcfg.external), name(c.chosen));
    std::vector<uint8_t> grey(320 * 200 * 3, 90);
    video_upload(grey.data());
    EXPECT_EQ(video_draw(), 1);
    EXPECT_EQ(g_video.external_built, name(c.chosen));
    EXPECT_EQ(video_take_error(), nullptr);
    video_close();
  }
}

// Older versions stored a name cut to its first 63 bytes, in the middle of
// a character too: it still finds its file, which the options then keep
// by its whole name. A file of exactly that name comes first.
TEST_F(video_settings_test, AChoiceAnOlderVersionStoredCutFindsItsFile) {
  const std::string cut(63, 'c');
  std::string umlauts = "ab";
  for (int i = 0; i < 31; ++i) umlauts += "\xC3\xB6";  // the 63rd byte starts a character
  struct older_case {
    std::vector<std::string> files;
    std::string stored, chosen;  // "" none
  } cases[] = {
      {{cut + "-b", cut + "-a", "d"}, cut, cut + "-a"},
      {{cut + "-a", cut, cut + "0"}, cut, cut},
      {{umlauts + "-x", "a"}, umlauts.substr(0, 63), umlauts + "-x"},
      {{cut.substr(0, 62) + "d"}, cut, ""},
      // Only a name of 63 bytes can be cut.
      {{"crt-long", "crt-longer"}, "crt", ""},
  };
  for (const older_case& c : cases) {
    SCOPED_TRACE(c.stored);
    temp_dir folder;
    for (const std::string& f : c.files) spit(folder / (f + ".glsl"), "");
    open(640, 400, 320, 200, folder.path.c_str());
    apply(R"({"preset": "None", "external": ")" + c.stored + R"("})");
    EXPECT_EQ(std::string(vcfg.external), c.chosen);
    store_video_cfg();
    EXPECT_EQ(std::string(cfg_str("external", "x")), c.chosen);
    video_close();
  }
}

// Without a shaders folder nothing is listed, and nothing is said of it.
TEST_F(video_settings_test, NoShadersFolderListsNothing) {
  open(320, 200);
  apply(R"({"external": "crt"})");
  EXPECT_EQ(video_external_count(), 0);
  EXPECT_STREQ(vcfg.external, "");
  EXPECT_EQ(log.text().find("Shaders folder"), std::string::npos) << log.text();
}

TEST_F(video_settings_test, TheGpuWaitAndAnExternalShaderThatExists) {
  open(320, 200, 320, 200, BKM_TEST_SHADERS);
  ASSERT_GT(video_external_count(), 0);
  const std::string name = video_external_name(0);
  apply(R"({"gpu_wait": true, "external": ")" + name + R"("})");
  EXPECT_EQ(video_get_glfinish(), 1);
  EXPECT_EQ(std::string(vcfg.external), name);
  apply(R"({"external": "no such shader"})");
  EXPECT_EQ(video_get_glfinish(), 0);
  EXPECT_STREQ(vcfg.external, "");
}

}  // namespace
