// The pack's lookups: a sprite, the ground texture and the level tiles the
// game draws are found again by their content hash in a hand-made pack.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/content_hash.h"
#include "graphics/gfxpack.h"
#include "graphics/pack_state.h"
#include "platform/platform.h"
#include "support/graphics/pack_assets.h"
#include "support/graphics/scene_frames.h"

namespace {

using rgb_t = std::array<int, 3>;
// Colours packed as 0xRRGGBBAA with full alpha; the pixel checks below read blue back as RGB (0,
// 0, 255) and red as (255, 0, 0).
constexpr uint32_t red = 0xFF0000FF, green = 0x00FF00FF, blue = 0x0000FFFF, grey = 0x808080FF;

// Fills a stack buffer of GFX_HASH_TEXT characters through gfx_sprite_hash and returns it as a
// string, read up to its first NUL.
std::string hash_of(const sprite* spr) {
  char h[GFX_HASH_TEXT];
  gfx_sprite_hash(spr, h);
  return h;
}

// Same as hash_of but for a raw byte array, passing rows and row length through, so the pack's
// index can be written with the hash its lookups compute.
std::string array_hash(const std::vector<uint8_t>& v, int rows, int row_length) {
  char h[GFX_HASH_TEXT];
  gfx_array_hash(v.data(), rows, row_length, h);
  return h;
}

// The ground strip as captured, and the 64-pixel ground block the dump
// hashed for it (each row twice).
std::vector<uint8_t> strip_pattern() {
  // Each byte is (x * 3 + y) % 16, e.g. x = 1, y = 2 gives 5; the pattern is the same every run,
  // so its hash is too.
  std::vector<uint8_t> s(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) s[static_cast<size_t>(y * 32 + x)] = static_cast<uint8_t>((x * 3 + y) % 16);
  return s;
}

// Each output row repeats its strip row: out[y * 64 + x] takes strip column x % 32, so x = 33
// reads column 1 of the same row.
std::vector<uint8_t> doubled(const std::vector<uint8_t>& strip) {
  std::vector<uint8_t> out(64 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) out[static_cast<size_t>(y * 64 + x)] = strip[static_cast<size_t>(y * 32 + x % 32)];
  return out;
}

// SetUp writes a four-sheet index and the pack "mine"'s pictures under the assets root, then inits
// and attaches; each test then looks pictures up by content hash, and TearDown drops the fixture's
// sprite references and replaces the pack with an empty one.
class pack_lookup_test : public ::testing::Test {
 protected:
  pack_assets a;
  sprite* spr = solid_sprite(2, 2, 15);
  sprite* plain = solid_sprite(3, 3, 9);  // in a sheet without margin or columns
  // A 16 x 16 tile of value 7, hashed below as 16 rows of 16 and looked up again by the same
  // bytes.
  std::vector<uint8_t> object = std::vector<uint8_t>(16 * 16, 7);

  void SetUp() override {
    // A sprite cell of 6 x 6 with a margin of 2 whose frame starts one
    // pixel right and two down; a ground block; an object tile.
    index_sheet sprites("sprites/solo", "sprite", 12, 6, 6, 6, 2, 2, {{0, hash_of(spr), 1, 2}});
    // The ground entry is hashed over the doubled 64-wide block, 32 rows of 64, not over the
    // 32-wide strip, so a lookup must pass the block or be mapped to it.
    index_sheet ground("tiles/ground_1", "ground", 64, 32, 64, 32, 1, 0, {{0, array_hash(doubled(strip_pattern()), 32, 64)}});
    // The object entry is cell 1, the right half of a 32-wide sheet, which is the half filled red
    // below.
    index_sheet objects("tiles/objects_1", "object", 32, 16, 16, 16, 2, 0, {{1, array_hash(object, 16, 16)}});
    // No crop and margin 0, so this sprite's offsets come out as 0.
    index_sheet plain_sheet("sprites/plain", "sprite", 3, 3, 3, 3, 1, 0, {{0, hash_of(plain)}});
    // All four sheets go into one index; SetUp expects gfxpack_replaced() to count all four.
    a.write_index({sprites, ground, objects, plain_sheet});
    rgba_picture blue_square(3, 3);
    blue_square.fill(0, 0, 3, 3, blue);
    a.write_sheet("mine", "sprites/plain", blue_square);
    rgba_picture mine(12, 6), tiles(64, 32), objs(32, 16);
    mine.fill(0, 0, 6, 6, red);
    // Left half blue and right half green, so a lookup can tell which half of the ground block it
    // got.
    tiles.fill(0, 0, 32, 32, blue);
    tiles.fill(32, 0, 32, 32, green);
    objs.fill(16, 0, 16, 16, red);
    a.write_sheet("mine", "sprites/solo", mine.enlarged(2));
    a.write_sheet("mine", "tiles/ground_1", tiles);
    a.write_sheet("mine", "tiles/objects_1", objs);
    // Init must succeed and attach must follow, the same order TearDown uses, before any lookup
    // runs.
    ASSERT_EQ(gfxpack_init(a.root().c_str(), 2, "mine"), 1);
    ASSERT_EQ(gfxpack_replaced(), 4);
    gfxpack_attach();
  }
  void TearDown() override {
    sprite_unref(spr);
    sprite_unref(plain);
    // Re-initialising with an empty root and name, then attaching, leaves no pack of this fixture
    // for the next test's SetUp.
    gfxpack_init("", 1, "");
    gfxpack_attach();
  }
};

// The output is 320 * s pixels wide with three bytes each: s = 2, x = 234, y = 92 reads bytes from
// (92 * 640 + 234) * 3.
rgb_t pixel(const std::vector<uint8_t>& rgb, int s, int x, int y) {
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * 320 * s + x) * 3];
  return {p[0], p[1], p[2]};
}

