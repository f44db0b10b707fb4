// The menu drawn as one RGBA picture: panel, title, tab chips, rows,
// pictures, status, hint and footer. The backdrop and the scaled pictures
// are cached, since the main loop redraws on every change of the redraw key.
#include "graphics/png_codec.h"
#include "host/language.h"
#include "platform/platform.h"
#include "host/window/menu.h"
#include "host/window/menu_layout.h"
#include "host/window/pad_picture.h"
#include "host/window/startup_layout.h"
#include "host/window/ui2d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int panel_colour = 0x0A0C18;
constexpr int panel_alpha = 238;
// The line between the list and the hint area, this far above the hints.
constexpr int separator_above_hints = 10;

struct backdrop_cache {
  int w = 0, h = 0, px = 0, py = 0, pw = 0, ph = 0;
  std::vector<uint8_t> rgba;
};
backdrop_cache backdrop;

// Pictures arrive malloc'd (decoder, pad renderer) and are kept as they
// are: a gamepad picture is some 12 MB, too much to copy.
struct free_bytes {
  void operator()(uint8_t* p) const { std::free(p); }
};

struct picture {
  std::string key;
  uint32_t sig = 0;
  int used = 0;
  int w = 0, h = 0;
  std::unique_ptr<uint8_t[], free_bytes> rgba;  // w x h RGBA, null when unread
  int sw = 0, sh = 0;
  std::vector<uint8_t> scaled;
};
picture file_pictures[4];
picture pad_pictures[4];
int pad_next = 0;

// Box filter over the alpha-weighted source, composited on the panel
// colour; the result never equals the panel colour or black, so the
// panel's alpha treatment never touches picture pixels.
void scale_picture(picture& p, int tw, int th) {
  if (p.sw == tw && p.sh == th && !p.scaled.empty()) return;
  p.sw = tw;
  p.sh = th;
  p.scaled.assign(size_t(tw) * th * 4, 0);
  const double pr = (panel_colour >> 16) & 255, pg = (panel_colour >> 8) & 255,
               pb = panel_colour & 255;
  for (int y = 0; y < th; ++y) {
    int y0 = int(int64_t(y) * p.h / th), y1 = int(int64_t(y + 1) * p.h / th);
    if (y1 <= y0) y1 = std::min(y0 + 1, p.h);
    for (int x = 0; x < tw; ++x) {
      int x0 = int(int64_t(x) * p.w / tw), x1 = int(int64_t(x + 1) * p.w / tw);
      if (x1 <= x0) x1 = std::min(x0 + 1, p.w);
      double sr = 0, sg = 0, sb = 0, sa = 0;
      int n = 0;
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          const uint8_t* s = &p.rgba[(size_t(sy) * p.w + sx) * 4];
          sr += s[0] * double(s[3]);
          sg += s[1] * double(s[3]);
          sb += s[2] * double(s[3]);
          sa += s[3];
          ++n;
        }
      uint8_t* d = &p.scaled[(size_t(y) * tw + x) * 4];
      int r = int(pr), g = int(pg), b = int(pb);
      if (n > 0) {
        double cover = sa / (255.0 * n);
        double cr = sa > 0 ? sr / sa : 0, cg = sa > 0 ? sg / sa : 0, cb = sa > 0 ? sb / sa : 0;
        r = int(std::lround(cr * cover + pr * (1 - cover)));
        g = int(std::lround(cg * cover + pg * (1 - cover)));
        b = int(std::lround(cb * cover + pb * (1 - cover)));
      }
      if (((r << 16) | (g << 8) | b) == panel_colour) b = 25;
      if (r == 0 && g == 0 && b == 0) r = g = b = 1;
      d[0] = uint8_t(r);
      d[1] = uint8_t(g);
      d[2] = uint8_t(b);
      d[3] = 255;
    }
  }
}

