// The gamepad picture: the pad body from Bezier outlines, leader lines from
// each slot to its place on the pad, and the slots with their icons and
// texts, which shrink until they fit their boxes.
#include "host/window/pad_picture.h"

#include <cstring>
#include <string>
#include <vector>

#include "host/input_bindings.h"
#include "host/language.h"
#include "host/window/pad_picture_layer.h"

namespace {

// Dark underlay colour: each leader is first drawn 6 units wide in it and each end dot is ringed
// with it, so the 2.5-unit coloured line and the dot stand out against the pad body.
constexpr int LINE_DARK = 0x05090E;
// Replaces the colour of the right stick's box outline, leader, dot and icon while right_stick_off
// holds for it.
constexpr int GREY = 0x5B6573;

// Picks the branch of draw_icon; only ICON_KEY reads icon_x and icon_y as a top-left corner and
// icon_size as a width, all others as a centre and a radius.
enum icon_kind { ICON_KEY, ICON_DISC, ICON_RING, ICON_BACK, ICON_START, ICON_DPAD };
// Only SLOT_BUTTON rows are labelled from their bound action; the sticks and the d-pad take fixed
// text ids in texts_of.
enum slot_kind { SLOT_BUTTON, SLOT_LSTICK, SLOT_DPAD, SLOT_RSTICK };

// All values are design units, the space the picture is drawn in: x, y, w, h is the box, text_x
// the text column's left edge, and the column ends 8 units inside the right edge (see place_slot).
struct slot_row {
  double x, y, w, h;
  int colour;
  icon_kind icon;
  const char* icon_text;
  double icon_x, icon_y, icon_size;  // key: top-left and width; others: centre and radius
  int icon_text_colour;
  double text_x;
  slot_kind kind;
  int mask;              // the button a button slot describes
  const char* title_id;  // Back and Start carry a title of their own
  // Runs from the box edge to the control on the pad; its last point gets the dot of radius dot_r,
  // so every row needs at least one point.
  std::vector<ui2d_point> leader;
  double dot_r;
};

// Built once, on the first call; the row order is the drawing order and the order of
// padmap_entries. Leader points are plain design units, not passed through body(), and several end
// where draw_pad puts a control, e.g. the left stick's at 266, 302.
const std::vector<slot_row>& slots() {
  static const std::vector<slot_row> rows = {
      {178, 120, 126, 44, 0xA46CF2, ICON_KEY, "LB", 188, 132, 26, 0xFFFFFF, 221.7, SLOT_BUTTON,
       PAD_BTN_LB, nullptr, {{241, 166}, {262, 228}}, 4},
      {436, 120, 126, 44, 0xA46CF2, ICON_KEY, "RB", 446, 132, 26, 0xFFFFFF, 480.4, SLOT_BUTTON,
       PAD_BTN_RB, nullptr, {{499, 166}, {478, 228}}, 4},
      {14, 162, 146, 42, 0xF2C230, ICON_KEY, "LT", 24, 173, 26, 0x1A1405, 56.5, SLOT_BUTTON,
       PAD_BTN_LT, nullptr, {{162, 183}, {238, 240}}, 4},
      {580, 152, 152, 48, 0xF2C230, ICON_KEY, "RT", 590, 166, 26, 0x1A1405, 624.5, SLOT_BUTTON,
       PAD_BTN_RT, nullptr, {{578, 176}, {502, 240}}, 4},
      {14, 264, 146, 54, 0x3B95F2, ICON_RING, "L", 36, 291, 10.5, 0x3B95F2, 56, SLOT_LSTICK, 0,
       nullptr, {{162, 291}, {266, 302}}, 4.5},
      {14, 362, 166, 48, 0x2CCBE4, ICON_DPAD, nullptr, 36, 386, 12, 0x2CCBE4, 56, SLOT_DPAD, 0,
       nullptr, {{182, 386}, {314, 370}}, 4.5},
      {198, 512, 140, 48, 0xC9D3DE, ICON_BACK, nullptr, 220, 536, 12, 0xE9EEF4, 240, SLOT_BUTTON,
       PAD_BTN_BACK, "padmap.btn.back", {{334, 510}, {338, 319}}, 4},
      {398, 512, 156, 48, 0xC9D3DE, ICON_START, nullptr, 420, 536, 12, 0xE9EEF4, 440,
       SLOT_BUTTON, PAD_BTN_START, "padmap.btn.start", {{404, 510}, {402, 319}}, 4},
      {580, 214, 152, 32, 0xF2C230, ICON_DISC, "Y", 601, 230, 11, 0x1A1405, 620, SLOT_BUTTON,
       PAD_BTN_Y, nullptr, {{578, 230}, {485, 278}}, 3.5},
      {580, 256, 152, 72, 0xEC4A44, ICON_DISC, "B", 601, 292, 11, 0xFFFFFF, 620, SLOT_BUTTON,
       PAD_BTN_B, nullptr, {{578, 292}, {512, 307}}, 3.5},
      {580, 340, 152, 32, 0x5FD146, ICON_DISC, "A", 601, 356, 11, 0x0A1A06, 620, SLOT_BUTTON,
       PAD_BTN_A, nullptr, {{578, 356}, {487, 338}}, 3.5},
      {580, 384, 152, 58, 0x3B95F2, ICON_DISC, "X", 601, 413, 11, 0xFFFFFF, 620, SLOT_BUTTON,
       PAD_BTN_X, nullptr, {{578, 413}, {462, 352}, {452, 322}}, 3.5},
      {580, 454, 152, 76, 0xB866F2, ICON_RING, "R", 602, 492, 10.5, 0xB866F2, 622, SLOT_RSTICK,
       0, nullptr, {{578, 492}, {434, 374}}, 4.5},
  };
  return rows;
}

// Indexed by what pad_action_of returns; action 0 with suffix ".desc" gives the id
// "padmap.act.fire.desc".
constexpr const char* ACTION_WORDS[PAD_ACTION_COUNT] = {"fire",   "fire2",   "hold",
                                                        "wnext",  "wprev",   "rocket",
                                                        "grenade", "menu",   "exit"};

// Only the right stick slot is ever off, and only while dual stick is switched off; it is then
// greyed and told with "padmap.rstick.off".
bool right_stick_off(const slot_row& s) {
  return s.kind == SLOT_RSTICK && !pad_dual_stick.load(std::memory_order_relaxed);
}

int line_colour(const slot_row& s) { return right_stick_off(s) ? GREY : s.colour; }

// A translation, or the empty text where the language has none.
std::string tr_or_empty(const std::string& id) {
  // A result equal to the id counts as untranslated, so the part becomes empty and takes no lines
  // or height in slot_parts.
  const char* t = tr(id.c_str());
  return std::strcmp(t, id.c_str()) == 0 ? std::string() : std::string(t);
}

// The action must be a valid index, which callers ensure by testing for a result of at least 0.
std::string action_text(int action, const char* suffix) {
  return tr_or_empty(std::string("padmap.act.") + ACTION_WORDS[action] + suffix);
}

// ---- Pad body ------------------------------------------------------------------

ui2d_point body(double x, double y) { return {0.8 * x + 74, 0.8 * y + 70}; }

// Flattens Bezier curves into a polygon in body space; each curve begins at the last point, so
// start must come before the first curve.
struct outline {
  std::vector<ui2d_point> pts;  // in body space
  void start(double x, double y) { pts.push_back({x, y}); }
  // Samples t = 1/12 to 1, leaving out t = 0 because p0 is already in the list.
  void quad(double cx, double cy, double x, double y) {
    ui2d_point p0 = pts.back();
    for (int i = 1; i <= 12; i++) {
      double t = i / 12.0, u = 1 - t;
      pts.push_back({u * u * p0.x + 2 * u * t * cx + t * t * x, u * u * p0.y + 2 * u * t * cy + t * t * y});
    }
  }
  // Same as quad with 16 samples; p0 is the last point held.
  void cubic(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    ui2d_point p0 = pts.back();
    for (int i = 1; i <= 16; i++) {
      double t = i / 16.0, u = 1 - t;
      double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      pts.push_back({a * p0.x + b * c1x + c * c2x + d * x, a * p0.y + b * c1y + c * c2y + d * y});
    }
  }
  // body() scales by 0.8 about x = 370, which it leaves in place: 370, 266 maps to 370, 282.8.
  std::vector<ui2d_point> mapped() const {
    std::vector<ui2d_point> out;
    for (const ui2d_point& p : pts) out.push_back(body(p.x, p.y));
    return out;
  }
};

// Two quadratic arcs in one polygon; the second start adds a point, so the fill closes from the
// first arc's end to the second arc's start and from its end back to sx, sy.
void draw_shoulder(double sx, double sy, double c1x, double c1y, double ex, double ey, double px,
                   double py, double c2x, double c2y, double fx, double fy) {
  outline o;
  o.start(sx, sy);
  o.quad(c1x, c1y, ex, ey);
  o.start(px, py);
  o.quad(c2x, c2y, fx, fy);
  std::vector<ui2d_point> p = o.mapped();
  pmb_polygon(p.data(), static_cast<int>(p.size()), 0x2A2F37, 0x454C56, 1.6);
}

// Shoulders come first so the body covers their lower part; the right one mirrors the left about x
// = 370 (205 and 535, 228 and 512).
void draw_pad() {
  draw_shoulder(205, 222, 228, 186, 302, 188, 306, 204, 246, 204, 216, 230);
  draw_shoulder(535, 222, 512, 186, 438, 188, 434, 204, 494, 204, 524, 230);

  // Two chains of curves; the second start at 310, 420 makes a straight edge along the bottom from
  // 430, 420, and the last curve ends at the first point.
  outline o;
  o.start(230, 205);
  o.cubic(290, 190, 330, 200, 370, 200);
  o.cubic(410, 200, 450, 190, 510, 205);
  o.cubic(560, 215, 585, 260, 600, 330);
  o.cubic(615, 400, 625, 470, 590, 495);
  o.cubic(560, 515, 525, 495, 505, 465);
  o.cubic(485, 435, 460, 420, 430, 420);
  o.start(310, 420);
  o.cubic(280, 420, 255, 435, 235, 465);
  o.cubic(215, 495, 180, 515, 150, 495);
  o.cubic(115, 470, 125, 400, 140, 330);
  o.cubic(155, 260, 180, 215, 230, 205);
  std::vector<ui2d_point> p = o.mapped();
  int n = static_cast<int>(p.size());
  // Gradient fill first, then the outline alone over it with no fill.
  pmb_polygon_gradient(p.data(), n, 0x30353D, 0x121418);
  pmb_polygon(p.data(), n, UI2D_NONE, 0x3D444E, 2.4);

  // From here the coordinates are design units, not body space.
  pmb_circle(0x1B1F25, 0xA7B1BD, 370, 266, 15.2, 2.4);
  pmb_circle(0x0D0F12, 0x4A525D, 338, 310, 8, 1.6);
  pmb_circle(0x0D0F12, 0x4A525D, 402, 310, 8, 1.6);
  pmb_rrect(0x0D0F12, 0x4A525D, 362, 326, 16, 8.8, 4.4, 1.6);
  // Both stick sockets sit exactly where the stick slots' leaders end.
  for (ui2d_point s : {ui2d_point{266, 302}, ui2d_point{434, 374}}) {
    pmb_circle(0x0B0D10, UI2D_NONE, s.x, s.y, 28, 0);
    pmb_circle(0x2A2F37, 0x4A525D, s.x, s.y, 20, 1.6);
    pmb_circle(0x1C2026, UI2D_NONE, s.x, s.y, 12, 0);
  }
  // The d-pad cross: two 19.2 by 38.4 rectangles centred on 314, 370, the d-pad leader's end.
  pmb_circle(0x0B0D10, UI2D_NONE, 314, 370, 25.6, 0);
  pmb_rrect(0x2A2F37, UI2D_NONE, 304.4, 350.8, 19.2, 38.4, 3.2, 0);
  pmb_rrect(0x2A2F37, UI2D_NONE, 294.8, 360.4, 38.4, 19.2, 3.2, 0);

  // These centres are in body space and go through body(): Y at 500, 268 lands at 474, 284.4.
  struct face_button {
    const char* letter;
    double x, y;
    int colour;
  } buttons[] = {{"Y", 500, 268, 0xF2C230},
                 {"X", 468, 300, 0x3B95F2},
                 {"B", 532, 300, 0xEC4A44},
                 {"A", 500, 332, 0x5FD146}};
  ui2d_face* letters = pmb_font(2, 15.2);
  for (const face_button& b : buttons) {
    ui2d_point c = body(b.x, b.y);
    pmb_circle(0x0D0F12, b.colour, c.x, c.y, 12, 2);
    pmb_text(letters, b.letter, b.colour, 1, c.x, c.y);
  }
  pmb_font_free(letters);
}

// ---- Slots ----------------------------------------------------------------------

struct slot_texts {
  std::string title, desc, click;
  std::string fires;  // the aiming right stick's note that it fires too, a line of the description's
};

slot_texts texts_of(const slot_row& s) {
  // Unset texts stay empty and so add no lines.
  slot_texts t;
  if (s.kind != SLOT_BUTTON) {
    const char* base = s.kind == SLOT_LSTICK ? "padmap.lstick" : s.kind == SLOT_DPAD ? "padmap.dpad" : "padmap.rstick";
    t.title = tr(base);
    // While off, no aiming note is added, but the click line below is still built.
    t.desc = right_stick_off(s) ? tr("padmap.rstick.off") : tr((std::string(base) + ".desc").c_str());
    if (s.kind == SLOT_RSTICK && !right_stick_off(s) && pad_aim_autofire.load(std::memory_order_relaxed))
      t.fires = tr("menu.dual_stick_autofire");
    if (s.kind != SLOT_DPAD) {
      // A negative action means the click is unbound, and no click line is shown.
      int action = pad_action_of(s.kind == SLOT_LSTICK ? PAD_BTN_L3 : PAD_BTN_R3);
      if (action >= 0) {
        // trf fills the padmap.click pattern with the action's name into this 256-byte buffer.
        char line[256];
        std::string name = action_text(action, "");
        trf(line, sizeof line, "padmap.click", name.c_str());
        t.click = line;
      }
    }
    return t;
  }
  // Back and Start keep their own title and show the bound action's name as description; other
  // buttons use the action's name as title and its description below; an unbound button has only
  // the unassigned title.
  int action = pad_action_of(s.mask);
  if (s.title_id) {
    t.title = tr(s.title_id);
    t.desc = action >= 0 ? action_text(action, "") : tr("padmap.unassigned");
  } else if (action >= 0) {
    t.title = action_text(action, "");
    t.desc = action_text(action, ".desc");
  } else {
    t.title = tr("padmap.unassigned");
  }
  return t;
}

// Breaks a text at blanks into lines no wider than the column; a word
// wider than the column stands alone.
std::vector<std::string> wrap(ui2d_face* face, const std::string& text, double width, size_t max_lines) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  // Runs of blanks collapse into one; a text of blanks only gives no lines.
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') i++;
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    if (end == i) break;
    std::string word = text.substr(i, end - i);
    i = end;
    std::string joined = line.empty() ? word : line + " " + word;
    // The first word of a line is always taken, so a too-wide word stands alone and parts_fit then
    // rejects the layout by width.
    if (line.empty() || pmb_text_w(face, joined.c_str()) <= width) {
      line = joined;
    } else {
      lines.push_back(line);
      line = word;
    }
  }
  if (!line.empty()) lines.push_back(line);
  // Lines past max_lines are dropped and never reach parts_fit, so a long text shows cut short
  // rather than failing to fit.
  if (lines.size() > max_lines) lines.resize(max_lines);
  return lines;
}

