// The shader check on the real program: a file checked in a process of its
// own while the preset draws, the verdicts (passed, and refused for each
// cause: memory, its own or a child's, in its group or in a session of the
// child's own, CPU time, a crash, a file that does
// not build), the ends that say nothing of the file (a hang, a kill from
// outside, a report that cannot be read, a check slow before its context),
// verdicts remembered for the file's bytes on this driver, a file not
// used at a start where no check can be made, and a build's figure from a
// crowded machine measured again. The check's
// faults are played by the program itself under BKM_TEST
// (BKM_CHECK_FAULT); the budgets are lowered where a test needs one passed,
// the CPU budget only where CPU work reaches it.
#include "host/window/video_check.h"
#include "host/shader_builds.h"
#include "host/language.h"
#include "host/shader_cost.h"
#include "host/window/video_state.h"
#include "support/child_processes.h"
#include "gl_swap.h"
#include "test_guards.h"
#include "window_fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>
#include <fstream>
#include <unistd.h>

namespace {

std::vector<uint8_t> grey_frame(uint8_t level) { return std::vector<uint8_t>(320 * 200 * 3, level); }

std::string test_program(const std::string& colour) {
  return "#if defined(VERTEX)\n"
         "in vec4 VertexCoord; in vec4 TexCoord; out vec2 t;\n"
         "uniform mat4 MVPMatrix;\n"
         "void main() { gl_Position = MVPMatrix * VertexCoord; t = TexCoord.xy; }\n"
         "#elif defined(FRAGMENT)\n"
         "in vec2 t; out vec4 o; uniform sampler2D Texture;\n"
         "void main() { o = " + colour + "; }\n#endif\n";
}

const std::string magenta = test_program("vec4(1.0, 0.0, 1.0, 1.0)");

class shader_check_test : public window_test {
 protected:
  saved_env env{"BKM_TEST", "BKM_CHECK_FAULT", "BKM_SHADER_CHECK_MB", "BKM_SHADER_CHECK_SECONDS",
                "BKM_SHADER_CHECK_STALL", "DBUS_SESSION_BUS_ADDRESS", "BKM_CHECK_FAULT_PIDS",
                "BKM_SHADER_NO_BINARY", "BKM_SHADER_BUILD_SECONDS", "BKM_SHADER_BUILD_MB",
                "BKM_SHADER_TRIAL_SHARE"};
  std::string verdicts;
  std::vector<int> checks_seen;  // the check's processes, as settle saw them
  std::string fault_pids;        // where a fault's processes note their pids

  void SetUp() override {
    setenv("BKM_TEST", "1", 1);
    unsetenv("BKM_CHECK_FAULT");
    unsetenv("BKM_SHADER_CHECK_MB");
    unsetenv("BKM_SHADER_CHECK_SECONDS");
    unsetenv("BKM_SHADER_CHECK_STALL");
    unsetenv("BKM_SHADER_NO_BINARY");
    unsetenv("BKM_SHADER_BUILD_SECONDS");
    unsetenv("BKM_SHADER_BUILD_MB");
    // A build's figure counts as one from a crowded machine only where a
    // test has the check say so (BKM_CHECK_FAULT=crowded): other suites
    // may crowd this machine for good.
    setenv("BKM_SHADER_TRIAL_SHARE", "0.001", 1);
    // Without a session bus, the check's D-Bus library starts a short-lived
    // child of its own to look for one: the children a test looks at are
    // the check's alone.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bkm_test_bus", 1);
    verdicts = dir / "shader_checks.txt";
    fault_pids = dir / "fault_pids.txt";
    setenv("BKM_CHECK_FAULT_PIDS", fault_pids.c_str(), 1);
    spit(dir / "plain.glsl", magenta);
    spit(dir / "broken.glsl", "void main() { this is not glsl }\n");
    video_set_shader_check(BKM_PROGRAM_PATH, verdicts.c_str());
    open(640, 400, 320, 200, dir.path.c_str());
    video_set_preset("None");
    vcfg.aspect = 3;
    video_upload(grey_frame(90).data());
  }
  void TearDown() override {
    window_test::TearDown();
    video_set_shader_check("", "");
  }

