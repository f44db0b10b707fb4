/*
 * Tests the gamepad picture: the size of the rendered canvas, each slot's box outline and anchor
 * dot, the signature that decides when it is drawn again, the greyed right stick, the click lines
 * of stick buttons, the legend, and the menu that shows the picture. Tests render through
 * padmap_render into an owned picture and compare pixels inside design-space boxes converted to
 * canvas pixels. The fixture resets the bindings and both stick options and writes an English
 * language file before each test, and loads an empty language directory after it. Tests that
 * change a text rewrite that file and call lang_init again before rendering.
 */
#include "host/input_bindings.h"
#include "host/language.h"
#include "host/window/menu.h"
#include "host/window/pad_picture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Owned RGBA copy of one render; rgb packs red, green and blue as 0xRRGGBB and ignores alpha, and
// it does no bounds check, so x and y must lie within w and h.
struct picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  int rgb(int x, int y) const {
    const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
    return p[0] << 16 | p[1] << 8 | p[2];
  }
};

// The buffer is copied and then freed, so a picture stays valid after later renders; on a null
// buffer the expectation fails and the pixel vector stays empty.
picture render() {
  picture p;
  uint8_t* px = padmap_render(&p.w, &p.h);
  EXPECT_NE(px, nullptr);
  if (px) p.rgba.assign(px, px + size_t(p.w) * p.h * 4);
  free(px);
  return p;
}

// A design-space box (x, y, w, h) in canvas pixels.
struct box {
  double x, y, w, h;
  // Design x is scaled by 3 and design y is first shifted up by 112. For BACK_SLOT that gives x0 =
  // 594, x1 = 1014, y0 = (512 - 112) * 3 = 1200 and y1 = 1344; int() truncates.
  int x0() const { return int(x * 3); }
  int y0() const { return int((y - 112) * 3); }
  int x1() const { return int((x + w) * 3); }
  int y1() const { return int((y + h - 112) * 3); }
  // Half-open in both axes; margin widens the box by that many canvas pixels on every side.
  bool holds(int px, int py, int margin = 0) const {
    return px >= x0() - margin && px < x1() + margin && py >= y0() - margin && py < y1() + margin;
  }
};

// The Back and right-stick slots, used by several tests; their outline colours are checked in
// SizeAndSlotOutlines.
constexpr box BACK_SLOT{198, 512, 140, 48};
constexpr box RSTICK_SLOT{580, 454, 152, 76};

// Exact colour match over the half-open box; the box must lie inside the picture.
bool any_pixel_of(const picture& p, const box& b, int colour) {
  for (int y = b.y0(); y < b.y1(); y++)
    for (int x = b.x0(); x < b.x1(); x++)
      if (p.rgb(x, y) == colour) return true;
  return false;
}

// Compares only the colour, not alpha; both pictures must cover the area.
bool same_inside(const picture& a, const picture& b, const box& area) {
  for (int y = area.y0(); y < area.y1(); y++)
    for (int x = area.x0(); x < area.x1(); x++)
      if (a.rgb(x, y) != b.rgb(x, y)) return false;
  return true;
}

// Builds a language file's XML. Ids and texts go in as they are, and the std::map writes them
// sorted by id.
std::string language(const std::string& code, const std::map<std::string, std::string>& texts) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language name=\"" + code +
                    "\" code=\"" + code + "\">\n";
  for (const auto& [id, text] : texts) out += "  <string id=\"" + id + "\">" + text + "</string>\n";
  return out + "</language>\n";
}

// "padmap.click" takes the action's name through %s; the legend test expects it to read "Click:
// Hold".
const std::map<std::string, std::string> english = {
    {"padmap.btn.back", "Back"},        {"padmap.btn.start", "Start"},
    {"padmap.lstick", "Left stick"},    {"padmap.lstick.desc", "Move"},
    {"padmap.rstick", "Right stick"},   {"padmap.rstick.desc", "Aim"},
    {"menu.dual_stick_autofire", "Aiming fires"},
    {"padmap.rstick.off", "Not used"},  {"padmap.dpad", "D-pad"},
    {"padmap.dpad.desc", "Move"},       {"padmap.click", "Click: %s"},
    {"padmap.unassigned", "Unassigned"}, {"padmap.act.fire", "Fire"},
    {"padmap.act.fire.desc", "Shoot"},  {"padmap.act.exit", "Leave"},
    {"padmap.act.exit.desc", "Leave the mission"}, {"padmap.act.menu", "Menu"},
    {"padmap.act.hold", "Hold"},        {"padmap.act.wnext", "Next weapon"},
};