void draw_icon(const slot_row& s) {
  // Greying affects only the right stick, which uses ICON_RING; Back and Start keep fixed colours.
  bool off = right_stick_off(s);
  int colour = off ? GREY : s.colour;
  int text_colour = off ? GREY : s.icon_text_colour;
  switch (s.icon) {
    case ICON_KEY: {
      // A fixed 20-unit-high key; its label is centred at half the width and 10 down.
      pmb_rrect(colour, UI2D_NONE, s.icon_x, s.icon_y, s.icon_size, 20, 6, 0);
      ui2d_face* f = pmb_font(2, 15);
      pmb_text(f, s.icon_text, off ? 0xC8CDD4 : text_colour, 1, s.icon_x + s.icon_size / 2, s.icon_y + 10);
      pmb_font_free(f);
      break;
    }
    case ICON_DISC: {
      pmb_circle(colour, UI2D_NONE, s.icon_x, s.icon_y, s.icon_size, 0);
      ui2d_face* f = pmb_font(2, 14);
      pmb_text(f, s.icon_text, text_colour, 1, s.icon_x, s.icon_y);
      pmb_font_free(f);
      break;
    }
    case ICON_RING: {
      // The ring has no fill, only a 3-unit outline.
      pmb_circle(UI2D_NONE, colour, s.icon_x, s.icon_y, s.icon_size, 3);
      ui2d_face* f = pmb_font(0, 13);
      pmb_text(f, s.icon_text, colour, 1, s.icon_x, s.icon_y);
      pmb_font_free(f);
      break;
    }
    case ICON_START: {
      pmb_circle(0xE9EEF4, UI2D_NONE, s.icon_x, s.icon_y, s.icon_size, 0);
      for (double dy : {-4.2, 0.0, 4.2}) {
        ui2d_point bar[2] = {{s.icon_x - 5.5, s.icon_y + dy}, {s.icon_x + 5.5, s.icon_y + dy}};
        pmb_polyline(bar, 2, 0x08111B, 2.1);
      }
      break;
    }
    case ICON_BACK: {
      pmb_circle(0xE9EEF4, UI2D_NONE, s.icon_x, s.icon_y, s.icon_size, 0);
      pmb_rrect(UI2D_NONE, 0x08111B, s.icon_x - 7, s.icon_y - 5, 9, 9, 1, 1.8);
      pmb_rrect(UI2D_NONE, 0x08111B, s.icon_x - 2, s.icon_y - 1, 9, 9, 1, 1.8);
      break;
    }
    case ICON_DPAD: {
      pmb_circle(colour, UI2D_NONE, s.icon_x, s.icon_y, s.icon_size, 0);
      ui2d_point h[2] = {{s.icon_x - 6.5, s.icon_y}, {s.icon_x + 6.5, s.icon_y}};
      ui2d_point v[2] = {{s.icon_x, s.icon_y - 6.5}, {s.icon_x, s.icon_y + 6.5}};
      pmb_polyline(h, 2, 0x08111B, 3.4);
      pmb_polyline(v, 2, 0x08111B, 3.4);
      break;
    }
  }
}

