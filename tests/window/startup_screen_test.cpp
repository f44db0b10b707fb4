// The loading screen and the missing-data screen.
#include "host/input_bindings.h"
#include "host/language.h"
#include "host/options.h"
#include "host/window/startup_layout.h"
#include "host/window/startup_screen.h"
#include "host/window/video_check.h"
#include "host/window/ui2d_canvas.h"
#include "host/window/video_state.h"
#include "machine/game_data.h"
#include "support/graphics/contact_sheet.h"
#include "support/synthetic/amiga_disk_images.h"
#include "refused_checks.h"
#include "window_fixture.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <utility>

namespace {

// Pixels of exactly this colour, fully opaque.
long count_colour(ui2d_canvas* c, int colour) {
  long n = 0;
  for (int i = 0; i < c->w * c->h; ++i) {
    const uint8_t* p = c->pixels + size_t(i) * 4;
    if (p[0] == (colour >> 16) && p[1] == ((colour >> 8) & 255) && p[2] == (colour & 255) &&
        p[3] == 255)
      ++n;
  }
  return n;
}

TEST(startup_layout, SizesFollowThePictureHeight) {
  struct size_case {
    int h, body, title, small;
  };
  const size_case cases[] = {
      {600, 23, 31, 18}, {300, 16, 21, 13}, {363, 16, 21, 13},
      {364, 16, 21, 13}, {1080, 37, 50, 30}, {200, 16, 21, 13},
  };
  for (const size_case& c : cases) {
    startup_sizes s = startup_sizes_for(c.h);
    EXPECT_EQ(s.body, c.body) << c.h;
    EXPECT_EQ(s.title, c.title) << c.h;
    EXPECT_EQ(s.small, c.small) << c.h;
  }
}

TEST(startup_layout, TextsAreCutToFit) {
  ui2d_face* face = ui2d_font_gdi(0, 16);
  double dots = ui2d_text_w(face, "...");
  double ab = ui2d_text_w(face, "ab");
  struct fit_case {
    const char* text;
    double limit;
    const char* want;
  };
  const fit_case cases[] = {
      {"short", 1000, "short"},
      {"", 0, ""},
      {"W", 1, "W"},                       // one byte is never cut
      {"ab", 1, "a"},                      // one one-byte character left: no dots
      {"\xC3\xA9\xC3\xA9", dots, "..."},   // nothing left: the dots when they fit
      {"\xC3\xA9\xC3\xA9", dots - 1, ""},  // ... and nothing when they do not
      {"abcdefghijklmnop", ab + dots, "ab..."},
      {"ab\xC3\xA9zzzzzzzzzzzzzz", ui2d_text_w(face, "ab\xC3\xA9..."), "ab\xC3\xA9..."},
  };
  for (const fit_case& c : cases) EXPECT_EQ(startup_fit(face, c.text, c.limit), c.want) << c.text;
  std::string path = "/home/player/games/a very long folder name/brakmoor/original";
  std::string front = startup_fit_front(face, path, 200);
  EXPECT_TRUE(front.starts_with("..."));
  EXPECT_TRUE(path.ends_with(front.substr(3)));
  EXPECT_LE(ui2d_text_w(face, front.c_str()), 200);
  EXPECT_GT(ui2d_text_w(face, ("...e" + front.substr(3)).c_str()), 200);
  EXPECT_EQ(startup_fit_front(face, "/short", 200), "/short");
}

TEST(startup_layout, WrappingKeepsLinesWithinTheLimit) {
  ui2d_face* face = ui2d_font_gdi(0, 16);
  double limit = ui2d_text_w(face, "the quick brown");
  auto lines = startup_wrap(face, "the quick   brown fox jumps over the lazy dog", limit);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "the quick brown");
  for (const std::string& line : lines) EXPECT_LE(ui2d_text_w(face, line.c_str()), limit) << line;
  auto wide = startup_wrap(face, "a incomprehensibilities b", ui2d_text_w(face, "a b"));
  EXPECT_EQ(wide, (std::vector<std::string>{"a", "incomprehensibilities", "b"}));
  std::string many;
  for (int i = 0; i < 20; ++i) many += "word ";
  EXPECT_EQ(startup_wrap(face, many, 1).size(), 8u);
  EXPECT_TRUE(startup_wrap(face, "   ", 100).empty());
  // Lines of at most 199 bytes and a text of at most 1,023, cut between
  // characters (two-byte umlauts, the cut falling inside one).
  std::string umlauts;
  for (int i = 0; i < 150; ++i) umlauts += "\xC3\xA4";
  EXPECT_EQ(startup_wrap(face, umlauts, 1e6), std::vector<std::string>{umlauts.substr(0, 198)});
  std::string long_text = "x";
  for (int i = 0; i < 7; ++i) long_text += " " + umlauts.substr(0, 160);
  const std::vector<std::string> words = startup_wrap(face, long_text, 1);
  ASSERT_EQ(words.size(), 8u);
  EXPECT_EQ(words.back(), umlauts.substr(0, 54)) << "the seventh word starts at byte 968";
}

struct loading_picture {
  startup_row rows[STARTUP_ROWS];
  startup_loading screen;
  loading_picture() { screen.rows = rows; }
  ui2d_canvas* draw(int w = 960, int h = 600) { return startup_draw_loading(w, h, screen); }
};

TEST(startup_layout, ProgressShowsADotThenABar) {
  loading_picture p;
  p.rows[0] = {"Game data", "BKM", true, false};
  const int dot = 0x7A6A2A, gold = 0xE6BE46;
  long gold_at[3], dot_at[3];
  const double progress[3] = {0, 0.01, 1.0};
  for (int i = 0; i < 3; ++i) {
    p.screen.progress = progress[i];
    ui2d_canvas* c = p.draw();
    gold_at[i] = count_colour(c, gold);
    dot_at[i] = count_colour(c, dot);
    ui2d_free(c);
  }
  EXPECT_EQ(dot_at[0], 0);
  EXPECT_GT(dot_at[1], 20);
  EXPECT_EQ(dot_at[2], 0);
  EXPECT_EQ(gold_at[1], gold_at[0]);  // only the panel's outline
  EXPECT_GT(gold_at[2], gold_at[0] + 5000);
}