  // Draws until the check has its verdict, noting the check's processes
  // and theirs; the watch ends every check by its budgets, and this bound
  // only keeps a broken watch from hanging the test.
  video_check_report settle() {
    video_check_report r = video_check_status();
    for (int i = 0; i < 60000 && r.state == VIDEO_CHECK_RUNNING; ++i) {
      video_draw();
      for (int child : own_children()) {
        note(child);
        for (int grandchild : children_of(child)) note(grandchild);
      }
      usleep(5000);
      r = video_check_status();
    }
    EXPECT_NE(r.state, VIDEO_CHECK_RUNNING) << "no verdict";
    return r;
  }
  // The processes the check's fault played in, as they noted themselves
  // (a child may live too briefly for settle to see it), noted with the
  // rest.
  std::vector<int> fault_processes() {
    std::vector<int> pids;
    std::ifstream list(fault_pids);
    // A child may be noted twice: by the check and by itself.
    for (int pid; list >> pid;) {
      if (std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
      note(pid);
    }
    return pids;
  }
  void note(int pid) {
    if (std::find(checks_seen.begin(), checks_seen.end(), pid) == checks_seen.end()) checks_seen.push_back(pid);
  }
  // Every process of the check's is gone (or a zombie nobody reaped: it
  // runs no more), waiting only as long as a hang would.
  void expect_checks_gone() {
    for (int pid : checks_seen) {
      bool gone = false;
      for (int i = 0; i < 6000 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        gone = !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
        if (!gone) usleep(10000);
      }
      EXPECT_TRUE(gone) << "process " << pid << " of the check runs on";
    }
    EXPECT_TRUE(own_children_reaped()) << "the check was not reaped";
    checks_seen.clear();
  }
  // The green of the picture's middle: 90 from the preset, 0 from the file.
  int drawn() { return draw_and_read().at(320, 200)[1]; }
  std::vector<shader_check_entry> remembered() { return shader_checks_load(verdicts.c_str()); }
  static shader_driver own_driver() {
    auto text = [](GLenum what) { return std::string(reinterpret_cast<const char*>(glGetString(what))); };
    return {text(GL_VENDOR), text(GL_RENDERER), text(GL_VERSION)};
  }
  size_t count(const std::string& what) {
    const std::string text = log.text();
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

// The file is checked apart while the preset draws; what is built is the
// bytes that were checked, whatever the file holds by then; the verdict is
// kept for those bytes on this driver.
TEST_F(shader_check_test, AFileIsCheckedApartWhileThePresetDraws) {
  const std::string checked = magenta;
  video_use_external("plain");
  EXPECT_EQ(video_check_status().state, VIDEO_CHECK_RUNNING);
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(g_video.external_prog, 0u);
  spit(dir / "plain.glsl", "void main() { this is not glsl }\n");
  const video_check_report r = settle();
  EXPECT_EQ(r.state, VIDEO_CHECK_PASSED);
  EXPECT_EQ(r.name, "plain");
  EXPECT_FALSE(r.remembered);
  // The frame after the verdict tells it; the next one builds.
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(drawn(), 90) << "its first draw goes on aside";
  EXPECT_EQ(drawn(), 0);
  EXPECT_STREQ(vcfg.external, "plain");
  EXPECT_EQ(video_take_error(), nullptr);
  EXPECT_TRUE(log.has("External shader plain: checked in a process of its own before it is built here")) << log.text();
  EXPECT_NE(log.text().find("External shader plain passed its check in "), std::string::npos) << log.text();
  const std::vector<shader_check_entry> kept = remembered();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].hash, shader_file_hash(checked));
  EXPECT_EQ(kept[0].driver, own_driver());
  EXPECT_EQ(kept[0].verdict, shader_verdict::ok);
  // With the cost of its frame at the size checked, which foretells the
  // frames at any size.
  EXPECT_TRUE(kept[0].checked.known());
  EXPECT_GE(kept[0].frame_ms, 1);
  EXPECT_NEAR(shader_cost_expected(kept[0].hash, kept[0].checked), kept[0].frame_ms / 1000.0, 0.001);
  expect_checks_gone();
}

// The shaders players share pass their check as before, under the kernel's
// bound on its memory.
// A picture under 64 pixels high (a window made that small, the picture
// stretched to it) is checked in one 64 high, the least a check draws.
TEST_F(shader_check_test, ATinyPictureIsCheckedAtTheLeastSize) {
  vcfg.aspect = 2;
  ASSERT_TRUE(resize_window(200, 40));
  int x = 0, y = 0, w = 0, h = 0;
  video_rect(&x, &y, &w, &h);
  ASSERT_LT(h, 64);
  video_use_external("plain");
  ASSERT_EQ(settle().state, VIDEO_CHECK_PASSED);
  ASSERT_EQ(remembered().size(), 1u);
  EXPECT_EQ(remembered()[0].checked, (shader_size{w, 64}));
}

TEST_F(shader_check_test, SharedShadersPassTheirCheck) {
  video_close();
  open(640, 400, 320, 200, BKM_TEST_SHADERS);
  video_set_preset("None");
  vcfg.aspect = 3;
  video_upload(grey_frame(90).data());
  for (const auto& entry : std::filesystem::directory_iterator(BKM_TEST_SHADERS)) {
    const std::string name = entry.path().stem();
    SCOPED_TRACE(name);
    video_use_external(name.c_str());
    EXPECT_EQ(settle().state, VIDEO_CHECK_PASSED) << log.text();
    EXPECT_EQ(drawn(), 90);
    drawn();
    EXPECT_EQ(g_video.external_built, name);
    EXPECT_EQ(video_take_error(), nullptr);
    expect_checks_gone();
  }
}

// A run that ends before its file's build has built nothing, and leaves
// nothing for the next start to blame: not while its check runs, nor in
// the frames that show its pass (this start's or a kept one) before the
// build. The marker is in place when the program is made, and goes with
// the file's first draw; a choice left before the build leaves no file.
TEST_F(shader_check_test, TheMarkerStandsFromTheBuildToTheFirstDraw) {
  const std::string marker = dir / "shader_building.txt";
  video_set_build_marker(marker.c_str());
  // Whether the marker stood when the program was made, whichever way (the
  // check's build or the text).
  static const std::string* path;
  static int made, marked;
  static PFNGLCREATEPROGRAMPROC create;
  path = &marker;
  create = epoxy_glCreateProgram;
  static std::thread::id main_thread;
  main_thread = std::this_thread::get_id();
  gl_swap<PFNGLCREATEPROGRAMPROC> watched(&epoxy_glCreateProgram, []() {
    // The main thread's: a first draw aside makes one of its own.
    if (std::this_thread::get_id() == main_thread) {
      ++made;
      marked += std::filesystem::exists(*path);
    }
    return create();
  });
  const auto files = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
      if (e.path().filename().string().starts_with("shader_building")) names.push_back(e.path().filename());
    return names;
  };
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "a kept pass" : "this start's check");
    made = marked = 0;
    video_use_external("plain");
    for (int i = 0; i < 60000 && video_check_status().state == VIDEO_CHECK_RUNNING; ++i) {
      EXPECT_FALSE(std::filesystem::exists(marker)) << "marked while its check runs";
      video_draw();
      usleep(5000);
    }
    const video_check_report r = settle();
    ASSERT_EQ(r.state, VIDEO_CHECK_PASSED);
    EXPECT_EQ(r.remembered, kept);
    // What each frame showed up to the build's: the pass, then the preset
    // while the file's first draw goes on aside.
    std::vector<int> frames;
    while (made == 0 && frames.size() < 10) {
      EXPECT_FALSE(std::filesystem::exists(marker)) << "marked " << frames.size() << " frames after the pass";
      frames.push_back(drawn());
    }
    EXPECT_EQ(frames, (std::vector<int>{90, 90}));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(marked, 1) << "the build begins unmarked";
    EXPECT_EQ(drawn(), 0) << "its first draw aside over";
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the marker outlives the first draw";
    video_use_external("");
    video_draw();
  }
  made = 0;
  video_use_external("plain");
  ASSERT_EQ(video_check_status().state, VIDEO_CHECK_PASSED);
  EXPECT_EQ(drawn(), 90);
  video_use_external("");
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(made, 0);
  EXPECT_TRUE(files().empty()) << files()[0];
  video_set_build_marker("");
  expect_checks_gone();
}