// A slot's texts as placed: each line's face, colour, left edge and the
// middle of its line, in design units.
struct placed_line {
  std::string text;
  ui2d_face* face;
  int colour;
  double x, middle;
};

// A face's pixel height in design units, the measure that least is compared to.
double line_units(ui2d_face* face) { return ui2d_font_height(face) / PMB_SCALE; }

// The parts of a slot's texts, in the order they are drawn: the title, the
// description, the note that aiming fires and the click line.
struct slot_part {
  std::vector<std::string> lines;
  ui2d_face* face;
  double pitch;
  int colour;
};

// Always returns the four parts, in the order that place_slot pops them from the end; k scales
// both faces and both pitches.
std::vector<slot_part> slot_parts(const slot_row& s, const slot_texts& t, double k, double column) {
  const bool off = right_stick_off(s);
  ui2d_face* title_face = pmb_font(1, 16 * k);
  ui2d_face* text_face = pmb_font(0, 12.5 * k);
  auto lines = [&](ui2d_face* face, const std::string& text, size_t most) {
    return text.empty() ? std::vector<std::string>() : wrap(face, text, column, most);
  };
  const int text_colour = off ? 0x6B7480 : 0xB9C6D4;
  // At most 3 title lines, 4 description lines, 2 aiming lines and 3 click lines.
  return {{lines(title_face, t.title, 3), title_face, 16.8 * k, off ? 0x7D8794 : 0xEEF3F8},
          {lines(text_face, t.desc, 4), text_face, 13.3 * k, text_colour},
          {lines(text_face, t.fires, 2), text_face, 13.3 * k, text_colour},
          {lines(text_face, t.click, 3), text_face, 13.3 * k, 0xFFE08C}};
}