class PadPicture : public ::testing::Test {
 protected:
  // The file is written before lang_init so that the first render already reads these strings.
  void SetUp() override {
    input_defaults();
    pad_dual_stick = 1;
    pad_aim_autofire = 1;
    spit(dir_ / "en.xml", language("en", english));
    lang_init(dir_.path.c_str());
  }
  void TearDown() override {
    input_defaults();
    pad_dual_stick = 1;
    pad_aim_autofire = 1;
    // Loading the empty directory leaves no strings from this fixture for later tests.
    lang_init(empty_.path.c_str());
  }
  temp_dir dir_, empty_;
};

TEST_F(PadPicture, SizeAndSlotOutlines) {
  picture p = render();
  ASSERT_EQ(p.w, PADMAP_W);
  ASSERT_EQ(p.h, PADMAP_H);
  // The middle of each box's left outline carries the slot's colour.
  EXPECT_EQ(p.rgb(RSTICK_SLOT.x0(), (RSTICK_SLOT.y0() + RSTICK_SLOT.y1()) / 2), 0xB866F2);
  EXPECT_EQ(p.rgb(BACK_SLOT.x0(), (BACK_SLOT.y0() + BACK_SLOT.y1()) / 2), 0xC9D3DE);
  // The box of the A button's slot, whose action is fire.
  EXPECT_EQ(p.rgb(box{580, 340, 152, 32}.x0(), (box{580, 340, 152, 32}.y0() + box{580, 340, 152, 32}.y1()) / 2), 0x5FD146);
}

// Each slot's box outline and the anchor dot at its leader's end, where the
// design puts them, in the slot's colour.
TEST_F(PadPicture, BoxesAndAnchorsWhereTheDesignPutsThem) {
  // dot_x and dot_y are in design space and convert to canvas pixels the same way as a box.
  struct slot {
    box b;
    int colour;
    double dot_x, dot_y;
  } slots[] = {
      {{178, 120, 126, 44}, 0xA46CF2, 262, 228}, {{436, 120, 126, 44}, 0xA46CF2, 478, 228},
      {{14, 162, 146, 42}, 0xF2C230, 238, 240},  {{580, 152, 152, 48}, 0xF2C230, 502, 240},
      {{14, 264, 146, 54}, 0x3B95F2, 266, 302},  {{14, 362, 166, 48}, 0x2CCBE4, 314, 370},
      {{198, 512, 140, 48}, 0xC9D3DE, 338, 319}, {{398, 512, 156, 48}, 0xC9D3DE, 402, 319},
      {{580, 214, 152, 32}, 0xF2C230, 485, 278}, {{580, 256, 152, 72}, 0xEC4A44, 512, 307},
      {{580, 340, 152, 32}, 0x5FD146, 487, 338}, {{580, 384, 152, 58}, 0x3B95F2, 452, 322},
      {{580, 454, 152, 76}, 0xB866F2, 434, 374},
  };
  picture p = render();
  for (const slot& s : slots) {
    const box& b = s.b;
    // The top and bottom edges are sampled 60 px right of the box's middle.
    int mid_x = (b.x0() + b.x1()) / 2, mid_y = (b.y0() + b.y1()) / 2;
    // Outline centres (the bottom edge of the lowest boxes is the picture's edge).
    EXPECT_EQ(p.rgb(b.x0(), mid_y), s.colour) << b.x << "," << b.y << " left";
    // The right edge is clamped to the last column of the picture.
    EXPECT_EQ(p.rgb(std::min(b.x1(), p.w - 1), mid_y), s.colour) << b.x << "," << b.y << " right";
    EXPECT_EQ(p.rgb(mid_x + 60, b.y0()), s.colour) << b.x << "," << b.y << " top";
    if (b.y1() < p.h) {
      EXPECT_EQ(p.rgb(mid_x + 60, b.y1()), s.colour) << b.x << "," << b.y << " bottom";
    }
    // Nine pixels above the top edge must not carry the slot colour, so the outline is thin, not a
    // filled band.
    EXPECT_NE(p.rgb(mid_x + 60, b.y0() - 9), s.colour) << b.x << "," << b.y << " outside";
    EXPECT_EQ(p.rgb(int(s.dot_x * 3), int((s.dot_y - 112) * 3)), s.colour) << "dot " << s.dot_x;
  }
}