int rgb_at(ui2d_canvas* c, int x, int y) {
  const uint8_t* p = c->pixels + (size_t(y) * c->w + x) * 4;
  return p[0] << 16 | p[1] << 8 | p[2];
}

int alpha_at(ui2d_canvas* c, int x, int y) { return c->pixels[(size_t(y) * c->w + x) * 4 + 3]; }

// The windows the documents allow and a full-HD one, and the picture of
// the smallest window at the aspect ratio 4:3.
constexpr std::pair<int, int> window_sizes[] = {{320, 200}, {267, 200}, {640, 400}, {960, 600}, {1920, 1080}};

std::string describe(const startup_placed_line& t) {
  char where[120];
  std::snprintf(where, sizeof where, " (size %d, at %.1f,%.1f, %.1f x %.1f)", t.size, t.x, t.top, t.w, t.h);
  return "\"" + t.text + "\"" + where;
}

bool overlap(double ax, double ay, double aw, double ah, double bx, double by, double bw, double bh) {
  return ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah;
}

bool overlap(const startup_placed_line& a, const startup_placed_line& b) {
  return overlap(a.x, a.top, a.w, a.h, b.x, b.top, b.w, b.h);
}

// What a start-up picture of w x h shows: the panel whole in the window,
// every text inside the panel in a face no smaller than the menu's least,
// and no text over another.
void expect_placed_fits(const std::string& where, const startup_placed& placed, int w, int h) {
  EXPECT_TRUE(placed.px >= 0 && placed.py >= 0 && placed.px + placed.pw <= w && placed.py + placed.ph <= h)
      << where << ": the panel leaves the window";
  for (size_t i = 0; i < placed.lines.size(); ++i) {
    const startup_placed_line& t = placed.lines[i];
    EXPECT_GE(t.size, h < 364 ? 8 : 10) << where << ": too small " << describe(t);
    EXPECT_TRUE(t.x >= placed.px + 2 && t.x + t.w <= placed.px + placed.pw - 2 && t.top >= placed.py + 2 &&
                t.top + t.h <= placed.py + placed.ph - 2)
        << where << ": outside the panel " << describe(t);
    for (size_t j = i + 1; j < placed.lines.size(); ++j)
      EXPECT_FALSE(overlap(t, placed.lines[j])) << where << ": " << describe(t) << " over " << describe(placed.lines[j]);
  }
}

