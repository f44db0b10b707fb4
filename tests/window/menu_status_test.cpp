// The menu's status line in every language: every message of the language
// files, filled with long values, stays inside the panel of the smallest
// window, on every page of the menus, and loses no word.
#include "host/window/menu.h"

#include "host/window/ui2d.h"
#include "menu_pages.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace menu_pages;

constexpr int small_w = 640, small_h = 400;

// Wrapping, with widths measured in the menu's face: hints keep a word
// wider than the line whole, the status splits it at characters.
TEST(menu_wrap, LinesKeepOrSplitWideWords) {
  ui2d_face* face = ui2d_font_gdi(0, 16);
  auto width = [&](const char* text) { return ui2d_text_w(face, text); };
  using lines = std::vector<std::string>;
  struct {
    const char* text;
    double width;
    lines kept, split;
  } cases[] = {
      {"alpha beta gamma", width("alpha beta"), {"alpha beta", "gamma"}, {"alpha beta", "gamma"}},
      {"  alpha   beta ", 1000, {"alpha beta"}, {"alpha beta"}},
      {"xxxxxxxxxx", width("xxxx"), {"xxxxxxxxxx"}, {"xxxx", "xxxx", "xx"}},
      {"to xxxxxxxxxx", width("xxxx"), {"to", "xxxxxxxxxx"}, {"to", "xxxx", "xxxx", "xx"}},
      {"xxxxxx x", width("xxxx"), {"xxxxxx", "x"}, {"xxxx", "xx x"}},
      {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", width("\xC3\xA4\xC3\xA4"),
       {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"},
       {"\xC3\xA4\xC3\xA4", "\xC3\xA4\xC3\xA4", "\xC3\xA4"}},
      {"abc", 1, {"abc"}, {"a", "b", "c"}},
      {"", 100, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(menu_wrap(face, c.text, c.width), c.kept) << c.text;
    EXPECT_EQ(menu_wrap(face, c.text, c.width, true), c.split) << c.text;
  }
  // A line longer than 199 bytes is cut between characters: 99 two-byte
  // letters, 66 three-byte euro signs, or one letter and 99 umlauts.
  std::string umlauts, euros;
  for (int i = 0; i < 150; ++i) umlauts += "\xC3\xA4", euros += "\xE2\x82\xAC";
  for (const auto& [text, kept] : {std::pair{umlauts, umlauts.substr(0, 198)},
                                   {euros, euros.substr(0, 198)},
                                   {"x" + umlauts, "x" + umlauts.substr(0, 198)},
                                   {"xx" + umlauts, "xx" + umlauts.substr(0, 196)}})
    for (bool split : {false, true})
      EXPECT_EQ(menu_wrap(face, text.c_str(), 1e6, split), std::vector<std::string>{kept}) << text;
  // At most twelve lines, however long the text.
  std::string many;
  for (int i = 0; i < 30; ++i) many += "word ";
  EXPECT_EQ(menu_wrap(face, many.c_str(), 1).size(), 12u);
  EXPECT_EQ(menu_wrap(face, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 1, true).size(), 12u);
}

// The status keeps the base size while its lines fit the height, and takes
// a smaller face only when they do not.
TEST(menu_wrap, TheStatusShrinksOnlyWhenItMust) {
  const char* text = "The high scores could not be saved (No space left on device); they hold until you quit.";
  const menu_status_lines roomy = menu_status_fit(text, 16, 300, 1000);
  EXPECT_EQ(roomy.size, 16);
  EXPECT_EQ(roomy.pitch, ui2d_font_height(ui2d_font_gdi(0, 16)));
  ASSERT_GE(roomy.lines.size(), 3u);
  const int exact = int(roomy.lines.size()) * roomy.pitch;
  EXPECT_EQ(menu_status_fit(text, 16, 300, exact).size, 16) << "lines that just fit keep their size";
  const int fewer = int(roomy.lines.size() - 1) * roomy.pitch;
  const menu_status_lines tight = menu_status_fit(text, 16, 300, fewer);
  EXPECT_LT(tight.size, 16);
  EXPECT_LE(int(tight.lines.size()) * tight.pitch, fewer);
  const menu_status_lines bigger = menu_status_fit(text, tight.size + 1, 300, 1000);
  EXPECT_GT(int(bigger.lines.size()) * bigger.pitch, fewer) << "shrunk further than needed";
  // No room at all: the smallest size, every word still there.
  const menu_status_lines none = menu_status_fit(text, 16, 400, 0);
  EXPECT_EQ(none.size, menu_min_text_size);
  EXPECT_FALSE(none.lines.empty());
}

class menu_status_words : public ::testing::Test, protected shipped_messages {
 protected:
  temp_dir dir;
  void SetUp() override { build_menus(dir); }
  void TearDown() override { close_menus(); }

  // Calls back with every message, filled with every long value, in every
  // language.
  template <class F>
  void each_message(F&& check) {
    for (const auto& [code, table] : tables) {
      ASSERT_EQ(lang_set(code.c_str()), 1) << code;
      for (const std::string& value : long_values(reasons))
        for (const std::string& id : messages) check(code, id, filled(tr(id.c_str()), value));
    }
  }
};

// Measured with the menu's own layout: every line of the status fits the
// panel's text width, the lines end above the footer, and the words are
// all there in their order (a word too wide for a line is split, not cut).
TEST_F(menu_status_words, EveryMessageFitsThePanelOfTheSmallestWindow) {
  each_message([&](const std::string& code, const std::string& id, const std::string& text) {
    for (const auto& [w, h] : {std::pair{small_w, small_h}, std::pair{960, 600}})
    for (const page& p : every_page()) {
      show_page(p);
      menu_status(p.m, text.c_str());
      const menu_frame f = menu_frame_at(p.m, w, h);
      const menu_status_lines s = menu_status_layout(p.m, w, h);
      const std::string where = code + " " + id + " on " + page_name(p) + " at " +
                                std::to_string(w) + " x " + std::to_string(h) + ": " + text;
      ASSERT_FALSE(s.lines.empty()) << where;
      EXPECT_GE(f.status_x, f.x + 10) << where;
      EXPECT_LE(f.status_x + f.status_width, f.x + f.w - 10) << where;
      EXPECT_GE(f.status_top, f.y) << where;
      EXPECT_LE(f.status_top + int(s.lines.size()) * s.pitch, f.footer_top) << where;
      std::string joined;
      for (const std::string& line : s.lines) {
        EXPECT_LE(ui2d_text_w(s.face, line.c_str()), f.status_width) << where << "\n  line: " << line;
        joined += line;
      }
      EXPECT_EQ(without_blanks(joined), without_blanks(text)) << where;
      // Shrinking is the last resort: never below the footer of the
      // smallest window.
      EXPECT_GE(s.size, menu_layout_sizes(small_h).footer) << where;
    }
  });
}

// The drawn picture: what the status changes (its lines, and the hint it
// pushes down) lies inside the panel, above the footer.
TEST_F(menu_status_words, EveryMessageIsDrawnInsideThePanel) {
  each_message([&](const std::string& code, const std::string& id, const std::string& text) {
    for (const page& p : every_page()) {
      show_page(p);
      p.m->status[0] = 0;
      uint8_t* plain = menu_draw(p.m, small_w, small_h);
      menu_status(p.m, text.c_str());
      uint8_t* told = menu_draw(p.m, small_w, small_h);
      ASSERT_NE(plain, nullptr);
      ASSERT_NE(told, nullptr);
      const menu_frame f = menu_frame_at(p.m, small_w, small_h);
      int changed = 0, outside = 0, first_x = -1, first_y = -1;
      for (int y = 0; y < small_h; ++y)
        for (int x = 0; x < small_w; ++x) {
          const size_t i = (size_t(y) * small_w + x) * 4;
          if (!std::memcmp(plain + i, told + i, 4)) continue;
          ++changed;
          if (x >= f.x + 10 && x < f.x + f.w - 10 && y >= f.y && y < f.footer_top) continue;
          if (!outside++) first_x = x, first_y = y;
        }
      std::free(plain);
      std::free(told);
      const std::string where = code + " " + id + " on " + page_name(p) + ": " + text;
      EXPECT_GT(changed, 0) << where;
      EXPECT_EQ(outside, 0) << where << "\n  first at " << first_x << "," << first_y;
    }
  });
}

// Nothing of any page is drawn outside its panel at 640 x 400, in any
// language: outside, the window stays dimmed black; tab chips, labels and
// values stay within the panel.
TEST_F(menu_status_words, EveryPageStaysInsideItsPanel) {
  for (const auto& [code, table] : tables) {
    ASSERT_EQ(lang_set(code.c_str()), 1);
    for (const page& p : every_page()) {
      show_page(p);
      p.m->status[0] = 0;
      uint8_t* px = menu_draw(p.m, small_w, small_h);
      ASSERT_NE(px, nullptr);
      const menu_frame f = menu_frame_at(p.m, small_w, small_h);
      int outside = 0, first_x = -1, first_y = -1;
      for (int y = 0; y < small_h; ++y)
        for (int x = 0; x < small_w; ++x) {
          if (x >= f.x - 2 && x < f.x + f.w + 2 && y >= f.y - 2 && y < f.y + f.h + 2) continue;
          const uint8_t* q = px + (size_t(y) * small_w + x) * 4;
          if (q[0] == 0 && q[1] == 0 && q[2] == 0 && q[3] == 120) continue;
          if (!outside++) first_x = x, first_y = y;
        }
      std::free(px);
      EXPECT_EQ(outside, 0) << code << " " << page_name(p) << ": first at " << first_x << "," << first_y;
    }
  }
}

// In the window: the longest message of each language, on the options
// page with the least room (the gamepad picture's), shown over the game
// picture of a 640 x 400 window, changes nothing outside the panel.
class menu_status_window : public window_test, protected shipped_messages {
 protected:
  void SetUp() override { build_menus(dir); }
  void TearDown() override {
    close_menus();
    window_test::TearDown();
  }

  rgb_picture shown(menu* m, int w, int h) {
    uint8_t* px = menu_draw(m, w, h);
    EXPECT_NE(px, nullptr);
    if (px) video_overlay(px, w, h);
    std::free(px);
    return draw_and_read();
  }
};

TEST_F(menu_status_window, TheLongestMessageStaysInsideThePanel) {
  open(small_w, small_h);
  std::vector<uint8_t> black(size_t(320) * 200 * 3, 0);
  video_upload(black.data());
  int rx = 0, ry = 0, rw = 0, rh = 0;
  video_rect(&rx, &ry, &rw, &rh);
  ASSERT_GT(rw, 0);
  int pad_tab = -1, seen = -1;
  for (int i = 0; i < menu_options->count; ++i) {
    if (menu_options->items[i].kind != MI_TAB) continue;
    ++seen;
    if (!std::strcmp(menu_options->items[i].label, "tab.controls")) pad_tab = seen;
  }
  ASSERT_GE(pad_tab, 0);
  const page p{menu_options, pad_tab};
  for (const auto& [code, table] : tables) {
    ASSERT_EQ(lang_set(code.c_str()), 1);
    std::string longest;
    for (const std::string& value : long_values(reasons))
      for (const std::string& id : messages) {
        std::string text = filled(tr(id.c_str()), value);
        if (text.size() > longest.size()) longest = text;
      }
    show_page(p);
    p.m->status[0] = 0;
    const rgb_picture plain = shown(p.m, rw, rh);
    menu_status(p.m, longest.c_str());
    const rgb_picture told = shown(p.m, rw, rh);
    const menu_frame f = menu_frame_at(p.m, rw, rh);
    ASSERT_EQ(plain.w, told.w);
    ASSERT_EQ(plain.h, told.h);
    int changed = 0, outside = 0;
    for (int y = 0; y < told.h; ++y)
      for (int x = 0; x < told.w; ++x) {
        if (!std::memcmp(plain.at(x, y), told.at(x, y), 3)) continue;
        ++changed;
        const int mx = x - rx, my = y - ry;
        if (mx >= f.x + 10 && mx < f.x + f.w - 10 && my >= f.y && my < f.footer_top) continue;
        ++outside;
      }
    EXPECT_GT(changed, 0) << code << ": " << longest;
    EXPECT_EQ(outside, 0) << code << ": " << longest;
  }
}

}  // namespace
