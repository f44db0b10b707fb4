// The watch over the drawing with an external shader, the program's side:
// which frames it watches, the verdict a frozen frame leaves for the file
// on this driver (read back by the next choice, as the next start reads
// it), and the preset that takes the place of a shader whose frames stay
// slow, for this run only. The end of the program itself is the frame
// watch's (tests/host) and the scripts'.
#include "draw_hooks.h"
#include "gl_swap.h"
#include "host/build_marker.h"
#include "host/drawing_mark.h"
#include "host/language.h"
#include "host/shader_cost.h"
#include "host/window/video_check.h"
#include "host/window/video_state.h"
#include "platform/platform_end_watch.h"
#include "platform/platform_frame_watch.h"
#include "test_guards.h"
#include "window_fixture.h"

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <regex>
#include <csignal>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string magenta =
    "#if defined(VERTEX)\n"
    "in vec4 VertexCoord; in vec4 TexCoord; out vec2 t;\n"
    "uniform mat4 MVPMatrix;\n"
    "void main() { gl_Position = MVPMatrix * VertexCoord; t = TexCoord.xy; }\n"
    "#elif defined(FRAGMENT)\n"
    "in vec2 t; out vec4 o; uniform sampler2D Texture;\n"
    "void main() { o = vec4(1.0, 0.0, 1.0, 1.0); }\n#endif\n";

class draw_watch_test : public window_test {
 protected:
  saved_env env{"BKM_TEST",         "BKM_CHECK_FAULT",          "BKM_DRAW_SLEEP",
                "BKM_DRAW_WATCH_SECONDS", "BKM_SHADER_CHECK_SECONDS", "BKM_SHADER_TRIAL_SHARE",
                "BKM_FIRST_DRAW_HERE"};
  std::string verdicts;

  void SetUp() override {
    setenv("BKM_TEST", "1", 1);
    unsetenv("BKM_CHECK_FAULT");
    unsetenv("BKM_DRAW_SLEEP");
    unsetenv("BKM_DRAW_WATCH_SECONDS");
    unsetenv("BKM_FIRST_DRAW_HERE");
    verdicts = dir / "shader_checks.txt";
    spit(dir / "plain.glsl", magenta);
    video_set_shader_check(BKM_PROGRAM_PATH, verdicts.c_str());
    // However busy the machine the suite runs on, a file tried once more
    // after a crowded machine is tried, unless a test says otherwise.
    video_check_share_probe([] { return 1.0; });
    open(640, 400, 320, 200, dir.path.c_str());
    video_set_preset("None");
    vcfg.aspect = 3;
    video_upload(std::vector<uint8_t>(320 * 200 * 3, 90).data());
  }
  void TearDown() override {
    window_test::TearDown();
    video_watch_drawing(nullptr);
    video_set_shader_check("", "");
    video_check_share_probe(nullptr);
  }
  // Chooses the file and draws until a frame has drawn with it. The check's
  // watch ends every check within its budgets, and these bounds are far
  // beyond. A check that said nothing of the file (a crowded machine kept
  // it from its GL context) leaves the file unused at this start only: it
  // is chosen again, as the next start checks it again. Any other end
  // fails the test.
  void draw_with(const char* name) {
    const std::string unchecked =
        "External shader " + std::string(name) + " (" + dir / (std::string(name) + ".glsl") + ") not used at this start: ";
    for (int start = 0; start < 5; ++start) {
      const size_t logged = log.text().size();
      video_use_external(name);
      for (int i = 0; i < 60000 && (!g_video.external_prog || video_first_draw_running()) && vcfg.external[0]; ++i) {
        video_draw();
        usleep(5000);
      }
      if (g_video.external_prog || log.text().find(unchecked, logged) == std::string::npos) break;
      video_use_external("");
    }
    ASSERT_NE(g_video.external_prog, 0u) << log.text();
  }
  int drawn() { return draw_and_read().at(320, 200)[1]; }
  // The verdict of a crowded machine, as a start keeps it: the last run
  // ended in a frame drawn with the file a little beyond its usual cost,
  // with little of its own time.
  void judge_crowded_end() {
    drawing_mark m = plain_mark();
    m.size = {640, 400};
    m.own = 1.5;
    m.clock = 10.5;
    m.bound = frame_watch_seconds;
    m.expected = 0.01;
    spit(dir / drawing_mark_name, drawing_mark_format(m));
    video_watch_drawing(verdicts.c_str());
  }
  // A mark of a frame drawn with plain.glsl on this driver, its times to
  // be given.
  static drawing_mark plain_mark() {
    drawing_mark m;
    m.name = "plain";
    m.hash = shader_file_hash(magenta);
    m.driver = own_driver();
    return m;
  }
  static shader_driver own_driver() {
    auto text = [](GLenum what) { return std::string(reinterpret_cast<const char*>(glGetString(what))); };
    return {text(GL_VENDOR), text(GL_RENDERER), text(GL_VERSION)};
  }
};

// A frame that never ended: the log names the file and the time, and the
// verdict is kept for the file's bytes on this driver, so that the next
// choice of it (the next start's) refuses it with the reason. The
// program's first frame with the shader, after its check, is watched too.
TEST_F(draw_watch_test, AFrozenFrameKeepsAVerdictThatTheNextChoiceReads) {
  setenv("BKM_DRAW_WATCH_SECONDS", "7.5", 1);
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  EXPECT_EQ(frame_watch_running(), 1) << "the first frame after the check was not watched";
  EXPECT_EQ(drawn(), 0);
  EXPECT_EQ(frame_watch_running(), 1);
  video_draw_watch_frozen(9.3, 9.3);
  const std::string path = dir / "plain.glsl";
  EXPECT_TRUE(log.has("External shader plain (" + path +
                      ") froze the drawing: a frame drawn with it has not ended in 9.3 s. It is not used again on "
                      "this driver (kept in shader_checks.txt); the program ends now, with its options saved"))
      << log.text();
  const std::vector<shader_check_entry> kept = shader_checks_load(verdicts.c_str());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].hash, shader_file_hash(magenta));
  EXPECT_EQ(kept[0].driver, own_driver());
  EXPECT_EQ(kept[0].verdict, shader_verdict::freeze);
  EXPECT_EQ(kept[0].amount, 8);
  EXPECT_EQ(kept[0].reason, "a frame drawn with it did not end in 8 s");

  video_use_external("");
  video_use_external("plain");
  const video_check_report r = video_check_status();
  EXPECT_EQ(r.state, VIDEO_CHECK_REFUSED);
  EXPECT_EQ(r.verdict, shader_verdict::freeze);
  EXPECT_EQ(r.amount, 8);
  EXPECT_TRUE(r.remembered);
  EXPECT_TRUE(log.has("External shader plain (" + path +
                      ") not used: a frame drawn with it did not end in 8 s (the verdict of an earlier check of "
                      "this file on this driver, kept in shader_checks.txt)"))
      << log.text();
  EXPECT_EQ(drawn(), 90);
  EXPECT_STREQ(vcfg.external, "");
  video_close();
  EXPECT_EQ(frame_watch_running(), 0) << "the watch outlived the video";
}

// A frame ended at the clock's bound with less than the bound of its own
// time was kept from running: that end keeps no verdict, and the file is
// used again. Its mark, written again with the frame's times at the end,
// stands for the next start, which judges that own time as it judges any
// end inside a frame: within the file's usual cost nothing, far beyond it
// a freeze.
TEST_F(draw_watch_test, AFrameEndedAtTheClocksBoundIsJudgedByItsOwnTime) {
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  EXPECT_EQ(drawn(), 0);
  const std::string path = dir / "plain.glsl";
  const std::string passed = slurp(verdicts);
  video_draw_watch_frozen(3.1, 40.2);
  EXPECT_TRUE(log.has("External shader plain (" + path +
                      "): a frame drawn with it has not ended in 40.2 s, with 3.1 s of its own time (a crowded "
                      "machine): that end is no verdict on it, and the next start judges the frame by its own time, "
                      "from its mark; the program ends now, with its options saved"))
      << log.text();
  EXPECT_EQ(slurp(verdicts), passed) << "a verdict was kept";
  video_use_external("");
  draw_with("plain");
  EXPECT_EQ(video_check_status().state, VIDEO_CHECK_PASSED);
  EXPECT_FALSE(video_check_status().trial);

  setenv("BKM_DRAW_SLEEP", "6000", 1);
  video_watch_drawing(verdicts.c_str());
  const std::string mark = dir / drawing_mark_name;
  struct row {
    double own;
    bool froze;
  } rows[] = {{0, false}, {9.9, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.own);
    std::string restated;
    std::thread watch([&] {
      // Bounds only a hang reaches.
      for (int i = 0; i < 60000 && !std::filesystem::exists(mark); ++i) usleep(1000);
      video_draw_watch_frozen(r.own, 40.2);
      restated = slurp(mark);
    });
    EXPECT_EQ(drawn(), 0);
    watch.join();
    for (int i = 0; i < 6000 && std::filesystem::exists(mark); ++i) usleep(10000);
    EXPECT_EQ(slurp(verdicts), passed) << "a verdict was kept";
    drawing_mark m;
    ASSERT_TRUE(drawing_mark_parse(restated, &m)) << restated;
    EXPECT_EQ(m.clock, 40.2) << "the mark keeps the times of its last write";
    EXPECT_EQ(m.own, r.own);
    EXPECT_EQ(m.asked, "");
    // The program ended there: the next start finds the mark.
    spit(mark, restated);
    video_watch_drawing(verdicts.c_str());
    EXPECT_FALSE(std::filesystem::exists(mark));
    if (!r.froze) {
      EXPECT_TRUE(std::regex_search(log.text(), std::regex("\nExternal shader plain: the last run ended in a frame drawn "
                                                           "with it in a picture of 640x400, after 40\\.2 s \\(0\\.0 s "
                                                           "of its own time[^)\n]*\\); that is no verdict on it\n")))
          << log.text();
      EXPECT_EQ(slurp(verdicts), passed);
      continue;
    }
    const std::vector<shader_check_entry> kept = shader_checks_load(verdicts.c_str());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].verdict, shader_verdict::freeze);
    EXPECT_EQ(kept[0].amount, 9);
  }
}

