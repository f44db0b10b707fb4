// The gamepad picture of the controls menu: a game controller with a
// labelled box for each button, stick and the d-pad, telling what each is
// bound to in the current language.
#pragma once

#include <cstdint>

inline constexpr int PADMAP_W = 2220;
inline constexpr int PADMAP_H = 1350;

// A new RGBA picture (freed with free()), or null.
uint8_t* padmap_render(int* w, int* h);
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
