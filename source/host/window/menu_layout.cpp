// The menu's layout at a window size: sizes, panel, tab chips, hint area,
// footer and list. Texts are fitted here, before anything is drawn, so
// that every one shows whole inside its box in any language and window.
#include "host/window/menu_layout.h"

#include "host/language.h"
#include "platform/platform.h"
#include "host/window/ui2d.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

// Labels keep their leading blanks as an indent; only the rest is translated.
std::string label_of(const char* label) {
  size_t blanks = std::strspn(label, " ");
  return std::string(label, blanks) + tr(label + blanks);
}

int tab_index_of(const menu* m, int tab) {
  int seen = -1;
  for (int i = 0; i < m->count; ++i)
    if (m->items[i].kind == MI_TAB && ++seen == tab) return i;
  return -1;
}

double width_of(ui2d_face* face, const std::string& text) { return ui2d_text_w(face, text.c_str()); }

// ---- Tab chips --------------------------------------------------------------

menu_tab_rows measure_tabs(const menu* m, ui2d_face* face, int pad, int gap) {
  menu_tab_rows row;
  row.face = face;
  row.pad = pad;
  row.gap = gap;
  for (int i = 0; i < m->count && row.widths.size() < 16; ++i)
    if (m->items[i].kind == MI_TAB)
      row.widths.push_back(int(std::ceil(width_of(face, label_of(m->items[i].label)))) + 2 * pad);
  return row;
}

// Chips flow into rows no wider than the room; false when one chip alone
// is wider.
bool flow_tabs(menu_tab_rows& row, int room) {
  row.rows.clear();
  row.row_widths.clear();
  for (int t = 0; t < int(row.widths.size()); ++t) {
    if (row.widths[t] > room) return false;
    if (!row.rows.empty() && row.row_widths.back() + row.gap + row.widths[t] <= room) {
      row.rows.back().push_back(t);
      row.row_widths.back() += row.gap + row.widths[t];
    } else {
      row.rows.push_back({t});
      row.row_widths.push_back(row.widths[t]);
    }
  }
  return true;
}

// One row at the regular face with roomy chips; else tighter chips in a
// face shrinking to the smallest legible size; else rows of chips.
menu_tab_rows fit_tab_rows(const menu* m, ui2d_face* regular, int base, int least, int room) {
  menu_tab_rows row = measure_tabs(m, regular, 13, 14);
  if (flow_tabs(row, room) && row.rows.size() <= 1) return row;
  for (int size = base; size >= least; --size)
    for (auto [pad, gap] : {std::pair{8, 4}, std::pair{4, 2}}) {
      row = measure_tabs(m, ui2d_font_gdi(0, size), pad, gap);
      if (flow_tabs(row, room) && row.rows.size() <= 1) return row;
    }
  for (int size = base; size >= least; --size) {
    row = measure_tabs(m, ui2d_font_gdi(0, size), 8, 4);
    if (flow_tabs(row, room)) return row;
  }
  return row;
}

// ---- Footer -----------------------------------------------------------------

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The footer's parts between its separators (a middle dot).
std::vector<std::string> footer_parts(const std::string& text) {
  static const std::string dot = "\xC2\xB7";
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    size_t next = text.find(dot, at);
    std::string part = trimmed(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (!part.empty()) parts.push_back(part);
    if (next == std::string::npos) return parts;
    at = next + dot.size();
  }
}