// The program takes what the check built, as the driver's binary: the
// text is not compiled again on the drawing thread, where a driver may take
// seconds over it. A binary the driver does not take back is built here,
// and drawn all the same.
TEST_F(shader_check_test, TheProgramTakesWhatTheCheckBuilt) {
  // The window tests' driver, Mesa's software renderer, hands back what it
  // built; the way without that is WithoutProgramBinariesOnlyACheapBuildIsMadeHere's.
  ASSERT_TRUE(video_binaries_offered()) << "the driver offers no program binary format";
  static int compiles;
  static PFNGLCOMPILESHADERPROC compile;
  compiles = 0;
  compile = epoxy_glCompileShader;
  gl_swap<PFNGLCOMPILESHADERPROC> counted(&epoxy_glCompileShader, [](GLuint shader) {
    ++compiles;
    compile(shader);
  });
  video_use_external("plain");
  ASSERT_EQ(settle().state, VIDEO_CHECK_PASSED);
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(drawn(), 90) << "its first draw goes on aside";
  EXPECT_EQ(drawn(), 0);
  EXPECT_EQ(compiles, 0);
  EXPECT_STREQ(vcfg.external, "plain");
  EXPECT_NE(log.text().find("External shader plain passed its check in "), std::string::npos) << log.text();
  EXPECT_NE(log.text().find(" MB): the program takes what the check built\n"), std::string::npos) << log.text();
  expect_checks_gone();

  // The driver takes back nothing (its binary spoilt on the way).
  static PFNGLPROGRAMBINARYPROC take;
  take = epoxy_glProgramBinary;
  gl_swap<PFNGLPROGRAMBINARYPROC> spoilt(&epoxy_glProgramBinary, [](GLuint program, GLenum format, const void*, GLsizei) {
    static constexpr char nothing[8] = {};
    take(program, format, nothing, sizeof nothing);
  });
  spit(dir / "plain.glsl", test_program("vec4(0.0, 1.0, 1.0, 1.0)"));
  video_use_external("plain");
  ASSERT_EQ(settle().state, VIDEO_CHECK_PASSED);
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(drawn(), 255);
  EXPECT_EQ(compiles, 2);
  EXPECT_STREQ(vcfg.external, "plain");
  EXPECT_EQ(video_take_error(), nullptr);
  EXPECT_TRUE(log.has("External shader plain: the driver did not take back what its check built")) << log.text();
  EXPECT_NE(log.text().find("External shader plain: built here, as the driver keeps no build of it (its build took "),
            std::string::npos)
      << log.text();
  expect_checks_gone();
}

// Counts the shaders the driver compiles while it stands.
struct compile_count {
  static inline int compiles = 0;
  static inline PFNGLCOMPILESHADERPROC compile = nullptr;
  gl_swap<PFNGLCOMPILESHADERPROC> swap;
  // Counts from 0, with the driver's function saved before it is swapped.
  compile_count() : swap((compiles = 0, compile = epoxy_glCompileShader, &epoxy_glCompileShader), counted) {}
  static void counted(GLuint shader) {
    ++compiles;
    compile(shader);
  }
};

// A later start takes what the check built, kept in the user folder, and
// compiles nothing; a kept build the driver no longer takes (a new build
// of the driver) has the file checked again while the preset draws, never
// built here.
TEST_F(shader_check_test, ALaterStartTakesTheKeptBuildAndNeverCompiles) {
  // The window tests' driver, Mesa's software renderer, hands back what it
  // built; the way without that is WithoutProgramBinariesOnlyACheapBuildIsMadeHere's.
  ASSERT_TRUE(video_binaries_offered()) << "the driver offers no program binary format";
  compile_count counted;
  video_use_external("plain");
  ASSERT_EQ(settle().state, VIDEO_CHECK_PASSED);
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(drawn(), 90) << "its first draw goes on aside";
  EXPECT_EQ(drawn(), 0);
  const std::string builds = dir / "shader_builds";
  const std::string kept_path = builds + "/" + shader_builds_name(shader_file_hash(magenta), own_driver());
  ASSERT_TRUE(std::filesystem::exists(kept_path));
  shader_build kept;
  ASSERT_TRUE(shader_builds_load(builds.c_str(), shader_file_hash(magenta), own_driver(), &kept));
  ASSERT_EQ(remembered().size(), 1u);
  EXPECT_TRUE(remembered()[0].binary);
  EXPECT_GE(remembered()[0].build_ms, 0);

  // A later start: nothing of the first one's check is held.
  video_use_external("");
  shader_cost_forget();
  video_use_external("plain");
  const video_check_report r = video_check_status();
  EXPECT_EQ(r.state, VIDEO_CHECK_PASSED);
  EXPECT_TRUE(r.remembered);
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(drawn(), 90) << "its first draw goes on aside";
  EXPECT_EQ(drawn(), 0);
  EXPECT_TRUE(log.has("External shader plain passed its check on this driver before: the program takes what its "
                      "check built (kept in shader_builds)"))
      << log.text();

  // A build of under half a millisecond is kept as 0 ms: a figure all the
  // same, and the kept build is taken.
  shader_check_entry quick = remembered().at(0);
  quick.build_ms = 0;
  ASSERT_EQ(shader_checks_save(verdicts.c_str(), {quick}), 1);
  video_use_external("");
  video_use_external("plain");
  EXPECT_EQ(video_check_status().state, VIDEO_CHECK_PASSED);
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(drawn(), 90) << "its first draw goes on aside";
  EXPECT_EQ(drawn(), 0);

  // The driver no longer takes it.
  shader_build spoilt = kept;
  spoilt.binary = "not a program of this driver";
  spit(kept_path, shader_builds_format(own_driver(), spoilt));
  video_use_external("");
  video_use_external("plain");
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(video_check_status().state, VIDEO_CHECK_RUNNING);
  EXPECT_TRUE(log.has("External shader plain: the driver no longer takes what its check built (kept in "
                      "shader_builds): checked again for its build, the preset drawing meanwhile"))
      << log.text();
  ASSERT_EQ(settle().state, VIDEO_CHECK_PASSED);
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(drawn(), 90) << "its first draw goes on aside";
  EXPECT_EQ(drawn(), 0);
  shader_build again;
  ASSERT_TRUE(shader_builds_load(builds.c_str(), shader_file_hash(magenta), own_driver(), &again));
  EXPECT_EQ(again.binary, kept.binary);
  EXPECT_EQ(remembered().size(), 1u);
  EXPECT_EQ(count("External shader plain: checked in a process of its own"), 2u);
  EXPECT_EQ(compile_count::compiles, 0);
  EXPECT_STREQ(vcfg.external, "plain");
  expect_checks_gone();
}

