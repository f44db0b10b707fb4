// Graphics packs: the lookups a frame makes, the layer pass over a fixed
// screen with text drawn on it, the resampling of a tile, and the memory
// that loading one large sheet takes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "graphics/content_hash.h"
#include "graphics/gfxpack.h"
#include "graphics/pack_scale.h"
#include "support/graphics/pack_assets.h"
#include "support/graphics/scene_frames.h"

namespace {

constexpr int sprites_in_frame = 64;

// A pack replacing 64 sprites of 16 x 16 and a full screen.
struct bench_pack {
  pack_assets a;
  std::vector<sprite*> sprites;
  bench_pack() {
    std::vector<index_cell> cells;
    for (int n = 0; n < sprites_in_frame; ++n) {
      sprite* s = solid_sprite(16, 16, n % 16);
      s->pixels[0] = static_cast<uint8_t>(n);
      char h[GFX_HASH_TEXT];
      gfx_sprite_hash(s, h);
      cells.push_back({n, h});
      sprites.push_back(s);
    }
    index_sheet sheet("sprites/all", "sprite", 8 * 24, 8 * 24, 24, 24, 8, 4, cells);
    index_sheet screen("screens/title", "screen", 320, 200, 320, 200, 1, 0, {{0, "title"}});
    screen.idx = "screens/title.idx.png";
    a.write_index({sheet, screen});
    a.write_indices(screen.idx, std::vector<uint8_t>(scene_pixels, 1), 320, 200);
    rgba_picture dump(320, 200), mine(320, 200), art(8 * 24, 8 * 24);
    dump.fill(0, 0, 320, 200, 0x808080FF);
    mine.fill(0, 0, 320, 200, 0xFF0000FF);
    art.fill(0, 0, 8 * 24, 8 * 24, 0x00FF00C0);
    a.write_sheet("original", "screens/title", dump);
    a.write_sheet("mine", "screens/title", mine.enlarged(3));
    a.write_sheet("mine", "sprites/all", art.enlarged(3));
    gfxpack_init(a.root().c_str(), 3, "mine");
  }
  ~bench_pack() {
    for (sprite* s : sprites) sprite_unref(s);
    gfxpack_init("", 1, "");
  }
};

void BM_PackSpriteLookupsOfAFrame(benchmark::State& state) {
  bench_pack p;
  pack_picture out{};
  for (auto _ : state)
    for (sprite* s : p.sprites) benchmark::DoNotOptimize(cb_sprite(s, 3, &out, 0));
  state.SetItemsProcessed(state.iterations() * sprites_in_frame);
}
BENCHMARK(BM_PackSpriteLookupsOfAFrame);

// A fixed screen that is the replaced title with two lines of text on it.
void BM_PackLayersOverAFixedScreen(benchmark::State& state) {
  bench_pack p;
  std::vector<uint8_t> screen(scene_pixels, 1), rgb(static_cast<size_t>(9) * scene_pixels * 3);
  for (int y = 150; y < 170; ++y)
    for (int x = 40; x < 280; ++x)
      if ((x / 3 + y / 2) % 3 == 0) screen[static_cast<size_t>(y * 320 + x)] = 15;
  palette_zone zone{};
  test_palette(zone.palette);
  for (auto _ : state) {
    present_static_hook(screen.data(), &zone, 1, 3, rgb.data());
    benchmark::DoNotOptimize(rgb.data());
  }
}
BENCHMARK(BM_PackLayersOverAFixedScreen)->Unit(benchmark::kMillisecond);

void BM_PackTileFilteredToAnotherScale(benchmark::State& state) {
  rgba_picture tile(64, 32);
  tile.fill(0, 0, 32, 32, 0xFF0000FF);
  tile.fill(32, 0, 32, 32, 0x0000FF80);
  const rgba_picture k2 = tile.enlarged(2);
  for (auto _ : state) benchmark::DoNotOptimize(to_scale(k2.px.data(), 128, 64, 32, 64, 3));
}
BENCHMARK(BM_PackTileFilteredToAnotherScale)->Unit(benchmark::kMicrosecond);

// --- The peak while one large sheet loads. ---

long long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size()));
  return -1;
}

// A pack of one sheet of noise at 8 times a square dump sheet of 64
// cells: every cell is kept, so the cells together are as large as the
// sheet decoded. A dump sheet of 384 gives 36 MB; one of 1448 gives the
// largest sheet a pack may use, 11584 x 11584 (512 MB; its file is as
// large, and writing it takes a while).
struct noise_pack {
  static constexpr int cells_a_side = 8, k = 8;
  int side;
  pack_assets a;
  explicit noise_pack(int dump_side) : side(dump_side) {
    std::vector<index_cell> cells;
    for (int n = 0; n < cells_a_side * cells_a_side; ++n) cells.push_back({n, "noise" + std::to_string(1000000 + n)});
    const int cell = side / cells_a_side;
    a.write_index({index_sheet("sprites/noise", "sprite", side, side, cell, cell, cells_a_side, 0, cells)});
    rgba_picture art(side * k, side * k);
    std::mt19937 rng(7);
    for (uint8_t& b : art.px) b = static_cast<uint8_t>(rng());
    a.write_sheet("noise", "sprites/noise", art);
  }
  double sheet_bytes() const { return 4.0 * side * k * side * k; }
};

// In a process of its own: how far the resident size rose above where it
// stood before the pack loaded; -1 when the system cannot say. Large
// buffers are mapped afresh, as in a program that just started, rather
// than taken from memory the benchmark freed before.
long long load_peak_in_child(const std::string& assets) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    long long rise = -1;
    const int reset = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (reset >= 0 && write(reset, "5", 1) == 1) {
      const long long before = status_kb("VmRSS");
      const bool loaded = gfxpack_init(assets.c_str(), 1, "noise") && gfxpack_replaced() > 0;
      if (loaded) rise = (status_kb("VmHWM") - before) * 1024;
    }
    if (write(out[1], &rise, sizeof rise) != sizeof rise) _exit(1);
    _exit(0);
  }
  close(out[1]);
  long long rise = -1;
  if (child < 0 || read(out[0], &rise, sizeof rise) != sizeof rise) rise = -1;
  close(out[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return rise;
}

void BM_PackLoadPeakOfOneLargeSheet(benchmark::State& state) {
  const noise_pack pack(static_cast<int>(state.range(0)));
  long long peak = 0;
  for (auto _ : state) {
    const long long rise = load_peak_in_child(pack.a.root());
    if (rise < 0) {
      state.SkipWithError("the peak could not be measured");
      return;
    }
    peak = std::max(peak, rise);
  }
  state.counters["sheet_MB"] = pack.sheet_bytes() / (1 << 20);
  state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["peak_per_sheet"] = static_cast<double>(peak) / pack.sheet_bytes();
}
BENCHMARK(BM_PackLoadPeakOfOneLargeSheet)->Arg(384)->Arg(1448)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