std::string size_name(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

TEST(startup_layout, LoadingPanelGeometryAtHeight600) {
  // 960 x 600 with one row: S = M = 23, title line 41, body line 31 so
  // L = 37, bar B = 16 and BH = 20; the panel is 710 x (41 + 20 + 22 + 46 +
  // 3 L) = 240 at (125, 180). The bar starts at x 148 and y 295 (title top
  // 195, rows from 247, one row to 284, then M / 2), 664 wide.
  loading_picture p;
  p.rows[0] = {"Game data", "BKM", true, false};
  p.screen.progress = 1.0;
  ui2d_canvas* c = p.draw();
  EXPECT_EQ(alpha_at(c, 5, 5), 150);  // the dimmed window
  EXPECT_EQ(rgb_at(c, 5, 5), 0);
  EXPECT_EQ(alpha_at(c, 123, 300), 150);
  // Inside the panel: 238 over the dimming's 150.
  EXPECT_EQ(alpha_at(c, 135, 300), 248);
  EXPECT_EQ(alpha_at(c, 500, 178), 150);
  EXPECT_EQ(alpha_at(c, 500, 182), 248);
  EXPECT_EQ(alpha_at(c, 500, 418), 248);
  EXPECT_EQ(alpha_at(c, 500, 422), 150);
  EXPECT_EQ(alpha_at(c, 837, 300), 150);
  const int gold = 0xE6BE46;
  EXPECT_EQ(rgb_at(c, 160, 305), gold);  // the full bar
  EXPECT_EQ(rgb_at(c, 800, 305), gold);
  EXPECT_NE(rgb_at(c, 160, 294), gold);
  EXPECT_NE(rgb_at(c, 160, 316), gold);
  ui2d_free(c);
  // A small progress is a dot of diameter 18 at the bar's start.
  p.screen.progress = 0.01;
  c = p.draw();
  EXPECT_EQ(rgb_at(c, 158, 305), 0x7A6A2A);
  EXPECT_NE(rgb_at(c, 170, 305), 0x7A6A2A);
  ui2d_free(c);
}

TEST(startup_layout, BusyRowsShowGreyDots) {
  loading_picture p;
  const int grey = 0x8890A8;
  p.rows[2] = {"Graphics", "", true, true};
  ui2d_canvas* busy = p.draw();
  EXPECT_GT(count_colour(busy, grey), 3);
  ui2d_free(busy);
  p.rows[2] = {"Graphics", "Ready", true, false};
  ui2d_canvas* done = p.draw();
  EXPECT_EQ(count_colour(done, grey), 0);
  ui2d_free(done);
  p.rows[2].shown = false;
  ui2d_canvas* hidden = p.draw();
  EXPECT_EQ(count_colour(hidden, 0xDCC878), 0);  // no label drawn
  ui2d_free(hidden);
  EXPECT_EQ(p.draw(0, 600), nullptr);
}

TEST(startup_layout, MissingDataLayoutShrinksToFitTheHeight) {
  lang_init(BKM_TEST_LANGUAGES);
  double big = 0, small = 0, tiny = 0;
  ui2d_canvas* c = startup_draw_missing(1920, 1080, "/games/brakmoor/original", startup_missing_intro(-1, 392828), &big);
  ASSERT_NE(c, nullptr);
  EXPECT_GT(count_colour(c, 0xFFD75A), 10);  // the folder line
  EXPECT_GT(count_colour(c, 0xFF7A66), 10);  // the title
  // S = M = 37 at this height; the panel is 1536 wide from x 192: plain
  // lines and the folder start at 229, the indented ones at 266.
  auto leftmost = [&](int colour) {
    for (int x = 0; x < c->w; ++x)
      for (int y = 0; y < c->h; ++y)
        if (rgb_at(c, x, y) == colour && alpha_at(c, x, y) == 255) return x;
    return -1;
  };
  EXPECT_NEAR(leftmost(0xFFFFFF), 231, 2);
  EXPECT_NEAR(leftmost(0xFFD75A), 231, 2);
  EXPECT_NEAR(leftmost(0xDCC878), 268, 2);
  // The text opens with the intro, a plain line.
  auto topmost = [&](int colour) {
    for (int y = 0; y < c->h; ++y)
      for (int x = 0; x < c->w; ++x)
        if (rgb_at(c, x, y) == colour && alpha_at(c, x, y) == 255) return y;
    return -1;
  };
  EXPECT_LT(topmost(0xFFFFFF), topmost(0xFFD75A));
  EXPECT_LT(topmost(0xFFD75A), topmost(0xDCC878));
  ui2d_free(c);
  ui2d_free(startup_draw_missing(640, 600, "/games/brakmoor/original", startup_missing_intro(-1, 392828), &small));
  ui2d_free(startup_draw_missing(300, 120, "/games/brakmoor/original", startup_missing_intro(-1, 392828), &tiny));
  EXPECT_EQ(big, 1.0);
  EXPECT_LT(small, 1.0) << "a narrow window takes smaller type";
  EXPECT_GT(small, 0.5);
  EXPECT_EQ(tiny, 0.5);
}

// The rows of a loading picture with every row shown, as it placed them:
// each row's label, and its value as shown, its line or its two lines
// joined by the space they were broken at. The lines after them from
// *next on.
struct placed_row {
  startup_placed_line label;
  std::string value;
};
std::vector<placed_row> placed_rows(const startup_placed& placed, size_t* next = nullptr) {
  std::vector<placed_row> rows;
  size_t at = 1;
  for (int r = 0; r < STARTUP_ROWS && at + 1 < placed.lines.size(); ++r) {
    const startup_placed_line& value = placed.lines[at + 1];
    rows.push_back({placed.lines[at], value.text});
    at += 2;
    if (at < placed.lines.size() && placed.lines[at].x == value.x) rows.back().value += " " + placed.lines[at++].text;
  }
  if (next) *next = at;
  return rows;
}

// The external shader's row while it is checked and after its verdict,
// whatever the reason, and the one that tells of a shader built without
// its marker (a read-only user folder), the one place on the loading
// screen that says why a hang would come back at every start: every text
// shows whole, in a second line where one is too short, beside the other
// rows, in every language, on the loading screen of a 320 x 200 window and
// larger. The name comes last, so that a long one is what is cut.
TEST(startup_layout, TheShaderCheckRowsShowWhole) {
  lang_init(BKM_TEST_LANGUAGES);
  const char* const labels[STARTUP_ROWS] = {"startup.l.data", "startup.l.amiga", "startup.l.graphics",
                                            "startup.l.pack", "startup.l.music", "startup.l.shader"};
  const char* name = "crt-geometry";
  for (int i = 0; i < lang_count(); ++i) {
    ASSERT_EQ(lang_set(lang_code(i)), 1);
    startup_row rows[STARTUP_ROWS];
    for (int r = 0; r < STARTUP_ROWS; ++r) rows[r] = {tr(labels[r]), "", true, false};
    std::vector<std::string> texts;
    char text[300];
    texts.push_back(trf(text, sizeof text, "startup.shader_checking", 20, name));
    texts.push_back(trf(text, sizeof text, "startup.shader_checked", name));
    texts.push_back(trf(text, sizeof text, "startup.unguarded", name));
    for (const video_check_report& r : every_refusal())
      texts.push_back(trf(text, sizeof text, "startup.shader_refused", video_check_why(r).c_str(), name));
    for (const std::string& t : texts) {
      EXPECT_TRUE(std::string_view(t).ends_with(name)) << lang_code(i) << ": " << t;
      rows[STARTUP_ROWS - 1].value = t;
      startup_loading screen;
      screen.rows = rows;
      for (const auto& [w, h] : {std::pair{320, 200}, std::pair{640, 400}, std::pair{960, 600}, std::pair{1280, 800}}) {
        const std::string where = std::string(lang_code(i)) + " at " + size_name(w, h) + ": " + t;
        startup_placed placed;
        ui2d_free(startup_draw_loading(w, h, screen, &placed));
        expect_placed_fits(where, placed, w, h);
        const std::vector<placed_row> shown = placed_rows(placed);
        ASSERT_EQ(shown.size(), size_t(STARTUP_ROWS)) << where;
        EXPECT_EQ(shown.back().value, t) << where;
      }
    }
  }
  lang_set("en");
}

// The loading screen in every language at every window size, with every
// row shown: measured with the picture's own placing, the panel lies in
// the window, every text in the panel in a legible face and none over
// another or over the bar (but the percentage, which is drawn on it). The
// title, the labels and the countdown show whole; the values (in a second
// line where one is too short) and the detail whole or cut at their end
// behind "...", keeping a readable start.
// The usual values show whole; the longest ones a row can carry (a path
// of 399 bytes, a 63-character shader name behind the longest reason) are
// cut. Pictures go to contact_sheets/loading.
TEST(startup_layout, LoadingShowsEveryTextWholeAtEverySize) {
  lang_init(BKM_TEST_LANGUAGES);
  const char* const labels[STARTUP_ROWS] = {"startup.l.data", "startup.l.amiga", "startup.l.graphics",
                                            "startup.l.pack", "startup.l.music", "startup.l.shader"};
  std::string long_name = "/home/a player with a rather long name/games/";
  while (long_name.size() < 380) long_name += "brakmoor-vellicor-release/";
  long_name = long_name.substr(0, 380) + "  (CRC32 0A1B2C3D)";
  const std::string shader = std::string("crt-royale-kurozumi-ntsc-composite-hyllian-glow-curvature-v2").substr(0, 63);
  std::string long_detail;
  while (long_detail.size() < 290) long_detail += "Extracting sheet 12345 of the level pictures ";
  long_detail = long_detail.substr(0, 299);
  for (int i = 0; i < lang_count(); ++i) {
    ASSERT_EQ(lang_set(lang_code(i)), 1);
    const std::string code = lang_code(i);
    char text[400];
    std::string why;  // the longest reason a shader check gives
    for (const video_check_report& refusal : every_refusal()) {
      const std::string r = video_check_why(refusal);
      if (r.size() > why.size()) why = r;
    }
    const std::string reason = trf(text, sizeof text, "startup.shader_refused", why.c_str(), "crt-geometry");
    const std::string long_shader = trf(text, sizeof text, "startup.shader_refused", why.c_str(), shader.c_str());
    struct screen_case {
      const char* name;
      const char* values[STARTUP_ROWS];
      bool busy_graphics;
      double progress;
      const char* detail;
      int countdown;
      bool whole;  // every value and the detail shown whole
    };
    const std::string dump = tr("startup.d.dump"), atari = tr("val.music_atari");
    const std::string amiga_file = std::string(200, 'D') + ".adf";
    const screen_case cases[] = {
        {"usual", {"BKM  (CRC32 0A1B2C3D)", "Disk.1", "", "", atari.c_str(), reason.c_str()}, true, 0.37,
         dump.c_str(), -1, true},
        {"usual_finished", {"BKM  (CRC32 0A1B2C3D)", "Disk.1", tr("startup.ready"), tr("startup.original"),
                            atari.c_str(), reason.c_str()}, false, 1.0, tr("startup.ready"), 1, true},
        {"longest", {long_name.c_str(), amiga_file.c_str(), dump.c_str(), long_name.c_str(), long_name.c_str(),
                     long_shader.c_str()},
         true, 0.01, long_detail.c_str(), -1, false},
        {"longest_finished", {long_name.c_str(), amiga_file.c_str(), long_name.c_str(), long_name.c_str(),
                              long_name.c_str(), long_name.c_str()}, false, 1.0, long_detail.c_str(), 2, false},
    };
    // Where each size put the labels first: while the values show whole,
    // the faces stay as they, the detail and the countdown change.
    std::map<int, std::vector<startup_placed_line>> first_labels;
    for (const screen_case& sc : cases) {
      startup_row rows[STARTUP_ROWS];
      for (int r = 0; r < STARTUP_ROWS; ++r)
        rows[r] = {tr(labels[r]), std::string(sc.values[r]).substr(0, 399), true, r == 2 && sc.busy_graphics};
      startup_loading screen;
      screen.rows = rows;
      screen.progress = sc.progress;
      screen.detail = sc.detail;
      screen.countdown = sc.countdown;
      for (const auto& [w, h] : window_sizes) {
        const std::string where = code + " " + sc.name + " at " + size_name(w, h);
        startup_placed placed;
        ui2d_canvas* c = startup_draw_loading(w, h, screen, &placed);
        ASSERT_NE(c, nullptr) << where;
        int cw = 0, ch = 0;
        const uint8_t* px = ui2d_px(c, &cw, &ch);
        EXPECT_TRUE(write_overlay_contact_sheet("loading/" + code + "_" + size_name(w, h) + "_" + sc.name, px, cw, ch))
            << where;
        ui2d_free(c);
        expect_placed_fits(where, placed, w, h);
        // The title, a label and its value in one line or two for each
        // row, the percentage, the detail and the countdown.
        size_t after = 0;
        const std::vector<placed_row> shown = placed_rows(placed, &after);
        ASSERT_EQ(shown.size(), size_t(STARTUP_ROWS)) << where;
        ASSERT_EQ(placed.lines.size(), after + 2 + (sc.countdown >= 0)) << where;
        EXPECT_EQ(placed.lines[0].text, "BRAKMOOR") << where;
        auto expect_shown = [&](const std::string& shown, const std::string& whole) {
          if (sc.whole || shown == whole) {
            EXPECT_EQ(shown, whole) << where;
            return;
          }
          ASSERT_TRUE(shown.ends_with("...")) << where << ": " << shown;
          const std::string start = shown.substr(0, shown.size() - 3);
          EXPECT_TRUE(whole.starts_with(start)) << where << ": " << shown;
          EXPECT_GE(start.size(), 12u) << where << ": " << shown;
        };
        std::vector<startup_placed_line>& labels = first_labels[w];
        for (int r = 0; r < STARTUP_ROWS; ++r) {
          const startup_placed_line& label = shown[r].label;
          EXPECT_EQ(label.text, rows[r].label) << where;
          if (labels.size() < STARTUP_ROWS) labels.push_back(label);
          if (sc.whole) {
            EXPECT_TRUE(label.size == labels[r].size && label.x == labels[r].x && label.top == labels[r].top)
                << where << ": moved to " << describe(label);
          }
          expect_shown(shown[r].value, rows[r].busy && rows[r].value.empty() ? "..." : rows[r].value);
        }
        const startup_placed_line& percent = placed.lines[after];
        EXPECT_EQ(percent.text, std::to_string(int(sc.progress * 100 + 0.5)) + " %") << where;
        for (const startup_placed_line& t : placed.lines) {
          if (&t == &percent) continue;
          EXPECT_FALSE(overlap(t.x, t.top, t.w, t.h, placed.bar_x, placed.bar_y, placed.bar_w, placed.bar_h))
              << where << ": over the bar: " << describe(t);
        }
        EXPECT_TRUE(placed.bar_x >= placed.px + 2 && placed.bar_x + placed.bar_w <= placed.px + placed.pw - 2)
            << where << ": the bar leaves the panel";
        expect_shown(placed.lines[after + 1].text, sc.detail);
        if (sc.countdown >= 0) {
          EXPECT_EQ(placed.lines.back().text, trf(text, sizeof text, "startup.go", sc.countdown)) << where;
        }
      }
    }
  }
  lang_set("en");
}

// A picture lower than any window makes (300 x 150) holds the loading
// screen whole in close lines, every row and the countdown with it.
TEST(startup_layout, TheLoadingScreenFitsALowPictureInCloseLines) {
  lang_init(BKM_TEST_LANGUAGES);
  ASSERT_EQ(lang_set("en"), 1);
  startup_row rows[STARTUP_ROWS];
  for (int r = 0; r < STARTUP_ROWS; ++r) rows[r] = {"Graphics pack", "Original", true, false};
  startup_loading screen;
  screen.rows = rows;
  screen.progress = 1;
  screen.detail = "Ready";
  screen.countdown = 0;
  startup_placed placed;
  ui2d_free(startup_draw_loading(300, 150, screen, &placed));
  expect_placed_fits("300 x 150", placed, 300, 150);
  ASSERT_EQ(placed.lines.size(), 1 + 2 * STARTUP_ROWS + 3u);
  EXPECT_EQ(placed.pw, 300 - 8) << "the panel as wide as the window allows";
  EXPECT_EQ(placed.lines.back().text, "Starting in 0...");
}

// A label as long as a translation may make it leaves its value room: the
// type grows smaller rather than cut the value.
TEST(startup_layout, ALongLabelLeavesItsValueWhole) {
  startup_row rows[STARTUP_ROWS];
  rows[0] = {"The game data as the translation names it", "BKM  (CRC32 0A1B2C3D)", true, false};
  startup_loading screen;
  screen.rows = rows;
  startup_placed placed;
  ui2d_free(startup_draw_loading(640, 400, screen, &placed));
  ASSERT_GE(placed.lines.size(), 3u);
  EXPECT_EQ(placed.lines[2].text, rows[0].value);
  EXPECT_LT(placed.lines[2].size, startup_sizes_for(400).body);
  expect_placed_fits("640 x 400", placed, 640, 400);
}

// The missing-data screen of the smallest window, in every language, with a
// long folder path and either intro: the panel is whole in the picture and
// nothing is drawn outside it.
TEST(startup_layout, MissingDataTextStaysInsideThePanel) {
  lang_init(BKM_TEST_LANGUAGES);
  const std::string folder =
      "/home/a player with a rather long name/.local/share/brakmoor/original/and/deeper/still";
  const int w = 640, h = 400, pw = int(w * 0.8), left = (w - pw) / 2;
  for (int i = 0; i < lang_count(); ++i) {
    ASSERT_EQ(lang_set(lang_code(i)), 1);
    for (long long size : {-1LL, 392827LL}) {
      double factor = 0;
      ui2d_canvas* c = startup_draw_missing(w, h, folder, startup_missing_intro(size, 392828), &factor);
      ASSERT_NE(c, nullptr);
      const std::string where = std::string(lang_code(i)) + " intro size " + std::to_string(size);
      // The outline's top and bottom edges, down the middle.
      int top = -1, bottom = -1;
      for (int y = 0; y < h; ++y)
        if (rgb_at(c, w / 2, y) == 0xE6BE46 && alpha_at(c, w / 2, y) == 255) {
          if (top < 0) top = y;
          bottom = y;
        }
      EXPECT_GE(top, 0) << where << ": the panel is taller than the picture";
      EXPECT_GT(bottom, top + h / 4) << where << ": the bottom edge is not in the picture";
      int outside = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          if (x >= left - 2 && x < left + pw + 2 && y >= top - 2 && y <= bottom + 2) continue;
          if (rgb_at(c, x, y) != 0 || alpha_at(c, x, y) != 150) ++outside;
        }
      EXPECT_EQ(outside, 0) << where;
      ui2d_free(c);
    }
  }
  lang_set("en");
}