// A build that could not be kept (a file named shader_builds in the way)
// makes no driver without builds: every later start checks the file again
// for its build while the preset draws, and never compiles it here; once
// the folder can be made, the build is kept and taken with no check.
TEST_F(shader_check_test, ABuildNotKeptIsCheckedAgainNeverBuiltHere) {
  ASSERT_TRUE(video_binaries_offered()) << "the driver offers no program binary format";
  compile_count counted;
  const std::string builds = dir / "shader_builds";
  spit(builds, "in the way");
  video_use_external("plain");
  ASSERT_EQ(settle().state, VIDEO_CHECK_PASSED);
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(drawn(), 90) << "its first draw goes on aside";
  EXPECT_EQ(drawn(), 0);
  ASSERT_EQ(remembered().size(), 1u);
  EXPECT_FALSE(remembered()[0].binary);
  // Later starts: the folder still a file, then made again.
  for (const bool mended : {false, true}) {
    SCOPED_TRACE(mended ? "mended" : "a file in the way");
    if (mended) std::filesystem::remove(builds);
    video_use_external("");
    shader_cost_forget();
    video_use_external("plain");
    EXPECT_EQ(video_check_status().state, VIDEO_CHECK_RUNNING);
    EXPECT_EQ(drawn(), 90);
    ASSERT_EQ(settle().state, VIDEO_CHECK_PASSED);
    EXPECT_EQ(drawn(), 90);
    EXPECT_EQ(drawn(), 90) << "its first draw goes on aside";
    EXPECT_EQ(drawn(), 0);
  }
  EXPECT_TRUE(log.has("External shader plain passed its check on this driver before, and what its check built is not "
                      "kept: checked again for its build, the preset drawing meanwhile"))
      << log.text();
  EXPECT_TRUE(std::filesystem::is_regular_file(builds + "/" + shader_builds_name(shader_file_hash(magenta), own_driver())));
  ASSERT_EQ(remembered().size(), 1u);
  EXPECT_TRUE(remembered()[0].binary);
  video_use_external("");
  video_use_external("plain");
  EXPECT_EQ(video_check_status().state, VIDEO_CHECK_PASSED);
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(drawn(), 90) << "its first draw goes on aside";
  EXPECT_EQ(drawn(), 0);
  EXPECT_EQ(count("External shader plain: checked in a process of its own"), 3u);
  EXPECT_EQ(count("External shader plain: built here"), 0u);
  EXPECT_EQ(compile_count::compiles, 0);
  EXPECT_STREQ(vcfg.external, "plain");
  expect_checks_gone();
}

// Another file's kept build copied under the chosen file's name is not
// taken: the log says whose text it is, the file is checked again for its
// build, and its own picture is drawn.
TEST_F(shader_check_test, AnotherFilesKeptBuildIsNotTaken) {
  ASSERT_TRUE(video_binaries_offered()) << "the driver offers no program binary format";
  const std::string cyan = test_program("vec4(0.0, 1.0, 1.0, 1.0)");
  spit(dir / "cyan.glsl", cyan);
  video_offer_external("cyan");
  compile_count counted;
  const struct {
    const char* name;
    int green;
  } files[] = {{"cyan", 255}, {"plain", 0}};
  for (const auto& file : files) {
    video_use_external(file.name);
    ASSERT_EQ(settle().state, VIDEO_CHECK_PASSED);
    EXPECT_EQ(drawn(), 90);
    EXPECT_EQ(drawn(), 90) << "its first draw goes on aside";
    EXPECT_EQ(drawn(), file.green);
  }
  const std::string builds = dir / "shader_builds";
  const std::string plain_build = builds + "/" + shader_builds_name(shader_file_hash(magenta), own_driver());
  spit(plain_build, slurp(builds + "/" + shader_builds_name(shader_file_hash(cyan), own_driver())));

  video_use_external("");
  shader_cost_forget();
  video_use_external("plain");
  EXPECT_EQ(video_check_status().state, VIDEO_CHECK_RUNNING);
  EXPECT_TRUE(log.has("Shader builds: " + plain_build + " is the build of another text (of hash " +
                      shader_file_hash(cyan).substr(0, 16) + "), not of this file's; the file is checked again"))
      << log.text();
  EXPECT_EQ(drawn(), 90);
  ASSERT_EQ(settle().state, VIDEO_CHECK_PASSED);
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(drawn(), 90) << "its first draw goes on aside";
  EXPECT_EQ(drawn(), 0);
  shader_build kept;
  ASSERT_TRUE(shader_builds_load(builds.c_str(), shader_file_hash(magenta), own_driver(), &kept));
  EXPECT_EQ(count("External shader plain: checked in a process of its own"), 2u);
  EXPECT_EQ(compile_count::compiles, 0);
  expect_checks_gone();
}

// The builds are pruned by the files of the shaders folder, not by the 64
// the menu offers: of 80 files, those past the 64th keep their builds
// while the player switches among them, start after start, and no bytes
// are checked twice.
TEST_F(shader_check_test, BuildsOfFilesPastTheMenusLastPlaceAreKept) {
  ASSERT_TRUE(video_binaries_offered()) << "the driver offers no program binary format";
  for (int i = 0; i < 80; ++i) {
    char name[16];
    snprintf(name, sizeof name, "s%02d.glsl", i);
    spit(dir / name, magenta + "// " + name + "\n");
  }
  compile_count counted;
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    // A later start: the builds pruned again at its first choice.
    video_set_shader_check(BKM_PROGRAM_PATH, verdicts.c_str());
    shader_cost_forget();
    for (const char* name : {"s70", "s75", "s70"}) {
      video_offer_external(name);
      ASSERT_EQ(video_find_external("s64"), nullptr);
      video_use_external(name);
      ASSERT_EQ(settle().state, VIDEO_CHECK_PASSED) << name;
      EXPECT_EQ(drawn(), 90);
      EXPECT_EQ(drawn(), 90) << "its first draw goes on aside";
      EXPECT_EQ(drawn(), 0);
    }
  }
  EXPECT_EQ(count("External shader s70: checked in a process of its own"), 1u);
  EXPECT_EQ(count("External shader s75: checked in a process of its own"), 1u);
  EXPECT_EQ(count("Shader builds: removed "), 0u);
  EXPECT_EQ(compile_count::compiles, 0);
  expect_checks_gone();
}

