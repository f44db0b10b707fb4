// The menu's running text wrapped to the panel: hints keep their words
// whole, the status line also splits a word wider than the panel (a long
// shader file name), so that no message runs past the panel's edge.
#include "host/window/menu.h"

#include "host/window/ui2d.h"

#include <string>
#include <vector>

namespace {

constexpr size_t max_lines = 12;
constexpr size_t max_line_bytes = 199;

// Bytes of the UTF-8 character starting at p (a stray byte counts as one).
size_t char_bytes(const char* p) {
  size_t n = 1;
  while (p[n] && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) ++n;
  return n;
}

// The longest run of whole characters from the word's start that fits the
// width; at least one character, so that every piece moves on.
size_t fitting_prefix(ui2d_face* face, const std::string& word, double width) {
  size_t end = char_bytes(word.c_str());
  while (end < word.size()) {
    size_t next = end + char_bytes(word.c_str() + end);
    if (ui2d_text_w(face, word.substr(0, next).c_str()) > width) break;
    end = next;
  }
  return end;
}

struct line_builder {
  ui2d_face* face;
  double width;
  std::vector<std::string> lines;
  std::string line;

  bool full() const { return lines.size() >= max_lines; }
  void finish() {
    if (!line.empty() && !full())
      lines.push_back(line.substr(0, ui2d_text_cut(line.c_str(), max_line_bytes)));
    line.clear();
  }
  bool fits(const std::string& text) const { return ui2d_text_w(face, text.c_str()) <= width; }

  void add(std::string word, bool split) {
    std::string joined = line.empty() ? word : line + " " + word;
    if (line.empty() || fits(joined)) {
      if (!split || fits(joined)) {
        line = joined;
        return;
      }
    } else {
      finish();
    }
    // The word starts a line; split, it fills lines of its own.
    while (split && !word.empty() && !fits(word) && !full()) {
      size_t cut = fitting_prefix(face, word, width);
      line = word.substr(0, cut);
      finish();
      word.erase(0, cut);
    }
    line = word;
  }
};

}  // namespace

std::vector<std::string> menu_wrap(ui2d_face* face, const char* text, double width,
                                   bool split_words) {
  line_builder b{face, width, {}, {}};
  const char* p = text ? text : "";
  while (*p && !b.full()) {
    while (*p == ' ') ++p;
    const char* e = p;
    while (*e && *e != ' ') ++e;
    if (e == p) break;
    b.add(std::string(p, e), split_words);
    p = e;
  }
  b.finish();
  return b.lines;
}

menu_status_lines menu_status_fit(const char* text, int base, double width, int height, int least) {
  menu_status_lines s;
  for (s.size = base;; --s.size) {
    s.face = ui2d_font_gdi(0, s.size);
    s.pitch = ui2d_font_height(s.face);
    s.lines = menu_wrap(s.face, text, width, true);
    if (int(s.lines.size()) * s.pitch <= height || s.size <= least) break;
  }
  return s;
}