// The parts in n lines whose widest line is the narrowest possible;
// empty when there are fewer parts than lines.
std::vector<std::string> footer_in_lines(ui2d_face* face, const std::vector<std::string>& parts,
                                         int n) {
  const int count = int(parts.size());
  if (n > count) return {};
  auto joined = [&](int from, int to) {
    std::string line;
    for (int i = from; i < to; ++i) line += (i > from ? "  \xC2\xB7  " : "") + parts[i];
    return line;
  };
  std::vector<std::string> best;
  double best_widest = 1e300;
  std::vector<std::string> lines;
  std::function<void(int, int, double)> choose = [&](int from, int left, double widest) {
    if (left == 1) {
      std::string last = joined(from, count);
      const double w = std::max(widest, width_of(face, last));
      if (w < best_widest) {
        best_widest = w;
        best = lines;
        best.push_back(last);
      }
      return;
    }
    for (int to = from + 1; to <= count - (left - 1); ++to) {
      lines.push_back(joined(from, to));
      choose(to, left - 1, std::max(widest, width_of(face, lines.back())));
      lines.pop_back();
    }
  };
  choose(0, n, 0);
  return best;
}

bool all_fit(ui2d_face* face, const std::vector<std::string>& lines, double width) {
  for (const std::string& line : lines)
    if (width_of(face, line) > width) return false;
  return !lines.empty();
}

}  // namespace

std::vector<std::string> menu_footer_lines(ui2d_face** face, const char* text, int size, int least,
                                           double width) {
  const std::string whole = text ? text : "";
  for (int s = size; s >= least; --s) {
    *face = ui2d_font_gdi(0, s);
    if (width_of(*face, whole) < width) return {whole};
  }
  const std::vector<std::string> parts = footer_parts(whole);
  for (int n = 2; n <= int(parts.size()); ++n)
    for (int s = size; s >= least; --s) {
      *face = ui2d_font_gdi(0, s);
      std::vector<std::string> lines = footer_in_lines(*face, parts, n);
      if (all_fit(*face, lines, width)) return lines;
    }
  *face = ui2d_font_gdi(0, least);
  return menu_wrap(*face, whole.c_str(), width, true);
}

namespace {

// ---- Hint area --------------------------------------------------------------

// The cursor's hint (the tab's with the focus on the tab bar) and, for a
// choice, the chosen value's hint.
void hint_texts(const menu* m, const menu_layout& L, const char** hint, const char** value_hint) {
  *hint = nullptr;
  *value_hint = nullptr;
  if (L.tabs && m->tab_focus) {
    if (L.tab_item >= 0) *hint = m->items[L.tab_item].hint;
    return;
  }
  if (m->cursor < 0 || m->cursor >= m->count) return;
  const menu_item& cur = m->items[m->cursor];
  *hint = cur.hint;
  if (cur.kind == MI_CHOICE && cur.valhint && cur.count && cur.get_index && cur.count() >= 1) {
    const char* vh = tr(cur.valhint(cur.get_index()));
    if (vh[0]) *value_hint = vh;
  }
}

// The hint area's texts at a hint size (a percentage of the base size for
// the value hint's pitch); returns the height they take below the hint
// area's top.
int fill_hints(menu_layout& L, const char* hint, const char* value_hint, double size, double width) {
  L.hint_face = ui2d_font_gdi(0, size);
  L.hint_pitch = ui2d_font_height(L.hint_face) + L.scaled(4);
  L.hint_lines = menu_wrap(L.hint_face, hint ? tr(hint) : "", width);
  L.value_hint_lines.clear();
  int height = L.status_h + int(L.hint_lines.size()) * L.hint_pitch;
  if (!value_hint) return height;
  const int pct = int(std::lround(100.0 * size / L.sz.base));
  L.value_hint_face = L.hint_face;
  L.value_hint_pitch = ui2d_font_height(L.value_hint_face) + pct / 20;
  L.value_hint_lines = menu_wrap(L.value_hint_face, value_hint, width);
  return height + L.value_hint_pitch / 2 + 2 + int(L.value_hint_lines.size()) * L.value_hint_pitch;
}

}  // namespace

int menu_layout::scaled(int v) const { return int(std::lround(v * k)); }

int menu_min_text(int h) { return h < 364 ? menu_min_text_size : 10; }