// The missing-data screen at every window size, in every language, with
// either intro and a short or a long folder: measured with the picture's
// own placing, the panel lies in the window, every line inside the panel in
// a legible face and none over another, and every text shows whole: the
// intro, where to put the data, and the command that writes a stand-in to
// try the program without the game. A folder too long for its line keeps
// its end behind "...". Pictures go to contact_sheets/missing_data.
TEST(startup_layout, MissingDataShowsEveryWordAtEverySize) {
  lang_init(BKM_TEST_LANGUAGES);
  const std::string short_folder = "/home/player/.local/share/brakmoor/original";
  std::string long_folder = "/home/a player with a rather long name";
  while (long_folder.size() < 300) long_folder += "/.local/share/brakmoor";
  long_folder += "/original";
  auto words = [](const std::string& s) {
    std::string out;
    for (char c : s)
      if (c != ' ') out += c;
    return out;
  };
  for (int i = 0; i < lang_count(); ++i) {
    ASSERT_EQ(lang_set(lang_code(i)), 1);
    for (auto [w, h] : window_sizes)
      for (long long size : {-1LL, 392827LL})
        for (const bool long_one : {false, true}) {
          const std::string& folder = long_one ? long_folder : short_folder;
          const std::string intro = startup_missing_intro(size, 392828);
          startup_placed placed;
          ui2d_canvas* c = startup_draw_missing(w, h, folder, intro, nullptr, &placed);
          ASSERT_NE(c, nullptr);
          const std::string where = std::string(lang_code(i)) + " at " + size_name(w, h) + " intro size " +
                                    std::to_string(size) + (long_one ? " long folder" : "");
          int cw = 0, ch = 0;
          const uint8_t* px = ui2d_px(c, &cw, &ch);
          EXPECT_TRUE(write_overlay_contact_sheet("missing_data/" + std::string(lang_code(i)) + "_" + size_name(w, h) +
                                                      (size < 0 ? "" : "_short") + (long_one ? "_long_folder" : ""),
                                                  px, cw, ch))
              << where;
          ui2d_free(c);
          expect_placed_fits(where, placed, w, h);
          ASSERT_GE(placed.lines.size(), 2u) << where;
          EXPECT_EQ(placed.lines[0].text, tr("startup.missing.title")) << where;
          std::string shown, folder_shown;
          for (const startup_placed_line& line : placed.lines) {
            if (&line == &placed.lines[0]) continue;
            shown += line.text;
            if (line.text == folder || (line.text.starts_with("...") && folder.ends_with(line.text.substr(3))))
              folder_shown = line.text;
          }
          if (!long_one) {
            EXPECT_EQ(folder_shown, folder) << where;
          }
          EXPECT_GE(folder_shown.size(), 20u) << where << ": " << folder_shown;
          // The command writes into the folder shown: it names it whole, or
          // its end behind "..." as the folder's line does.
          const std::string program = "bash tools/synthetic_data.sh ";
          std::string command;
          for (const startup_placed_line& line : placed.lines)
            if (line.text.starts_with(program)) command = line.text;
          const std::string named = command.substr(std::min(command.size(), program.size()));
          const std::string quoted = "'" + folder + "'";
          if (named != quoted) {
            EXPECT_TRUE(named.starts_with("...") && quoted.ends_with(named.substr(3))) << where << ": " << command;
            EXPECT_GE(named.size(), 20u) << where << ": " << command;
          }
          // The player's folder of the guide shows whole from 320 x 200 on.
          if (!long_one && w >= 320) {
            EXPECT_EQ(named, quoted) << where;
          }
          std::string all = intro + tr("startup.missing.2") + folder_shown;
          for (const char* id : {"startup.missing.3", "startup.missing.4", "startup.missing.5",
                                 "startup.missing.synthetic"})
            all += tr(id);
          all += command + tr("startup.missing.6");
          EXPECT_EQ(words(shown), words(all)) << where;
        }
  }
  lang_set("en");
}

