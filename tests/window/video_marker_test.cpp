// The marker that stands while the driver builds an external shader, seen
// by a second program started with the same user folder: a marker whose
// program still runs is a build going on, not a run lost inside one.
#include "host/window/video_settings.h"

#include "host/options.h"
#include "host/settings.h"
#include "host/window/video_state.h"
#include "gl_swap.h"
#include "window_fixture.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const lost_run =
    "External shader spin not used: the last run ended while the graphics driver was building it; choose it "
    "again in Video > CRT effect to try it again";

class video_marker_test : public window_test {
 protected:
  std::string marker;

  void SetUp() override {
    spit(dir / "spin.glsl", slurp(std::string(BKM_TEST_SHADERS) + "/scanline.glsl"));
    marker = log.dir / "shader_building.txt";
    std::snprintf(shader_marker_path, sizeof shader_marker_path, "%s", marker.c_str());
  }
  void TearDown() override {
    video_unmark_build();
    shader_marker_path[0] = 0;
    video_set_build_marker("");
    cfg_clear();
    window_test::TearDown();
  }
  // A start that reads the options with the stored shader "spin".
  void start() {
    cfg_clear();
    ASSERT_EQ(cfg_load_text(R"({"preset": "None", "external": "spin"})"), 1);
    apply_video_cfg();
  }
};

// Another program that marks "spin" (the marker written as the build's
// marker is) and runs on until it is killed.
struct other_program {
  pid_t pid = -1;

  explicit other_program(const std::string& marker) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(ready[0]);
      const char held = write_file_held(marker.c_str(), "spin\n", 5) >= 0 ? '1' : '0';
      if (write(ready[1], &held, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char held = 0;
    if (pid < 0 || read(ready[0], &held, 1) != 1 || held != '1') end();
    close(ready[0]);
  }
  void end() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~other_program() { end(); }
};

// Two programs started at once: the second finds the first's marker while
// the first still builds the shader, and uses the shader too. Once the
// first has ended with its marker standing, a start leaves the shader out.
TEST_F(video_marker_test, AMarkerWhoseProgramStillRunsIsNoLostRun) {
  open(960, 600, 320, 200, dir.path.c_str());
  {
    other_program first(marker);
    ASSERT_GT(first.pid, 0);
    start();
    EXPECT_STREQ(vcfg.external, "spin");
    EXPECT_FALSE(log.has(lost_run)) << log.text();
  }
  {
    other_program first(marker);
    ASSERT_GT(first.pid, 0);
    first.end();
    start();
    EXPECT_STREQ(vcfg.external, "");
    EXPECT_TRUE(log.has(lost_run)) << log.text();
  }
}

// The marker this program writes for a build is held while it stands:
// another program reading it then (here a child of this one, started from
// the driver's compile, with its own open of the file) finds no lost run.
TEST_F(video_marker_test, TheMarkerOfABuildIsHeldWhileItStands) {
  open(960, 600, 320, 200, dir.path.c_str());
  video_set_build_marker(marker.c_str());
  static const std::string* path;
  static std::vector<std::string> read_then;
  static std::vector<int> lost_then;
  static PFNGLCOMPILESHADERPROC compile;
  path = &marker;
  read_then.clear();
  lost_then.clear();
  compile = epoxy_glCompileShader;
  video_use_external("spin");
  EXPECT_FALSE(std::filesystem::exists(marker)) << "marked before its build";
  {
    gl_swap<PFNGLCOMPILESHADERPROC> compiles(&epoxy_glCompileShader, [](GLuint shader) {
      read_then.push_back(slurp(*path));
      const pid_t pid = fork();
      if (pid == 0) _exit(video_interrupted_build()[0] == 0 ? 0 : 1);
      int status = 0;
      lost_then.push_back(pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      compile(shader);
    });
    draw_and_read();
  }
  EXPECT_EQ(read_then, (std::vector<std::string>{"spin\n", "spin\n"}));
  EXPECT_EQ(lost_then, (std::vector<int>{0, 0})) << "the live marker was read as a lost run";
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the marker outlives the first draw";
  // The same file, no longer held, is one.
  spit(marker, "spin\n");
  EXPECT_STREQ(video_interrupted_build(), "spin");
  std::filesystem::remove(marker);
  // Chosen again, then no file at all before the next draw: nothing is
  // built, so nothing is marked, and nothing is left.
  video_use_external("spin");
  video_use_external("");
  draw_and_read();
  for (const auto& e : std::filesystem::directory_iterator(log.dir.path))
    EXPECT_FALSE(e.path().filename().string().starts_with("shader_building")) << e.path();
}

}  // namespace