// A driver with no binary form builds a file here only when its check's
// build took little; a costlier one is not used on that driver, with what
// it took, and the options keep the choice. Its figures are kept: a later
// start checks nothing.
TEST_F(shader_check_test, WithoutProgramBinariesOnlyACheapBuildIsMadeHere) {
  setenv("BKM_SHADER_NO_BINARY", "1", 1);
  ASSERT_FALSE(video_binaries_offered());
  compile_count counted;
  video_use_external("plain");
  ASSERT_EQ(settle().state, VIDEO_CHECK_PASSED);
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(drawn(), 0);
  EXPECT_EQ(compile_count::compiles, 2);
  EXPECT_NE(log.text().find("): the driver hands back no build of it\n"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("External shader plain: built here, as the driver keeps no build of it (its build took "),
            std::string::npos)
      << log.text();
  EXPECT_FALSE(std::filesystem::exists(dir / "shader_builds"));
  ASSERT_EQ(remembered().size(), 1u);
  const shader_check_entry line = remembered()[0];
  EXPECT_FALSE(line.binary);
  ASSERT_GE(line.build_ms, 0);

  char seconds[80];
  snprintf(seconds, sizeof seconds, "building it takes %.1f s of CPU here", line.build_ms / 1000.0);
  const struct {
    const char* variable;
    const char* bound;
    std::string reason;
    const char* why;  // the menu's and the loading row's words
  } rows[] = {
      {"BKM_SHADER_BUILD_SECONDS", "0.0001", seconds, "shader.why.build_cpu"},
      {"BKM_SHADER_BUILD_MB", "0.5", "building it takes " + std::to_string(line.build_mb) + " MB here",
       "shader.why.build_mb"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.variable);
    setenv(row.variable, row.bound, 1);
    video_use_external("");
    video_use_external("plain");
    const video_check_report r = video_check_status();
    EXPECT_EQ(r.state, VIDEO_CHECK_REFUSED);
    EXPECT_TRUE(r.costly);
    EXPECT_TRUE(r.remembered);
    // In the words of whatever language an earlier test left loaded.
    char words[120];
    const bool cpu = std::strcmp(row.why, "shader.why.build_cpu") == 0;
    EXPECT_STREQ(video_check_why(r).c_str(), cpu ? trf(words, sizeof words, row.why, r.build_seconds)
                                                 : trf(words, sizeof words, row.why, r.build_mb));
    EXPECT_NE(log.text().find("External shader plain (" + (dir / "plain.glsl") + ") not used on this driver: " +
                              row.reason + " (in its check); "),
              std::string::npos)
        << log.text();
    EXPECT_EQ(drawn(), 90);
    EXPECT_EQ(drawn(), 90);
    EXPECT_STREQ(vcfg.external, "");
    EXPECT_STREQ(video_stored_external(), "plain");
    unsetenv(row.variable);
  }
  EXPECT_EQ(compile_count::compiles, 2);
  EXPECT_EQ(count("External shader plain: checked in a process of its own"), 1u);

  // A changed file is refused as its check passes.
  spit(dir / "plain.glsl", magenta + "// changed\n");
  setenv("BKM_SHADER_BUILD_SECONDS", "0.0001", 1);
  video_use_external("plain");
  const video_check_report r = settle();
  EXPECT_EQ(r.state, VIDEO_CHECK_REFUSED);
  EXPECT_TRUE(r.costly);
  EXPECT_FALSE(r.remembered);
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(compile_count::compiles, 2);
  EXPECT_EQ(remembered().back().verdict, shader_verdict::ok);
  expect_checks_gone();
}

// What building a file took is the check's own report, read as it wrote
// it: on a driver that hands back no build, the program builds the file
// itself within 1 s of CPU and 200 MB, and refuses it past either with the
// figure; a report it cannot read counts as a costly build. (A check of
// its own here, that says what each row gives it.)
TEST_F(shader_check_test, TheBuildsBoundReadsTheChecksFigures) {
  const shader_driver own = own_driver();
  const std::string fake = dir / "fake_check.sh";
  // Crowded below a third of the time its threads were ready to run.
  unsetenv("BKM_SHADER_TRIAL_SHARE");
  const struct {
    const char* said;
    const char* reason;  // null: built here
    bool kept = true;    // the refusal, and the figures
  } rows[] = {
      {"build\t0.950\t199\t1.00", nullptr},
      {"build\t1.000\t200\t1.00", nullptr},  // at both bounds: within them
      {"build\t0.000\t0\t0.50", nullptr},
      {"build\t1.260\t12\t0.34", "building it takes 1.3 s of CPU here"},
      {"build\t12.345\t56\t1.00", "building it takes 12.3 s of CPU here"},
      {"build\t0.500\t201\t1.00", "building it takes 201 MB here"},
      {"build\t0.500\t12", "building it takes 1000000.0 s of CPU here"},
      {"build\t0.500\t12\t1.01", "building it takes 1000000.0 s of CPU here"},
      {"build\t0.500\t12\t0.50\t", "building it takes 1000000.0 s of CPU here"},
      // On a crowded machine: a CPU figure within the bound is kept, one
      // past it only refuses the file at this start; its memory stands.
      {"build\t0.950\t199\t0.05", nullptr},
      {"build\t1.260\t12\t0.33", "building it takes 1.3 s of CPU here", false},
      {"build\t12.345\t56\t0.00", "building it takes 12.3 s of CPU here", false},
      {"build\t1.260\t200\t0.10", "building it takes 1.3 s of CPU here", false},
      {"build\t1.260\t201\t0.10", "building it takes 201 MB here"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.said);
    spit(fake, "#!/bin/sh\ncat > /dev/null\nprintf 'ready\\t%s\\t%s\\t%s\\n' '" + own.vendor + "' '" + own.renderer +
                   "' '" + own.version + "'\nkill -STOP $$\nprintf '" + row.said + "\\nok\\n'\n");
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    video_set_shader_check(fake.c_str(), verdicts.c_str());
    std::filesystem::remove(verdicts);
    video_use_external("");
    video_use_external("plain");
    const video_check_report r = settle();
    if (!row.reason) {
      ASSERT_EQ(r.state, VIDEO_CHECK_PASSED);
      EXPECT_EQ(drawn(), 90);
      EXPECT_EQ(drawn(), 0);
      char built[200];
      snprintf(built, sizeof built, "External shader plain: built here, as the driver keeps no build of it (its build "
               "took %.2f s of CPU and %d MB in its check)", r.build_seconds, r.build_mb);
      EXPECT_NE(log.text().find(built), std::string::npos) << log.text();
    } else if (row.kept) {
      EXPECT_EQ(r.state, VIDEO_CHECK_REFUSED);
      EXPECT_TRUE(r.costly);
      EXPECT_TRUE(r.kept);
      EXPECT_NE(log.text().find("External shader plain (" + (dir / "plain.glsl") + ") not used on this driver: " +
                                row.reason + " (in its check); the driver keeps no build of it, and the program "
                                "builds a file itself only within 1.0 s of CPU and 200 MB"),
                std::string::npos)
          << log.text();
      EXPECT_EQ(drawn(), 90);
      EXPECT_STREQ(vcfg.external, "");
    } else {
      EXPECT_EQ(r.state, VIDEO_CHECK_REFUSED);
      EXPECT_TRUE(r.costly);
      EXPECT_FALSE(r.kept);
      char share[40];
      snprintf(share, sizeof share, "its threads ran %.0f%% of", std::strtod(std::strrchr(row.said, '\t'), nullptr) * 100);
      EXPECT_NE(log.text().find("External shader plain (" + (dir / "plain.glsl") + ") not used at this start: " +
                                row.reason + " (in its check, on a crowded machine: " + share + " the time they "
                                "were ready to run); the driver keeps no build of it, the program builds a file "
                                "itself only within 1.0 s of CPU, and a start on a quieter machine measures it again"),
                std::string::npos)
          << log.text();
      EXPECT_EQ(drawn(), 90);
      EXPECT_STREQ(vcfg.external, "");
      // Its pass is kept, without the figures: the next start's check
      // measures them again.
      ASSERT_EQ(remembered().size(), 1u);
      EXPECT_EQ(remembered()[0].verdict, shader_verdict::ok);
      EXPECT_LT(remembered()[0].build_ms, 0);
      continue;
    }
    // The kept figures are the report's; an unread one's stays over the
    // bound.
    ASSERT_EQ(remembered().size(), 1u);
    if (r.build_seconds < 1e6)
      EXPECT_EQ(remembered()[0].build_ms, std::lround(r.build_seconds * 1000));
    else
      EXPECT_GT(remembered()[0].build_ms, 1000);
    EXPECT_EQ(remembered()[0].build_mb, r.build_mb);
  }
  expect_checks_gone();
}

// Only a new or changed file, or another driver, pays for the check; and
// a verdict of the clock, kept by an older program, is no verdict.
TEST_F(shader_check_test, AVerdictIsRememberedAndAChangedFileCheckedAgain) {
  const shader_driver own = own_driver();
  spit(verdicts, "v1\t" + shader_file_hash(magenta) + "\ttime:20\t" + own.vendor + "\t" + own.renderer + "\t" +
                     own.version + "\tits check took more than 20 s\n");
  video_use_external("plain");
  EXPECT_EQ(video_check_status().state, VIDEO_CHECK_RUNNING);
  ASSERT_EQ(settle().state, VIDEO_CHECK_PASSED);
  EXPECT_EQ(slurp(verdicts).find("time:20"), std::string::npos);
  video_use_external("");
  video_use_external("plain");
  video_check_report r = video_check_status();
  EXPECT_EQ(r.state, VIDEO_CHECK_PASSED);
  EXPECT_TRUE(r.remembered);
  // The kept cost of its check's frame is known again.
  const shader_check_entry kept = remembered().back();
  ASSERT_GE(kept.frame_ms, 1);
  shader_cost_forget();
  video_use_external("");
  video_use_external("plain");
  EXPECT_NEAR(shader_cost_expected(kept.hash, {kept.checked.w * 2, kept.checked.h}), 2 * kept.frame_ms / 1000.0, 1e-9);
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(drawn(), 90) << "its first draw goes on aside";
  EXPECT_EQ(drawn(), 0);
  EXPECT_EQ(count("External shader plain: checked in a process of its own"), 1u);
  EXPECT_NE(log.text().find(video_binaries_offered() ? "External shader plain passed its check on this driver before: "
                                                      "the program takes what its check built (kept in shader_builds)\n"
                                                    : "External shader plain: built here, as the driver keeps no build "),
            std::string::npos)
      << log.text();

  spit(dir / "plain.glsl", magenta + "// one more line\n");
  video_use_external("plain");
  EXPECT_EQ(video_check_status().state, VIDEO_CHECK_RUNNING);
  r = settle();
  EXPECT_EQ(r.state, VIDEO_CHECK_PASSED);
  EXPECT_FALSE(r.remembered);
  EXPECT_EQ(remembered().size(), 2u);

  // A refusal is remembered too, with its reason.
  video_use_external("broken");
  ASSERT_EQ(settle().state, VIDEO_CHECK_REFUSED);
  video_use_external("broken");
  r = video_check_status();
  EXPECT_EQ(r.state, VIDEO_CHECK_REFUSED);
  EXPECT_EQ(r.verdict, shader_verdict::build);
  EXPECT_TRUE(r.remembered);
  EXPECT_NE(log.text().find("(the verdict of an earlier check of this file on this driver, kept in "
                            "shader_checks.txt)"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(drawn(), 90);
  EXPECT_STREQ(vcfg.external, "");

  // Another driver's verdicts are not this one's.
  std::string text = slurp(verdicts);
  for (size_t at; (at = text.find("\t" + own_driver().renderer + "\t")) != std::string::npos;)
    text.replace(at + 1, own_driver().renderer.size(), "another renderer");
  spit(verdicts, text);
  video_use_external("plain");
  EXPECT_EQ(video_check_status().state, VIDEO_CHECK_RUNNING);
  EXPECT_EQ(settle().state, VIDEO_CHECK_PASSED);
}

// Each way a check can end without the file: the file is not used, the
// preset draws, the log says why; the verdict is kept when the file made
// it (it crashed the check, passed a budget, or does not build), and not
// when the check said nothing of it (a hang, a kill from outside, an
// answer that cannot be read, or an end before its context was ready).
// Nothing of the check's is left.
TEST_F(shader_check_test, ACheckRefusesAFileForEachCause) {
  struct row {
    const char* fault;
    const char* budget;  // variable=value, "" none
    const char* file;
    bool kept;
    shader_verdict verdict;
    int amount;
    const char* reason;
  };
  const row rows[] = {
      {"crash", "", "plain", true, shader_verdict::crash, 11, "its check crashed (signal 11, "},
      {"grow", "BKM_SHADER_CHECK_MB=64", "plain", true, shader_verdict::memory, 64,
       "its check took more than 64 MB above its size at its start ("},
      // 1 GB asked for at once, faster than the watch looks: the kernel's
      // bound on its data refuses it, and the abort that follows is the
      // same verdict, not a crash.
      {"burst", "BKM_SHADER_CHECK_MB=64", "plain", true, shader_verdict::memory, 64,
       "its check took more than 64 MB above its size at its start ("},
      // A child the check starts counts with it, also one that made a
      // session of its own, as a driver's helper may. The budget is above
      // the check's own size: a fork's copy-on-write pages count in both
      // processes until one writes them, and the child's growth, not its
      // start, is to reach the budget.
      {"fork-grow", "BKM_SHADER_CHECK_MB=256", "plain", true, shader_verdict::memory, 256,
       "its check took more than 256 MB above its size at its start ("},
      {"setsid-grow", "BKM_SHADER_CHECK_MB=256", "plain", true, shader_verdict::memory, 256,
       "its check took more than 256 MB above its size at its start ("},
      {"setsid-heavy", "BKM_SHADER_CHECK_MB=256", "plain", true, shader_verdict::memory, 256,
       "its check took more than 256 MB above its size at its start ("},
      // Far above what its context takes, which a sanitized build makes
      // some seconds.
      {"spin", "BKM_SHADER_CHECK_SECONDS=8", "plain", true, shader_verdict::time, 8,
       "its check took more than 8 s of CPU time"},
      {"", "", "broken", true, shader_verdict::build, 0, "Shader compilation failed: 0:1("},
      {"stall", "BKM_SHADER_CHECK_STALL=5", "plain", false, shader_verdict::report, 0,
       "its check made no progress for 5 s; it is checked again at the next start"},
      {"killed", "", "plain", false, shader_verdict::report, 0,
       "its check was killed from outside (signal 9, "},
      {"garble", "", "plain", false, shader_verdict::report, 0,
       "its check ended without a verdict (it ended with status 0); it is checked again at the next start"},
      // Slow before its context is a slow check, not one without a context.
      {"spin-early", "BKM_SHADER_CHECK_SECONDS=1", "plain", false, shader_verdict::report, 0,
       "its check ended before its GL context was ready (it took more than 1 s of CPU time); it is checked "
       "again at the next start"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.fault) + " " + r.budget + " " + r.file);
    std::filesystem::remove(verdicts);
    std::filesystem::remove(fault_pids);
    setenv("BKM_CHECK_FAULT", r.fault, 1);
    unsetenv("BKM_SHADER_CHECK_MB");
    unsetenv("BKM_SHADER_CHECK_SECONDS");
    unsetenv("BKM_SHADER_CHECK_STALL");
    if (*r.budget) putenv(const_cast<char*>(r.budget));
    video_use_external(r.file);
    const video_check_report got = settle();
    EXPECT_EQ(got.state, VIDEO_CHECK_REFUSED);
    EXPECT_EQ(got.verdict, r.verdict);
    EXPECT_EQ(got.amount, r.amount);
    EXPECT_EQ(got.kept, r.kept);
    EXPECT_FALSE(got.remembered);
    EXPECT_EQ(drawn(), 90);
    EXPECT_STREQ(vcfg.external, "");
    EXPECT_STREQ(video_stored_external(), r.file) << "the options keep the choice";
    EXPECT_EQ(video_take_error(), nullptr) << "the reason logged is the one line";
    const std::string line = "External shader " + std::string(r.file) + " (" + dir / r.file + ".glsl) not used" +
                             (r.kept ? ": " : " at this start: ") + r.reason;
    EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
    const std::vector<shader_check_entry> kept = remembered();
    if (!r.kept) {
      EXPECT_TRUE(kept.empty());
    } else {
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(kept[0].verdict, r.verdict);
      EXPECT_TRUE(kept[0].reason.starts_with(r.reason)) << kept[0].reason;
    }
    // The compiler's first line alone: the file's one error makes two.
    if (r.verdict == shader_verdict::build) {
      EXPECT_EQ(kept[0].reason.find("0:1(", kept[0].reason.find("0:1(") + 1), std::string::npos) << kept[0].reason;
    }
    if (!std::strcmp(r.fault, "burst")) {
      EXPECT_NE(log.text().find(" MB; an allocation past it was refused)"), std::string::npos) << log.text();
    }
    const std::vector<int> noted = fault_processes();
    if (std::strstr(r.fault, "-grow") || std::strstr(r.fault, "-heavy")) {
      EXPECT_EQ(noted.size(), 2u) << "the check and its child did not both note themselves";
    }
    expect_checks_gone();
  }
}

// Where no check can be made (the check gets no GL context of its own, it
// dies before its context is ready, or it runs on another driver than the
// program's), nothing measured the file: it is not used at this start,
// with the reason, nothing of it is compiled here, and nothing is kept; a
// later start whose check can be made uses it.
TEST_F(shader_check_test, WithoutACheckTheFileWaitsForALaterStart) {
  const shader_driver own = own_driver();
  const std::string fake = dir / "fake_check.sh";
  const struct {
    const char* fault;
    std::string script;  // a check of its own; "" the program's
    std::string reason;
  } rows[] = {
      {"nocontext", "", "no check could be made (it ended with status 3: the test asked for none)"},
      {"", "#!/bin/sh\ncat > /dev/null\nkill -SEGV $$\n",
       "no check could be made (it died of signal 11 (Segmentation fault))"},
      {"",
       "#!/bin/sh\ncat > /dev/null\nprintf 'ready\\tOther\\tOther GPU\\t4.6\\n'\nkill -STOP $$\n"
       "printf 'build\\t0.010\\t1\\t1.00\\nok\\n'\n",
       "its check ran on another driver (Other GPU, OpenGL 4.6 (Other)) than the program's (" + own.renderer +
           ", OpenGL " + own.version + " (" + own.vendor + "))"},
  };
  compile_count counted;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    setenv("BKM_CHECK_FAULT", row.fault, 1);
    if (!row.script.empty()) {
      spit(fake, row.script);
      std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    }
    video_set_shader_check(row.script.empty() ? BKM_PROGRAM_PATH : fake.c_str(), verdicts.c_str());
    video_use_external("plain");
    const video_check_report r = settle();
    EXPECT_EQ(r.state, VIDEO_CHECK_REFUSED);
    EXPECT_FALSE(r.kept);
    EXPECT_EQ(video_check_why(r), tr("shader.why.nocheck"));
    EXPECT_TRUE(log.has("External shader plain (" + (dir / "plain.glsl") + ") not used at this start: " + row.reason +
                        "; it is checked again at the next start"))
        << log.text();
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(drawn(), 90);
    EXPECT_STREQ(vcfg.external, "");
    EXPECT_STREQ(video_stored_external(), "plain");
    EXPECT_TRUE(remembered().empty());
    video_use_external("");
  }
  EXPECT_EQ(compile_count::compiles, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "shader_builds"));

  // A later start, whose check can be made.
  unsetenv("BKM_CHECK_FAULT");
  video_set_shader_check(BKM_PROGRAM_PATH, verdicts.c_str());
  video_use_external("plain");
  ASSERT_EQ(settle().state, VIDEO_CHECK_PASSED);
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(drawn(), 90) << "its first draw goes on aside";
  EXPECT_EQ(drawn(), 0);
  ASSERT_EQ(remembered().size(), 1u);
  EXPECT_EQ(remembered()[0].verdict, shader_verdict::ok);
  expect_checks_gone();
}

