// The menu engine: a list of typed items (switches, choices, sliders,
// actions, tabs, headings, pictures), the cursor, the current tab and the
// scroll position, a small set of navigation commands, and the whole menu
// drawn as one RGBA picture of the window's size for the video overlay.
// It knows nothing of options: every value goes through the item's own
// callbacks. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ui2d_face;

enum menu_item_kind {
  MI_SEP = 0,  // heading, information line or spacer
  MI_BOOL = 1,
  MI_CHOICE = 2,
  MI_SLIDER = 3,
  MI_ACTION = 4,
  MI_TAB = 5,
  MI_IMAGE = 6,
};

struct menu_item {
  int kind = MI_SEP;
  // A text id; leading blanks are an indent, drawn as they stand.
  char label[96] = {};
  const char* hint = nullptr;  // text id or null
  int info = 0;                // MI_SEP: 1 small information line, 0 heading
  char* image = nullptr;       // MI_IMAGE: owned PNG path, or "@padmap"

  int (*get_bool)() = nullptr;
  void (*set_bool)(int) = nullptr;

  int (*count)() = nullptr;
  const char* (*text)(int) = nullptr;  // a text id or a ready text
  int (*get_index)() = nullptr;
  void (*set_index)(int) = nullptr;

  double min = 0, max = 1, step = 0.1;  // a step <= 0 counts as 0.1
  const char* format = nullptr;         // printf format for one double, or null
  double (*get_value)() = nullptr;
  void (*set_value)(double) = nullptr;

  void (*action)() = nullptr;

  const char* (*valtext)() = nullptr;      // actions: text at the right
  int (*enabled)() = nullptr;              // 0: greyed, ignores changes
  const char* (*valhint)(int) = nullptr;   // choices: hint for the chosen value
  // The confirm command asks this first: 1 when it took the command (a
  // question the item put to the player), 0 to go on as usual.
  int (*confirm)() = nullptr;
};

constexpr int menu_max_items = 128;
constexpr double menu_status_seconds = 5.0;
constexpr int menu_sig_size = 600;

struct menu {
  menu_item items[menu_max_items];
  int count;
  char title[80];
  int cursor;
  int first;  // first item drawn
  int open;
  char status[200];
  double status_time;
  int tab_count;
  int tab;
  int tab_focus;  // the cursor is on the row of tabs
};

// Item constructors, so that building a menu reads one line an item.
menu_item mi_sep(const char* label, int info = 0);
menu_item mi_tab(const char* label, const char* hint);
menu_item mi_bool(const char* label, const char* hint, int (*get)(), void (*set)(int));
menu_item mi_choice(const char* label, const char* hint, int (*count)(), const char* (*text)(int),
                    int (*get)(), void (*set)(int));
menu_item mi_slider(const char* label, const char* hint, double min, double max, double step,
                    const char* format, double (*get)(), void (*set)(double));
menu_item mi_action(const char* label, const char* hint, void (*action)());
menu_item mi_image(const char* label, const char* path);

// A new empty menu; never freed while the program runs.
menu* menu_new(const char* title);
// Copies the item; beyond menu_max_items the item is dropped.
void menu_add(menu* m, const menu_item& item);
void menu_last_valtext(menu* m, const char* (*fn)());
void menu_last_enabled(menu* m, int (*fn)());
void menu_last_valhint(menu* m, const char* (*fn)(int));
void menu_last_confirm(menu* m, int (*fn)());

void menu_show(menu* m);
void menu_hide(menu* m);
int menu_is_open(const menu* m);
// Shown for five seconds from now.
void menu_status(menu* m, const char* text);

// "up", "down", "left", "right", "tabprev", "tabnext".
void menu_nav(menu* m, const char* command);
// The confirm command.
void menu_activate(menu* m);

// The text drawn at the right of an item ("" for none), into the buffer.
const char* menu_value_text(const menu_item& item, char* buffer, size_t size);
// The redraw key: changes whenever the drawn picture would. Returns its length.
int menu_signature(const menu* m, int w, int h, char* buffer, size_t size);
// The menu as w x h RGBA pixels (the caller frees them), or null.
uint8_t* menu_draw(menu* m, int w, int h);
// Draws the controls tab once in each installed language (up to four), so
// that opening it later finds the picture and glyph caches filled.
void menu_warmup(menu* m, int w, int h);

// The tab's item range [begin, end) and its first selectable item.
void menu_tab_range(const menu* m, int* begin, int* end);
int menu_selectable(const menu_item& item);

// The sizes the layout uses at a window height (exposed for the tests).
struct menu_sizes {
  int base, title, footer;
};
menu_sizes menu_layout_sizes(int h);
// The smallest text the menu draws in a window of that height: 10 (a line
// of 13 px, capitals of 7 px) from a height of 364 up, 8 in a lower
// window (the 320 x 200 one), where nothing larger fits.
constexpr int menu_min_text_size = 8;
int menu_min_text(int h);

// Running text wrapped to a width at blanks (at most 12 lines of at most 199
// bytes, cut between characters). A word wider than the width stands whole
// on its own line, or with split_words is cut at characters over as many
// lines as it needs.
std::vector<std::string> menu_wrap(ui2d_face* face, const char* text, double width,
                                   bool split_words = false);

// The status wrapped to the width in the regular face of the base size, or
// a size smaller (down to least) until its lines fit the height.
struct menu_status_lines {
  ui2d_face* face = nullptr;
  int size = 0;
  int pitch = 0;  // line height
  std::vector<std::string> lines;
};
menu_status_lines menu_status_fit(const char* text, int base, double width, int height,
                                  int least = menu_min_text_size);

// Where the menu drawn at w x h puts its panel and its status (exposed for
// the tests): the status's lines start at (status_x, status_top), stay
// within status_width and end above the footer's top.
struct menu_frame {
  int x = 0, y = 0, w = 0, h = 0;  // the panel
  int hint_top = 0, hint_area = 0;
  int hint_rule = 0;  // the line above the hint area
  int status_x = 0, status_top = 0, status_width = 0;
  int footer_top = 0;
};
menu_frame menu_frame_at(menu* m, int w, int h);
// The status as the menu drawn at w x h shows it (no lines once expired).
menu_status_lines menu_status_layout(menu* m, int w, int h);

// Every line of text the menu drawn at w x h shows (exposed for the tests):
// what it is, the item it belongs to (-1 for none), the text as drawn, its
// face's size (for the gamepad picture's texts: the size of the menu face
// whose line is as high) and the rectangle of its line.
enum menu_text_part {
  MT_TITLE, MT_TAB, MT_LABEL, MT_VALUE, MT_HEADING, MT_INFO, MT_MARK,
  MT_STATUS, MT_HINT, MT_VALUE_HINT, MT_FOOTER, MT_LEGEND, MT_PAD_LABEL,
};
struct menu_placed_text {
  int part = MT_TITLE;
  int item = -1;
  std::string text;
  int size = 0;
  double x = 0, top = 0, w = 0, h = 0;
};
std::vector<menu_placed_text> menu_texts(menu* m, int w, int h);
