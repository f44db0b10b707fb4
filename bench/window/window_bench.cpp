// The window's costs per frame: presenting a game picture through a
// shader, a screenshot, and the 2D canvas pictures of the start-up screens.
// Needs an X display with OpenGL (Xvfb and Mesa's llvmpipe in CI).
#include "host/language.h"
#include "platform/platform.h"
#include "host/window/startup_layout.h"
#include "host/window/ui2d.h"
#include "host/window/video.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each byte is bits 24 to 31 of its index times a fixed odd constant, so neighbouring bytes differ
// and the upload carries a picture with no flat runs.
std::vector<uint8_t> game_picture(int w, int h) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 2654435761u >> 24);
  return rgb;
}

// Opens a 960 x 600 window, applies the shader preset and filter, then times one upload and draw
// of the same picture per iteration.
void present(benchmark::State& state, const char* preset, int filter) {
  if (!video_open(960, 600, 960, 600, "")) {
    state.SkipWithError(video_take_error());
    return;
  }
  video_set_preset(preset);
  vcfg.filter = filter;
  vcfg.aspect = 3;
  auto rgb = game_picture(960, 600);
  for (auto _ : state) {
    video_upload(rgb.data());
    video_draw();
    // GL queues commands, so glFinish makes each iteration wait for the drawing to finish; without
    // it the loop would time little more than submission.
    glFinish();
  }
  video_close();
}

void BM_present_none(benchmark::State& state) { present(state, "None", 0); }
void BM_present_soft_crt(benchmark::State& state) { present(state, "Soft CRT", 1); }
BENCHMARK(BM_present_none)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_present_soft_crt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_screenshot(benchmark::State& state) {
  if (!video_open(960, 600, 960, 600, "")) {
    state.SkipWithError(video_take_error());
    return;
  }
  video_set_preset("None");
  auto rgb = game_picture(960, 600);
  video_upload(rgb.data());
  // mkdtemp rewrites the Xs in dir itself, so the later rmdir removes the directory it created.
  char dir[] = "/tmp/bkm_bench_XXXXXX";
  std::string path = std::string(mkdtemp(dir)) + "/shot.png";
  // The picture is uploaded once beforehand, so each iteration times a PNG write plus a redraw.
  for (auto _ : state) {
    video_screenshot(path.c_str());
    video_draw();
  }
  remove(path.c_str());
  rmdir(dir);
  video_close();
}
BENCHMARK(BM_screenshot)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_loading_screen_picture(benchmark::State& state) {
  // Rows 1 and those past 4 stay default-built; the picture shows the progress bar at 62%.
  startup_row rows[STARTUP_ROWS];
  rows[0] = {"Game data", "BKM (Atari ST)", true, false};
  rows[2] = {"Graphics", "", true, true};
  rows[3] = {"Graphics pack", "Original", true, false};
  rows[4] = {"Music", "arrange", true, false};
  startup_loading screen;
  screen.rows = rows;
  screen.progress = 0.62;
  screen.detail = "Loading the graphics pack...";
  // Each picture is freed at once, so canvases do not pile up over thousands of iterations.
  for (auto _ : state) ui2d_free(startup_draw_loading(960, 600, screen));
}
BENCHMARK(BM_loading_screen_picture)->Unit(benchmark::kMillisecond);

void BM_missing_data_picture(benchmark::State& state) {
  lang_init(BKM_BENCH_LANGUAGES);
  for (auto _ : state) {
    double factor = 0;
    ui2d_free(
        startup_draw_missing(1920, 1080, "/home/player/games/brakmoor/original", startup_missing_intro(-1, 0), &factor));
  }
}
BENCHMARK(BM_missing_data_picture)->Unit(benchmark::kMillisecond);

void BM_layout_1000_characters(benchmark::State& state) {
  std::string text;
  while (text.size() < 1000) text += "The quick brown fox jumps over the lazy dog. ";
  text.resize(1000);
  ui2d_face* face = ui2d_font_gdi(0, 20);
  // A first draw on a throwaway canvas puts whatever the face sets up on first use outside the
  // timed loop, which then measures only the width of exactly 1000 characters.
  ui2d_canvas* warm = ui2d_new(64, 64);
  ui2d_text_top(warm, face, text.c_str(), 0xFFFFFF, 0, 0);
  ui2d_free(warm);
  for (auto _ : state) benchmark::DoNotOptimize(ui2d_text_w(face, text.c_str()));
}
BENCHMARK(BM_layout_1000_characters)->Unit(benchmark::kMicrosecond);

}  // namespace