// The start after a crowded machine's verdict that finds the machine still
// crowded does not try the file: on such a machine a frame of it would
// again have too little of its own time to tell, and a second end beyond
// its usual keeps it out for good. Not used at this start
// only: the verdict and the choice stay, and a start on a quieter machine
// tries it.
TEST_F(draw_watch_test, ACrowdedMachinesFileWaitsForAQuieterStart) {
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  EXPECT_EQ(drawn(), 0);
  judge_crowded_end();
  const std::string kept_before = slurp(verdicts);
  ASSERT_EQ(shader_checks_load(verdicts.c_str()).at(0).verdict, shader_verdict::crowded);
  lang_init(BKM_TEST_LANGUAGES);  // the status line's words
  const std::string path = dir / "plain.glsl";
  struct probe {
    double (*share)();
    bool tried;
  };
  const probe probes[] = {
      {[] { return 0.2; }, false},
      {[] { return 0.1449; }, false},  // the share said is what was measured, rounded
      {[] { return 0.33; }, false},
      {[] { return 1.0 / 3; }, true},  // a third of a CPU ends a frozen frame by its own time within the clock's bound
      {[] { return 0.9; }, true},
  };
  for (const probe& p : probes) {
    const double share = p.share();
    SCOPED_TRACE(share);
    video_check_share_probe(p.share);
    video_use_external("");
    video_use_external("plain");
    const video_check_report r = video_check_status();
    EXPECT_EQ(r.trial, p.tried);
    EXPECT_EQ(r.busy, !p.tried);
    if (p.tried) {
      EXPECT_EQ(r.state, VIDEO_CHECK_PASSED);
      continue;
    }
    EXPECT_EQ(r.state, VIDEO_CHECK_REFUSED);
    EXPECT_FALSE(r.kept);
    EXPECT_EQ(video_check_why(r), "machine still crowded");
    EXPECT_FALSE(std::filesystem::exists(dir / "shader_building.txt"));
    char percent[8];
    snprintf(percent, sizeof percent, "%.0f%%", share * 100);
    EXPECT_TRUE(log.has("External shader plain (" + path +
                        "): the last run ended on a crowded machine in a frame drawn with it, after 11 s at an "
                        "earlier start, and the machine is still crowded (a thread of the program got " + percent +
                        " of a CPU): not used at this start, and tried once more at a start on a quieter machine"))
        << log.text();
    EXPECT_EQ(drawn(), 90);
    EXPECT_STREQ(video_stored_external(), "plain") << "the options keep the choice";
    EXPECT_EQ(slurp(verdicts), kept_before) << "the verdict stays as it was";
  }
  EXPECT_EQ(slurp(verdicts), kept_before);
}

// The file tried once more draws on: once a few of its frames, one after
// another, were of their usual cost, its pass is kept again, so that a
// second busy spell is a first one again.
TEST_F(draw_watch_test, ATrialThatDrawsOnKeepsThePassAgain) {
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  EXPECT_EQ(drawn(), 0);
  judge_crowded_end();
  ASSERT_EQ(shader_checks_load(verdicts.c_str()).at(0).verdict, shader_verdict::crowded);
  video_use_external("");
  // Its first draw, which builds it, is no evidence; the picture's first
  // frame, drawn with it, is.
  draw_with("plain");
  ASSERT_TRUE(video_check_status().trial);
  EXPECT_EQ(drawn(), 0);
  EXPECT_EQ(shader_checks_load(verdicts.c_str()).at(0).verdict, shader_verdict::crowded) << "two frames are not enough";
  EXPECT_EQ(drawn(), 0);
  const std::vector<shader_check_entry> kept = shader_checks_load(verdicts.c_str());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].verdict, shader_verdict::ok);
  EXPECT_EQ(kept[0].checked, (shader_size{640, 400}));
  EXPECT_GE(kept[0].frame_ms, 1) << "the check's cost stays with the pass";
  const std::string kept_again =
      "External shader plain has drawn 3 frames of its usual cost since it was tried again: its pass is kept again";
  EXPECT_TRUE(log.has(kept_again)) << log.text();
  // Once: the frames after it are no trial's.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(drawn(), 0);
  EXPECT_EQ(log.text().find(kept_again), log.text().rfind(kept_again)) << "kept again more than once";
  video_use_external("");
  video_use_external("plain");
  EXPECT_FALSE(video_check_status().trial);
  // A busy spell again is a first one: tried once more, not kept out.
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(drawn(), 90) << "its first draw goes on aside";
  EXPECT_EQ(drawn(), 0);
  judge_crowded_end();
  EXPECT_EQ(shader_checks_load(verdicts.c_str()).at(0).verdict, shader_verdict::crowded);
}

// A frame drawn for seconds leaves its mark beside the verdicts while it
// lasts, naming the file, its hash, the driver, the picture and the bound
// of its own time, and the mark goes once it has ended. The program's
// first draw, into a pixel just after its build (the driver may still
// build the program in it), is given on top of the bound what its check
// measured of it, not the check's whole budget; the picture's frames are
// given nothing.
TEST_F(draw_watch_test, ALongFrameLeavesAMarkUntilItEnds) {
  setenv("BKM_DRAW_SLEEP", "6000", 1);
  video_watch_drawing(verdicts.c_str());
  const std::string mark = dir / drawing_mark_name;
  const auto mark_of = [&](const std::function<void()>& draw) {
    std::atomic<bool> stop{false};
    std::string seen;
    std::thread looker([&] {
      while (!stop.load() && seen.empty()) {
        if (std::filesystem::exists(mark)) seen = slurp(mark);
        usleep(20000);
      }
    });
    draw();
    // Gone at the watch's next look; a bound only a hang reaches.
    for (int i = 0; i < 6000 && std::filesystem::exists(mark); ++i) usleep(10000);
    stop.store(true);
    looker.join();
    EXPECT_FALSE(std::filesystem::exists(mark)) << "the mark outlived its frame";
    drawing_mark m;
    EXPECT_TRUE(drawing_mark_parse(seen, &m)) << "no mark was seen: " << seen;
    EXPECT_EQ(m.name, "plain");
    EXPECT_EQ(m.hash, shader_file_hash(magenta));
    EXPECT_EQ(m.driver, own_driver());
    EXPECT_EQ(m.size, (shader_size{640, 400}));
    EXPECT_GE(m.clock, frame_watch_mark_after);
    EXPECT_LE(m.own, m.clock);
    return m;
  };
  const drawing_mark first = mark_of([&] { draw_with("plain"); });
  const double measured = video_check_first_draw_seconds();
  EXPECT_GT(measured, 0);
  EXPECT_LT(measured, shader_check_seconds()) << "the check's whole budget";
  EXPECT_NEAR(first.build, measured, 0.001);
  EXPECT_NEAR(first.bound, frame_watch_seconds + measured, 0.001) << "the first draw";
  const drawing_mark after = mark_of([&] { EXPECT_EQ(drawn(), 0); });
  EXPECT_EQ(after.bound, frame_watch_seconds) << "the frame after";
  EXPECT_EQ(after.build, 0);
}