TEST_F(pack_lookup_test, ASpriteOfTheSameContentIsDrawnFromThePack) {
  scene_frame* f = test_frame(100, BG_VERTICAL, 0, 2);
  f->ring = static_cast<uint8_t*>(std::calloc(256 * 192, 1));
  add_unit(f, 4, 0x1000, 120, 50, sprite_ref(spr));
  add_unit(f, 4, 0x1001, 160, 50, solid_sprite(2, 2, 14));
  render_params p{};
  p.scale = 2;
  p.residual_layer = 1;
  std::vector<uint8_t> out(static_cast<size_t>(4) * 192000 * 3);
  render(f, f, &p, out.data(), 0);
  // The cell's corner lies (crop + margin) = (3, 4) game pixels before the
  // sprite's: game pixels 117..122 by 46..51.
  EXPECT_EQ(pixel(out, 2, 234, 92), (rgb_t{255, 0, 0}));
  // Game pixels 117..122 at scale 2 cover output pixels 234..245, so 245 is the cell's last output
  // column and row 103 is 2 * 51 + 1.
  EXPECT_EQ(pixel(out, 2, 245, 103), (rgb_t{255, 0, 0}));
  // One output pixel before the cell's first corner and one past its last must not be red.
  EXPECT_NE(pixel(out, 2, 233, 92), (rgb_t{255, 0, 0}));
  EXPECT_NE(pixel(out, 2, 246, 103), (rgb_t{255, 0, 0}));
  u8 game[3];
  test_rgb(14, game);
  // Output (320, 100) is game pixel (160, 50), the second sprite, which has no pack entry and so
  // keeps game colour 14.
  EXPECT_EQ(pixel(out, 2, 320, 100), (rgb_t{game[0], game[1], game[2]})) << "another picture stays the game's";
  // Drawing left the sprite's hash computed and stored on it, matching a fresh hash.
  EXPECT_EQ(spr->hash_valid, 1);
  EXPECT_EQ(std::string(spr->hash), hash_of(spr));
  frame_unref(f);
}

// rep_find gives the record's index in pack.reps for kind 's' and the sprite's hash.
TEST_F(pack_lookup_test, EachScaleAskedForMakesTheRecordsOneCopy) {
  const pack_record& r = pack.reps[static_cast<size_t>(rep_find('s', hash_of(spr).c_str()))];
  // Going 2, 3, then 2 again shows the record holds one scaled copy at a time, rebuilt when the
  // scale changes.
  for (int s : {2, 3, 2, 1}) {
    pack_picture out{};
    ASSERT_EQ(cb_sprite(spr, s, &out, 0), 1);
    EXPECT_EQ((std::array<int, 4>{out.width, out.height, out.x_offset, out.y_offset}),
              (std::array<int, 4>{6, 6, -3, -4}));
    EXPECT_EQ(r.scaled_for, s);
    // 36 pixels times s * s times 4 bytes, e.g. s = 3 gives 1296.
    EXPECT_EQ(r.scaled.size(), static_cast<size_t>(36 * s * s * 4));
    // The picture points into the record's own buffer rather than a separate copy.
    EXPECT_EQ(out.rgba, r.scaled.data());
    EXPECT_EQ(out.rgba[0], 255);
    EXPECT_EQ(out.rgba[3], 255);
  }
  pack_picture out{};
  ASSERT_EQ(cb_sprite(plain, 2, &out, 0), 1);
  EXPECT_EQ((std::array<int, 4>{out.width, out.height, out.x_offset, out.y_offset}), (std::array<int, 4>{3, 3, 0, 0}));
  sprite* other = solid_sprite(2, 2, 13);
  // A sprite whose content has no entry gives 0.
  EXPECT_EQ(cb_sprite(other, 2, &out, 0), 0);
  sprite_unref(other);
  // After selecting the pack "original" the same sprite gives 0.
  gfxpack_select("original");
  EXPECT_EQ(cb_sprite(spr, 2, &out, 0), 0);
}