// On a driver that keeps no build, what building a file took measured on
// a crowded machine (the check says so under BKM_CHECK_FAULT=crowded) and
// over the bound refuses it at that start only, and is not kept: a later
// start checks it again for its build, and on a quiet machine, within the
// bound there, the file is built here, its figures kept. (A figure from a
// quiet machine is a kept refusal: WithoutProgramBinariesOnlyACheapBuildIsMadeHere.)
TEST_F(shader_check_test, ABuildFigureFromACrowdedMachineIsMeasuredAgain) {
  setenv("BKM_SHADER_NO_BINARY", "1", 1);
  setenv("BKM_SHADER_BUILD_SECONDS", "0.0001", 1);
  setenv("BKM_CHECK_FAULT", "crowded", 1);
  compile_count counted;
  const std::string again = "External shader plain passed its check on this driver before, and what its check "
                            "built is not kept: checked again for its build, the preset drawing meanwhile";
  // Its first check, and the one for its build at the next start.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    video_use_external("");
    video_use_external("plain");
    EXPECT_EQ(count(again), size_t(start));
    const video_check_report r = settle();
    EXPECT_EQ(r.state, VIDEO_CHECK_REFUSED);
    EXPECT_TRUE(r.costly);
    EXPECT_FALSE(r.kept);
    EXPECT_EQ(video_check_why(r), tr("shader.why.build_busy"));
    char reason[200];
    snprintf(reason, sizeof reason, "not used at this start: building it takes %.1f s of CPU here (in its check, on "
             "a crowded machine: its threads ran 0%% of the time they were ready to run)", r.build_seconds);
    EXPECT_NE(log.text().find("External shader plain (" + (dir / "plain.glsl") + ") " + reason), std::string::npos)
        << log.text();
    EXPECT_EQ(drawn(), 90);
    EXPECT_EQ(drawn(), 90);
    EXPECT_STREQ(vcfg.external, "");
    ASSERT_EQ(remembered().size(), 1u);
    EXPECT_EQ(remembered()[0].verdict, shader_verdict::ok);
    EXPECT_LT(remembered()[0].build_ms, 0) << "a crowded machine's figure was kept";
  }
  EXPECT_EQ(compile_count::compiles, 0);

  // A quiet start, the file within the bound there.
  unsetenv("BKM_CHECK_FAULT");
  unsetenv("BKM_SHADER_BUILD_SECONDS");
  video_use_external("");
  video_use_external("plain");
  EXPECT_EQ(count(again), 2u);
  ASSERT_EQ(settle().state, VIDEO_CHECK_PASSED);
  EXPECT_EQ(drawn(), 90);
  EXPECT_EQ(drawn(), 0);
  EXPECT_EQ(compile_count::compiles, 2);
  ASSERT_EQ(remembered().size(), 1u);
  EXPECT_GE(remembered()[0].build_ms, 0);
  EXPECT_EQ(count("External shader plain: checked in a process of its own"), 3u);
  expect_checks_gone();
}

