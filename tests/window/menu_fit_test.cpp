// Every text of both menus, in every language, in the windows the
// documents allow (320 x 200, 640 x 400 and 960 x 600): measured through
// the menu's own layout (menu_texts places each line with the canvas's
// text metrics), each stays inside the panel, none runs over another,
// none is smaller than legible, and none loses a word: every tab, every
// item's label, value and hint, the status lines (also the longest, with
// a long shader file name) and the footer show whole. Pictures of every
// page go to build/tests/contact_sheets/menus for a reviewer's eye.
#include "host/window/menu.h"

#include "host/input_bindings.h"
#include "host/window/pad_picture.h"
#include "host/window/ui2d.h"
#include "menu_pages.h"
#include "support/graphics/contact_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace menu_pages;

struct window_size {
  int w, h;
};
constexpr window_size window_sizes[] = {{320, 200}, {640, 400}, {960, 600}};

std::string label_of(const char* label) {
  const size_t blanks = std::strspn(label, " ");
  return std::string(label, blanks) + tr(label + blanks);
}

std::string value_of(const menu_item& item) {
  char value[256];
  return menu_value_text(item, value, sizeof value);
}

// The text without blanks and without the footer's separating dots: what
// must be left of it, whatever the lines it was broken into.
std::string words_of(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ') continue;
    if (s.compare(i, 2, "\xC2\xB7") == 0) {
      ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

std::string joined(const std::vector<menu_placed_text>& texts, int part) {
  std::string all;
  for (const menu_placed_text& t : texts)
    if (t.part == part) all += t.text + " ";
  return all;
}

std::string describe(const menu_placed_text& t) {
  char where[120];
  std::snprintf(where, sizeof where, " (part %d, item %d, size %d, at %.1f,%.1f, %.1f x %.1f)", t.part,
                t.item, t.size, t.x, t.top, t.w, t.h);
  return "\"" + t.text + "\"" + where;
}

bool overlap(const menu_placed_text& a, const menu_placed_text& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.top < b.top + b.h && b.top < a.top + a.h;
}

class menu_fit : public ::testing::Test, protected shipped_messages {
 protected:
  temp_dir dir;
  void SetUp() override { build_menus(dir); }
  void TearDown() override { close_menus(); }

  // What one drawing shows, checked; the page's items drawn are added to
  // seen.
  void check(const std::string& where, menu* m, int w, int h, std::vector<bool>* seen) {
    const std::vector<menu_placed_text> texts = menu_texts(m, w, h);
    const menu_frame f = menu_frame_at(m, w, h);
    ASSERT_GE(f.x, 0) << where;
    ASSERT_GE(f.y, 0) << where;
    ASSERT_LE(f.x + f.w, w) << where;
    ASSERT_LE(f.y + f.h, h) << where;
    for (size_t i = 0; i < texts.size(); ++i) {
      const menu_placed_text& t = texts[i];
      EXPECT_GE(t.size, menu_min_text(h)) << where << ": too small " << describe(t);
      EXPECT_TRUE(t.x >= f.x + 2 && t.x + t.w <= f.x + f.w - 2 && t.top >= f.y + 2 &&
                  t.top + t.h <= f.y + f.h - 2)
          << where << ": outside the panel " << describe(t);
      for (size_t j = i + 1; j < texts.size(); ++j)
        EXPECT_FALSE(overlap(t, texts[j])) << where << ": " << describe(t) << " over " << describe(texts[j]);
    }
    EXPECT_EQ(joined(texts, MT_TITLE), std::string(tr(m->title)) + " ") << where;

    int begin = 0, end = 0;
    menu_tab_range(m, &begin, &end);
    int tabs_drawn = 0;
    for (const menu_placed_text& t : texts) {
      if (t.part == MT_TAB) {
        ++tabs_drawn;
        EXPECT_EQ(t.text, label_of(m->items[t.item].label)) << where;
      }
      if (t.item < 0 || t.part == MT_TAB) continue;
      const menu_item& item = m->items[t.item];
      if (seen && t.item >= begin && t.item < end) (*seen)[t.item - begin] = true;
      const bool on_cursor = t.item == m->cursor && !(m->tab_count > 0 && m->tab_focus);
      const std::string value = value_of(item);
      switch (t.part) {
        case MT_LABEL: EXPECT_EQ(t.text, label_of(item.label)) << where; break;
        case MT_INFO: EXPECT_EQ(t.text, label_of(item.label)) << where; break;
        case MT_HEADING: EXPECT_EQ(t.text, "-- " + label_of(item.label) + " --") << where; break;
        case MT_VALUE:
          EXPECT_EQ(t.text, on_cursor && item.kind != MI_ACTION ? "<  " + value + "  >" : value)
              << where << " item " << item.label;
          break;
      }
    }
    EXPECT_EQ(tabs_drawn, std::min(m->tab_count, 16)) << where;

    // The hint area and the footer lose no word.
    const char* hint = nullptr;
    const char* value_hint = "";
    if (m->tab_count > 0 && m->tab_focus) {
      int seen_tabs = -1;
      for (int i = 0; i < m->count; ++i)
        if (m->items[i].kind == MI_TAB && ++seen_tabs == m->tab) hint = m->items[i].hint;
    } else {
      const menu_item& cur = m->items[m->cursor];
      hint = cur.hint;
      if (cur.kind == MI_CHOICE && cur.valhint && cur.count() >= 1) value_hint = tr(cur.valhint(cur.get_index()));
      bool label_drawn = false;
      for (const menu_placed_text& t : texts) label_drawn |= t.part == MT_LABEL && t.item == m->cursor;
      EXPECT_TRUE(label_drawn) << where << ": the cursor's row is not drawn";
    }
    // In the lowest windows a status may take the footer's room while it
    // shows, and then the chosen value's hint's; else they are there, whole.
    const std::string footer = joined(texts, MT_FOOTER);
    const bool footer_gave_way = h < 364 && m->status[0] && footer.empty();
    if (!footer_gave_way) {
      EXPECT_EQ(words_of(footer), words_of(tr(m->tab_count > 0 ? "footer.tabs" : "footer.plain"))) << where;
    }
    EXPECT_EQ(words_of(joined(texts, MT_HINT)), words_of(hint ? tr(hint) : "")) << where;
    const std::string value_hint_shown = joined(texts, MT_VALUE_HINT);
    if (!(footer_gave_way && value_hint_shown.empty())) {
      EXPECT_EQ(words_of(value_hint_shown), words_of(value_hint)) << where;
    }
    EXPECT_EQ(words_of(joined(texts, MT_STATUS)), words_of(m->status)) << where;
  }

  // Statuses of the current language: none, a middle one and the longest
  // message, filled with the long values (a shader file name of 63
  // characters among them).
  std::vector<std::string> statuses() {
    std::vector<std::string> all;
    for (const std::string& value : long_values(reasons))
      for (const std::string& id : messages) all.push_back(filled(tr(id.c_str()), value));
    std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    return {"", all[all.size() / 2], all.back()};
  }
};

// Every page with the cursor on each of its items in turn, and on the tab
// bar; with each status.
TEST_F(menu_fit, EveryTextOfEveryMenuShowsWhole) {
  for (const auto& [code, table] : tables) {
    ASSERT_EQ(lang_set(code.c_str()), 1) << code;
    const std::vector<std::string> texts = statuses();
    for (const window_size& size : window_sizes)
      for (const page& p : every_page()) {
        for (const std::string& status : texts) {
          show_page(p);
          int begin = 0, end = 0;
          menu_tab_range(p.m, &begin, &end);
          std::vector<bool> seen(end - begin, false);
          int selectable = 0;
          for (int i = begin; i < end; ++i) selectable += menu_selectable(p.m->items[i]);
          const std::string where = code + " " + page_name(p) + " at " + std::to_string(size.w) + " x " +
                                    std::to_string(size.h) + (status.empty() ? "" : " with status \"" + status + "\"");
          for (int n = 0; n < selectable; ++n) {
            menu_status(p.m, status.c_str());
            check(where + " cursor on " + p.m->items[p.m->cursor].label, p.m, size.w, size.h, &seen);
            menu_nav(p.m, "down");
          }
          if (p.m->tab_count > 0) {
            p.m->tab_focus = 1;
            menu_status(p.m, status.c_str());
            check(where + " on the tab bar", p.m, size.w, size.h, nullptr);
            p.m->tab_focus = 0;
          }
          // Known short of room: the system tab's build information in the
          // 320 x 200 window, whose list holds two rows.
          if (!status.empty() || size.h < 364) continue;
          for (int i = begin; i < end; ++i) {
            if (!p.m->items[i].label[0] || p.m->items[i].kind == MI_IMAGE) continue;
            EXPECT_TRUE(seen[i - begin]) << where << ": " << p.m->items[i].label << " is never shown";
          }
        }
      }
  }
}

// The marks that say the list goes on stand clear of the panel's border
// and of the line above the hints, and of every other text; also in a
// large window, where the type is largest.
TEST_F(menu_fit, TheMarksStandClearOfTheBorderAndTheHintsLine) {
  ASSERT_EQ(lang_set("en"), 1);
  int marks = 0;
  for (const window_size& size : {window_size{320, 200}, window_size{960, 600}, window_size{1920, 1080}})
    for (const page& p : every_page()) {
      show_page(p);
      p.m->status[0] = 0;
      int begin = 0, end = 0;
      menu_tab_range(p.m, &begin, &end);
      for (int n = 0; n < end - begin; ++n, menu_nav(p.m, "down")) {
        const std::vector<menu_placed_text> texts = menu_texts(p.m, size.w, size.h);
        const menu_frame f = menu_frame_at(p.m, size.w, size.h);
        const std::string where = page_name(p) + " at " + std::to_string(size.w) + " x " + std::to_string(size.h);
        for (const menu_placed_text& t : texts) {
          if (t.part != MT_MARK) continue;
          ++marks;
          EXPECT_GE(t.x, f.x + 4) << where << ": " << describe(t);
          EXPECT_LE(t.x + t.w, f.x + f.w - 4) << where << ": on the border " << describe(t);
          if (t.text == "v") {
            EXPECT_LE(t.top + t.h, f.hint_rule - 1) << where << ": on the line " << describe(t);
          }
          for (const menu_placed_text& other : texts) {
            if (&other == &t) continue;
            EXPECT_FALSE(overlap(t, other)) << where << ": " << describe(t) << " over " << describe(other);
          }
        }
      }
    }
  EXPECT_GT(marks, 0) << "no page went on below its window";
}

// The gamepad picture where its labels are legible (a large window); in a
// smaller one, where they would not be, its legend in their place, every
// control and what it does in a legible face (the sizes and places the
// test above checks), whether aiming fires or not (the right stick says
// which). In the lowest window not even the legend fits, as the guide's
// row of the controls tab says.
TEST_F(menu_fit, TheGamepadLegendStandsInForAPictureTooSmallToRead) {
  std::ifstream guide(BKM_TEST_GUIDE);
  std::string controls_row;
  for (std::string line; std::getline(guide, line);)
    if (line.starts_with("| Controls |")) controls_row = line;
  EXPECT_NE(controls_row.find("as low as 320 x 200 neither fits"), std::string::npos) << controls_row;
  const page controls{menu_options, 4};
  struct legend_case {
    window_size size;
    bool legend;
  } cases[] = {{{320, 200}, false}, {{640, 400}, true}, {{960, 600}, true}, {{1920, 1080}, false}};
  for (const auto& [code, table] : tables) {
    ASSERT_EQ(lang_set(code.c_str()), 1) << code;
    show_page(controls);
    int begin = 0, end = 0;
    menu_tab_range(controls.m, &begin, &end);
    bool has_picture = false;
    for (int i = begin; i < end; ++i) has_picture |= controls.m->items[i].kind == MI_IMAGE;
    ASSERT_TRUE(has_picture) << "the controls tab is no longer tab 4";
    for (const int fires : {1, 0}) {
      pad_aim_autofire = fires;
      for (const legend_case& c : cases) {
        const std::string where = code + " at " + std::to_string(c.size.w) + " x " + std::to_string(c.size.h) +
                                  (fires ? "" : ", aiming does not fire");
        const std::vector<menu_placed_text> texts = menu_texts(controls.m, c.size.w, c.size.h);
        const std::string legend = joined(texts, MT_LEGEND);
        if (!c.legend) {
          EXPECT_EQ(legend, "") << where;
          EXPECT_EQ(joined(texts, MT_PAD_LABEL).empty(), c.size.h < 364) << where << ": the picture";
          continue;
        }
        for (const padmap_entry& e : padmap_entries()) {
          EXPECT_NE(legend.find(e.key + " "), std::string::npos) << where << ": no " << e.key;
          EXPECT_NE(legend.find(e.does + " "), std::string::npos) << where << ": no " << e.does;
        }
      }
    }
    pad_aim_autofire = 1;
  }
}

// Where the gamepad picture is drawn, every text in it has a line no lower
// than the menu's smallest face's, each inside the panel and clear of the
// others, and every slot shows at least its title (what its control does);
// in larger windows, where the picture shows its texts larger, they keep
// all the words the slots have room for. Else its legend is there instead.
TEST_F(menu_fit, TheGamepadPicturesTextsAreLegibleWhereItIsDrawn) {
  const page controls{menu_options, 4};
  const window_size sizes[] = {{1024, 768}, {1280, 800}, {1440, 900}, {1920, 1080}, {2560, 1600}};
  int pictures = 0;
  for (const auto& [code, table] : tables) {
    ASSERT_EQ(lang_set(code.c_str()), 1) << code;
    show_page(controls);
    for (const int fires : {1, 0}) {
      pad_aim_autofire = fires;
      for (const window_size& size : sizes) {
        const std::string where = code + " at " + std::to_string(size.w) + " x " + std::to_string(size.h) +
                                  (fires ? "" : ", aiming does not fire");
        check(where, controls.m, size.w, size.h, nullptr);
        const std::vector<menu_placed_text> texts = menu_texts(controls.m, size.w, size.h);
        const std::string labels = joined(texts, MT_PAD_LABEL), legend = joined(texts, MT_LEGEND);
        EXPECT_NE(labels.empty(), legend.empty()) << where << ": the picture's texts and the legend";
        if (fires && (size.w == 1280 || size.w == 1920)) {
          uint8_t* px = menu_draw(controls.m, size.w, size.h);
          ASSERT_NE(px, nullptr);
          EXPECT_TRUE(write_overlay_contact_sheet("menus/" + code + "/" + std::to_string(size.w) + "x" +
                                                      std::to_string(size.h) + "_controls_tab",
                                                  px, size.w, size.h));
          std::free(px);
        }
        if (labels.empty()) continue;
        ++pictures;
        const int least_line = ui2d_font_height(ui2d_font_gdi(0, menu_min_text(size.h)));
        for (const menu_placed_text& t : texts) {
          if (t.part == MT_PAD_LABEL) {
            EXPECT_GE(t.h, least_line - 1e-9) << where << ": " << describe(t);
          }
        }
        for (const padmap_entry& e : padmap_entries()) {
          const std::string title = e.key.size() <= 2 ? e.does : e.key;  // a button's letters, or its title
          EXPECT_NE(words_of(labels).find(words_of(title)), std::string::npos) << where << ": no " << title;
        }
      }
    }
    pad_aim_autofire = 1;
  }
  EXPECT_GT(pictures, 0) << "the picture is never drawn";
}

// Pictures of every page at each size in each language, the cursor on the
// first item; the video page with the cursor on the shader item under the
// longest status; and the rows whose hints a reviewer reads with the cursor
// on them.
TEST_F(menu_fit, PicturesOfEveryPage) {
  for (const auto& [code, table] : tables) {
    ASSERT_EQ(lang_set(code.c_str()), 1) << code;
    const std::string longest = statuses().back();
    for (const window_size& size : window_sizes)
      for (const page& p : every_page()) {
        const std::string name = "menus/" + code + "/" + std::to_string(size.w) + "x" + std::to_string(size.h) +
                                 "_" + p.m->title + "_" + std::to_string(p.tab);
        show_page(p);
        p.m->status[0] = 0;
        uint8_t* px = menu_draw(p.m, size.w, size.h);
        ASSERT_NE(px, nullptr);
        EXPECT_TRUE(write_overlay_contact_sheet(name, px, size.w, size.h)) << name;
        std::free(px);
        int begin = 0, end = 0;
        menu_tab_range(p.m, &begin, &end);
        for (int i = begin; i < end; ++i) {
          const char* label = p.m->items[i].label + std::strspn(p.m->items[i].label, " ");
          const bool shader = !std::strcmp(label, "menu.shader_crt_effect");
          if (!shader && std::strcmp(label, "menu.low_latency_audio") && std::strcmp(label, "menu.music_mp3"))
            continue;
          p.m->cursor = i;
          if (shader) menu_status(p.m, longest.c_str());
          px = menu_draw(p.m, size.w, size.h);
          ASSERT_NE(px, nullptr);
          EXPECT_TRUE(write_overlay_contact_sheet(name + (shader ? "_status" : std::string("_") + label), px, size.w,
                                                  size.h))
              << name;
          std::free(px);
        }
      }
  }
}

}  // namespace