// The height of the parts, with a gap of 2 k between the title and the rest.
double parts_height(const std::vector<slot_part>& parts, double k) {
  // A one-line title and a two-line description at k = 1 give 16.8 + 26.6 + 2 = 45.4.
  double title = 0, rest = 0;
  for (size_t i = 0; i < parts.size(); ++i) (i == 0 ? title : rest) += double(parts[i].lines.size()) * parts[i].pitch;
  return title + rest + (title > 0 && rest > 0 ? 2 * k : 0);
}

bool parts_fit(const std::vector<slot_part>& parts, double k, const slot_row& s, double column) {
  // Leaves 4 units above and below: LB's 44-unit box takes at most 36, so 45.4 fails.
  if (parts_height(parts, k) > s.h - 8) return false;
  for (const slot_part& p : parts)
    for (const std::string& line : p.lines)
      if (pmb_text_w(p.face, line.c_str()) > column) return false;
  return true;
}

// The slot's texts in the largest face that fits its box, from its own size
// down to 0.55 of it, but none with a line lower than least (design units).
// Where they do not fit at the smallest size allowed, parts are left out
// from the last on, the title last: each part shows whole or not at all.
std::vector<placed_line> place_slot(const slot_row& s, double least) {
  const slot_texts t = texts_of(s);
  // For LB: 178 + 126 - 8 - 221.7 = 74.3 units.
  const double column = s.x + s.w - 8 - s.text_x;
  // The sizes allowed, found first: a face made later could take the place
  // of those the parts hold.
  int layouts = 0;
  while (layouts < 10 && line_units(pmb_font(0, 12.5 * (1 - 0.05 * layouts))) >= least) ++layouts;
  std::vector<slot_part> parts;
  double scale = 0;
  // Takes the first scale at which all parts fit; if none does, the parts stay at the smallest
  // allowed scale. With no allowed scale, parts stays empty and nothing is placed.
  for (int layout = 0; layout < layouts; ++layout) {
    scale = 1 - 0.05 * layout;
    parts = slot_parts(s, t, scale, column);
    if (parts_fit(parts, scale, s, column)) break;
  }
  while (!parts.empty() && !parts_fit(parts, scale, s, column)) parts.pop_back();

  std::vector<placed_line> lines;
  const double height = parts_height(parts, scale);
  // Centres the whole block in the box.
  double y = s.y + (s.h - height) / 2;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The same 2k gap that parts_height counts, added only when the title has lines and later
    // parts add height.
    if (i == 1 && !parts[0].lines.empty() && height > double(parts[0].lines.size()) * parts[0].pitch)
      y += 2 * scale;
    for (const std::string& line : parts[i].lines) {
      // Each line's middle is half a pitch below its top.
      lines.push_back({line, parts[i].face, parts[i].colour, s.text_x, y + parts[i].pitch / 2});
      y += parts[i].pitch;
    }
  }
  return lines;
}