// Where its first draw cannot be made aside (no second context), the
// picture waits for it: the file is drawn when its check measured that
// draw within the bound of a build made in the program, and is refused
// with its figure beyond it, the choice kept.
TEST_F(draw_watch_test, AFirstDrawCostlierThanTheBuildsBoundIsNotMade) {
  saved_env more{"BKM_SHADER_BUILD_SECONDS", "BKM_SHADER_TRIAL_SHARE"};
  setenv("BKM_FIRST_DRAW_HERE", "1", 1);
  // However busy the machine, the check's figure counts as a quiet one's.
  setenv("BKM_SHADER_TRIAL_SHARE", "0.001", 1);
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  EXPECT_TRUE(std::regex_search(log.text(), std::regex("\nExternal shader plain: its first draw, into one pixel before "
                                                       "the picture's frames, took [0-9]+\\.[0-9] s\n")))
      << log.text();
  EXPECT_EQ(drawn(), 0);
  const double measured = video_check_first_draw_seconds();
  ASSERT_GT(measured, 0.001);
  setenv("BKM_SHADER_BUILD_SECONDS", "0.001", 1);
  video_use_external("");
  video_use_external("plain");
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(drawn(), 90);
  const video_check_report r = video_check_status();
  EXPECT_EQ(r.state, VIDEO_CHECK_REFUSED);
  EXPECT_TRUE(r.costly);
  char figure[20];
  snprintf(figure, sizeof figure, "%.1f", r.build_seconds);
  EXPECT_TRUE(log.has("External shader plain (" + dir / "plain.glsl" + ") not used on this driver: its first draw takes " +
                      figure + " s of CPU here (in its check); the picture waits for a file's first draw, in which the "
                      "driver builds it, only within 0.0 s of CPU"))
      << log.text();
  EXPECT_STREQ(vcfg.external, "");
  EXPECT_STREQ(video_stored_external(), "plain") << "the options keep the choice";
  EXPECT_EQ(drawn(), 90);
}

// A first draw's figure over the bound that its check measured on a
// crowded machine (the check says so under BKM_CHECK_FAULT=crowded)
// refuses the file at that start only and is not kept: the next start
// checks it again for the figure, and within the bound there it draws.
TEST_F(draw_watch_test, AFirstDrawFigureFromACrowdedMachineIsMeasuredAgain) {
  saved_env more{"BKM_SHADER_BUILD_SECONDS"};
  setenv("BKM_FIRST_DRAW_HERE", "1", 1);
  video_watch_drawing(verdicts.c_str());
  setenv("BKM_CHECK_FAULT", "crowded", 1);
  setenv("BKM_SHADER_BUILD_SECONDS", "0.0001", 1);
  video_use_external("plain");
  for (int i = 0; i < 60000 && vcfg.external[0]; ++i) {
    video_draw();
    usleep(5000);
  }
  EXPECT_EQ(drawn(), 90);
  const video_check_report r = video_check_status();
  EXPECT_EQ(r.state, VIDEO_CHECK_REFUSED);
  EXPECT_TRUE(r.costly);
  EXPECT_FALSE(r.kept);
  EXPECT_NE(log.text().find("External shader plain (" + dir / "plain.glsl" + ") not used at this start: its first draw takes"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(log.text().find("its first draw, into one pixel"), std::string::npos) << "the costly first draw was made";
  std::vector<shader_check_entry> kept = shader_checks_load(verdicts.c_str());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_LT(kept[0].build_ms, 0) << "a crowded machine's figure was kept";

  unsetenv("BKM_CHECK_FAULT");
  unsetenv("BKM_SHADER_BUILD_SECONDS");
  video_use_external("");
  draw_with("plain");
  EXPECT_NE(log.text().find("checked again for its build"), std::string::npos) << log.text();
  EXPECT_EQ(drawn(), 0);
  kept = shader_checks_load(verdicts.c_str());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_GE(kept[0].build_ms, 0);
}

// The verdicts of a program's first draw and of the picture's first
// frame. The first draw, made aside just after the build (the driver
// generates the program's code in it), has what its check measured of it
// on top of the bound of its own time; the picture's frames, the first
// included, have the bound alone. Short of it (at the clock's bound) no
// verdict is kept.
TEST_F(draw_watch_test, OnlyTheFirstDrawIsGivenWhatItsCheckMeasured) {
  setenv("BKM_DRAW_WATCH_SECONDS", "2", 1);
  struct row {
    int draw;  // of the watched draws: 0 the first, 1 the picture's first frame
    double own, clock;
    bool froze;  // else no verdict is kept
  } rows[] = {
      {0, 22.5, 23, true},
      {0, 2, 2, false},
      {0, 1.1, 28.2, false},
      {1, 2, 2, true},
      {1, 1.1, 8.2, false},
  };
  video_watch_drawing(verdicts.c_str());
  glFinish();  // resolved before it is swapped
  static const row* now;
  static std::atomic<int> watched;
  static std::thread::id main_thread;
  static PFNGLDRAWARRAYSPROC draw;
  draw = epoxy_glDrawArrays;
  main_thread = std::this_thread::get_id();
  for (const row& r : rows) {
    SCOPED_TRACE(r.draw);
    SCOPED_TRACE(r.own);
    std::filesystem::remove(verdicts);
    video_use_external("");
    now = &r;
    watched = 0;
    {
      // The watch's thread would call it past a bound, inside the draw.
      gl_swap<PFNGLDRAWARRAYSPROC> draws(&epoxy_glDrawArrays, [](GLenum mode, GLint first, GLsizei count) {
        const bool aside = std::this_thread::get_id() != main_thread;
        if ((aside ? frame_watch_drawing() != 0 : video_draw_watch_judging()) && watched++ == now->draw)
          video_draw_watch_frozen(now->own, now->clock);
        draw(mode, first, count);
      });
      draw_with("plain");
    }
    EXPECT_EQ(watched, 2) << "the first draw and the picture's first frame";
    const double more = r.draw == 0 ? video_check_first_draw_seconds() : 0;
    EXPECT_LT(more, 1);
    if (r.draw == 0) {
      EXPECT_GT(more, 0);
    }
    const std::vector<shader_check_entry> kept = shader_checks_load(verdicts.c_str());
    ASSERT_EQ(kept.size(), 1u) << log.text();
    if (!r.froze) {
      EXPECT_EQ(kept[0].verdict, shader_verdict::ok) << log.text();
      continue;
    }
    const int amount = int(std::ceil(2 + more));
    EXPECT_EQ(kept[0].verdict, shader_verdict::freeze);
    EXPECT_EQ(kept[0].amount, amount);
    EXPECT_EQ(kept[0].reason, "a frame drawn with it did not end in " + std::to_string(amount) + " s") << log.text();
  }
}

// The mark of the last run, found at the start, judged by what the frame
// had (drawing_mark_judge), however the run ended: with the bound of its
// own time behind it, or seconds far beyond what a frame of the file
// takes, the file froze, and is not used until the player chooses it again
// and has it checked anew; ended on a crowded machine, or beyond its usual
// short of such seconds, it is tried once more, and a second such end
// keeps it out; an ordinary frame says nothing. A verdict is kept, and
// the mark goes; one that cannot be read goes too, keeping nothing.
TEST_F(draw_watch_test, TheLastRunsMarkIsJudgedAtTheStart) {
  const char* anew = "it is not used until it is chosen again and checked anew";
  const char* quieter = "it is tried once more at a start on a quieter machine";
  struct row {
    double own, clock, bound, expected;
    const char* asked;
    bool crowded_before;  // the kept verdict was a crowded machine's: this was its trial
    shader_verdict verdict;  // report: none kept
    int amount;
    const char* reason;
    const char* then;
  } rows[] = {
      {10.2, 14, 10, -1, "", false, shader_verdict::freeze, 10, "a frame drawn with it did not end in 10 s", anew},
      {2, 2.5, 2, -1, "", false, shader_verdict::freeze, 2, "a frame drawn with it did not end in 2 s", anew},
      // A test's bound under a second still names a whole one.
      {0.5, 2.5, 0.4, -1, "", false, shader_verdict::freeze, 1, "a frame drawn with it did not end in 1 s", anew},
      {10.2, 14, 10, -1, "SIGTERM", false, shader_verdict::freeze, 10, "a frame drawn with it did not end in 10 s",
       anew},
      {5.2, 7.1, 10, 0.01, "SIGTERM", false, shader_verdict::freeze, 5,
       "a frame drawn with it had not ended after 5.2 s of its own time, over 3 times what its frames take", anew},
      {6, 7, 10, -1, "", false, shader_verdict::freeze, 6,
       "a frame drawn with it had not ended after 6.0 s of its own time", anew},
      // A cheap file's frames take no time to speak of: known all the same.
      {2.5, 3, 10, 0, "", false, shader_verdict::freeze, 2,
       "a frame drawn with it had not ended after 2.5 s of its own time, over 3 times what its frames take", anew},
      {1.5, 10.5, 10, 0.01, "SIGTERM", false, shader_verdict::crowded, 11,
       "the last run ended on a crowded machine in a frame drawn with it, after 11 s", quieter},
      {1.5, 10.5, 10, 0.01, "", true, shader_verdict::freeze, 11,
       "a frame drawn with it did not end in 11 s on a crowded machine, twice", anew},
      {1, 1.2, 10, 0.1, "", false, shader_verdict::crowded, 2,
       "the last run ended in a frame drawn with it beyond what its frames take, after 2 s",
       "it is tried once more, and a second such frame keeps it out"},
      {1, 1.2, 10, 0.1, "SIGINT", true, shader_verdict::freeze, 2,
       "a frame drawn with it did not end in 2 s, beyond what its frames take, twice", anew},
      // Killed on a crowded machine within its usual, or with nothing
      // known, after a crowded machine's verdict or not: no evidence.
      {1.2, 8.4, 10, -1, "", false, shader_verdict::report, 0, "", ""},
      {1.2, 8.4, 10, -1, "", true, shader_verdict::report, 0, "", ""},
      {2, 30, 10, 1, "", true, shader_verdict::report, 0, "", ""},
      {2, 30, 10, 1, "display lost", true, shader_verdict::report, 0, "", ""},
      {3.5, 6.2, 10, -1, "", false, shader_verdict::report, 0, "", ""},
      {3.5, 6.2, 10, 3, "", true, shader_verdict::report, 0, "", ""},
      {0.65, 24, 10, -1, "SIGTERM", false, shader_verdict::report, 0, "", ""},
      {9.5, 9.8, 10, 4, "BKM_SECONDS", true, shader_verdict::report, 0, "", ""},
  };
  const std::string mark = dir / drawing_mark_name;
  const std::string path = dir / "plain.glsl";
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  const shader_check_entry passed = shader_checks_load(verdicts.c_str()).at(0);
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.reason) + " " + r.asked);
    shader_check_entry before = passed;
    if (r.crowded_before) {
      before.verdict = shader_verdict::crowded;
      before.amount = 40;
      before.reason = "crowded";
    }
    ASSERT_EQ(shader_checks_save(verdicts.c_str(), {before}), 1);
    const std::string kept_before = slurp(verdicts);
    drawing_mark m = plain_mark();
    m.size = {800, 500};
    m.own = r.own;
    m.clock = r.clock;
    m.bound = r.bound;
    m.asked = r.asked;
    m.expected = r.expected;
    spit(mark, drawing_mark_format(m));
    video_watch_drawing(verdicts.c_str());
    EXPECT_FALSE(std::filesystem::exists(mark));
    char had[200];
    snprintf(had, sizeof had, "in a frame drawn with it in a picture of 800x500, after %.1f s (%.1f s of its own time",
             r.clock, r.own);
    std::string frame = had;
    if (r.expected >= 0) {
      snprintf(had, sizeof had, "; a frame of it takes about %.1f s there", r.expected);
      frame += had;
    }
    frame += ")";
    if (r.verdict == shader_verdict::report) {
      EXPECT_EQ(slurp(verdicts), kept_before) << "no verdict";
      const std::string ended = *r.asked ? "ended as asked (" + std::string(r.asked) + ") " : "ended ";
      EXPECT_TRUE(log.has("External shader plain: the last run " + ended + frame + "; that is no verdict on it"))
          << log.text();
      continue;
    }
    const std::vector<shader_check_entry> kept = shader_checks_load(verdicts.c_str());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].verdict, r.verdict);
    EXPECT_EQ(kept[0].amount, r.amount);
    EXPECT_EQ(kept[0].reason, r.reason);
    EXPECT_TRUE(log.has("External shader plain: the last run ended " + frame + "; " + r.then +
                        " (kept in shader_checks.txt)"))
        << log.text();
    if (r.verdict == shader_verdict::crowded) {
      EXPECT_EQ(kept[0].checked, passed.checked) << "the check's size stays for the pass kept again";
      EXPECT_EQ(kept[0].frame_ms, passed.frame_ms);
      continue;
    }
    video_use_external("");
    video_use_external("plain");
    const video_check_report got = video_check_status();
    EXPECT_EQ(got.state, VIDEO_CHECK_REFUSED);
    EXPECT_TRUE(got.kept && got.remembered) << "the way back is the kept refusal's";
    // Not built, so no marker that an abrupt end would leave to blame a
    // build at the next start.
    EXPECT_FALSE(std::filesystem::exists(dir / "shader_building.txt"));
    EXPECT_TRUE(log.has("External shader plain (" + path + ") not used: " + r.reason +
                        " (the verdict of an earlier check of this file on this driver, kept in shader_checks.txt)"))
        << log.text();
  }
  std::filesystem::remove(verdicts);
  spit(mark, "mark1\tplain\n");
  video_watch_drawing(verdicts.c_str());
  EXPECT_FALSE(std::filesystem::exists(mark));
  EXPECT_TRUE(shader_checks_load(verdicts.c_str()).empty());
  EXPECT_TRUE(log.has("The mark of a frame drawn with an external shader (" + mark + ") cannot be read: removed"))
      << log.text();
}