// The command in the shell's words for any folder: a quote in its name
// closed, escaped and opened again.
TEST(startup_layout, TheSyntheticCommandQuotesItsFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/player/original", "bash tools/synthetic_data.sh '/home/player/original'"},
      {"/data/a b/$HOME `x`", "bash tools/synthetic_data.sh '/data/a b/$HOME `x`'"},
      {"/data/it's", "bash tools/synthetic_data.sh '/data/it'\\''s'"},
      {"", "bash tools/synthetic_data.sh ''"},
  };
  for (const auto& [folder, command] : cases) EXPECT_EQ(startup_synthetic_command(folder), command) << folder;
}

// The loading screen's game-data value says in the player's language that
// a "BKM" is not the usual one; the usual one and the disk image carry no
// note to translate.
TEST(startup_layout, TheGameDataValueIsInThePlayersLanguage) {
  lang_init(BKM_TEST_LANGUAGES);
  std::set<std::string> notes;
  for (int i = 0; i < lang_count(); ++i) {
    ASSERT_EQ(lang_set(lang_code(i)), 1);
    const std::string note = tr("startup.data_unusual");
    EXPECT_NE(note, "startup.data_unusual") << lang_code(i);
    notes.insert(note);
    EXPECT_EQ(startup_data_value("BKM  (CRC32 0A1B2C3D, not the usual one)", true, 0x0A1B2C3Du),
              "BKM  (CRC32 0A1B2C3D, " + note + ")")
        << lang_code(i);
    EXPECT_EQ(startup_data_value("BKM  (CRC32 6703B50F)", false, 0), "BKM  (CRC32 6703B50F)") << lang_code(i);
    EXPECT_EQ(startup_data_value("game.st  (CRC32 F6E84D7A)", false, 0), "game.st  (CRC32 F6E84D7A)");
  }
  EXPECT_EQ(notes.size(), size_t(lang_count())) << "a language shows another's note";
  lang_set("en");
  EXPECT_EQ(startup_data_value("BKM  (CRC32 0000ABCD, not the usual one)", true, 0xABCDu),
            "BKM  (CRC32 0000ABCD, not the usual one)")
      << "the English note is the description's own";
}

