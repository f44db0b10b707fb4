// Layout of the loading screen and the missing-data screen: a dark panel
// with a gold outline over the dimmed window, sized from the picture height.
#include "host/window/startup_layout.h"

#include "host/language.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int GOLD = 0xE6BE46;
constexpr int LABEL = 0xDCC878;
constexpr int WHITE = 0xFFFFFF;
// The missing-data screen's smallest type, drawn whether it fits or not.
constexpr int missing_min_body = 8;

struct fonts {
  ui2d_face *body, *title, *small;
  int S, M, L;
};

fonts fonts_of(const startup_sizes& s) {
  fonts f;
  f.body = ui2d_font_gdi(0, s.body);
  f.title = ui2d_font_gdi(1, s.title);
  f.small = ui2d_font_gdi(0, s.small);
  f.S = s.body;
  f.M = s.body;
  f.L = ui2d_font_height(f.body) + 6;
  return f;
}

fonts fonts_for(int h) { return fonts_of(startup_sizes_for(h)); }

void panel(ui2d_canvas* c, int w, int h, int pw, int ph, int* px, int* py) {
  ui2d_rect_fill(c, 0x000000, 150, 0, 0, w, h);
  *px = (w - pw) / 2;
  *py = (h - ph) / 2;
  ui2d_rrect_fill_alpha(c, 0x0A0C18, 238, *px, *py, pw, ph, 12);
  ui2d_rrect(c, UI2D_NONE, GOLD, *px, *py, pw, ph, 12, 2);
}

void centred_top(ui2d_canvas* c, ui2d_face* face, const std::string& text, int colour,
                 double centre, double top) {
  ui2d_text_top(c, face, text.c_str(), colour, centre - ui2d_text_w(face, text.c_str()) / 2, top);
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

int panel_width(int w) { return int(0.74 * w); }

double widest_label(const fonts& f, const startup_row* rows) {
  double widest = 0;
  for (int i = 0; i < STARTUP_ROWS; ++i)
    if (rows[i].shown) widest = std::max(widest, ui2d_text_w(f.body, rows[i].label.c_str()));
  return widest;
}

}  // namespace

double startup_value_width(int w, int h, const startup_row* rows) {
  const fonts f = fonts_for(h);
  return panel_width(w) - 3 * f.M - widest_label(f, rows);
}

ui2d_canvas* startup_draw_loading(int w, int h, const startup_loading& s) {
  ui2d_canvas* c = ui2d_new(w, h);
  if (!c) return nullptr;
  fonts f = fonts_for(h);
  int shown = 0;
  for (int i = 0; i < STARTUP_ROWS; ++i) shown += s.rows[i].shown ? 1 : 0;
  const double widest = widest_label(f, s.rows);
  int title_h = ui2d_font_height(f.title);
  int B = f.S * 7 / 10, BH = B + 4;
  int pw = panel_width(w);
  int ph = title_h + BH + 2 * (f.M / 2) + 2 * f.M + f.L * (shown + 2);
  int px, py;
  panel(c, w, h, pw, ph, &px, &py);
  double centre = px + pw / 2.0;
  double title_top = py + f.M / 2 + 4;
  centred_top(c, f.title, "BRAKMOOR", 0xFFD75A, centre, title_top);

  double y = title_top + title_h + f.M / 2;
  double value_x = px + f.M + widest + f.M;
  double value_limit = startup_value_width(w, h, s.rows);
  for (int i = 0; i < STARTUP_ROWS; ++i) {
    const startup_row& row = s.rows[i];
    if (!row.shown) continue;
    ui2d_text_top(c, f.body, row.label.c_str(), LABEL, px + f.M, y);
    std::string value = row.busy && row.value.empty() ? "..." : row.value;
    ui2d_text_top(c, f.body, startup_fit(f.body, value, value_limit).c_str(),
                  row.busy ? 0x8890A8 : WHITE, value_x, y);
    y += f.L;
  }

  double bar_x = px + f.M, bar_y = y + f.M / 2;
  int bw = pw - 2 * f.M;
  ui2d_rrect(c, 0x181C34, 0x55597A, bar_x, bar_y, bw, BH, BH / 2.0, 1.5);
  double fw = bw > 1 ? std::max(0.0, s.progress * bw) : 0;
  if (fw > BH)
    ui2d_rrect(c, GOLD, UI2D_NONE, bar_x + 1, bar_y + 1, fw - 2, B + 2, (B + 2) / 2.0, 1);
  else if (fw > 2)
    ui2d_circle(c, 0x7A6A2A, UI2D_NONE, bar_x + 1 + (B + 2) / 2.0, bar_y + 1 + (B + 2) / 2.0,
                (B + 2) / 2.0, 1);
  char percent[16];
  snprintf(percent, sizeof percent, "%d %%", int(100 * s.progress + 0.5));
  ui2d_text(c, f.small, percent, WHITE, 1, bar_x + bw / 2.0, bar_y + BH / 2.0);

  double detail_top = bar_y + BH + f.L / 4;
  centred_top(c, f.small, startup_fit(f.small, s.detail, bw), 0x9AA0C0, centre, detail_top);
  if (s.countdown >= 0) {
    char go[200];
    trf(go, sizeof go, "startup.go", s.countdown);
    centred_top(c, f.body, go, GOLD, centre, detail_top + f.L);
  }
  return c;
}

