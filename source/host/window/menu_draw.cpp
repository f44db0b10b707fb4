// The menu drawn as one RGBA picture: panel, title, tab chips, rows,
// pictures, status, hint and footer. The backdrop and the scaled pictures
// are cached, since the main loop redraws on every change of the redraw key.
#include "graphics/png_codec.h"
#include "host/language.h"
#include "platform/platform.h"
#include "host/window/menu.h"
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

picture* pad_picture() {
  uint32_t sig = padmap_signature();
  for (picture& p : pad_pictures)
    if (p.used && p.sig == sig) return p.rgba ? &p : nullptr;
  picture& p = pad_pictures[pad_next];
  pad_next = (pad_next + 1) % 4;
  p = picture();
  p.used = 1;
  p.sig = sig;
  int w = 0, h = 0;
  uint8_t* px = padmap_render(&w, &h);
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

int tab_index_of(const menu* m, int tab) {
  int seen = -1;
  for (int i = 0; i < m->count; ++i)
    if (m->items[i].kind == MI_TAB && ++seen == tab) return i;
  return -1;
}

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

menu_sizes menu_layout_sizes(int h) {
  if (h < 364) return {16, 21, 10};
  int k = h / 26;
  return {int(std::floor((k + 6) * 0.8)), int(std::floor((k + 6) * 1.35 * 0.8)),
          std::max(10, int(std::floor((k - 2) * 0.8 + 0.5)))};
}

namespace {

// The geometry of the menu drawn at w x h, shared by the drawing and the
// tests' view of it.
struct layout {
  menu_sizes sz;
  ui2d_face *regular, *bold, *small, *hint_face;
  int line_h, row_h, info_h, title_h;
  bool tabs, has_image;
  int begin, end, tab_item;
  int px, py, pw, ph;
  int hint_area, hint_top, tab_bar, visible;
};

layout lay_out(menu* m, int w, int h) {
  layout L;
  L.sz = menu_layout_sizes(h);
  const menu_sizes& sz = L.sz;
  L.regular = ui2d_font_gdi(0, sz.base);
  L.bold = ui2d_font_gdi(1, sz.title);
  L.small = ui2d_font_gdi(0, sz.base * 0.70);
  L.line_h = ui2d_font_height(L.regular);
  L.row_h = L.line_h + 5;
  L.info_h = ui2d_font_height(L.small) + 2;
  L.title_h = ui2d_font_height(L.bold);
  const int row_h = L.row_h;
  L.tabs = m->tab_count > 0;
  if (L.tabs && m->tab >= m->tab_count) m->tab = 0;

  menu_tab_range(m, &L.begin, &L.end);
  L.tab_item = L.tabs ? tab_index_of(m, m->tab) : -1;
  L.has_image = false;
  for (int i = L.begin; i < L.end; ++i)
    if (m->items[i].kind == MI_IMAGE) L.has_image = true;

  const int pw = L.pw = int(std::floor(w * 0.72));
  L.px = (w - pw) / 2;

  // Hint area.
  bool system_tab = L.tab_item >= 0 && !std::strcmp(m->items[L.tab_item].label, "tab.system");
  if (L.has_image || system_tab) {
    L.hint_face = ui2d_font_gdi(0, sz.base * 0.68);
    size_t most = 0;
    if (L.tab_item >= 0 && m->items[L.tab_item].hint)
      most = menu_wrap(L.hint_face, tr(m->items[L.tab_item].hint), pw - 44).size();
    for (int i = L.begin; i < L.end; ++i)
      if (m->items[i].hint)
        most = std::max(most, menu_wrap(L.hint_face, tr(m->items[i].hint), pw - 44).size());
    L.hint_area = std::min(12 + (ui2d_font_height(L.hint_face) + 4) * int(most), 4 * row_h);
  } else {
    L.hint_face = ui2d_font_gdi(0, sz.base * 0.82);
    L.hint_area = 4 * row_h;
  }

  // List.
  L.tab_bar = L.tabs ? L.line_h + 15 : 0;
  int space = int(std::floor(h * 0.94)) - L.title_h - 24 - (L.hint_area + 2 * sz.footer + 24) -
              L.tab_bar;
  int rows = std::max(5, space / row_h);
  int list_h = rows * row_h;
  L.visible = list_h;
  if ((L.tabs || L.has_image) && space > L.visible) L.visible = space;

  L.ph = L.tab_bar + (2 * sz.footer + 16) + list_h + L.title_h + L.hint_area + 32;
  if (L.tabs || L.has_image) L.ph = std::max(L.ph, int(std::floor(h * 0.94)));
  L.py = (h - L.ph) / 2;
  L.hint_top = L.py + L.ph - L.hint_area - (2 * sz.footer + 16);
  return L;
}

// The row of tab chips: 13 px of padding each side and 14 px between the
// chips; a row wider than the room first tightens them, then takes a
// smaller face, so that every tab's name shows inside the panel.
struct tab_row {
  ui2d_face* face;
  int pad, gap, total;
  std::vector<int> widths;
};

tab_row measure_tabs(const menu* m, ui2d_face* face, int pad, int gap) {
  tab_row row{face, pad, gap, 0, {}};
  for (int i = 0; i < m->count && row.widths.size() < 16; ++i) {
    if (m->items[i].kind != MI_TAB) continue;
    int w = int(std::ceil(ui2d_text_w(face, label_text(m->items[i].label).c_str()))) + 2 * pad;
    row.total += w + (row.widths.empty() ? 0 : gap);
    row.widths.push_back(w);
  }
  return row;
}

tab_row fit_tab_row(const menu* m, ui2d_face* regular, int base, int room) {
  tab_row row = measure_tabs(m, regular, 13, 14);
  if (row.total <= room) return row;
  for (int size = base;; --size) {
    row = measure_tabs(m, ui2d_font_gdi(0, size), 8, 4);
    if (row.total <= room || size <= menu_min_text_size) return row;
  }
}

menu_frame frame_of(const layout& L) {
  menu_frame f;
  f.x = L.px;
  f.y = L.py;
  f.w = L.pw;
  f.h = L.ph;
  f.hint_top = L.hint_top;
  f.hint_area = L.hint_area;
  f.status_x = L.px + 22;
  f.status_top = L.hint_top - 6;
  f.status_width = L.pw - 44;
  f.footer_top = L.py + L.ph - L.sz.footer - 30;
  return f;
}

// The status, while it shows, between the hint area's top and the footer.
menu_status_lines status_of(const menu* m, const layout& L) {
  if (!m->status[0] || now_s() - m->status_time >= menu_status_seconds) return {};
  const menu_frame f = frame_of(L);
  return menu_status_fit(m->status, L.sz.base, f.status_width, f.footer_top - f.status_top);
}

}  // namespace

menu_frame menu_frame_at(menu* m, int w, int h) { return frame_of(lay_out(m, w, h)); }

menu_status_lines menu_status_layout(menu* m, int w, int h) {
  return status_of(m, lay_out(m, w, h));
}

uint8_t* menu_draw(menu* m, int w, int h) {
  if (!m) return nullptr;
  ui2d_canvas* canvas = ui2d_new(w, h);
  if (!canvas) return nullptr;
  const layout L = lay_out(m, w, h);
  const menu_sizes sz = L.sz;
  ui2d_face *regular = L.regular, *bold = L.bold, *small = L.small, *hint_face = L.hint_face;
  const int row_h = L.row_h, line_h = L.line_h, info_h = L.info_h, title_h = L.title_h;
  const bool tabs = L.tabs;
  const int begin = L.begin, end = L.end, tab_item = L.tab_item;
  const int px = L.px, py = L.py, pw = L.pw, ph = L.ph;
  const int hint_area = L.hint_area, hint_top = L.hint_top, tab_bar = L.tab_bar,
            visible = L.visible;

  // Scrolling.
  auto height_of = [&](int i) { return is_info(m->items[i]) ? info_h : row_h; };
  auto rows_fit = [&](int from, int to) {
    int total = 0;
    for (int i = from; i <= to; ++i) total += height_of(i);
    return total <= visible;
  };
  if (m->first < begin || m->first >= std::max(end, begin + 1)) m->first = begin;
  if (!(tabs && m->tab_focus)) {
    if (m->cursor < m->first) {
      m->first = m->cursor;
    } else {
      while (m->first < m->cursor && !rows_fit(m->first, m->cursor)) ++m->first;
    }
    int above = m->first - 1;
    if (above >= begin && !menu_selectable(m->items[above]) &&
        (m->cursor < m->first || rows_fit(above, m->cursor)))
      --m->first;
  }

  make_backdrop(w, h, px, py, pw, ph);
  if (backdrop.rgba.empty()) {
    ui2d_free(canvas);
    return nullptr;
  }
  int cw = 0, ch = 0;
  std::memcpy(ui2d_px(canvas, &cw, &ch), backdrop.rgba.data(), backdrop.rgba.size());

  ui2d_text_top(canvas, bold, tr(m->title),
                0xFFD75A, px + (pw - ui2d_text_w(bold, tr(m->title))) / 2, py + 8);

  int rows_top = py + title_h + 14;
  if (tabs) {
    const int bar_top = py + title_h + 10;
    const tab_row row = fit_tab_row(m, regular, sz.base, pw - 32);
    double x = px + (pw - row.total) / 2.0;
    const int label_top = bar_top + 2 + (line_h - ui2d_font_height(row.face)) / 2;
    int t = 0;
    for (int i = 0; i < m->count && t < int(row.widths.size()); ++i) {
      if (m->items[i].kind != MI_TAB) continue;
      std::string label = label_text(m->items[i].label);
      int colour = 0x969EBE;
      if (t == m->tab) {
        ui2d_rrect(canvas, m->tab_focus ? 0x5A69BE : 0x373E76, UI2D_NONE, x, bar_top, row.widths[t],
                   line_h + 7, 6, 0);
        colour = m->tab_focus ? 0xFFFFFF : 0xFFE178;
      }
      ui2d_text_top(canvas, row.face, label.c_str(), colour, x + row.pad, label_top);
      x += row.widths[t] + row.gap;
      ++t;
    }
    ui2d_rect_fill(canvas, 0x5A6496, 255, px + 16, bar_top + row_h + 6, pw - 32, 1);
    rows_top += tab_bar;
  }

  // Rows.
  char value[256];
  int y = rows_top;
  int last_drawn = m->first - 1;
  for (int i = m->first; i < end; ++i) {
    const menu_item& item = m->items[i];
    if (item.kind == MI_IMAGE) {
      int box_w = pw - 40, box_h = hint_top - 18 - y;
      if (box_w > 7 && box_h > 7 && item.image) {
        picture* p = nullptr;
        if (!std::strcmp(item.image, "@padmap")) {
          p = pad_picture();
        } else {
          p = file_picture(localised_path(item.image).c_str());
        }
        if (p) {
          double scale = std::min(double(box_w) / p->w, double(box_h) / p->h);
          int tw = std::max(1, int(p->w * scale)), th = std::max(1, int(p->h * scale));
          scale_picture(*p, tw, th);
          blit(canvas, p->scaled, tw, th, px + 20 + (box_w - tw) / 2, y + (box_h - th) / 2);
        }
      }
      last_drawn = end - 1;
      break;
    }
    int ih = height_of(i);
    if (y + ih > rows_top + visible) break;
    bool on_cursor = i == m->cursor && !(tabs && m->tab_focus);
    bool is_enabled = !item.enabled || item.enabled();
    std::string label = label_text(item.label);
    if (item.kind == MI_SEP) {
      if (!item.label[0]) {
      } else if (item.info) {
        ui2d_text_top(canvas, small, label.c_str(), 0xB4B4C8, px + 30, y);
      } else {
        std::string heading = "-- " + label + " --";
        ui2d_text_top(canvas, regular, heading.c_str(), 0x78BEFF,
                      px + (pw - ui2d_text_w(regular, heading.c_str())) / 2, y);
      }
    } else {
      if (on_cursor) ui2d_rrect(canvas, 0x3C4682, UI2D_NONE, px + 10, y - 2, pw - 20, row_h, 6, 0);
      menu_value_text(item, value, sizeof value);
      int label_colour = !is_enabled ? 0x696C7D : on_cursor ? 0xFFFFFF : 0xCDCDD7;
      int value_colour = !is_enabled ? 0x696C7D : on_cursor ? 0xFFE678 : 0xDCC878;
      const double label_end = ui2d_text_top(canvas, regular, label.c_str(), label_colour, px + 30, y);
      if (value[0]) {
        // A value too long for the room beside its label (a long file
        // name) is cut with "...", never drawn over the label.
        const bool arrows = on_cursor && item.kind != MI_ACTION;
        const double room = std::max(px + pw - 30 - label_end - 20, (pw - 60) / 3.0) -
                            (arrows ? ui2d_text_w(regular, "<    >") : 0);
        std::string shown = startup_fit(regular, value, room);
        if (arrows) shown = "<  " + shown + "  >";
        double vw = ui2d_text_w(regular, shown.c_str());
        ui2d_text_top(canvas, regular, shown.c_str(), value_colour, px + pw - 30 - vw, y);
      }
    }
    last_drawn = i;
    y += ih;
  }
  if (m->first > begin) ui2d_text_top(canvas, regular, "^", 0xC8C8C8, px + pw - 18, py + 10);
  if (last_drawn < end - 1)
    ui2d_text_top(canvas, regular, "v", 0xC8C8C8, px + pw - 18, hint_top - 26);

  ui2d_rect_fill(canvas, 0x5A6496, 255, px + 16, hint_top - 10, pw - 32, 1);

  // The status takes the lines it needs; the hint goes on below it as far
  // as the footer leaves room, and shows whole again once the status expires.
  const menu_frame frame = frame_of(L);
  const menu_status_lines status = status_of(m, L);
  const bool status_shown = !status.lines.empty();
  const int status_h = status_shown ? int(status.lines.size()) * status.pitch + row_h - line_h : 0;
  int status_y = frame.status_top;
  for (const std::string& line : status.lines) {
    ui2d_text_top(canvas, status.face, line.c_str(), 0xFFE15A, frame.status_x, status_y);
    status_y += status.pitch;
  }
  auto room_for = [&](int top, int height) {
    return !status_shown || top + height <= frame.footer_top;
  };
  int hint_y = hint_top + status_h;
  const char* hint = nullptr;
  const menu_item* cur = nullptr;
  if (tabs && m->tab_focus) {
    if (tab_item >= 0) hint = m->items[tab_item].hint;
  } else if (m->cursor >= 0 && m->cursor < m->count) {
    cur = &m->items[m->cursor];
    hint = cur->hint;
  }
  const int hint_pitch = ui2d_font_height(hint_face) + 4;
  std::vector<std::string> lines = menu_wrap(hint_face, hint ? tr(hint) : "", pw - 44);
  for (const std::string& line : lines) {
    if (!room_for(hint_y, ui2d_font_height(hint_face))) break;
    ui2d_text_top(canvas, hint_face, line.c_str(), 0xBEC8EB, px + 22, hint_y);
    hint_y += hint_pitch;
  }
  if (cur && cur->kind == MI_CHOICE && cur->valhint && cur->count && cur->get_index &&
      cur->count() >= 1) {
    const char* vh = tr(cur->valhint(cur->get_index()));
    if (vh[0]) {
      int pct = hint_face == ui2d_font_gdi(0, sz.base * 0.68) ? 68 : 82;
      ui2d_face* vf = ui2d_font_gdi(0, sz.base * pct / 100.0);
      std::vector<std::string> vlines;
      int vline = 0;
      for (;;) {
        vf = ui2d_font_gdi(0, sz.base * pct / 100.0);
        vline = ui2d_font_height(vf) + pct / 20;
        vlines = menu_wrap(vf, vh, pw - 44);
        int need = status_h + int(lines.size()) * hint_pitch + vline / 2 + 2 +
                   int(vlines.size()) * vline;
        if (need <= hint_area || pct - 4 <= 39) break;
        pct -= 4;
      }
      int vy = hint_y + vline / 2 + 2;
      if (room_for(vy, ui2d_font_height(vf)))
        ui2d_rect_fill(canvas, 0x5A6496, 255, px + 22, hint_y + vline / 4 + 1, pw - 44, 1);
      for (const std::string& line : vlines) {
        if (!room_for(vy, ui2d_font_height(vf))) break;
        ui2d_text_top(canvas, vf, line.c_str(), 0xFFE18C, px + 22, vy);
        vy += vline;
      }
    }
  }

  const char* footer = tr(tabs ? "footer.tabs" : "footer.plain");
  int fsize = sz.footer;
  ui2d_face* ff = ui2d_font_gdi(0, fsize);
  while (fsize > 8 && ui2d_text_w(ff, footer) >= pw - 29) ff = ui2d_font_gdi(0, --fsize);
  ui2d_text_top(canvas, ff, footer, 0x828CAA, px + (pw - ui2d_text_w(ff, footer)) / 2,
                py + ph - sz.footer - 30);

  int ow = 0, oh = 0;
  return ui2d_take(canvas, &ow, &oh);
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