picture* file_picture(const char* path) {
  for (picture& p : file_pictures)
    if (p.used && p.key == path) return p.rgba ? &p : nullptr;
  for (picture& p : file_pictures) {
    if (p.used) continue;
    p.used = 1;
    p.key = path;
    int w = 0, h = 0;
    uint8_t* px = png_read_rgba(path, &w, &h);
    if (px && w > 0 && h > 0) {
      p.w = w;
      p.h = h;
      p.rgba.reset(px);
    } else {
      std::free(px);
    }
    return p.rgba ? &p : nullptr;
  }
  return nullptr;
}

picture* pad_picture(double least) {
  uint32_t sig = padmap_signature() ^ uint32_t(std::lround(least * 4)) * 0x9E3779B1u;
  for (picture& p : pad_pictures)
    if (p.used && p.sig == sig) return p.rgba ? &p : nullptr;
  picture& p = pad_pictures[pad_next];
  pad_next = (pad_next + 1) % 4;
  p = picture();
  p.used = 1;
  p.sig = sig;
  int w = 0, h = 0;
  uint8_t* px = padmap_render(&w, &h, least);
  if (px && w > 0 && h > 0) {
    p.w = w;
    p.h = h;
    p.rgba.reset(px);
  } else {
    std::free(px);
  }
  return p.rgba ? &p : nullptr;
}

// The language's own variant of a picture ("x_de.png"), when there is one.
std::string localised_path(const char* path) {
  const char* code = lang_current();
  if (!std::strcmp(code, "en")) return path;
  const char* dot = std::strrchr(path, '.');
  if (!dot) return path;
  std::string variant = std::string(path, dot) + "_" + code + dot;
  return file_exists(variant.c_str()) ? variant : std::string(path);
}

void blit(ui2d_canvas* canvas, const std::vector<uint8_t>& src, int sw, int sh, int x, int y) {
  int cw = 0, ch = 0;
  uint8_t* dst = ui2d_px(canvas, &cw, &ch);
  for (int j = 0; j < sh; ++j) {
    if (y + j < 0 || y + j >= ch) continue;
    for (int i = 0; i < sw; ++i) {
      if (x + i < 0 || x + i >= cw) continue;
      std::memcpy(&dst[(size_t(y + j) * cw + x + i) * 4], &src[(size_t(j) * sw + i) * 4], 4);
    }
  }
}

// Labels keep their leading blanks as an indent; only the rest is translated.
std::string label_text(const char* label) {
  size_t blanks = std::strspn(label, " ");
  return std::string(label, blanks) + tr(label + blanks);
}

bool is_info(const menu_item& item) { return item.kind == MI_SEP && item.info && item.label[0]; }

void make_backdrop(int w, int h, int px, int py, int pw, int ph) {
  if (backdrop.w == w && backdrop.h == h && backdrop.px == px && backdrop.py == py &&
      backdrop.pw == pw && backdrop.ph == ph && !backdrop.rgba.empty())
    return;
  ui2d_canvas* c = ui2d_new(w, h);
  if (!c) {
    backdrop.rgba.clear();
    return;
  }
  ui2d_rect_fill(c, 0x000000, 120, 0, 0, w, h);
  ui2d_rrect_fill_alpha(c, panel_colour, 255, px, py, pw, ph, 12);
  ui2d_rrect(c, UI2D_NONE, 0xE6BE46, px, py, pw, ph, 12, 2);
  int cw = 0, ch = 0;
  uint8_t* d = ui2d_px(c, &cw, &ch);
  for (int y = std::max(0, py); y < std::min(h, py + ph); ++y)
    for (int x = std::max(0, px); x < std::min(w, px + pw); ++x) {
      uint8_t* q = &d[(size_t(y) * w + x) * 4];
      if (((q[0] << 16) | (q[1] << 8) | q[2]) == panel_colour) q[3] = panel_alpha;
    }
  backdrop.rgba.assign(d, d + size_t(w) * h * 4);
  backdrop.w = w;
  backdrop.h = h;
  backdrop.px = px;
  backdrop.py = py;
  backdrop.pw = pw;
  backdrop.ph = ph;
  ui2d_free(c);
}

}  // namespace