// A "BKM" too short to be the game's is named, with its size and the size
// needed, where the screen would say that none was found.
TEST(startup_layout, MissingDataIntroNamesAShortBkm) {
  lang_init(BKM_TEST_LANGUAGES);
  EXPECT_EQ(startup_missing_intro(-1, 392828), tr("startup.missing.1"));
  for (auto [size, needed] : {std::pair{0LL, 392828LL}, {1000LL, 392828LL}, {392827LL, 392828LL}, {7LL, 4096LL}}) {
    const std::string intro = startup_missing_intro(size, needed);
    EXPECT_NE(intro.find("BKM was found"), std::string::npos) << intro;
    EXPECT_NE(intro.find(": " + std::to_string(size) + " bytes, where at least " + std::to_string(needed) +
                         " are needed"),
              std::string::npos)
        << intro;
  }
}

// ---- The screens in the window ----------------------------------------------

class startup_test : public window_test {
 protected:
  void SetUp() override {
    unsetenv("BKM_TEST");
    unsetenv("BKM_SECONDS");
    unsetenv("BKM_SPLASH");
    unsetenv("BKM_SHOTS");
    cfg_clear();
    lang_init(BKM_TEST_LANGUAGES);
    open(960, 600);
  }
  void TearDown() override {
    startup_end();
    unsetenv("BKM_TEST");
    unsetenv("BKM_SHOTS");
    window_test::TearDown();
  }
};

TEST_F(startup_test, TestRunsShowNoScreenWithoutSplash) {
  setenv("BKM_TEST", "1", 1);
  startup_begin();
  EXPECT_EQ(startup_active(), 0);
  int before = startup_redraw_count;
  EXPECT_EQ(startup_progress("x", 0.5), 1);
  EXPECT_EQ(startup_finish(), 1);
  EXPECT_EQ(startup_redraw_count, before);
  setenv("BKM_SPLASH", "1", 1);
  startup_begin();
  EXPECT_EQ(startup_active(), 1);
  unsetenv("BKM_SPLASH");
}

TEST_F(startup_test, BeginBlanksTheGamePicture) {
  std::vector<uint8_t> white(320 * 200 * 3, 255);
  video_upload(white.data());
  startup_begin();
  std::vector<uint8_t> texture(320 * 200 * 3, 7);
  glBindTexture(GL_TEXTURE_2D, g_video.game_tex);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texture.data());
  EXPECT_EQ(texture, std::vector<uint8_t>(320 * 200 * 3, 0));
}