void draw_slot(const slot_row& s, double least) {
  pmb_rrect(0x121A27, line_colour(s), s.x, s.y, s.w, s.h, 10, 2);
  draw_icon(s);
  // The clip keeps lines of a too-wide word, which wrap leaves whole, inside the box.
  pmb_clip_begin(s.x, s.y, s.w, s.h);
  for (const placed_line& line : place_slot(s, least))
    pmb_text(line.face, line.text.c_str(), line.colour, 0, line.x, line.middle);
  pmb_clip_end();
}

}  // namespace

uint8_t* padmap_render(int* w, int* h, double least) {
  // Design area 740 by 450 from 0, 112, which at scale 3 gives 2220 by 1350 pixels, PADMAP_W by
  // PADMAP_H.
  pmb_begin(0, 112, 740, 450);
  draw_pad();
  const std::vector<slot_row>& rows = slots();
  // Every dark underlay is drawn before any coloured line, so where leaders cross, no underlay
  // covers another leader's colour.
  for (const slot_row& s : rows)
    pmb_polyline(s.leader.data(), static_cast<int>(s.leader.size()), LINE_DARK, 6);
  for (const slot_row& s : rows)
    pmb_polyline(s.leader.data(), static_cast<int>(s.leader.size()), line_colour(s), 2.5);
  for (const slot_row& s : rows) {
    const ui2d_point& end = s.leader.back();
    pmb_circle(line_colour(s), LINE_DARK, end.x, end.y, s.dot_r, 1.5);
  }
  // Slots last, so their boxes cover the leaders' starting ends.
  for (const slot_row& s : rows) draw_slot(s, least);
  return pmb_end(w, h);
}