namespace {

// Draws a line of text, or without a canvas only places it, and keeps
// where it went.
struct painter {
  ui2d_canvas* canvas;
  std::vector<menu_placed_text>* placed;

  double text(int part, int item, ui2d_face* face, const std::string& s, int colour, double x,
              double top) const {
    const double end = canvas ? ui2d_text_top(canvas, face, s.c_str(), colour, x, top)
                              : x + ui2d_text_w(face, s.c_str());
    if (placed)
      placed->push_back({part, item, s, ui2d_font_size(face), x, top, end - x,
                         double(ui2d_font_height(face))});
    return end;
  }
  double centred(int part, int item, ui2d_face* face, const std::string& s, int colour,
                 double centre, double top) const {
    return text(part, item, face, s, colour, centre - ui2d_text_w(face, s.c_str()) / 2, top);
  }
};

menu_frame frame_of(const menu_layout& L) {
  menu_frame f;
  f.x = L.px;
  f.y = L.py;
  f.w = L.pw;
  f.h = L.ph;
  f.hint_top = L.hint_top;
  f.hint_area = L.hint_area;
  f.hint_rule = L.hint_top - separator_above_hints;
  f.status_x = L.px + L.scaled(22);
  f.status_top = L.hint_top - 6;
  f.status_width = L.pw - 2 * L.scaled(22);
  f.footer_top = L.footer_top;
  return f;
}

// The first line drawn follows the cursor; a heading just above it comes
// into view with it.
void scroll(menu* m, const menu_layout& L) {
  auto height_of = [&](int i) { return is_info(m->items[i]) ? L.info_h : L.row_h; };
  auto rows_fit = [&](int from, int to) {
    int total = 0;
    for (int i = from; i <= to; ++i) total += height_of(i);
    return total <= L.visible;
  };
  if (m->first < L.begin || m->first >= std::max(L.end, L.begin + 1)) m->first = L.begin;
  if (L.tabs && m->tab_focus) return;
  if (m->cursor < m->first) {
    m->first = m->cursor;
  } else {
    while (m->first < m->cursor && !rows_fit(m->first, m->cursor)) ++m->first;
  }
  int above = m->first - 1;
  if (above >= L.begin && !menu_selectable(m->items[above]) &&
      (m->cursor < m->first || rows_fit(above, m->cursor)))
    --m->first;
  // On the last selectable item, the headings and information lines
  // after it come into view as far as they fit: nothing else would ever
  // show them.
  int tail = m->cursor + 1;
  while (tail < L.end && !menu_selectable(m->items[tail]) && m->items[tail].kind != MI_IMAGE) ++tail;
  if (tail == L.end && tail > m->cursor + 1)
    while (m->first < m->cursor && !rows_fit(m->first, tail - 1)) ++m->first;
}

// The gamepad picture's labels as a legend, where the picture would show
// them smaller than legible: each control on a key in its slot's colour,
// what it does and more about that, in as many columns as the box takes
// and the largest face that fits, no smaller than legible; without the
// more when all does not fit, and nothing where not even that fits.
void draw_pad_legend(const painter& P, const menu_layout& L, int x, int y, int box_w, int box_h) {
  const std::vector<padmap_entry> entries = padmap_entries();
  const int n = int(entries.size());
  for (const bool with_more : {true, false})
    for (int size = L.sz.base; size >= L.min_size; --size) {
      ui2d_face* face = ui2d_font_gdi(0, size);
      ui2d_face* bold = ui2d_font_gdi(1, size);
      const int pitch = ui2d_font_height(face) + 2;
      const double pad = size / 2.0, gap = 2 * size;
      auto more_of = [&](const padmap_entry& e) { return with_more ? e.more : std::string(); };
      // Filled down the columns, each as wide as its entries: the fewest
      // columns the box's width takes.
      int rows = 0;
      std::vector<double> key_w, col_w;
      double total = 0;
      for (int cols = std::max(1, (n * pitch + box_h - 1) / std::max(1, box_h)); cols <= n; ++cols) {
        rows = (n + cols - 1) / cols;
        key_w.assign(size_t(cols), 0);
        col_w.assign(size_t(cols), 0);
        for (int i = 0; i < n; ++i)
          key_w[size_t(i / rows)] =
              std::max(key_w[size_t(i / rows)], ui2d_text_w(bold, entries[size_t(i)].key.c_str()) + 2 * pad);
        for (int i = 0; i < n; ++i) {
          const padmap_entry& e = entries[size_t(i)];
          double w = key_w[size_t(i / rows)] + pad + ui2d_text_w(bold, e.does.c_str());
          if (!more_of(e).empty()) w += pad + ui2d_text_w(face, more_of(e).c_str());
          col_w[size_t(i / rows)] = std::max(col_w[size_t(i / rows)], w);
        }
        total = (cols - 1) * gap;
        for (double w : col_w) total += w;
        if (total <= box_w) break;
      }
      if (rows == 0 || rows * pitch > box_h || total > box_w) continue;
      double ex = x + (box_w - total) / 2;
      const double top = y + (box_h - rows * pitch) / 2.0;
      for (int i = 0; i < n; ++i) {
        const padmap_entry& e = entries[size_t(i)];
        const size_t c = size_t(i / rows);
        if (i > 0 && i % rows == 0) ex += col_w[c - 1] + gap;
        const double ey = top + (i % rows) * pitch;
        const double chip_w = ui2d_text_w(bold, e.key.c_str()) + 2 * pad;
        if (P.canvas) ui2d_rrect(P.canvas, e.colour, UI2D_NONE, ex, ey + 1, chip_w, pitch - 2, 4, 0);
        P.text(MT_LEGEND, -1, bold, e.key, e.key_colour, ex + pad, ey);
        const double end = P.text(MT_LEGEND, -1, bold, e.does, e.off ? 0x7D8794 : 0xEEF3F8, ex + key_w[c] + pad, ey);
        if (!more_of(e).empty())
          P.text(MT_LEGEND, -1, face, more_of(e), e.off ? 0x6B7480 : 0xB9C6D4, end + pad, ey);
      }
      return;
    }
}

// The size of the largest face whose line is no higher than h pixels, as
// the menu's faces are sized.
int face_size_of_line(double h) {
  int size = 6;
  while (size < 160 && ui2d_font_height(ui2d_font_gdi(0, size + 1)) <= h + 1e-9) ++size;
  return size;
}

// A picture fitted into the box. The gamepad picture's texts have lines no
// lower than the menu's smallest face; where that leaves a slot without
// its title, the picture makes way for its legend.
void draw_picture(const painter& P, const menu_layout& L, const menu_item& item, int x, int y, int box_w,
                  int box_h) {
  if (box_w <= 7 || box_h <= 7 || !item.image) return;
  const bool pad = !std::strcmp(item.image, "@padmap");
  double least = 0;
  if (pad) {
    const double scale = std::min(double(box_w) / PADMAP_W, double(box_h) / PADMAP_H);
    const double per_unit = scale * PADMAP_W / PADMAP_DESIGN_W;
    // In the picture's units, rounded up to a quarter, so that windows of
    // nearly the same size share one picture.
    least = std::ceil(4 * ui2d_font_height(ui2d_font_gdi(0, L.min_size)) / per_unit) / 4;
    if (!padmap_titles_shown(least)) {
      draw_pad_legend(P, L, x, y, box_w, box_h);
      return;
    }
    if (P.placed) {
      const double left = x + (box_w - std::max(1, int(PADMAP_W * scale))) / 2;
      const double top = y + (box_h - std::max(1, int(PADMAP_H * scale))) / 2;
      for (const padmap_text& t : padmap_texts(least)) {
        const double h = t.h * per_unit;
        P.placed->push_back({MT_PAD_LABEL, -1, t.text, face_size_of_line(h), left + t.x * per_unit,
                             top + (t.top - 112) * per_unit, t.w * per_unit, h});
      }
    }
  }
  ui2d_canvas* canvas = P.canvas;
  if (!canvas) return;
  picture* p = pad ? pad_picture(least) : file_picture(localised_path(item.image).c_str());
  if (!p) return;
  double scale = std::min(double(box_w) / p->w, double(box_h) / p->h);
  int tw = std::max(1, int(p->w * scale)), th = std::max(1, int(p->h * scale));
  scale_picture(*p, tw, th);
  blit(canvas, p->scaled, tw, th, x + (box_w - tw) / 2, y + (box_h - th) / 2);
}

int tab_item_of(const menu* m, int tab) {
  int seen = -1;
  for (int i = 0; i < m->count; ++i)
    if (m->items[i].kind == MI_TAB && ++seen == tab) return i;
  return -1;
}

void draw_tabs(const menu* m, const menu_layout& L, const painter& P) {
  const int bar_top = L.py + L.title_h + L.scaled(10);
  const menu_tab_rows& row = L.tab_rows;
  for (size_t r = 0; r < row.rows.size(); ++r) {
    const int top = bar_top + int(r) * (L.chip_h + 4);
    const int label_top = top + 2 + (L.line_h - ui2d_font_height(row.face)) / 2;
    double x = L.px + (L.pw - row.row_widths[r]) / 2.0;
    for (int t : row.rows[r]) {
      const int item = tab_item_of(m, t);
      int colour = 0x969EBE;
      if (t == m->tab) {
        if (P.canvas)
          ui2d_rrect(P.canvas, m->tab_focus ? 0x5A69BE : 0x373E76, UI2D_NONE, x, top, row.widths[t],
                     L.chip_h, 6, 0);
        colour = m->tab_focus ? 0xFFFFFF : 0xFFE178;
      }
      P.text(MT_TAB, item, row.face, label_text(m->items[item].label), colour, x + row.pad, label_top);
      x += row.widths[t] + row.gap;
    }
  }
  if (P.canvas)
    ui2d_rect_fill(P.canvas, 0x5A6496, 255, L.px + 16, bar_top + L.tab_bar - 4, L.pw - 32, 1);
}

}  // namespace