// A hand-edited index may hold any crop and margin: the offset is worked
// out in 64 bits and held within a screen's reach of the sprite, and such a
// picture is simply drawn nowhere.
TEST_F(pack_lookup_test, OffsetsFromAnyCropAndMarginStayInRange) {
  struct row {
    int crop, margin, offset;
  };
  // Offsets are -(crop + margin) within ±65536: 65537 + (-1) = 65536 gives -65536, and 2147483647
  // + 2147483647 needs 64 bits and is held at -65536.
  const row rows[] = {
      {1, 2, -3},
      {-5, 0, 5},
      {65536, 0, -65536},
      {65537, -1, -65536},
      {2147483647, 2147483647, -65536},
      {-2147483647, -2147483647, 65536},
  };
  for (const row& r : rows) {
    // Each row writes an index of this one sheet, its crop used for x and y alike, and re-inits
    // the pack to read it.
    index_sheet plain_sheet("sprites/plain", "sprite", 3, 3, 3, 3, 1, r.margin, {{0, hash_of(plain), r.crop, r.crop}});
    a.write_index({plain_sheet});
    ASSERT_EQ(gfxpack_init(a.root().c_str(), 2, "mine"), 1);
    gfxpack_attach();
    pack_picture out{};
    ASSERT_EQ(cb_sprite(plain, 2, &out, 0), 1) << r.crop;
    EXPECT_EQ(out.x_offset, r.offset) << r.crop << " " << r.margin;
    EXPECT_EQ(out.y_offset, r.offset) << r.crop << " " << r.margin;
    scene_frame* f = test_frame(100, BG_VERTICAL, 0, 2);
    f->ring = static_cast<uint8_t*>(std::calloc(256 * 192, 1));
    add_unit(f, 4, 0x1000, 120, 50, sprite_ref(plain));
    render_params p{};
    p.scale = 2;
    std::vector<uint8_t> image(static_cast<size_t>(4) * 192000 * 3);
    // No pixel is checked here; the frame only has to render with the held offsets.
    render(f, f, &p, image.data(), 0);
    frame_unref(f);
  }
}

TEST_F(pack_lookup_test, TheGroundTextureIsTheLeftHalfOfItsBlock) {
  const std::vector<uint8_t> strip = strip_pattern();
  const uint8_t* rgb = nullptr;
  for (int s : {2, 3}) {
    // The texture lookup takes the 32 x 32 strip itself, while the index holds the hash of the
    // doubled block.
    ASSERT_EQ(pack_texture_cb(reinterpret_cast<const uint8_t(*)[strip_size]>(strip.data()), s, &rgb), 1);
    const int side = 32 * s;
    // Stepping by side - 1 visits 0 and side - 1 only, so the four corners are checked; all are
    // blue because the texture is the block's left half.
    for (int y = 0; y < side; y += side - 1)
      for (int x = 0; x < side; x += side - 1)
        EXPECT_EQ((rgb_t{rgb[(y * side + x) * 3], rgb[(y * side + x) * 3 + 1], rgb[(y * side + x) * 3 + 2]}),
                  (rgb_t{0, 0, 255}))
            << s << " " << x << "," << y;
  }
  std::vector<uint8_t> other = strip;
  // Flipping one bit changes the content hash, so no entry matches.
  other[5] ^= 1;
  EXPECT_EQ(pack_texture_cb(reinterpret_cast<const uint8_t(*)[strip_size]>(other.data()), 2, &rgb), 0);
  gfxpack_select("original");
  EXPECT_EQ(pack_texture_cb(reinterpret_cast<const uint8_t(*)[strip_size]>(strip.data()), 2, &rgb), 0);
}