// The keyboard binding must not change the signature. Unbinding each pad action in turn must give
// a signature unlike the start and unlike every earlier one. Restoring the defaults must give the
// start again.
TEST_F(PadPicture, SignatureFollowsBindingsDualStickAimingFiresAndLanguageOnly) {
  uint32_t start = padmap_signature();
  kbd_set_bind(KEY_FIRE, 65);  // keyboard bindings are not in the picture
  EXPECT_EQ(padmap_signature(), start);

  std::vector<uint32_t> seen = {start};
  for (int action = 0; action < PAD_ACTION_COUNT; action++) {
    input_defaults();
    pad_set_bind(action, 0);
    uint32_t s = padmap_signature();
    for (uint32_t other : seen) EXPECT_NE(s, other) << "action " << action;
    seen.push_back(s);
  }
  input_defaults();
  EXPECT_EQ(padmap_signature(), start);
  pad_aim_autofire = 0;
  EXPECT_NE(padmap_signature(), start);
  pad_aim_autofire = 1;
  pad_dual_stick = 0;
  const uint32_t greyed = padmap_signature();
  EXPECT_NE(greyed, start);
  // While the stick is greyed, aim autofire leaves the signature unchanged.
  pad_aim_autofire = 0;  // the greyed stick says nothing of it
  EXPECT_EQ(padmap_signature(), greyed);
  pad_aim_autofire = 1;
  pad_dual_stick = 1;

  spit(dir_ / "de.xml", language("de", {{"padmap.btn.back", "Zurück"}}));
  lang_init(dir_.path.c_str());
  // Each lang_set returns 1 on success, so a sum of 2 means both languages loaded.
  ASSERT_EQ(lang_set("de") + lang_set("en"), 2);
  uint32_t en = padmap_signature();
  lang_set("de");
  EXPECT_NE(padmap_signature(), en);
}

TEST_F(PadPicture, RightStickGreyedWithoutDualStick) {
  picture on = render();
  pad_dual_stick = 0;
  picture off = render();
  int mid = (RSTICK_SLOT.y0() + RSTICK_SLOT.y1()) / 2;
  // 0x5B6573 is the greyed colour, which replaces the slot's purple everywhere in its box.
  EXPECT_EQ(off.rgb(RSTICK_SLOT.x0(), mid), 0x5B6573);
  EXPECT_FALSE(any_pixel_of(off, RSTICK_SLOT, 0xB866F2));
  EXPECT_FALSE(same_inside(on, off, RSTICK_SLOT));

  // The greyed slot shows the "not used" text: changing only that text
  // changes the slot.
  std::map<std::string, std::string> other = english;
  other["padmap.rstick.off"] = "Switched off here";
  spit(dir_ / "en.xml", language("en", other));
  lang_init(dir_.path.c_str());
  EXPECT_FALSE(same_inside(off, render(), RSTICK_SLOT));
}

TEST_F(PadPicture, ClickLineForAStickButton) {
  picture before = render();
  EXPECT_FALSE(any_pixel_of(before, RSTICK_SLOT, 0xFFE08C));
  // 0xFFE08C is the colour of the click line; it appears in a stick's slot only once that stick's
  // button is bound.
  pad_set_bind(PAD_HOLD, PAD_BTN_R3);
  picture after = render();
  EXPECT_TRUE(any_pixel_of(after, RSTICK_SLOT, 0xFFE08C));
  EXPECT_FALSE(any_pixel_of(after, box{14, 264, 146, 54}, 0xFFE08C));  // L3 unbound
  // PAD_FIRE goes on L3, so the left stick's box gets a click line too.
  pad_set_bind(PAD_FIRE, PAD_BTN_L3);  // the first action has its line too
  EXPECT_TRUE(any_pixel_of(render(), box{14, 264, 146, 54}, 0xFFE08C));
}