menu_frame menu_frame_at(menu* m, int w, int h) { return frame_of(menu_lay_out(m, w, h)); }

menu_status_lines menu_status_layout(menu* m, int w, int h) { return menu_lay_out(m, w, h).status; }

namespace {

// A row's label and value in the regular face, or, when they do not fit
// side by side, in a smaller one down to the smallest legible size; only
// then is the value cut with "..." (a long file name), never drawn over
// the label. The face is chosen with the arrows the cursor's row adds, so
// that a row keeps its size as the cursor comes and goes; drop centres a
// smaller face in the row.
struct row_faces {
  ui2d_face* face;
  int drop;
  std::string value;
};

row_faces row_faces_for(const menu_layout& L, const std::string& label, const std::string& value,
                        bool has_arrows, bool arrows) {
  const double room = L.pw - 2 * L.inset;
  const std::string widest = has_arrows && !value.empty() ? "<  " + value + "  >" : value;
  ui2d_face* face = L.regular;
  for (int size = L.sz.base;; --size) {
    face = ui2d_font_gdi(0, size);
    const double gap = value.empty() ? 0 : L.scaled(20);
    if (ui2d_text_w(face, label.c_str()) + gap + ui2d_text_w(face, widest.c_str()) <= room ||
        size <= L.min_size)
      break;
  }
  row_faces rf{face, (L.line_h - ui2d_font_height(face)) / 2, value};
  if (!value.empty()) {
    const double beside = room - ui2d_text_w(face, label.c_str()) - L.scaled(20) -
                          (arrows ? ui2d_text_w(face, "<    >") : 0);
    const std::string fitted = startup_fit(face, value, beside);
    rf.value = arrows ? "<  " + fitted + "  >" : fitted;
  }
  return rf;
}

// The rows, with the picture's place (its item, or -1, and its top) left
// for later: the picture makes faces of its own, which may take the places
// of the layout's.
int draw_rows(menu* m, const menu_layout& L, const painter& P, int* picture_top) {
  const bool tabs = L.tabs;
  int picture = -1;
  const int px = L.px, pw = L.pw;
  char value[320];  // the longest: "External: " and a file's name
  int y = L.rows_top;
  int last_drawn = m->first - 1;
  for (int i = m->first; i < L.end; ++i) {
    const menu_item& item = m->items[i];
    if (item.kind == MI_IMAGE) {
      picture = i;
      *picture_top = y;
      last_drawn = L.end - 1;
      break;
    }
    const int ih = is_info(item) ? L.info_h : L.row_h;
    if (y + ih > L.rows_top + L.visible) break;
    const bool on_cursor = i == m->cursor && !(tabs && m->tab_focus);
    const bool is_enabled = !item.enabled || item.enabled();
    const std::string label = label_text(item.label);
    if (item.kind == MI_SEP) {
      if (!item.label[0]) {
      } else if (item.info) {
        P.text(MT_INFO, i, L.small, label, 0xB4B4C8, px + L.inset, y);
      } else {
        P.centred(MT_HEADING, i, L.regular, "-- " + label + " --", 0x78BEFF, px + pw / 2.0, y);
      }
    } else {
      const int edge = L.scaled(10);
      if (on_cursor && P.canvas)
        ui2d_rrect(P.canvas, 0x3C4682, UI2D_NONE, px + edge, y - 2, pw - 2 * edge, L.row_h, 6, 0);
      menu_value_text(item, value, sizeof value);
      const std::string value_text = value;
      const int label_colour = !is_enabled ? 0x696C7D : on_cursor ? 0xFFFFFF : 0xCDCDD7;
      const int value_colour = !is_enabled ? 0x696C7D : on_cursor ? 0xFFE678 : 0xDCC878;
      const row_faces rf = row_faces_for(L, label, value_text, item.kind != MI_ACTION,
                                         on_cursor && item.kind != MI_ACTION);
      P.text(MT_LABEL, i, rf.face, label, label_colour, px + L.inset, y + rf.drop);
      if (!rf.value.empty()) {
        const double vw = ui2d_text_w(rf.face, rf.value.c_str());
        P.text(MT_VALUE, i, rf.face, rf.value, value_colour, px + pw - L.inset - vw, y + rf.drop);
      }
    }
    last_drawn = i;
    y += ih;
  }
  // The marks stand in the middle of the list's right margin, clear of the
  // panel's border; "more below" ends above the hint area's separator.
  auto mark = [&](const char* text, double top) {
    const double x = px + pw - L.inset / 2.0 - ui2d_text_w(L.regular, text) / 2;
    P.text(MT_MARK, -1, L.regular, text, 0xC8C8C8, x, top);
  };
  if (m->first > L.begin) mark("^", L.py + L.scaled(10));
  if (last_drawn < L.end - 1) mark("v", L.hint_top - separator_above_hints - 2 - L.line_h);
  return picture;
}

// The status, the hint below it and the chosen value's hint below that,
// as the layout fitted them.
void draw_hints(const menu_layout& L, const painter& P) {
  const menu_frame f = frame_of(L);
  int y = f.status_top;
  for (const std::string& line : L.status.lines) {
    P.text(MT_STATUS, -1, L.status.face, line, 0xFFE15A, f.status_x, y);
    y += L.status.pitch;
  }
  y = L.hint_top + L.status_h;
  for (const std::string& line : L.hint_lines) {
    P.text(MT_HINT, -1, L.hint_face, line, 0xBEC8EB, f.status_x, y);
    y += L.hint_pitch;
  }
  if (L.value_hint_lines.empty()) return;
  const int vline = L.value_hint_pitch;
  if (P.canvas) ui2d_rect_fill(P.canvas, 0x5A6496, 255, f.status_x, y + vline / 4 + 1, f.status_width, 1);
  y += vline / 2 + 2;
  for (const std::string& line : L.value_hint_lines) {
    P.text(MT_VALUE_HINT, -1, L.value_hint_face, line, 0xFFE18C, f.status_x, y);
    y += vline;
  }
}

// The whole menu; without a canvas only its texts are placed.
bool draw_menu(menu* m, int w, int h, ui2d_canvas* canvas, std::vector<menu_placed_text>* placed) {
  const menu_layout L = menu_lay_out(m, w, h);
  scroll(m, L);
  const painter P{canvas, placed};
  if (canvas) {
    make_backdrop(w, h, L.px, L.py, L.pw, L.ph);
    if (backdrop.rgba.empty()) return false;
    int cw = 0, ch = 0;
    std::memcpy(ui2d_px(canvas, &cw, &ch), backdrop.rgba.data(), backdrop.rgba.size());
  }
  P.centred(MT_TITLE, -1, L.title_face, tr(m->title), 0xFFD75A, L.px + L.pw / 2.0, L.py + L.scaled(8));
  if (L.tabs) draw_tabs(m, L, P);
  int picture_top = 0;
  const int picture = draw_rows(m, L, P, &picture_top);
  if (canvas) ui2d_rect_fill(canvas, 0x5A6496, 255, L.px + 16, L.hint_top - separator_above_hints, L.pw - 32, 1);
  draw_hints(L, P);
  int y = L.footer_top;
  for (const std::string& line : L.footer_lines) {
    P.centred(MT_FOOTER, -1, L.footer_face, line, 0x828CAA, L.px + L.pw / 2.0, y);
    y += L.footer_pitch;
  }
  if (picture >= 0)
    draw_picture(P, L, m->items[picture], L.px + 20, picture_top, L.pw - 40, L.hint_top - 18 - picture_top);
  return true;
}

}  // namespace