// A mark held by a program still drawing (a second copy of the program
// with the same user folder, here a child of this one that holds it as
// the watch does) is no dead run's: the start leaves it and the file
// alone. Once its holder has ended, the mark is the last run's.
TEST_F(draw_watch_test, ALiveMarkIsLeftToItsProgram) {
  const std::string mark = dir / drawing_mark_name;
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  const std::string kept_before = slurp(verdicts);
  drawing_mark m = plain_mark();
  m.size = {800, 500};
  m.own = 6;
  m.clock = 6.1;
  m.bound = 10;
  const std::string text = drawing_mark_format(m);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    const char held = write_file_held(mark.c_str(), text.data(), text.size()) >= 0 ? '1' : '0';
    if (write(ready[1], &held, 1) != 1) _exit(1);
    for (;;) pause();
  }
  ASSERT_GT(holder, 0);
  close(ready[1]);
  char held = 0;
  EXPECT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  EXPECT_EQ(held, '1');
  video_watch_drawing(verdicts.c_str());
  EXPECT_EQ(slurp(mark), text) << "the live mark was touched";
  EXPECT_EQ(slurp(verdicts), kept_before) << "a verdict was kept from a live mark";
  EXPECT_TRUE(log.has("External shader plain: another copy of the program is drawing a long frame with it (its mark " +
                      mark + " is held): that is no verdict, and the mark is left to it"))
      << log.text();
  video_use_external("");
  video_use_external("plain");
  EXPECT_EQ(video_check_status().state, VIDEO_CHECK_PASSED) << "the file was not left alone";
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  video_watch_drawing(verdicts.c_str());
  EXPECT_FALSE(std::filesystem::exists(mark));
  EXPECT_EQ(shader_checks_load(verdicts.c_str()).at(0).verdict, shader_verdict::freeze) << "judged once it was left";
}

// A mark this program does not hold (another copy's, here one left by a
// copy killed since) is never taken over, whether it stood before this
// frame's mark was written or came while it was (the other copy marked a
// frame of its own meanwhile): a long frame of this one leaves it as it
// was, and says so once; the next start judges it.
TEST_F(draw_watch_test, AnotherCopysMarkIsNeverTakenOver) {
  setenv("BKM_DRAW_SLEEP", "3000", 1);
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  const std::string mark = dir / drawing_mark_name;
  drawing_mark m;
  m.name = "other";
  m.hash = shader_file_hash("other");
  m.driver = own_driver();
  m.size = {800, 500};
  m.own = 3;
  m.clock = 3.1;
  m.bound = 10;
  const std::string text = drawing_mark_format(m);
  const std::string told = "External shader plain: a frame drawn with it is long, and the mark " + mark +
                           " of another copy of the program stands: it is left as it is, and this frame has none";
  // The first draw's own mark gone first; a bound only a hang reaches.
  for (int i = 0; i < 6000 && std::filesystem::exists(mark); ++i) usleep(10000);
  for (const bool meanwhile : {false, true}) {
    SCOPED_TRACE(meanwhile ? "came while this frame's mark was written" : "stood before");
    std::filesystem::remove(mark);
    const size_t logged = log.text().size();
    // The other copy's mark put there as this frame's is synced, before
    // its rename: the first sync there is.
    std::atomic<bool> there{!meanwhile};
    if (meanwhile)
      window_fsync_hook = [&](int) {
        if (!there.exchange(true)) spit(mark, text);
        return 0;
      };
    else
      spit(mark, text);
    EXPECT_EQ(drawn(), 0);
    window_fsync_hook = nullptr;
    EXPECT_TRUE(there.load());
    EXPECT_EQ(slurp(mark), text) << "another copy's mark was taken over";
    const std::string said = log.text().substr(logged);
    EXPECT_NE(said.find(told), std::string::npos) << said;
    EXPECT_EQ(said.find(told), said.rfind(told)) << "told more than once in a frame";
  }
  unsetenv("BKM_DRAW_SLEEP");
  video_watch_drawing(verdicts.c_str());
  EXPECT_FALSE(std::filesystem::exists(mark)) << "the next start did not judge it";
  EXPECT_NE(log.text().find("\nExternal shader other: the last run ended "), std::string::npos) << log.text();
}

