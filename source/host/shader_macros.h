// External shader files: how many words the macros of a stage source make
// where they are used, counted before the source goes to the driver. Plain
// text work, no GL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Words that the source's macros may make where they are used. A few
// nested definitions can make a driver's preprocessor expand for hours on
// the thread that draws, so a source whose macros make more is not
// compiled.
inline constexpr size_t SHADER_MACRO_WORDS_MAX = 1 << 18;
// Tokens the expansion may handle on the way (each macro's replacement,
// each argument expanded, as often as the driver expands them). Macros
// that make no words still cost the driver this work; a text that makes
// SHADER_MACRO_WORDS_MAX words takes some 5 steps a word at most.
inline constexpr size_t SHADER_MACRO_STEPS_MAX = 1 << 22;
// Names that the driver may define itself (extensions: "GL_...", "__...")
// which the source's conditions test: the source is counted for every
// combination of them, so their number is bounded.
inline constexpr int SHADER_MACRO_DRIVER_NAMES_MAX = 3;
// Macro calls inside the arguments of macro calls, and parentheses inside
// #if expressions, nest at most this deep.
inline constexpr int SHADER_MACRO_NESTING_MAX = 256;

enum class shader_macro_verdict {
  fits,
  too_many_words,  // the words made passed SHADER_MACRO_WORDS_MAX
  too_many_steps,  // the work passed SHADER_MACRO_STEPS_MAX
  not_followed,    // a line the preprocessor would refuse, or nested too deep
  too_many_driver_names,
};

struct shader_macro_count {
  shader_macro_verdict verdict = shader_macro_verdict::fits;
  // The words made where macros are used (in code and in #if, #elif and
  // #line lines); for a refused source, those made when it was refused.
  size_t words = 0;
  size_t steps = 0;  // the work the expansion took
  size_t limit = 0;  // too many words or steps: the limit passed
  // Too many words or steps: the macro whose use passed the limit. Not
  // followed: what the preprocessor would refuse. Too many driver names:
  // the names.
  std::string what;
  int line = 0;  // the line where the count stopped, numbered as the driver does
};

// Counts the way the preprocessor expands: the definitions active at each
// use (#define, #undef and the conditionals that surround them), function-
// like macros called with their arguments expanded, rescanning, pasting
// with ##, and a macro never expanded inside its own expansion. The count
// stops at the first limit passed, so its cost is bounded by the limits.
// Names the driver defines: __VERSION__ (from the #version line), __LINE__
// and __FILE__; GL_ES is not defined on the desktop; other names starting
// "GL_" or "__" that conditions test are counted both ways. The passes
// over one source share twice SHADER_MACRO_STEPS_MAX.
shader_macro_count shader_macros_count(std::string_view source);

// The log's sentence for a refused count: why the source is not built.
std::string shader_macros_why(const shader_macro_count& count);
