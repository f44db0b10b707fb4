// Layout of the loading screen and the missing-data screen: a dark panel
// with a gold outline over the dimmed window, sized from the picture height.
#include "host/window/startup_layout.h"

#include "host/language.h"
#include "host/window/menu.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int GOLD = 0xE6BE46;
constexpr int LABEL = 0xDCC878;
constexpr int WHITE = 0xFFFFFF;

// A layout's faces and spacing: the body's size S, the margin M and the
// line step L.
struct fonts {
  ui2d_face *body, *title, *small;
  int S, M, L;
  // Close lines, narrow margins and a panel as wide as the window allows:
  // the lowest windows' layout (320 x 200).
  bool compact;
};

fonts fonts_of(const startup_sizes& s, bool compact = false) {
  fonts f;
  f.body = ui2d_font_gdi(0, s.body);
  f.title = ui2d_font_gdi(1, s.title);
  f.small = ui2d_font_gdi(0, s.small);
  f.S = s.body;
  f.M = compact ? 4 : s.body;
  f.L = ui2d_font_height(f.body) + (compact ? 0 : 6);
  f.compact = compact;
  return f;
}

// Type smaller than a screen's own in a low window's proportions, none of
// it below the least legible size.
startup_sizes shrunk(int body, int least) {
  const startup_sizes low = startup_sizes_for(0);
  return {body, body * low.title / low.body, std::max(least, body * low.small / low.body)};
}

// The type a screen tries in turn until its texts fit: its own sizes
// first, then smaller type down to the least size the menu draws, then the
// same in the compact layout. The last is drawn whether it fits or not.
// Sizes, not faces: the canvas keeps only so many faces at a time.
struct face_try {
  startup_sizes sizes;
  bool compact = false;
};

std::vector<face_try> faces_to_try(const std::vector<startup_sizes>& own, int h) {
  const int least = menu_min_text(h);
  std::vector<face_try> tries;
  for (const startup_sizes& s : own) tries.push_back({s});
  const int from = std::max(own.back().body, least);
  for (int body = from - 1; body >= least; --body) tries.push_back({shrunk(body, least)});
  for (int body = from; body >= least; --body) tries.push_back({shrunk(body, least), true});
  return tries;
}

void panel(ui2d_canvas* c, int w, int h, int pw, int ph, int* px, int* py) {
  ui2d_rect_fill(c, 0x000000, 150, 0, 0, w, h);
  *px = (w - pw) / 2;
  *py = (h - ph) / 2;
  ui2d_rrect_fill_alpha(c, 0x0A0C18, 238, *px, *py, pw, ph, 12);
  ui2d_rrect(c, UI2D_NONE, GOLD, *px, *py, pw, ph, 12, 2);
}

// Draws the text with its top-left corner at x, top and notes where.
void text_at(ui2d_canvas* c, startup_placed* placed, ui2d_face* face, const std::string& text,
             int colour, double x, double top) {
  ui2d_text_top(c, face, text.c_str(), colour, x, top);
  if (placed)
    placed->lines.push_back({text, ui2d_font_size(face), x, top, ui2d_text_w(face, text.c_str()),
                             double(ui2d_font_height(face))});
}

void centred_top(ui2d_canvas* c, startup_placed* placed, ui2d_face* face, const std::string& text,
                 int colour, double centre, double top) {
  text_at(c, placed, face, text, colour, centre - ui2d_text_w(face, text.c_str()) / 2, top);
}

bool fits(ui2d_face* face, const std::string& text, double limit) {
  return ui2d_text_w(face, text.c_str()) <= limit;
}