namespace {

struct missing_line {
  std::string text;
  int kind;  // 0 blank, 1 plain, 2 indented, 3 the folder
};

// compact: a low window's layout, with the panel as wide as the window,
// close lines and a third of a line for a blank one.
ui2d_canvas* draw_missing_at(int w, int h, const std::string& folder, const std::string& intro,
                             fonts f, bool always, startup_missing_layout* placed,
                             bool compact = false) {
  if (compact) {
    f.L = ui2d_font_height(f.body) + 1;
    f.M = 4;
  }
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
  // How to try the program without the game: the command, whole, as the
  // folder is shown.
  add("startup.missing.synthetic", tw, 1);
  if (lines.size() < 28) lines.push_back({"bash tools/synthetic_data.sh", 3});
  blank();
  add("startup.missing.6", tw, 1);

  int title_h = ui2d_font_height(f.title);
  auto step = [&](const missing_line& line) { return line.kind || !compact ? f.L : f.L / 3; };
  int ph = title_h + 3 * f.M;
  for (const missing_line& line : lines) ph += step(line);
  if (!always && ph > (compact ? h - 4 : 0.95 * h)) return nullptr;
  ui2d_canvas* c = ui2d_new(w, h);
  if (!c) return nullptr;
  int px, py;
  panel(c, w, h, pw, ph, &px, &py);
  auto place = [&](ui2d_face* face, const std::string& text, double x, double top) {
    if (placed)
      placed->lines.push_back({text, ui2d_font_size(face), x, top, ui2d_text_w(face, text.c_str()),
                               double(ui2d_font_height(face))});
  };
  if (placed) *placed = {px, py, pw, ph, {}};
  double title_top = py + f.M / 2 + 4;
  const std::string title = tr("startup.missing.title");
  centred_top(c, f.title, title, 0xFF7A66, px + pw / 2.0, title_top);
  place(f.title, title, px + pw / 2.0 - ui2d_text_w(f.title, title.c_str()) / 2, title_top);
  double y = title_top + title_h + f.M;
  for (const missing_line& line : lines) {
    const double x = px + (line.kind == 2 ? 2 : 1) * f.M;
    const int colour = line.kind == 1 ? WHITE : line.kind == 2 ? LABEL : 0xFFD75A;
    if (line.kind) {
      ui2d_text_top(c, f.body, line.text.c_str(), colour, x, y);
      place(f.body, line.text, x, y);
    }
    y += step(line);
  }
  return c;
}

}  // namespace

std::string startup_missing_intro(long long size, long long needed) {
  if (size < 0) return tr("startup.missing.1");
  char text[600];
  return trf(text, sizeof text, "startup.missing.short", static_cast<int>(size), static_cast<int>(needed));
}

ui2d_canvas* startup_draw_missing(int w, int h, const std::string& folder, const std::string& intro,
                                  double* factor, startup_missing_layout* placed) {
  for (double k : {1.0, 0.85, 0.72, 0.62, 0.5}) {
    if (factor) *factor = k;
    if (ui2d_canvas* c = draw_missing_at(w, h, folder, intro, fonts_for(int(h * k)), false, placed))
      return c;
  }
  // Below a height of 364 the sizes no longer follow it: a low window
  // takes smaller type, so that the text fits the window whole.
  const startup_sizes floor = startup_sizes_for(0);
  for (int body = floor.body; body > missing_min_body; --body) {
    const startup_sizes s{body, body * floor.title / floor.body, body * floor.small / floor.body};
    if (ui2d_canvas* c = draw_missing_at(w, h, folder, intro, fonts_of(s), false, placed)) return c;
  }
  const startup_sizes least{missing_min_body, missing_min_body * floor.title / floor.body,
                            missing_min_body * floor.small / floor.body};
  // The smallest windows (320 x 200): the compact layout.
  for (int body = floor.body; body > missing_min_body; --body) {
    const startup_sizes s{body, body * floor.title / floor.body, body * floor.small / floor.body};
    if (ui2d_canvas* c = draw_missing_at(w, h, folder, intro, fonts_of(s), false, placed, true)) return c;
  }
  return draw_missing_at(w, h, folder, intro, fonts_of(least), true, placed, true);
}
