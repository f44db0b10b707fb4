// The gamepad picture of the controls menu: a game controller with a
// labelled box for each button, stick and the d-pad, telling what each is
// bound to in the current language.
#pragma once

#include <cstdint>

inline constexpr int PADMAP_W = 2220;
inline constexpr int PADMAP_H = 1350;

// A new RGBA picture (freed with free()), or null. No text in it has a line
// lower than least design units: the slots' texts shrink no further, and
// what does not fit then is left out (see padmap_texts).
uint8_t* padmap_render(int* w, int* h, double least = 0);
// Changes exactly when the picture would: the pad bindings, dual stick,
// whether aiming fires (where the right stick aims), and the language.
uint32_t padmap_signature();

#include <string>
#include <vector>

// What each slot of the picture says, for a legend in its place where the
// picture would show its labels too small to read: the control on a key in
// the slot's colour (the icon's name, or the slot's title where the icon
// has none: a stick, the d-pad, Back, Start), what it does, and more about
// that (the action's description; a stick's click line, after the aiming
// right stick's note that aiming fires). Greyed as the picture greys the
// right stick.
struct padmap_entry {
  int colour = 0, key_colour = 0;
  std::string key, does, more;
  bool off = false;
};
std::vector<padmap_entry> padmap_entries();
// The picture's descriptions are this many of its design units high (a
// design unit is three of its pixels).
inline constexpr double PADMAP_TEXT_UNITS = 12.5;
inline constexpr double PADMAP_DESIGN_W = 740;

// The slots' lines of text as the picture drawn with that least places
// them, in design units (the picture's top edge is at 112): each line's
// left edge, the top and height of its line, and its advance width.
struct padmap_text {
  std::string text;
  double x = 0, top = 0, w = 0, h = 0;
};
std::vector<padmap_text> padmap_texts(double least);
// True when every slot shows at least its title (what its control does)
// with lines no lower than least.
bool padmap_titles_shown(double least);