uint8_t* menu_draw(menu* m, int w, int h) {
  if (!m) return nullptr;
  ui2d_canvas* canvas = ui2d_new(w, h);
  if (!canvas) return nullptr;
  if (!draw_menu(m, w, h, canvas, nullptr)) {
    ui2d_free(canvas);
    return nullptr;
  }
  int ow = 0, oh = 0;
  return ui2d_take(canvas, &ow, &oh);
}

std::vector<menu_placed_text> menu_texts(menu* m, int w, int h) {
  std::vector<menu_placed_text> placed;
  if (m) draw_menu(m, w, h, nullptr, &placed);
  return placed;
}
void menu_warmup(menu* m, int w, int h) {
  if (!m) return;
  int controls = -1, seen = -1;
  for (int i = 0; i < m->count; ++i) {
    if (m->items[i].kind != MI_TAB) continue;
    ++seen;
    if (!std::strcmp(m->items[i].label, "tab.controls")) {
      controls = seen;
      break;
    }
  }
  if (controls < 0) return;
  const int saved_tab = m->tab, saved_focus = m->tab_focus, saved_cursor = m->cursor,
            saved_first = m->first;
  std::string original = lang_current();
  // The current language first, then the others in their order.
  std::vector<std::string> codes{original};
  for (int i = 0; i < lang_count() && codes.size() < 4; ++i)
    if (original != lang_code(i)) codes.push_back(lang_code(i));
  for (const std::string& code : codes) {
    if (!lang_set(code.c_str())) continue;
    m->tab = controls;
    m->tab_focus = 0;
    m->first = 0;
    int begin, end;
    menu_tab_range(m, &begin, &end);
    m->cursor = begin;
    for (int i = begin; i < end; ++i)
      if (menu_selectable(m->items[i])) {
        m->cursor = i;
        break;
      }
    uint8_t* px = menu_draw(m, w, h);
    if (!px) host_log("Menu: could not pre-render the controls tab in language %s", code.c_str());
    std::free(px);
  }
  lang_set(original.c_str());
  m->tab = saved_tab;
  m->tab_focus = saved_focus;
  m->cursor = saved_cursor;
  m->first = saved_first;
}