// An end asked while a long frame is drawn reaches its mark: the marking
// thread's next mark says it, before any last words.
TEST_F(draw_watch_test, TheMarkAfterAnEndAskedSaysIt) {
  setenv("BKM_DRAW_SLEEP", "6000", 1);
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  const std::string mark = dir / drawing_mark_name;
  // The first draw's own mark gone first; bounds only a hang reaches.
  for (int i = 0; i < 6000 && std::filesystem::exists(mark); ++i) usleep(10000);
  std::string asked;
  std::thread quitter([&] {
    for (int i = 0; i < 60000 && !std::filesystem::exists(mark); ++i) usleep(1000);
    end_watch_time_limit(now_s() - 1);
    // Until the frame has ended and its mark gone.
    drawing_mark m;
    for (int i = 0; i < 60000 && asked.empty() && std::filesystem::exists(mark); ++i) {
      if (drawing_mark_parse(slurp(mark), &m)) asked = m.asked;
      usleep(1000);
    }
  });
  EXPECT_EQ(drawn(), 0);
  quitter.join();
  end_watch_time_limit(-1);
  EXPECT_EQ(asked, "BKM_SECONDS") << "no mark of the frame said so";
}

// An end asked while the mark of a long frame stands reaches the mark
// through the last words, written in its place with the frame's times at
// the end, however long the disk holds the marking thread's own rewrite.
TEST_F(draw_watch_test, TheLastWordsOfAnEndAskedReachTheStandingMark) {
  setenv("BKM_DRAW_SLEEP", "6000", 1);
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  const std::string mark = dir / drawing_mark_name;
  // The first draw's own mark gone first, which could go as it is read;
  // bounds only a hang reaches.
  for (int i = 0; i < 6000 && std::filesystem::exists(mark); ++i) usleep(10000);
  std::atomic<bool> disk_back{false};
  std::string before, after;
  double seen_own = 0, seen_clock = 0;
  std::thread quitter([&] {
    for (int i = 0; i < 6000 && !std::filesystem::exists(mark); ++i) usleep(5000);
    before = slurp(mark);
    window_fsync_hook = [&](int) {
      for (int i = 0; i < 60000 && !disk_back.load(); ++i) usleep(1000);
      return 0;
    };
    end_watch_time_limit(now_s() - 1);
    drawing_mark m;
    ASSERT_TRUE(drawing_mark_parse(before, &m)) << before;
    // The frame goes on a second past what the mark says, the marking
    // thread held by the disk; the watch's looks see it.
    for (int i = 0; i < 6000 && !(frame_watch_latest(&seen_own, &seen_clock) && seen_clock >= m.clock + 1); ++i)
      usleep(1000);
    video_draw_watch_last_words();
    after = slurp(mark);
    disk_back.store(true);
  });
  EXPECT_EQ(drawn(), 0);
  quitter.join();
  window_fsync_hook = nullptr;
  end_watch_time_limit(-1);
  drawing_mark was, now;
  ASSERT_TRUE(drawing_mark_parse(before, &was)) << before;
  ASSERT_TRUE(drawing_mark_parse(after, &now)) << after;
  EXPECT_EQ(was.asked, "");
  EXPECT_EQ(now.asked, "BKM_SECONDS");
  EXPECT_EQ(now.hash, was.hash);
  EXPECT_GE(seen_clock, was.clock + 1);
  // Written to the millisecond.
  EXPECT_GE(now.clock, seen_clock - 0.001) << "the mark keeps the times of its last write";
  EXPECT_GE(now.own, seen_own - 0.001);
  EXPECT_GT(now.own, was.own);
  // Gone at the watch's next look; a bound only a hang reaches.
  for (int i = 0; i < 6000 && std::filesystem::exists(mark); ++i) usleep(10000);
  EXPECT_FALSE(std::filesystem::exists(mark)) << "the mark outlived its frame";
}

// The mark this program writes is held while it stands: another program
// (a child of this one, with its own open of the file) cannot read it as
// a dead run's.
TEST_F(draw_watch_test, TheMarkOfAFrameIsHeldWhileItStands) {
  setenv("BKM_DRAW_SLEEP", "4000", 1);
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  const std::string mark = dir / drawing_mark_name;
  std::atomic<int> seen_held{-1};
  std::thread looker([&] {
    for (int i = 0; i < 3000 && seen_held.load() < 0; ++i) {
      if (std::filesystem::exists(mark)) {
        size_t size = 0;
        if (char* any = read_file(mark.c_str(), &size, 4096)) {
          free(any);
          char* unheld = read_file_unheld(mark.c_str(), &size, 4096);
          seen_held = unheld ? 0 : 1;
          free(unheld);
        }
      }
      usleep(5000);
    }
  });
  EXPECT_EQ(drawn(), 0);
  looker.join();
  EXPECT_EQ(seen_held.load(), 1) << "the mark was not seen, or not held";
}

// The build marker the last run left, with the file's hash: an end asked
// is no verdict; an end not asked is kept as the file's verdict, which the
// next choice refuses with its reason; after the mark of the frame that
// held the build, it says nothing more (one reason). Each time the marker
// goes: a start that builds nothing leaves none behind. An older version's
// marker (the name alone) leaves the file out while it stands, as before.
TEST_F(draw_watch_test, TheLastRunsBuildMarkerIsJudgedAtTheStart) {
  const std::string marker = dir / "shader_building.txt";
  const std::string mark = dir / drawing_mark_name;
  const std::string path = dir / "plain.glsl";
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  video_use_external("");
  const std::string kept_before = slurp(verdicts);
  shader_build_marker b;
  b.name = "plain";
  b.hash = shader_file_hash(magenta);
  b.driver = own_driver();
  struct row {
    const char* asked;
    bool mark;  // the frame that held the build left its mark too
    bool kept;  // a verdict is kept
    const char* said;
  } rows[] = {
      {"SIGTERM", false, false,
       "External shader plain: the last run ended as asked (SIGTERM) while the graphics driver was building it; that "
       "is no verdict on it"},
      {"", false, true,
       "External shader plain not used: the last run ended while the graphics driver was building it; choose it again "
       "in Video > CRT effect to try it again (kept in shader_checks.txt)"},
      {"", true, true, "External shader plain: the last run ended in a frame drawn with it"},
      {"SIGTERM", true, false, "External shader plain: the last run ended as asked (SIGTERM) in a frame drawn with it"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.asked) + (r.mark ? " with a mark" : ""));
    spit(verdicts, kept_before);
    b.asked = r.asked;
    spit(marker, build_marker_format(b));
    if (r.mark) {
      drawing_mark m;
      m.name = "plain";
      m.hash = b.hash;
      m.driver = b.driver;
      m.size = {640, 400};
      // A verdict kept on evidence: over half its bound, nothing expected.
      m.own = r.kept ? 25 : 5;
      m.clock = 30;
      m.bound = 40;
      m.build = 30;
      m.asked = r.asked;
      spit(mark, drawing_mark_format(m));
    }
    const size_t logged = log.text().size();
    video_watch_drawing(verdicts.c_str());
    video_set_build_marker(marker.c_str());
    EXPECT_STREQ(video_interrupted_build(), "");
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the marker was left behind";
    const std::string said = log.text().substr(logged);
    EXPECT_NE(said.find(r.said), std::string::npos) << said;
    EXPECT_EQ(said.find("building it", said.find('\n') + 1), std::string::npos) << "a second reason: " << said;
    if (!r.kept) {
      EXPECT_EQ(slurp(verdicts), kept_before);
      continue;
    }
    EXPECT_NE(slurp(verdicts), kept_before);
    if (r.mark) continue;
    EXPECT_EQ(shader_checks_load(verdicts.c_str()).at(0).verdict, shader_verdict::building);
    video_use_external("plain");
    const video_check_report got = video_check_status();
    EXPECT_EQ(got.state, VIDEO_CHECK_REFUSED);
    EXPECT_TRUE(got.kept);
    lang_init(BKM_TEST_LANGUAGES);
    EXPECT_EQ(video_check_why(got), "program ended while building");
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a refused file is not built, and is not marked";
    EXPECT_TRUE(log.has("External shader plain (" + path +
                        ") not used: the last run ended while the graphics driver was building it (the verdict of an "
                        "earlier check of this file on this driver, kept in shader_checks.txt)"))
        << log.text();
    video_use_external("");
  }
  // An older version's marker: the name alone.
  spit(marker, "plain\n");
  video_set_build_marker(marker.c_str());
  EXPECT_STREQ(video_interrupted_build(), "plain");
  EXPECT_TRUE(std::filesystem::exists(marker));
  video_set_build_marker("");
}

