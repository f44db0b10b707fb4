// Where the menu drawn at a window size puts its parts, and the faces and
// lines of its texts: the drawing and the tests' view of it both take it
// from here. Every text is fitted before it is drawn, so none runs past
// its box: a line too long wraps, a face shrinks no further than the
// smallest legible size, and the hint area takes room from the list
// rather than lose a line.
#pragma once

#include "host/window/menu.h"

#include <string>
#include <vector>

struct ui2d_face;

// The row of tab chips, in as many rows of chips as the panel needs.
struct menu_tab_rows {
  ui2d_face* face = nullptr;
  int pad = 0, gap = 0;
  std::vector<int> widths;            // one chip per tab, at most 16
  std::vector<std::vector<int>> rows;  // the tabs of each row of chips
  std::vector<int> row_widths;
};

struct menu_layout {
  menu_sizes sz;
  int min_size = 0;
  ui2d_face *regular = nullptr, *bold = nullptr, *small = nullptr, *title_face = nullptr;
  int line_h = 0, row_h = 0, info_h = 0, title_h = 0;
  bool tabs = false, has_image = false;
  int begin = 0, end = 0, tab_item = -1;
  int px = 0, py = 0, pw = 0, ph = 0;
  int inset = 30;  // labels and values from the panel's edges
  double k = 1;    // the margins' scale: below 1 in a low window
  int scaled(int v) const;

  menu_tab_rows tab_rows;
  int chip_h = 0, tab_bar = 0;

  // The hint area: the status (while it shows), the hint and the chosen
  // value's hint.
  int hint_area = 0, hint_top = 0;
  menu_status_lines status;
  int status_h = 0;  // the status's lines and the gap under them
  ui2d_face* hint_face = nullptr;
  int hint_pitch = 0;
  std::vector<std::string> hint_lines;
  ui2d_face* value_hint_face = nullptr;
  int value_hint_pitch = 0;
  std::vector<std::string> value_hint_lines;

  ui2d_face* footer_face = nullptr;
  int footer_pitch = 0, footer_top = 0;
  std::vector<std::string> footer_lines;

  int rows_top = 0, visible = 0;
};

menu_layout menu_lay_out(menu* m, int w, int h);

// The footer's text in lines no wider than the width: one line at the
// largest size from size down to least, else in more lines broken at its
// separators ("  ·  "), else at blanks.
std::vector<std::string> menu_footer_lines(ui2d_face** face, const char* text, int size, int least,
                                           double width);