// A check still running when the video closes goes with it, and with its
// child, also one in a session of its own; the check goes by the
// program's name.
TEST_F(shader_check_test, ClosingTheVideoEndsARunningCheck) {
  for (const char* fault : {"fork-hold", "setsid-hold"}) {
    SCOPED_TRACE(fault);
    setenv("BKM_CHECK_FAULT", fault, 1);
    if (video_is_software()) open(640, 400, 320, 200, dir.path.c_str());
    video_use_external("plain");
    std::vector<int> children, grandchildren;
    for (int i = 0; i < 30000 && grandchildren.empty(); ++i) {
      children = own_children();
      if (children.size() == 1) grandchildren = children_of(children[0]);
      if (grandchildren.empty()) usleep(10000);
    }
    ASSERT_EQ(children.size(), 1u);
    ASSERT_EQ(grandchildren.size(), 1u);
    for (int pid : {children[0], grandchildren[0]}) {
      EXPECT_EQ(slurp("/proc/" + std::to_string(pid) + "/comm"), "brakmoor\n");
      const std::string command = slurp("/proc/" + std::to_string(pid) + "/cmdline");
      std::string shown = command;
      std::replace(shown.begin(), shown.end(), '\0', ' ');
      EXPECT_TRUE(command.starts_with(std::string(BKM_PROGRAM_PATH) + '\0' + "--check-shader" + '\0' + "plain" + '\0'))
          << pid << ": " << shown << " (" << slurp("/proc/" + std::to_string(pid) + "/stat") << ")";
    }
    video_close();
    EXPECT_EQ(video_check_status().state, VIDEO_CHECK_NONE);
    checks_seen = {children[0], grandchildren[0]};
    expect_checks_gone();
  }
}

}  // namespace