// The bound a frame is held to: a test may lower it (BKM_DRAW_WATCH_SECONDS),
// never raise it, and a value that is no positive number changes nothing.
// In a player's run (no BKM_TEST) the variable is not read at all. The
// verdict a freeze keeps names the bound in force.
TEST_F(draw_watch_test, OnlyATestLowersTheBoundOfAFrame) {
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  EXPECT_EQ(drawn(), 0);
  struct row {
    const char* test;     // BKM_TEST; null: unset, as in a player's run
    const char* seconds;  // BKM_DRAW_WATCH_SECONDS
    int limit;            // the bound the kept verdict names
  } rows[] = {
      {"1", "7.5", 8}, {"1", "0.4", 1}, {"1", "30", 10}, {"1", "0", 10}, {"1", "soon", 10}, {nullptr, "7.5", 10},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const row& r = rows[i];
    SCOPED_TRACE(std::string(r.test ? "test, " : "player, ") + r.seconds);
    const std::string kept_in = dir / ("frozen" + std::to_string(i) + ".txt");
    r.test ? setenv("BKM_TEST", r.test, 1) : unsetenv("BKM_TEST");
    setenv("BKM_DRAW_WATCH_SECONDS", r.seconds, 1);
    video_watch_drawing(kept_in.c_str());
    setenv("BKM_TEST", "1", 1);
    video_draw_watch_frozen(12, 12);
    const std::vector<shader_check_entry> kept = shader_checks_load(kept_in.c_str());
    ASSERT_EQ(kept.size(), 1u) << log.text();
    EXPECT_EQ(kept[0].amount, r.limit);
  }
}

// A frame that froze in a larger picture than the file's check drew says
// the file is too heavy there: the verdict keeps both sizes, and the next
// choice uses the file in pictures of fewer than half the frozen one's
// pixels, or no larger than its check's, the preset drawing (and the player
// told, once) while the picture is larger. A later freeze in a smaller
// picture, still larger than the check's, lowers the limit; one at the
// check's size refuses the file for good. The picture is the window's.
TEST_F(draw_watch_test, AFreezeInALargerPictureLimitsTheFileToSmallerOnes) {
  // The file's frames as this test draws them, not the long ones of the
  // tests before it: a start's own.
  shader_cost_forget();
  vcfg.aspect = 2;
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  std::vector<shader_check_entry> kept = shader_checks_load(verdicts.c_str());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].verdict, shader_verdict::ok);
  EXPECT_EQ(kept[0].checked, (shader_size{640, 400})) << "the check drew the output's size";
  ASSERT_TRUE(resize_window(1280, 800));
  EXPECT_EQ(drawn(), 0);
  video_draw_watch_frozen(10.2, 10.2);
  const std::string path = dir / "plain.glsl";
  EXPECT_TRUE(log.has("External shader plain (" + path +
                      ") froze the drawing: a frame drawn with it has not ended in 10.2 s. On this driver it is drawn "
                      "only in pictures of fewer pixels than 1280x800, its check's being 640x400 (kept in "
                      "shader_checks.txt); the program ends now, with its options saved"))
      << log.text();
  kept = shader_checks_load(verdicts.c_str());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].verdict, shader_verdict::freeze);
  EXPECT_EQ(kept[0].amount, 10);
  EXPECT_EQ(kept[0].checked, (shader_size{640, 400}));
  EXPECT_EQ(kept[0].limit, (shader_size{1280, 800}));
  EXPECT_EQ(kept[0].reason, "a frame drawn with it in a picture of 1280x800 did not end in 10 s");

  // The next choice, as the next start's: at that size the preset draws.
  video_use_external("");
  video_use_external("plain");
  video_check_report r = video_check_status();
  EXPECT_EQ(r.state, VIDEO_CHECK_PASSED);
  EXPECT_EQ(r.limit, (shader_size{1280, 800}));
  EXPECT_TRUE(log.has("External shader plain passed its check on this driver before, in a picture of 640x400, and "
                      "froze it in one of 1280x800: drawn only in pictures of fewer pixels than that"))
      << log.text();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(drawn(), 90) << i;
  EXPECT_STREQ(vcfg.external, "plain") << "the choice stays for smaller pictures";
  EXPECT_TRUE(log.has("External shader plain is not drawn in a picture of 1280x800: a frame froze in one of "
                      "1280x800 (kept in shader_checks.txt), and one of half its pixels or more would take half as "
                      "long; the preset None draws while the picture is that large"))
      << log.text();
  EXPECT_STREQ(video_take_held_back(), "plain");
  EXPECT_STREQ(video_take_held_back(), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "shader_building.txt"));
  // Just short of the frozen picture a frame would freeze again.
  for (const shader_size size : {shader_size{1280, 790}, shader_size{960, 600}}) {
    ASSERT_TRUE(resize_window(size.w, size.h));
    EXPECT_EQ(drawn(), 90) << size.w << "x" << size.h;
  }
  ASSERT_TRUE(resize_window(800, 500));
  EXPECT_EQ(drawn(), 90) << "its first draw goes on aside";
  EXPECT_EQ(drawn(), 0) << log.text();
  ASSERT_TRUE(resize_window(1280, 800));
  EXPECT_EQ(drawn(), 90);
  EXPECT_STREQ(video_take_held_back(), "") << "told once a choice";
  ASSERT_TRUE(resize_window(800, 500));
  EXPECT_EQ(drawn(), 0);

  // A freeze at 800x500 lowers the limit; one at the check's own size
  // refuses the file at every size.
  video_draw_watch_frozen(10.5, 10.5);
  kept = shader_checks_load(verdicts.c_str());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].limit, (shader_size{800, 500}));
  EXPECT_EQ(kept[0].checked, (shader_size{640, 400}));
  ASSERT_TRUE(resize_window(640, 400));
  video_use_external("");
  draw_with("plain");
  EXPECT_EQ(drawn(), 0);
  video_draw_watch_frozen(10.5, 10.5);
  kept = shader_checks_load(verdicts.c_str());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].verdict, shader_verdict::freeze);
  EXPECT_FALSE(kept[0].limit.known());
  EXPECT_EQ(kept[0].reason, "a frame drawn with it did not end in 10 s");
  video_use_external("");
  video_use_external("plain");
  EXPECT_EQ(video_check_status().state, VIDEO_CHECK_REFUSED);
}

// A file whose frames cost seconds in the window's picture: made larger,
// the window's picture is foretold to take too long, and the preset draws
// there before a frame of the file is drawn at that size; the menu is
// told once, and made smaller again the file draws again. Nothing is kept
// against it.
TEST_F(draw_watch_test, APictureTooLargeForTheFilesFramesIsHeldBackBeforeItDraws) {
  vcfg.aspect = 2;
  video_watch_drawing(verdicts.c_str());
  const size_t logged = log.text().size();
  draw_with("plain");
  EXPECT_EQ(drawn(), 0);
  // Frames of 3 s at the window's 640x400, as a heavy file's.
  for (int i = 0; i < shader_cost_frames_kept; ++i)
    shader_cost_drawn(shader_file_hash(magenta), 3.0, {640, 400});
  EXPECT_EQ(drawn(), 0) << "3 s at this size";
  ASSERT_TRUE(resize_window(1280, 800));
  EXPECT_EQ(drawn(), 90) << log.text();
  EXPECT_NE(g_video.external_drawn_frame, g_video.frame) << "a frame was drawn with it at the larger size";
  EXPECT_NE(log.text().find("External shader plain is not drawn in a picture of 1280x800: a frame there would take "
                            "about 12.0 s of its own time, from what its frames took in smaller pictures, half the "
                            "10 s a frame may take or more; the preset None draws while the picture is that large",
                            logged),
            std::string::npos)
      << log.text();
  EXPECT_STREQ(video_take_held_back(), "plain");
  EXPECT_EQ(drawn(), 90);
  ASSERT_TRUE(resize_window(640, 400));
  EXPECT_EQ(drawn(), 0);
  EXPECT_NE(log.text().find("External shader plain draws again, in a picture of 640x400", logged),
            std::string::npos)
      << log.text();
  EXPECT_STREQ(vcfg.external, "plain");
  for (const shader_check_entry& e : shader_checks_load(verdicts.c_str()))
    EXPECT_EQ(e.verdict, shader_verdict::ok) << "a verdict was kept against it";
}