std::vector<padmap_text> padmap_texts(double least) {
  std::vector<padmap_text> texts;
  for (const slot_row& s : slots())
    for (const placed_line& line : place_slot(s, least)) {
      const double h = line_units(line.face);
      texts.push_back({line.text, line.x, line.middle - h / 2, pmb_text_w(line.face, line.text.c_str()), h});
    }
  return texts;
}

bool padmap_titles_shown(double least) {
  for (const slot_row& s : slots()) {
    const std::vector<placed_line> lines = place_slot(s, least);
    // No lines with a non-empty title means even the title, popped last, did not fit, or no scale
    // was allowed.
    if (!texts_of(s).title.empty() && lines.empty()) return false;
  }
  return true;
}

std::vector<padmap_entry> padmap_entries() {
  std::vector<padmap_entry> entries;
  for (const slot_row& s : slots()) {
    const slot_texts t = texts_of(s);
    padmap_entry e;
    e.off = right_stick_off(s);
    e.colour = line_colour(s);
    // A plain button's key is its icon's letter; sticks, the d-pad, Back and Start use their title
    // as the key.
    if (s.kind == SLOT_BUTTON && !s.title_id) {
      e.key = s.icon_text;
      e.key_colour = s.icon_text_colour;
      e.does = t.title;
      e.more = t.desc;
    } else {
      e.key = t.title;
      e.key_colour = e.off ? 0xC8CDD4 : 0x08111B;
      e.does = t.desc;
      // The separator goes in only when both texts are present.
      e.more = t.fires.empty() || t.click.empty() ? t.fires + t.click : t.fires + " \xC2\xB7 " + t.click;
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

uint32_t padmap_signature() {
  // FNV-1a's offset basis and prime, applied to whole ints rather than bytes.
  uint32_t hash = 0x811C9DC5u;
  auto mix = [&hash](int v) {
    hash ^= static_cast<uint32_t>(v);
    hash *= 16777619u;
  };
  for (auto& b : pad_bind) mix(b.load(std::memory_order_relaxed));
  const int dual = pad_dual_stick.load(std::memory_order_relaxed);
  mix(dual);
  mix(dual && pad_aim_autofire.load(std::memory_order_relaxed));  // shown only where the stick aims
  mix(lang_index());
  return hash;
}