TEST_F(pack_lookup_test, TilesForLevelBuildersOutliveAReloadWhileABuilderRuns) {
  const std::vector<uint8_t> block = doubled(strip_pattern());
  // At scale 2 the ground block comes back as 128 x 64 RGBA.
  const uint8_t* ground = gfxpack_ground_rgba(block.data(), 2);
  ASSERT_NE(ground, nullptr);
  EXPECT_EQ((std::array<int, 4>{ground[0], ground[1], ground[2], ground[3]}), (std::array<int, 4>{0, 0, 255, 255}));
  // (127 + 63 * 128) * 4 is the last pixel of the last row, which lies in the green right half.
  const uint8_t* right = ground + (127 + 63 * 128) * 4;
  EXPECT_EQ((std::array<int, 3>{right[0], right[1], right[2]}), (std::array<int, 3>{0, 255, 0}));
  const uint8_t* obj = gfxpack_object_rgba(object.data(), 1);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ((std::array<int, 4>{obj[0], obj[1], obj[2], obj[3]}), (std::array<int, 4>{255, 0, 0, 255}));
  // The red byte of the object's last pixel.
  EXPECT_EQ(obj[(16 * 16 - 1) * 4], 255);
  // Object and ground lookups are separate: the ground block's bytes find no object.
  EXPECT_EQ(gfxpack_object_rgba(block.data(), 1), nullptr) << "no object of that content";
  const std::vector<uint8_t> other_ground(64 * 32, 7);
  EXPECT_EQ(gfxpack_ground_rgba(other_ground.data(), 1), nullptr) << "no ground of that content";

  // With a builder counted, a reload must keep tiles already handed out readable until the count
  // drops.
  gfxpack_builders(1);
  const uint8_t* kept = gfxpack_ground_rgba(block.data(), 3);
  ASSERT_NE(kept, nullptr);
  const pack_record& r = pack.reps[static_cast<size_t>(rep_find('g', array_hash(block, 32, 64).c_str()))];
  EXPECT_EQ(r.scaled_for, 3);
  // Scale 3 gives 64 * 3 by 32 * 3 pixels: 192 * 96 * 4 bytes.
  EXPECT_EQ(r.scaled.size(), static_cast<size_t>(192 * 96 * 4));
  gfxpack_ground_rgba(block.data(), 2);  // another scale replaces the copy
  gfxpack_select("original");            // and the reload drops the record
  EXPECT_EQ(gfxpack_ground_rgba(block.data(), 2), nullptr);
  // Still the builder's to read until it ends.
  EXPECT_EQ(kept[2], 255);
  // The green byte of the kept copy's last pixel, read after its record was replaced and dropped.
  EXPECT_EQ(kept[(96 * 192 - 1) * 4 + 1], 255);
  gfxpack_builders(-1);
  // The count is held at 0, and the following 1 and -1 count from there.
  gfxpack_builders(-1);  // held at 0
  gfxpack_builders(1);
  gfxpack_builders(-1);
}

// A level builder looking tiles up on its own thread while the main thread
// reloads the pack: every answer is the pack's tile, read whole, or none.
TEST_F(pack_lookup_test, ATileLookupOnAnotherThreadMeetsReloadsSafely) {
  // Written only by the builder thread and read only after the join.
  struct builder {
    std::vector<uint8_t> block = doubled(strip_pattern());
    int answered = 0, wrong = 0;
  } job;
  // The builder is counted before the thread starts, so every lookup it makes falls inside the
  // count.
  gfxpack_builders(1);
  port_thread* thread = nullptr;
  ASSERT_EQ(port_thread_start(
                [](void* arg) {
                  auto* b = static_cast<builder*>(arg);
                  for (int n = 0; n < 300; ++n) {
                    // The scale cycles through 1, 2 and 3; when "original" is selected a lookup
                    // gives null and is skipped.
                    const uint8_t* t = gfxpack_ground_rgba(b->block.data(), 1 + n % 3);
                    if (!t) continue;
                    b->answered += 1;
                    // side is the tile's row width in pixels, 64 * s; the checks read the blue
                    // byte of the first pixel and the green byte of the first row's last pixel.
                    const int side = 64 * (1 + n % 3);
                    // Counts a tile whose left corner is not blue or right corner not green.
                    b->wrong += t[2] != 255 || t[(side - 1) * 4 + 1] != 255;
                  }
                },
                &job, &thread),
            1);
  // Twenty reloads alternate between "mine" (even n) and "original" while the builder runs.
  for (int n = 0; n < 20; ++n) gfxpack_select(n % 2 ? "original" : "mine");
  // The join comes before job is read and before the builder is uncounted.
  port_thread_join(thread);
  gfxpack_builders(-1);
  EXPECT_EQ(job.wrong, 0) << job.answered << " answers";
}

}  // namespace