// A pass kept by an older version says nothing of what the file's frames
// cost: in a picture no larger than its check's it draws at once; in a
// larger one it would wait for a frame in a smaller picture, which in full
// screen never comes. There it is checked again, in a picture of its
// check's size, the preset drawing meanwhile and nothing said of its
// weight; its pass then keeps the cost, and a light file draws. Only a
// pass is checked again so.
TEST_F(draw_watch_test, APassWithoutACostIsCheckedAgainWhereItWouldBeHeldBack) {
  vcfg.aspect = 2;
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  shader_check_entry older = shader_checks_load(verdicts.c_str()).at(0);
  ASSERT_EQ(older.checked, (shader_size{640, 400}));
  older.frame_ms = 0;
  const std::string recheck = "External shader plain: its kept pass does not say what its frames take";
  for (const shader_size size : {shader_size{640, 400}, shader_size{1280, 800}}) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    ASSERT_EQ(shader_checks_save(verdicts.c_str(), {older}), 1);
    if (size.w != 640) {
      ASSERT_TRUE(resize_window(size.w, size.h));
    }
    video_use_external("");
    shader_cost_forget();
    const size_t logged = log.text().size();
    video_use_external("plain");
    drawn();
    for (int i = 0; i < 60000 && video_check_status().state == VIDEO_CHECK_RUNNING; ++i) {
      video_draw();
      usleep(5000);
    }
    // The frame after a verdict shows it; the build comes after.
    for (int frames = 0; drawn() == 90 && frames < 3; ++frames) {
    }
    EXPECT_EQ(drawn(), 0) << log.text();
    EXPECT_STREQ(video_take_held_back(), "") << "said to be too heavy";
    const std::string said = log.text().substr(logged);
    const shader_check_entry kept = shader_checks_load(verdicts.c_str()).at(0);
    if (size.w == 640) {
      EXPECT_EQ(said.find(recheck), std::string::npos) << said;
      EXPECT_EQ(kept.frame_ms, 0);
      continue;
    }
    EXPECT_NE(said.find(recheck + ", and a picture of 1280x800 is larger than its check's (640x400): checked again "
                                  "in one of its check's size"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("External shader plain passed its check in "), std::string::npos) << said;
    EXPECT_EQ(kept.verdict, shader_verdict::ok);
    EXPECT_EQ(kept.checked, (shader_size{640, 400}));
    EXPECT_GE(kept.frame_ms, 1) << "the pass keeps no cost";
  }

  // A kept freeze in a larger picture is no pass to check again (its
  // check's pass would replace the freeze): with nothing to foretell its
  // frames, a picture between its check's and half the frozen one waits
  // for a frame in a smaller one, and the freeze stays kept.
  shader_check_entry frozen = older;
  frozen.verdict = shader_verdict::freeze;
  frozen.amount = 10;
  frozen.limit = {1920, 1200};
  frozen.reason = "a frame drawn with it in a picture of 1920x1200 did not end in 10 s";
  ASSERT_EQ(shader_checks_save(verdicts.c_str(), {frozen}), 1);
  video_use_external("");
  shader_cost_forget();
  const size_t logged = log.text().size();
  video_use_external("plain");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(drawn(), 90) << i;
  EXPECT_NE(video_check_status().state, VIDEO_CHECK_RUNNING);
  const std::string said = log.text().substr(logged);
  EXPECT_EQ(said.find(recheck), std::string::npos) << said;
  EXPECT_NE(said.find("External shader plain is not drawn in a picture of 1280x800: nothing tells yet what its "
                      "frames take in one larger than its check's (640x400)"),
            std::string::npos)
      << said;
  const std::vector<shader_check_entry> kept = shader_checks_load(verdicts.c_str());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].verdict, shader_verdict::freeze);
  EXPECT_EQ(kept[0].limit, (shader_size{1920, 1200}));
}

// The size rule, before a frame is drawn in a picture: held back where a
// frame is foretold to take half the bound or more of its own time; where
// nothing foretells it, only in a picture of more pixels than its check's
// (a frame there would be the first evidence).
TEST(video_too_heavy_at, HalfTheBoundForetoldOrNoEvidenceForALargerPicture) {
  const shader_size checked{960, 600};
  struct row {
    double expected, bound;
    shader_size checked, picture;
    bool held;
  } rows[] = {
      {4.99, 10, checked, {3456, 2160}, false},
      {5.0, 10, checked, {3456, 2160}, true},
      {39, 10, checked, {3456, 2160}, true},
      {3.0, 10, checked, {960, 600}, false},
      {1.0, 2, checked, {640, 400}, true},
      {0.99, 2, checked, {640, 400}, false},
      {0, 10, checked, {3456, 2160}, false},
      {-1, 10, checked, {960, 600}, false},
      {-1, 10, checked, {961, 600}, true},
      {-1, 10, checked, {600, 961}, true},
      {-1, 10, checked, {640, 400}, false},
      {-1, 10, {}, {3456, 2160}, false},
  };
  for (const row& r : rows)
    EXPECT_EQ(video_too_heavy_at(r.expected, r.bound, r.checked, r.picture), r.held)
        << r.expected << " s of " << r.bound << " in " << r.picture.w << "x" << r.picture.h;
}

// Where a kept freeze in a larger picture holds the file back: from half
// the frozen picture's pixels on, never in one no larger than its check's.
TEST(video_held_back_at, HalfTheFrozenPicturesPixelsUnlessNoLargerThanTheChecks) {
  struct row {
    shader_size checked, limit, picture;
    bool held;
  };
  const row rows[] = {
      {{960, 600}, {}, {3840, 2160}, false},             // no limit kept
      {{960, 600}, {3456, 2160}, {3456, 2160}, true},    // the frozen size
      {{960, 600}, {3456, 2160}, {3456, 2128}, true},    // just short of it
      {{960, 600}, {3456, 2160}, {3840, 2160}, true},    // larger
      {{960, 600}, {3456, 2160}, {1728, 2160}, true},    // half its pixels
      {{960, 600}, {3456, 2160}, {1727, 2160}, false},   // just under half
      {{960, 600}, {3456, 2160}, {960, 600}, false},
      {{960, 600}, {1200, 750}, {960, 600}, false},      // over half, but its check's
      {{960, 600}, {1200, 750}, {961, 600}, true},
      {{}, {1200, 750}, {640, 400}, false},
      {{}, {1200, 750}, {960, 600}, true},               // check's size not known
  };
  for (const row& r : rows)
    EXPECT_EQ(video_held_back_at(r.checked, r.limit, r.picture), r.held)
        << r.checked.w << "x" << r.checked.h << ", frozen " << r.limit.w << "x" << r.limit.h << ", picture "
        << r.picture.w << "x" << r.picture.h;
}

// The frozen path runs while the main thread is stuck: it waits for the
// verdict file's lock a bounded time only, and says when it could not keep
// the verdict.
TEST_F(draw_watch_test, AFrozenFrameWaitsForTheVerdictsLockABoundedTime) {
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  EXPECT_EQ(drawn(), 0);
  const std::string before = slurp(verdicts);
  {
    const int other = ::open((verdicts + ".lock").c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_EQ(flock(other, LOCK_EX), 0) << "held as another program holds it";
    video_draw_watch_frozen(10.1, 10.1);
    close(other);
  }
  EXPECT_TRUE(log.has("External shader plain (" + dir / "plain.glsl" +
                      ") froze the drawing: a frame drawn with it has not ended in 10.1 s. Its verdict could not be "
                      "kept: the lock of shader_checks.txt could not be had (waited up to 2 s); the program ends now, "
                      "with its options saved"))
      << log.text();
  EXPECT_EQ(slurp(verdicts), before);
}

// Without the shader check no verdict can be kept; the log says so.
TEST_F(draw_watch_test, WithoutTheCheckAFrozenFrameKeepsNoVerdict) {
  video_set_shader_check("", "");
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  EXPECT_EQ(drawn(), 0);
  video_draw_watch_frozen(10.5, 10.5);
  EXPECT_TRUE(log.has("External shader plain (" + dir / "plain.glsl" +
                      ") froze the drawing: a frame drawn with it has not ended in 10.5 s. No verdict on it can "
                      "be kept; the program ends now, with its options saved"))
      << log.text();
  EXPECT_TRUE(shader_checks_load(verdicts.c_str()).empty());
}

// Unless the watch is on (the check's own process), nothing is watched.
TEST_F(draw_watch_test, NothingIsWatchedWhileTheWatchIsOff) {
  draw_with("plain");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(drawn(), 0);
  EXPECT_EQ(frame_watch_running(), 0);
}

// Frames slowed past the pace for seconds on end (BKM_DRAW_SLEEP, as a
// slow shader): the preset draws from the next frame, the log says why,
// the player is told once, no verdict is kept, and the options still name
// the shader for the next start until another choice is made.
TEST_F(draw_watch_test, SlowFramesGiveWayToThePresetForThisRunOnly) {
  setenv("BKM_DRAW_SLEEP", "150", 1);
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  int frames = 0;
  for (; frames < 1000 && vcfg.external[0]; ++frames) video_draw();
  EXPECT_GE(frames, slow_run_frames);
  EXPECT_STREQ(vcfg.external, "");
  EXPECT_EQ(drawn(), 90);
  EXPECT_NE(log.text().find("External shader plain (" + dir / "plain.glsl" + ") draws too slowly: "),
            std::string::npos)
      << log.text();
  EXPECT_NE(log.text().find("; the preset None draws for the rest of this run, and the next start tries the "
                            "shader again\n"),
            std::string::npos)
      << log.text();
  EXPECT_STREQ(video_take_slow_external(), "plain");
  EXPECT_STREQ(video_take_slow_external(), "");
  EXPECT_STREQ(video_stored_external(), "plain");
  const std::vector<shader_check_entry> kept = shader_checks_load(verdicts.c_str());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].verdict, shader_verdict::ok);
  video_use_external("");
  EXPECT_STREQ(video_stored_external(), "");
}