TEST_F(startup_test, OptionCanTurnTheScreenOff) {
  cfg_set_bool("startup_screen", 0);
  startup_begin();
  EXPECT_EQ(startup_active(), 0);
}

TEST_F(startup_test, ProgressNeverFallsAndRedrawsOnlyOnAChange) {
  startup_begin();
  ASSERT_EQ(startup_active(), 1);
  startup_line(0, "Game data", "BKM", 0);
  startup_line(9, "ignored", "x", 0);
  int before = startup_redraw_count;
  EXPECT_EQ(startup_progress("x", 0.7), 1);
  EXPECT_EQ(startup_progress("x", 0.5), 1);
  EXPECT_DOUBLE_EQ(startup_current_progress(), 0.7);
  EXPECT_EQ(startup_redraw_count, before + 1);
  startup_progress("y", 0.5);
  EXPECT_EQ(startup_redraw_count, before + 2);
  startup_line(1, "Amiga music", "disk.adf", 0);
  startup_progress("y", 0.5);
  EXPECT_EQ(startup_redraw_count, before + 3);
  startup_line(0, "Game data", "BKM (Vellicor)", 0);
  startup_progress("y", 0.5);
  EXPECT_EQ(startup_redraw_count, before + 4);
  startup_line(5, "Only a label", nullptr, 0);  // shown, nothing else new
  startup_progress("y", 0.5);
  EXPECT_EQ(startup_redraw_count, before + 5);
  before += 1;
  startup_line(6, "Out of range", "x", 0);
  startup_line(-1, "Out of range", "x", 0);
  startup_progress("y", 0.5);
  EXPECT_EQ(startup_redraw_count, before + 4);
  int x, y, w, h;
  video_rect(&x, &y, &w, &h);
  EXPECT_EQ(std::make_pair(g_video.overlay_w, g_video.overlay_h), std::make_pair(w, h));
  startup_end();
  EXPECT_EQ(startup_active(), 0);
  EXPECT_EQ(g_video.overlay_w, 0);
}

// A shader chosen before the start whose marker cannot be written (a
// read-only user folder) is named on the loading screen, in the screen's
// first frame, and built only in the next.
TEST_F(startup_test, TheLoadingScreenNamesAShaderBuiltWithoutItsMarker) {
  std::filesystem::copy_file(std::string(BKM_TEST_SHADERS) + "/scanline.glsl", dir / "scanline.glsl");
  open(960, 600, 320, 200, dir.path.c_str());
  const std::string writable = dir / "shader_building.txt";
  const std::string unwritable = dir / "read-only/shader_building.txt";
  for (const std::string* marker : {&writable, &unwritable}) {
    SCOPED_TRACE(*marker);
    const bool told = marker == &unwritable;
    video_set_build_marker(marker->c_str());
    video_use_external("scanline");
    startup_begin();
    startup_line(4, "Music", "arrange", 0);  // the rows the start fills stay
    startup_progress("x", 0.5);
    std::vector<uint8_t> shown(size_t(g_video.overlay_w) * g_video.overlay_h * 4);
    glBindTexture(GL_TEXTURE_2D, g_video.overlay_tex);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
    startup_row rows[STARTUP_ROWS];
    rows[4] = {"Music", "arrange", true, false};
    if (told) {
      char text[300];
      rows[5] = {tr("startup.l.shader"), trf(text, sizeof text, "startup.unguarded", "scanline"), true, false};
    }
    startup_loading screen;
    screen.rows = rows;
    screen.progress = 0.5;
    screen.detail = "x";
    ui2d_canvas* want = startup_draw_loading(g_video.overlay_w, g_video.overlay_h, screen);
    ASSERT_NE(want, nullptr);
    int w = 0, h = 0;
    const uint8_t* px = ui2d_px(want, &w, &h);
    EXPECT_TRUE(std::vector<uint8_t>(px, px + size_t(w) * h * 4) == shown) << "the screen as drawn";
    ui2d_free(want);
    EXPECT_EQ(g_video.external_prog != 0, !told) << "built in the frame that tells";
    startup_progress("x", 0.6);
    EXPECT_NE(g_video.external_prog, 0u);
    startup_end();
  }
  video_set_build_marker("");
}

TEST_F(startup_test, ClosingTheWindowEndsEveryLaterStep) {
  startup_begin();
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_EQ(startup_progress("x", 0.1), 0);
  EXPECT_EQ(startup_progress("x", 0.2), 0);
  // Not one frame of the countdown is drawn.
  const unsigned frames = g_video.frame;
  EXPECT_EQ(startup_finish(), 0);
  EXPECT_EQ(g_video.frame, frames);
}

TEST_F(startup_test, FinishCountsDownUnlessConfirmed) {
  startup_begin();
  double start = now_s();
  EXPECT_EQ(startup_finish(), 1);
  EXPECT_GE(now_s() - start, 1.9);
  EXPECT_DOUBLE_EQ(startup_current_progress(), 1.0);
  // Ctrl is bound as 17 while its events carry 162 and 163.
  input_defaults();
  ASSERT_EQ(key_bind[KEY_FIRE].load(), 17);
  kbd_set_bind(KEY_FIRE2, 'Q');
  for (SDL_Scancode key : {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_SPACE,
                           SDL_SCANCODE_ESCAPE, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL,
                           SDL_SCANCODE_Q}) {
    startup_begin();
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = key;
    SDL_PushEvent(&e);
    const unsigned frames = g_video.frame;
    EXPECT_EQ(startup_finish(), 1);
    EXPECT_EQ(g_video.frame, frames) << "the countdown drew after " << SDL_GetScancodeName(key);
  }
  input_defaults();
}