// Bytes of the last character (a whole UTF-8 sequence).
size_t last_char_start(const std::string& s) {
  size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

size_t first_char_length(const std::string& s) {
  size_t i = 1;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace

startup_sizes startup_sizes_for(int h) {
  startup_sizes s;
  if (h < 364) {
    s.body = 16;
    s.title = 21;
  } else {
    int f = h / 26 + 6;
    s.body = int(0.8 * f);
    s.title = int(1.08 * f);
  }
  s.small = int(0.82 * s.body);
  return s;
}

std::string startup_fit(ui2d_face* face, const std::string& text, double limit) {
  if (text.size() <= 1 || fits(face, text, limit)) return text;
  std::string base = text;
  while (!base.empty()) {
    base.erase(last_char_start(base));
    if (base.size() == 1 && static_cast<unsigned char>(base[0]) < 0x80) return base;
    if (base.empty()) break;
    if (fits(face, base + "...", limit)) return base + "...";
  }
  return fits(face, "...", limit) ? "..." : "";
}

std::string startup_fit_front(ui2d_face* face, const std::string& text, double limit) {
  if (fits(face, text, limit)) return text;
  std::string rest = text;
  while (!rest.empty()) {
    rest.erase(0, first_char_length(rest));
    if (fits(face, "..." + rest, limit)) return "..." + rest;
  }
  return "...";
}

std::vector<std::string> startup_wrap(ui2d_face* face, const std::string& input, double limit) {
  std::string text = input.substr(0, ui2d_text_cut(input.c_str(), 1023));
  std::vector<std::string> lines;
  std::string line;
  auto finish = [&] {
    if (lines.size() < 8) lines.push_back(line.substr(0, ui2d_text_cut(line.c_str(), 199)));
    line.clear();
  };
  size_t at = 0;
  while (at < text.size()) {
    size_t start = text.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    at = end;
    if (line.empty()) {
      line = word;
    } else if (fits(face, line + " " + word, limit)) {
      line += " " + word;
    } else {
      finish();
      line = word;
    }
  }
  if (!line.empty()) finish();
  return lines;
}

namespace {

// A narrow window gives the panel all but a margin, as the menu's does.
int loading_panel_width(int w, bool compact) {
  return compact ? w - 8 : std::max(int(0.74 * w), std::min(w - 16, 460));
}

double widest_label(const fonts& f, const startup_row* rows) {
  double widest = 0;
  for (int i = 0; i < STARTUP_ROWS; ++i)
    if (rows[i].shown) widest = std::max(widest, ui2d_text_w(f.body, rows[i].label.c_str()));
  return widest;
}

std::string value_shown(const startup_row& row) { return row.busy && row.value.empty() ? "..." : row.value; }

// A value too wide for its row goes on in a second line, broken at the
// last space that leaves the first within the limit; what the second
// cannot hold is cut at its end.
std::vector<std::string> value_lines(ui2d_face* face, const std::string& value, double limit) {
  if (fits(face, value, limit)) return {value};
  for (size_t sp = value.rfind(' '); sp != std::string::npos && sp > 0; sp = value.rfind(' ', sp - 1))
    if (fits(face, value.substr(0, sp), limit))
      return {value.substr(0, sp), startup_fit(face, value.substr(sp + 1), limit)};
  return {startup_fit(face, value, limit)};
}

// The loading screen's panel and bar in one set of faces. Whether it fits
// depends on the rows only, so that the faces chosen stay while the detail
// and the countdown change.
struct loading_layout {
  fonts f;
  int title_h = 0, B = 0, BH = 0, pw = 0, ph = 0;
  double widest = 0, value_limit = 0;
  std::vector<std::string> values[STARTUP_ROWS];  // each shown row's value, in one line or two
  int cut = 0;                                    // values not shown whole
  std::string go;  // the countdown's text, at its longest
  bool fits = false;
};

loading_layout lay_out_loading(int w, int h, const startup_loading& s, const face_try& t) {
  loading_layout L;
  L.f = fonts_of(t.sizes, t.compact);
  const fonts& f = L.f;
  L.widest = widest_label(f, s.rows);
  L.title_h = ui2d_font_height(f.title);
  L.B = f.S * 7 / 10;
  L.BH = L.B + 4;
  L.pw = loading_panel_width(w, f.compact);
  L.value_limit = L.pw - 3 * f.M - L.widest;
  int lines = 0;
  for (int i = 0; i < STARTUP_ROWS; ++i) {
    if (!s.rows[i].shown) continue;
    const std::string value = value_shown(s.rows[i]);
    std::vector<std::string>& shown = L.values[i] = value_lines(f.body, value, L.value_limit);
    lines += int(shown.size());
    L.cut += (shown.size() == 1 ? shown[0] : shown[0] + " " + shown[1]) != value;
  }
  L.ph = L.title_h + L.BH + 2 * (f.M / 2) + 2 * f.M + f.L * (lines + 2);
  // In the compact layout the panel as sized above would end inside the
  // countdown: it ends a little under it instead.
  const int countdown_bottom = f.M / 2 + 4 + L.title_h + f.M / 2 + f.L * lines + f.M / 2 + L.BH +
                               f.L / 4 + f.L + ui2d_font_height(f.body);
  L.ph = std::max(L.ph, countdown_bottom + f.M / 2 + 2);
  char go[200];
  L.go = trf(go, sizeof go, "startup.go", 2);
  const double inside = L.pw - 2 * f.M;
  L.fits = L.ph + 4 <= h && fits(f.title, "BRAKMOOR", inside) && fits(f.body, L.go, inside) &&
           L.widest <= (L.pw - 3 * f.M) / 2.0;
  return L;
}

// Of the layouts that fit, the first (the largest type) of those that cut
// the fewest values: a narrow window's wider compact panel may show a
// value whole that the roomier layout cuts.
loading_layout choose_loading(int w, int h, const startup_loading& s) {
  const std::vector<face_try> tries = faces_to_try({startup_sizes_for(h)}, h);
  size_t best = tries.size() - 1;
  int fewest = STARTUP_ROWS + 1;
  for (size_t i = 0; i < tries.size() && fewest > 0; ++i) {
    const loading_layout L = lay_out_loading(w, h, s, tries[i]);
    if (!L.fits) continue;
    if (L.cut < fewest) {
      best = i;
      fewest = L.cut;
    }
  }
  // Laid out again: the faces of the layouts tried since may have taken
  // its faces' places.
  return lay_out_loading(w, h, s, tries[best]);
}

}  // namespace

ui2d_canvas* startup_draw_loading(int w, int h, const startup_loading& s, startup_placed* placed) {
  ui2d_canvas* c = ui2d_new(w, h);
  if (!c) return nullptr;
  const loading_layout L = choose_loading(w, h, s);
  const fonts& f = L.f;
  int px, py;
  panel(c, w, h, L.pw, L.ph, &px, &py);
  if (placed) *placed = {px, py, L.pw, L.ph, {}};
  double centre = px + L.pw / 2.0;
  double title_top = py + f.M / 2 + 4;
  centred_top(c, placed, f.title, "BRAKMOOR", 0xFFD75A, centre, title_top);

  double y = title_top + L.title_h + f.M / 2;
  double value_x = px + f.M + L.widest + f.M;
  for (int i = 0; i < STARTUP_ROWS; ++i) {
    const startup_row& row = s.rows[i];
    if (!row.shown) continue;
    text_at(c, placed, f.body, row.label, LABEL, px + f.M, y);
    for (const std::string& line : L.values[i]) {
      text_at(c, placed, f.body, line, row.busy ? 0x8890A8 : WHITE, value_x, y);
      y += f.L;
    }
  }

  const int B = L.B, BH = L.BH;
  double bar_x = px + f.M, bar_y = y + f.M / 2;
  int bw = L.pw - 2 * f.M;
  if (placed) {
    placed->bar_x = bar_x;
    placed->bar_y = bar_y;
    placed->bar_w = bw;
    placed->bar_h = BH;
  }
  ui2d_rrect(c, 0x181C34, 0x55597A, bar_x, bar_y, bw, BH, BH / 2.0, 1.5);
  double fw = bw > 1 ? std::max(0.0, s.progress * bw) : 0;
  if (fw > BH)
    ui2d_rrect(c, GOLD, UI2D_NONE, bar_x + 1, bar_y + 1, fw - 2, B + 2, (B + 2) / 2.0, 1);
  else if (fw > 2)
    ui2d_circle(c, 0x7A6A2A, UI2D_NONE, bar_x + 1 + (B + 2) / 2.0, bar_y + 1 + (B + 2) / 2.0,
                (B + 2) / 2.0, 1);
  char percent[16];
  snprintf(percent, sizeof percent, "%d %%", int(100 * s.progress + 0.5));
  centred_top(c, placed, f.small, percent, WHITE, bar_x + bw / 2.0,
              bar_y + BH / 2.0 - ui2d_font_height(f.small) / 2);

  double detail_top = bar_y + BH + f.L / 4;
  centred_top(c, placed, f.small, startup_fit(f.small, s.detail, bw), 0x9AA0C0, centre, detail_top);
  if (s.countdown >= 0) {
    char go[200];
    trf(go, sizeof go, "startup.go", s.countdown);
    centred_top(c, placed, f.body, go, GOLD, centre, detail_top + f.L);
  }
  return c;
}

namespace {

constexpr const char* synthetic_program = "bash tools/synthetic_data.sh";

// In single quotes, a quote in it closed, escaped and opened again.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct missing_line {
  std::string text;
  int kind;  // 0 blank, 1 plain, 2 indented, 3 the folder
};

// The missing-data picture in one set of faces; null when always is false
// and the panel would not fit the window.
ui2d_canvas* draw_missing_at(int w, int h, const std::string& folder, const std::string& intro,
                             const face_try& t, bool always, startup_placed* placed) {
  const fonts f = fonts_of(t.sizes, t.compact);
  const bool compact = f.compact;
  int pw = compact ? w - 8 : int(0.8 * w);
  double tw = pw - 2 * f.M;
  std::vector<missing_line> lines;
  auto add_text = [&](const std::string& text, double limit, int kind) {
    for (std::string& line : startup_wrap(f.body, text, limit))
      if (lines.size() < 28) lines.push_back({std::move(line), kind});
  };
  auto add = [&](const char* id, double limit, int kind) { add_text(tr(id), limit, kind); };
  auto blank = [&] {
    if (lines.size() < 28) lines.push_back({"", 0});
  };
  add_text(intro, tw, 1);
  blank();
  add("startup.missing.2", tw, 1);
  if (lines.size() < 28) lines.push_back({startup_fit_front(f.body, folder, tw - f.M), 3});
  add("startup.missing.3", tw - f.M, 2);
  add("startup.missing.4", tw - f.M, 2);
  blank();
  add("startup.missing.5", tw, 1);
  blank();
  // How to try the program without the game: the command that writes into
  // the folder shown above, which it names as that line does, cut at its
  // front when too long.
  add("startup.missing.synthetic", tw, 1);
  if (lines.size() < 28) {
    const std::string program = std::string(synthetic_program) + " ";
    const double room = tw - f.M - ui2d_text_w(f.body, program.c_str());
    lines.push_back({program + startup_fit_front(f.body, shell_quoted(folder), room), 3});
  }
  blank();
  add("startup.missing.6", tw, 1);

  int title_h = ui2d_font_height(f.title);
  // A compact blank line is a third of a line; in the last layout, when
  // the text is still too long, it takes no room at all.
  int blank_step = compact ? f.L / 3 : f.L;
  auto step = [&](const missing_line& line) { return line.kind ? f.L : blank_step; };
  auto panel_height = [&] {
    int ph = title_h + 3 * f.M;
    for (const missing_line& line : lines) ph += step(line);
    return ph;
  };
  int ph = panel_height();
  const std::string title = tr("startup.missing.title");
  const bool fit = ph <= (compact ? h - 4 : 0.95 * h) && fits(f.title, title, pw - 2 * f.M);
  if (!always && !fit) return nullptr;
  if (!fit && compact) {
    blank_step = 0;
    ph = panel_height();
  }
  ui2d_canvas* c = ui2d_new(w, h);
  if (!c) return nullptr;
  int px, py;
  panel(c, w, h, pw, ph, &px, &py);
  if (placed) *placed = {px, py, pw, ph, {}};
  double title_top = py + f.M / 2 + 4;
  centred_top(c, placed, f.title, title, 0xFF7A66, px + pw / 2.0, title_top);
  double y = title_top + title_h + f.M;
  for (const missing_line& line : lines) {
    const double x = px + (line.kind == 2 ? 2 : 1) * f.M;
    const int colour = line.kind == 1 ? WHITE : line.kind == 2 ? LABEL : 0xFFD75A;
    if (line.kind) text_at(c, placed, f.body, line.text, colour, x, y);
    y += step(line);
  }
  return c;
}

}  // namespace

std::string startup_synthetic_command(const std::string& folder) {
  return std::string(synthetic_program) + " " + shell_quoted(folder);
}

std::string startup_data_value(const char* description, bool unusual, unsigned crc) {
  if (!unusual) return description ? description : "";
  char value[200];
  std::snprintf(value, sizeof value, "BKM  (CRC32 %08X, %s)", crc, tr("startup.data_unusual"));
  return value;
}

std::string startup_missing_intro(long long size, long long needed) {
  if (size < 0) return tr("startup.missing.1");
  char text[600];
  return trf(text, sizeof text, "startup.missing.short", static_cast<int>(size), static_cast<int>(needed));
}

ui2d_canvas* startup_draw_missing(int w, int h, const std::string& folder, const std::string& intro,
                                  double* factor, startup_placed* placed) {
  const double factors[] = {1.0, 0.85, 0.72, 0.62, 0.5};
  std::vector<startup_sizes> own;
  for (double k : factors) own.push_back(startup_sizes_for(int(h * k)));
  const std::vector<face_try> tries = faces_to_try(own, h);
  for (size_t i = 0; i < tries.size(); ++i) {
    if (factor) *factor = factors[std::min(i, std::size(factors) - 1)];
    if (ui2d_canvas* c = draw_missing_at(w, h, folder, intro, tries[i], i + 1 == tries.size(), placed))
      return c;
  }
  return nullptr;
}