// What stood at each step of a frame: whether the watches counted a frame
// as being drawn when the driver was asked to finish it, when the
// screenshot's file was synced, and when the frame was swapped. The frame
// watch holds the frame to its bound; the end watch counts the wait for a
// CPU in it as silence. Both must see the same span.
std::vector<std::string>* steps = nullptr;
PFNGLFINISHPROC real_finish = nullptr;
const char* drawing_seen() {
  const bool frame = frame_watch_drawing(), end = end_watch_in_drawing();
  if (frame == end) return frame ? " watched" : " unwatched";
  return frame ? " watched, not by the end watch" : " watched by the end watch alone";
}
void note(const char* what) { steps->push_back(std::string(what) + drawing_seen()); }

struct step_recorder {
  std::vector<std::string> seen;
  gl_swap<PFNGLFINISHPROC> finishes{&epoxy_glFinish, [] {
                                      note("finish");
                                      real_finish();
                                    }};
  step_recorder() {
    steps = &seen;
    swap_hook = [](SDL_Window*) { note("swap"); };
    window_fsync_hook = [](int) {
      note("fsync");
      return 0;
    };
  }
  ~step_recorder() {
    swap_hook = nullptr;
    window_fsync_hook = nullptr;
    steps = nullptr;
  }
};

// A watched frame is watched, by both watches, until the driver has
// finished drawing it: its screenshot (written and synced however slowly) and the swap (waiting
// however long for the display server) come after, outside the watch.
TEST_F(draw_watch_test, TheShotAndTheSwapComeAfterTheWatchedDrawing) {
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  // Called once, so that epoxy's pointer holds the driver's function and
  // not its resolver: run alone, no test before this one has called it.
  glFinish();
  real_finish = epoxy_glFinish;
  using steps_list = std::vector<std::string>;
  {
    step_recorder r;
    EXPECT_EQ(drawn(), 0);
    EXPECT_EQ(r.seen, (steps_list{"finish watched", "fsync unwatched", "fsync unwatched", "swap unwatched"}));
  }
  {
    step_recorder r;
    EXPECT_EQ(video_draw(), 1);
    EXPECT_EQ(r.seen, (steps_list{"finish watched", "swap unwatched"})) << "a frame without a shot";
  }
  EXPECT_EQ(frame_watch_drawing(), 0);
  // Without the watch, the frame is not held up for it.
  video_draw_watch_close();
  video_watch_drawing(nullptr);
  draw_with("plain");
  step_recorder r;
  EXPECT_EQ(video_draw(), 1);
  EXPECT_EQ(r.seen, (steps_list{"swap unwatched"}));
}

// A hidden window is not drawn into: no frame is watched, nothing is
// swapped, and a pending screenshot waits for the window to show again.
TEST_F(draw_watch_test, AHiddenWindowIsNotDrawn) {
  video_watch_drawing(verdicts.c_str());
  draw_with("plain");
  EXPECT_EQ(drawn(), 0);
  real_finish = epoxy_glFinish;
  const std::string shot = dir / "hidden.png";
  SDL_HideWindow(g_video.window);
  {
    step_recorder r;
    video_screenshot(shot.c_str());
    const unsigned frame = g_video.frame;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(video_draw(), 0);
    EXPECT_EQ(g_video.frame, frame);
    EXPECT_TRUE(r.seen.empty()) << r.seen.front();
    EXPECT_FALSE(std::filesystem::exists(shot));
  }
  SDL_ShowWindow(g_video.window);
  step_recorder r;
  EXPECT_EQ(video_draw(), 1);
  EXPECT_TRUE(std::filesystem::exists(shot));
  EXPECT_EQ(r.seen.front(), "finish watched");
  EXPECT_EQ(r.seen.back(), "swap unwatched");
}

// Draws made off the main thread (a first draw made aside) are counted in
// `aside_draws` and held in their draw call while `aside_held` stands.
std::atomic<bool> aside_held;
std::atomic<int> aside_draws;
std::thread::id main_thread_id;
PFNGLDRAWARRAYSPROC main_draw;

gl_swap<PFNGLDRAWARRAYSPROC> hold_draws_aside() {
  aside_held = true;
  aside_draws = 0;
  main_thread_id = std::this_thread::get_id();
  main_draw = epoxy_glDrawArrays;
  return gl_swap<PFNGLDRAWARRAYSPROC>(&epoxy_glDrawArrays, [](GLenum mode, GLint first, GLsizei count) {
    if (std::this_thread::get_id() != main_thread_id) {
      ++aside_draws;
      while (aside_held.load()) usleep(1000);
    }
    main_draw(mode, first, count);
  });
}

}  // namespace

// A file's first draw, in which the driver generates its code, is made
// aside, on a thread and a context of its own, while the preset draws: the
// picture goes on however long that draw takes (held here until the test
// lets it go), even for a file whose check measured it over the bound of a
// draw the picture would wait for. The frame watch watches that draw,
// though the main thread is not in it, and its build's marker stands until
// it is over, whatever is chosen meanwhile; then the file draws.
TEST_F(draw_watch_test, TheFirstDrawIsMadeAsideWhileThePresetDraws) {
  saved_env more{"BKM_SHADER_BUILD_SECONDS"};
  setenv("BKM_SHADER_BUILD_SECONDS", "0.0001", 1);
  video_watch_drawing(verdicts.c_str());
  const std::string marker = dir / "shader_building.txt";
  video_set_build_marker(marker.c_str());
  glFinish();  // resolved before it is swapped
  const gl_swap<PFNGLDRAWARRAYSPROC> draws = hold_draws_aside();
  std::atomic<bool>& held = aside_held;
  std::atomic<int>& aside = aside_draws;
  video_use_external("plain");
  for (int i = 0; i < 60000 && aside.load() == 0 && vcfg.external[0]; ++i) {
    video_draw();
    usleep(5000);
  }
  ASSERT_EQ(aside.load(), 1) << log.text();
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(draw_and_read_now().at(320, 200)[1], 90) << frame;
  EXPECT_EQ(frame_watch_drawing(), 1) << "the first draw is not watched";
  EXPECT_EQ(end_watch_in_drawing(), 0) << "the main thread is said to draw it";
  EXPECT_TRUE(std::filesystem::exists(marker)) << "its build is over before its first draw";
  video_use_external("");
  EXPECT_EQ(draw_and_read_now().at(320, 200)[1], 90);
  EXPECT_TRUE(std::filesystem::exists(marker)) << "its first draw goes on, unmarked";
  video_use_external("plain");
  EXPECT_EQ(draw_and_read_now().at(320, 200)[1], 90);
  held = false;
  EXPECT_EQ(drawn(), 0);
  EXPECT_EQ(aside.load(), 2) << "chosen again, drawn aside again";
  EXPECT_EQ(frame_watch_drawing(), 0);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the marker outlives the first draw";
  EXPECT_TRUE(std::regex_search(log.text(), std::regex("\nExternal shader plain: its first draw, made aside while "
                                                       "the picture went on, took [0-9]+\\.[0-9] s\n")))
      << log.text();
  EXPECT_EQ(log.text().find("not used"), std::string::npos) << log.text();
  EXPECT_TRUE(shader_checks_load(verdicts.c_str()).at(0).verdict == shader_verdict::ok);
  video_close();
  video_set_build_marker("");
}

// A first draw aside that never ends is judged as one on the main thread:
// the frame watch's verdict is the first draw's, given what its check
// measured of it, and the build's marker goes, the verdict saying more.
// Closing the video waits for that draw.
TEST_F(draw_watch_test, AFirstDrawAsideThatDoesNotEndIsJudged) {
  video_watch_drawing(verdicts.c_str());
  const std::string marker = dir / "shader_building.txt";
  video_set_build_marker(marker.c_str());
  glFinish();  // resolved before it is swapped
  const gl_swap<PFNGLDRAWARRAYSPROC> draws = hold_draws_aside();
  std::atomic<bool>& held = aside_held;
  std::atomic<int>& aside = aside_draws;
  video_use_external("plain");
  for (int i = 0; i < 60000 && aside.load() == 0 && vcfg.external[0]; ++i) {
    video_draw();
    usleep(5000);
  }
  ASSERT_EQ(aside.load(), 1) << log.text();
  const double measured = video_check_first_draw_seconds();
  ASSERT_GT(measured, 0);
  // The watch's thread would call it past the bound.
  video_draw_watch_frozen(22.5, 23);
  const std::vector<shader_check_entry> kept = shader_checks_load(verdicts.c_str());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].verdict, shader_verdict::freeze);
  EXPECT_EQ(kept[0].amount, int(std::ceil(frame_watch_seconds + measured)));
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the marker stays beside the verdict";
  std::thread release([] {
    usleep(200000);
    held = false;
  });
  video_close();
  release.join();
  EXPECT_EQ(aside.load(), 1);
  EXPECT_FALSE(video_first_draw_running());
  video_set_build_marker("");
}