TEST_F(startup_test, TestScreenshotsAreTakenAtMostTwiceASecond) {
  setenv("BKM_SHOTS", dir.path.c_str(), 1);
  startup_begin();
  double start = now_s();
  for (int i = 0; i < 5; ++i) startup_progress("x", 0.1 * i);
  double elapsed = now_s() - start;
  auto shots = [&] {
    int n = 0;
    while (file_exists((dir / ("s000" + std::to_string(n) + ".png")).c_str())) ++n;
    return n;
  };
  int first = shots();
  EXPECT_GE(first, 1);
  EXPECT_LE(first, int(elapsed / 0.5) + 1);
  SDL_Delay(520);
  startup_progress("x", 0.9);
  EXPECT_EQ(shots(), first + 1);
  int w = 0, h = 0;
  free(png_read_rgba((dir / "s0000.png").c_str(), &w, &h));
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(960, 600));
}

// The loading screen's panel, as shown: its height in the overlay, read
// down the middle column (panel 248 over the window's dimming of 150).
int shown_panel_height() {
  std::vector<uint8_t> rgba(size_t(g_video.overlay_tex_w) * g_video.overlay_tex_h * 4);
  glBindTexture(GL_TEXTURE_2D, g_video.overlay_tex);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  const int x = g_video.overlay_w / 2;
  int top = -1, bottom = -1;
  for (int y = 0; y < g_video.overlay_h; ++y) {
    if (rgba[(size_t(y) * g_video.overlay_tex_w + x) * 4 + 3] <= 150) continue;
    if (top < 0) top = y;
    bottom = y;
  }
  return top < 0 ? 0 : bottom - top + 1;
}

// The "Amiga music" row is there only when the folder holds an Amiga disk
// file: the panel grows by one line step (37 at this height) with it and
// not at all without.
TEST_F(startup_test, TheAmigaRowIsShownOnlyWithAnAmigaDisk) {
  lang_init(BKM_TEST_LANGUAGES);
  const std::string with_disk = dir / "with", without = dir / "without";
  std::filesystem::create_directories(with_disk);
  std::filesystem::create_directories(without);
  const std::vector<u8> adf = amiga_test_adf(amiga_test_block(1));
  std::ofstream(with_disk + "/music.adf", std::ios::binary).write(reinterpret_cast<const char*>(adf.data()), adf.size());
  std::ofstream(without + "/notes.txt") << "no disk here";
  auto panel_with_rows = [](const char* folder) {
    startup_begin();
    startup_line(0, "Game data", "BKM", 0);
    startup_amiga_line(folder);
    startup_progress("x", 0.5);
    const int h = shown_panel_height();
    startup_end();
    return h;
  };
  const int one_row = panel_with_rows(without.c_str());
  EXPECT_EQ(one_row, 240 + 2);  // the panel and its outline's outer half
  EXPECT_EQ(panel_with_rows(with_disk.c_str()), one_row + 37);
}

Uint32 push_key_later(Uint32, void* key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = SDL_Scancode(reinterpret_cast<intptr_t>(key));
  SDL_PushEvent(&e);
  return 0;
}

Uint32 push_quit_later(Uint32, void*) {
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  return 0;
}

TEST_F(startup_test, MissingDataScreenStaysUntilEscapeOrQuit) {
  std::string folder = dir / "original";
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  for (SDL_Scancode key : {SDL_SCANCODE_RETURN, SDL_SCANCODE_SPACE, SDL_SCANCODE_LCTRL}) {
    e.key.keysym.scancode = key;
    SDL_PushEvent(&e);
  }
  SDL_AddTimer(300, push_key_later, reinterpret_cast<void*>(intptr_t(SDL_SCANCODE_ESCAPE)));
  double start = now_s();
  startup_missing_data(folder.c_str());
  EXPECT_GE(now_s() - start, 0.25);
  EXPECT_TRUE(dir_exists(folder.c_str()));
  EXPECT_EQ(g_video.overlay_w, 0);
  SDL_AddTimer(100, push_quit_later, nullptr);
  start = now_s();
  startup_missing_data(folder.c_str());
  EXPECT_GE(now_s() - start, 0.05);
}

// A test run's time limit ends the screen without a key or a quit; the
// quit pushed a minute on only bounds the test should the limit not work.
std::atomic<bool> missing_fallback_fired{false};
Uint32 quit_as_fallback(Uint32, void*) {
  missing_fallback_fired = true;
  return push_quit_later(0, nullptr);
}

TEST_F(startup_test, MissingDataScreenEndsAtItsTimeLimit) {
  const std::string folder = dir / "original";
  const SDL_TimerID fallback = SDL_AddTimer(60000, quit_as_fallback, nullptr);
  startup_missing_data(folder.c_str(), now_s() + 0.2);
  SDL_RemoveTimer(fallback);
  EXPECT_FALSE(missing_fallback_fired.load()) << "the screen stayed past its time limit";
  EXPECT_EQ(g_video.overlay_w, 0);
}

// The screen itself shows what the game data's selection found: the
// picture drawn with the short file's intro, not the one for no data.
TEST_F(startup_test, MissingDataScreenNamesAShortBkm) {
  std::string folder = dir / "original";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/BKM", std::ios::binary) << std::string(1000, 'B');
  ASSERT_EQ(game_data_init(folder.c_str()), 0);
  SDL_AddTimer(300, push_key_later, reinterpret_cast<void*>(intptr_t(SDL_SCANCODE_ESCAPE)));
  startup_missing_data(folder.c_str());
  game_data_release();
  int x, y, w, h;
  video_rect(&x, &y, &w, &h);
  ASSERT_EQ(std::make_pair(g_video.overlay_tex_w, g_video.overlay_tex_h), std::make_pair(w, h));
  std::vector<uint8_t> shown(size_t(w) * h * 4);
  glBindTexture(GL_TEXTURE_2D, g_video.overlay_tex);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
  auto picture = [&](long long short_bkm) {
    ui2d_canvas* c = startup_draw_missing(w, h, folder, startup_missing_intro(short_bkm, 392828), nullptr);
    std::vector<uint8_t> pixels(c->pixels, c->pixels + size_t(w) * h * 4);
    ui2d_free(c);
    return pixels;
  };
  const std::vector<uint8_t> none = picture(-1);
  EXPECT_TRUE(shown == picture(1000));
  EXPECT_FALSE(shown == none);
}

}  // namespace