TEST_F(PadPicture, UnboundBackSaysUnassigned) {
  // With Back unbound, the slot shows the unassigned text, so changing only that text changes the
  // slot.
  pad_set_bind(PAD_EXIT, 0);
  picture a = render();
  std::map<std::string, std::string> other = english;
  other["padmap.unassigned"] = "Nothing at all";
  spit(dir_ / "en.xml", language("en", other));
  lang_init(dir_.path.c_str());
  picture b = render();
  EXPECT_FALSE(same_inside(a, b, BACK_SLOT));

  // With the defaults bound again, the slot must look the same whatever the unassigned text says.
  input_defaults();  // bound again: the unassigned text is not shown there
  picture c = render();
  spit(dir_ / "en.xml", language("en", english));
  lang_init(dir_.path.c_str());
  EXPECT_TRUE(same_inside(c, render(), BACK_SLOT));
}

// The legend says what the picture says: each control on its key, what
// it does, and more; the right stick greyed while dual stick is off.
TEST_F(PadPicture, TheLegendSaysWhatEachSlotSays) {
  // The indices follow the slot order of the BoxesAndAnchors table: 2 is LT, 4 the left stick, 6
  // Back, 8 Y, 10 A and 12 the right stick. The "more" parts are joined with " · ".
  pad_set_bind(PAD_HOLD, PAD_BTN_R3);  // LT's action goes to the stick's click
  struct entry_case {
    size_t slot;
    const char* key;
    const char* does;
    const char* more;
    int colour;
  } cases[] = {
      {2, "LT", "Unassigned", "", 0xF2C230},     {4, "Left stick", "Move", "", 0x3B95F2},
      {6, "Back", "Leave", "", 0xC9D3DE},        {10, "A", "Fire", "Shoot", 0x5FD146},
      {12, "Right stick", "Aim", "Aiming fires \xC2\xB7 Click: Hold", 0xB866F2}, {8, "Y", "Unassigned", "", 0xF2C230},
  };
  std::vector<padmap_entry> entries = padmap_entries();
  ASSERT_EQ(entries.size(), 13u);
  for (const entry_case& c : cases) {
    const padmap_entry& e = entries[c.slot];
    EXPECT_EQ(e.key, c.key);
    EXPECT_EQ(e.does, c.does) << c.key;
    EXPECT_EQ(e.more, c.more) << c.key;
    EXPECT_EQ(e.colour, c.colour) << c.key;
    EXPECT_FALSE(e.off) << c.key;
  }
  pad_dual_stick = 0;
  entries = padmap_entries();
  EXPECT_TRUE(entries[12].off);
  EXPECT_EQ(entries[12].does, "Not used");
  EXPECT_EQ(entries[12].colour, 0x5B6573);
}