menu_sizes menu_layout_sizes(int h) {
  if (h < 364) {
    // A low window takes smaller type, so that the menu fits it whole.
    const int base = std::clamp(h / 22, menu_min_text_size, 16);
    return {base, base * 21 / 16, std::max(menu_min_text_size, base * 10 / 16)};
  }
  int k = h / 26;
  return {int(std::floor((k + 6) * 0.8)), int(std::floor((k + 6) * 1.35 * 0.8)),
          std::max(10, int(std::floor((k - 2) * 0.8 + 0.5)))};
}

menu_layout menu_lay_out(menu* m, int w, int h) {
  menu_layout L;
  L.sz = menu_layout_sizes(h);
  const menu_sizes& sz = L.sz;
  L.min_size = menu_min_text(h);
  // Below the base size of 16 the margins shrink with the type.
  L.k = std::min(1.0, sz.base / 16.0);
  const double k = L.k;
  auto scaled = [&L](int v) { return L.scaled(v); };
  L.regular = ui2d_font_gdi(0, sz.base);
  L.bold = ui2d_font_gdi(1, sz.title);
  L.small = ui2d_font_gdi(0, std::max<double>(L.min_size, sz.base * 0.70));
  L.line_h = ui2d_font_height(L.regular);
  L.row_h = L.line_h + 5;
  L.info_h = ui2d_font_height(L.small) + 2;
  const int row_h = L.row_h;
  L.tabs = m->tab_count > 0;
  if (L.tabs && m->tab >= m->tab_count) m->tab = 0;

  menu_tab_range(m, &L.begin, &L.end);
  L.tab_item = L.tabs ? tab_index_of(m, m->tab) : -1;
  for (int i = L.begin; i < L.end; ++i)
    if (m->items[i].kind == MI_IMAGE) L.has_image = true;

  // A narrow window gives the panel all but a margin.
  L.pw = std::max(int(std::floor(w * 0.72)), std::min(w - 16, 460));
  const int pw = L.pw;
  L.px = (w - pw) / 2;
  L.inset = scaled(30);
  const double text_w = pw - 2 * scaled(22);

  // The title shrinks to the panel's width, no further than legible.
  L.title_face = L.bold;
  for (int size = sz.title; size > L.min_size && width_of(L.title_face, tr(m->title)) > pw - 40;)
    L.title_face = ui2d_font_gdi(1, --size);
  L.title_h = ui2d_font_height(L.title_face);

  // Tab chips.
  L.chip_h = L.line_h + 7;
  if (L.tabs) {
    L.tab_rows = fit_tab_rows(m, L.regular, sz.base, L.min_size, pw - 2 * scaled(16));
    const int extra_rows = std::max(0, int(L.tab_rows.rows.size()) - 1);
    L.tab_bar = L.line_h + 15 + extra_rows * (L.chip_h + 4);
  }

  // Footer: its lines, and the room kept under the hint area.
  L.footer_lines = menu_footer_lines(&L.footer_face, tr(L.tabs ? "footer.tabs" : "footer.plain"),
                                     sz.footer, std::max(L.min_size, sz.footer * 3 / 4), pw - 29);
  L.footer_pitch = ui2d_font_height(L.footer_face) + 2;
  const int more_footer = (int(L.footer_lines.size()) - 1) * L.footer_pitch;
  const int footer_room = 2 * sz.footer + scaled(16) + more_footer;

  // Hint area: room for the tab's longest hint in a small face on the
  // gamepad picture's and the system's tab, else four rows.
  const bool system_tab = L.tab_item >= 0 && !std::strcmp(m->items[L.tab_item].label, "tab.system");
  const bool small_hints = L.has_image || system_tab;
  const double hint_size = std::max<double>(L.min_size, sz.base * (small_hints ? 0.68 : 0.82));
  if (small_hints) {
    ui2d_face* face = ui2d_font_gdi(0, hint_size);
    size_t most = 0;
    if (L.tab_item >= 0 && m->items[L.tab_item].hint)
      most = menu_wrap(face, tr(m->items[L.tab_item].hint), text_w).size();
    for (int i = L.begin; i < L.end; ++i)
      if (m->items[i].hint)
        most = std::max(most, menu_wrap(face, tr(m->items[i].hint), text_w).size());
    L.hint_area = std::min(scaled(12) + (ui2d_font_height(face) + 4) * int(most), (k < 1 ? 3 : 4) * row_h);
  } else {
    L.hint_area = (k < 1 ? 3 : 4) * row_h;
  }

  // List.
  const int margin = scaled(24);
  int space = int(std::floor(h * 0.94)) - L.title_h - margin - (L.hint_area + footer_room + margin) -
              L.tab_bar;
  const int least_rows = k < 1 ? 2 : 5;
  int rows = std::max(least_rows, space / row_h);
  int list_h = rows * row_h;
  L.visible = list_h;
  if ((L.tabs || L.has_image) && space > L.visible) L.visible = space;

  L.ph = L.tab_bar + footer_room + list_h + L.title_h + L.hint_area + scaled(32);
  if (L.tabs || L.has_image) L.ph = std::max(L.ph, int(std::floor(h * 0.94)));
  L.py = (h - L.ph) / 2;
  L.rows_top = L.py + L.title_h + scaled(14) + L.tab_bar;
  L.footer_top = L.py + L.ph - sz.footer - scaled(30) - more_footer;

  // The status, the hint and the value's hint, whole: in smaller faces
  // and a hint area that takes rows from the list (the cursor's row
  // stays), then with the status smaller too.
  const char *hint = nullptr, *value_hint = nullptr;
  hint_texts(m, L, &hint, &value_hint);
  const bool status_shown = m->status[0] && now_s() - m->status_time < menu_status_seconds;
  int least_hint = L.min_size;
  auto place = [&](int status_size) {
    if (status_shown) {
      L.status.size = status_size;
      L.status.face = ui2d_font_gdi(0, status_size);
      L.status.pitch = ui2d_font_height(L.status.face);
      L.status.lines = menu_wrap(L.status.face, m->status, text_w, true);
      L.status_h = int(L.status.lines.size()) * L.status.pitch + row_h - L.line_h;
    }
    L.hint_top = L.py + L.ph - L.hint_area - footer_room;
    const int room = L.footer_top - L.hint_top;
    int need = fill_hints(L, hint, value_hint, hint_size, text_w);
    for (int size = int(std::lround(hint_size)) - 1; need > room && size >= least_hint; --size)
      need = fill_hints(L, hint, value_hint, size, text_w);
    return need - room;
  };
  const int standard_visible = L.visible, standard_area = L.hint_area;
  const int most_growth = std::max(0, standard_visible - row_h);
  // True when the texts fit, with the rows they need taken from the list;
  // else the list is left with the cursor's row alone.
  // The hints shrink by a quarter at most before the list gives rows, and
  // to the smallest legible size only when the rows are not enough.
  auto fit_with_growth = [&](int status_size) {
    int over = 0;
    for (int least : {std::max(L.min_size, int(std::lround(hint_size * 3 / 4))), L.min_size}) {
      least_hint = least;
      L.hint_area = standard_area;
      L.visible = standard_visible;
      over = place(status_size);
      for (int growth : {std::min(over, most_growth), most_growth}) {
        if (over <= 0) return true;
        L.hint_area = standard_area + growth;
        L.visible = standard_visible - growth;
        over = place(status_size);
      }
      if (over <= 0) return true;
    }
    return false;
  };
  for (int status_size = sz.base;; --status_size) {
    if (fit_with_growth(status_size) || !status_shown) break;
    if (status_size <= L.min_size) {
      // A window too low for it all (320 x 200): while the status shows,
      // the footer's room is the hint area's, and then the chosen value's
      // hint gives way to the item's.
      L.footer_lines.clear();
      L.footer_top = L.py + L.ph - L.scaled(10);
      if (!fit_with_growth(status_size)) {
        value_hint = nullptr;
        fit_with_growth(status_size);
      }
      break;
    }
  }
  return L;
}