// The right stick says whether aiming fires, as the option is now: in
// the picture, in its legend, and in the menu that keeps the picture,
// which draws it again when the option changes. The greyed stick says
// nothing of it.
TEST_F(PadPicture, TheRightStickSaysWhetherAimingFires) {
  // With dual stick off, the entry reads "Not used" and has no "more" text, whatever the autofire
  // option says.
  struct label_case {
    int dual, fires;
    const char* does;
    const char* more;
  } cases[] = {
      {1, 1, "Aim", "Aiming fires"},
      {1, 0, "Aim", ""},
      {0, 1, "Not used", ""},
      {0, 0, "Not used", ""},
  };
  std::map<std::string, std::string> other = english;
  other["menu.dual_stick_autofire"] = "Something else entirely";
  for (const label_case& c : cases) {
    const std::string where = "dual " + std::to_string(c.dual) + ", fires " + std::to_string(c.fires);
    pad_dual_stick = c.dual;
    pad_aim_autofire = c.fires;
    EXPECT_EQ(padmap_entries()[12].does, c.does) << where;
    EXPECT_EQ(padmap_entries()[12].more, c.more) << where;
    const picture shown = render();
    spit(dir_ / "en.xml", language("en", other));
    lang_init(dir_.path.c_str());
    // Changing the autofire option's text changes the slot only when "more" is non-empty, so the
    // picture draws that text exactly when the legend has it.
    EXPECT_EQ(same_inside(shown, render(), RSTICK_SLOT), !*c.more) << where;
    spit(dir_ / "en.xml", language("en", english));
    lang_init(dir_.path.c_str());
  }

  menu* m = menu_new("menu.title");
  // The "@padmap" image path puts the pad picture into the menu.
  menu_add(m, mi_image("", "@padmap"));
  menu_show(m);
  auto drawn = [m](int w, int h) {
    uint8_t* px = menu_draw(m, w, h);
    EXPECT_NE(px, nullptr);
    std::vector<uint8_t> out;
    if (px) out.assign(px, px + size_t(w) * h * 4);
    std::free(px);
    return out;
  };
  // Each MT_LEGEND text ends in "|", so finding "|Aim|Aiming fires|" checks that the "does" and
  // "more" texts of one entry are adjacent.
  auto legend = [m] {
    std::string all;
    for (const menu_placed_text& t : menu_texts(m, 640, 400))
      if (t.part == MT_LEGEND) all += t.text + "|";
    return all;
  };
  auto signature = [m] {
    char text[512];
    menu_signature(m, 1920, 1080, text, sizeof text);
    return std::string(text);
  };
  pad_dual_stick = 1;
  pad_aim_autofire = 1;
  const std::vector<uint8_t> fires = drawn(1920, 1080);
  const std::string fires_sig = signature();
  EXPECT_NE(legend().find("|Aim|Aiming fires|"), std::string::npos) << legend();
  pad_aim_autofire = 0;
  EXPECT_NE(signature(), fires_sig);
  // The picture drawn after the option change must differ from the one drawn before, and turning
  // the option back must reproduce the first picture and signature exactly.
  EXPECT_TRUE(drawn(1920, 1080) != fires) << "the picture drawn before the change";
  EXPECT_NE(legend().find("|Aim|"), std::string::npos) << legend();
  EXPECT_EQ(legend().find("Aiming fires"), std::string::npos) << legend();
  pad_aim_autofire = 1;
  EXPECT_EQ(signature(), fires_sig);
  EXPECT_TRUE(drawn(1920, 1080) == fires) << "not the picture drawn while aiming fired";
  menu_hide(m);
}

TEST_F(PadPicture, LongTextsStayInsideTheirBoxes) {
  picture short_texts = render();
  std::map<std::string, std::string> long_texts = english;
  // Every text but "padmap.click" is replaced, since that one carries the %s.
  for (auto& [id, text] : long_texts)
    if (id != "padmap.click")
      text = "A very long translation with many words that never fits in one small box "
             "Donaudampfschifffahrtsgesellschaftskapitaenswitwe and more words again";
  // Binding L3 and R3 puts click lines into the picture. short_texts is rendered again afterwards,
  // so both pictures carry the same lines.
  pad_set_bind(PAD_WPREV, PAD_BTN_L3);
  pad_set_bind(PAD_HOLD, PAD_BTN_R3);
  short_texts = render();
  spit(dir_ / "en.xml", language("en", long_texts));
  lang_init(dir_.path.c_str());
  picture long_p = render();
  const box boxes[] = {{178, 120, 126, 44}, {436, 120, 126, 44}, {14, 162, 146, 42},
                       {580, 152, 152, 48}, {14, 264, 146, 54},  {14, 362, 166, 48},
                       {198, 512, 140, 48}, {398, 512, 156, 48}, {580, 214, 152, 32},
                       {580, 256, 152, 72}, {580, 340, 152, 32}, {580, 384, 152, 58},
                       {580, 454, 152, 76}};
  int differing_outside = 0;
  for (int y = 0; y < long_p.h; y++)
    for (int x = 0; x < long_p.w; x++) {
      bool inside = false;
      // A 3 px margin around each box counts as inside, and any pixel outside all of them must
      // match the short-text render.
      for (const box& b : boxes) inside = inside || b.holds(x, y, 3);
      if (!inside && long_p.rgb(x, y) != short_texts.rgb(x, y)) differing_outside++;
    }
  EXPECT_EQ(differing_outside, 0);
}

}  // namespace
