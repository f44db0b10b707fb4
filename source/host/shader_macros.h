// External shader files: how many words the macros of a stage source make
// where they are used, counted before the source goes to the driver. Plain
// text work, no GL.
#pragma once

#include "host/shader_macros_charge.h"

#include <cstddef>
#include <string>
#include <string_view>

// Words that the source's macros may make where they are used. A few
// nested definitions can make a driver's preprocessor expand for hours on
// the thread that draws, so a source whose macros make more is not
// compiled.
inline constexpr size_t SHADER_MACRO_WORDS_MAX = 1 << 16;
// The letters of those words, in all: a driver keeps the whole expansion as
// text, so long names cost it as much as many words.
inline constexpr size_t SHADER_MACRO_BYTES_MAX = 1 << 20;
// Tokens the expansion may handle on the way, in one count: each call's
// tokens read, each macro's replacement, and each argument's expansion at
// every use of its parameter (the driver expands it anew at each), a use
// of an empty argument and a paste of empty ones a step each (the driver
// makes a placeholder). Macros that make no words still cost the driver
// this work; a text that makes SHADER_MACRO_WORDS_MAX words takes some 5
// steps a word, more where calls nest deep. A text of empty macros that
// takes this many cost Mesa 65 MB and 1.2 s of CPU time; four times as
// many, 520 MB and 8 s.
inline constexpr size_t SHADER_MACRO_STEPS_MAX = 1 << 19;
// A macro's name read while expansions are open is compared with the name
// of each (the driver's list of macros it must not expand again): a step
// for each this many letters of those names, each name with
// SHADER_MACRO_NAME_LETTERS_PER_STEP more for its place in the list.
inline constexpr size_t SHADER_MACRO_OPEN_LETTERS_PER_STEP = 8192;
// The steps of all the counts of one text together (see below), which
// bounds what the count itself costs: 8 counts of a text that takes
// SHADER_MACRO_STEPS_MAX.
inline constexpr size_t SHADER_MACRO_ALL_STEPS_MAX = 1 << 22;
// What the count cannot know of the driver and the text's words depend on:
// a name the driver may define itself ("GL_...", "__...") which the text
// tests, whether an #if on several such names holds, whether #if works with
// C's unsigned numbers or with signed ones only, as GLSL does, whether
// #ifdef takes __LINE__ as defined, and whether "defined" in a call's
// argument in #if is worked out before the name is expanded (Mesa) or
// after (C). The text is counted every way (at most
// 64 counts, within SHADER_MACRO_ALL_STEPS_MAX together), so their number is
// bounded: a file that tests six extensions, each in a block of its own
// that defines a macro the file uses, is counted.
inline constexpr int SHADER_MACRO_UNKNOWNS_MAX = 6;
// Names the driver may define that one #if may test: it is worked out for
// every choice of them.
inline constexpr int SHADER_MACRO_IF_NAMES_MAX = 8;
// Macro calls inside the arguments of macro calls, and parentheses inside
// #if expressions, nest at most this deep.
inline constexpr int SHADER_MACRO_NESTING_MAX = 256;

enum class shader_macro_verdict {
  fits,
  too_many_words,  // the words made passed SHADER_MACRO_WORDS_MAX
  too_many_bytes,  // their letters passed SHADER_MACRO_BYTES_MAX
  too_many_steps,  // the work passed SHADER_MACRO_STEPS_MAX
  too_long_expression,  // an expression passed SHADER_MACRO_EXPRESSION_WORDS_MAX
  not_followed,    // a line the preprocessor would refuse, or nested too deep
  too_many_unknowns,
  // Preprocessors read a line differently (C's and GLSL's, or drivers
  // among themselves) in a way that can change the words made: the words
  // of every reading cannot be counted.
  read_differently,
};

struct shader_macro_count {
  shader_macro_verdict verdict = shader_macro_verdict::fits;
  // The words made where macros are used (in code and in #if, #elif and
  // #line lines), by the reading that makes the most; for a refused
  // source, those made when it was refused.
  size_t words = 0;
  size_t bytes = 0;  // the letters of those words
  size_t steps = 0;  // the work all its counts took
  size_t limit = 0;  // too many words, bytes or steps: the limit passed
  // Too many words, bytes or steps: the macro whose use passed the limit. Not
  // followed or read differently: why. Too many unknowns: what they are.
  std::string what;
  int line = 0;  // the line where the count stopped, numbered as the driver does
  // What the words depend on and the count cannot know of the driver: the
  // text was counted 2^unknowns ways.
  int unknowns = 0;
};

// Counts the way the preprocessor expands: the definitions active at each
// use (#define, #undef and the conditionals that surround them), function-
// like macros called with their arguments expanded, rescanning, pasting
// with ##, and a macro never expanded inside its own expansion. The count
// stops at the first limit passed, so its cost is bounded by the limits.
// Names the driver defines: __VERSION__ (from the #version line), __LINE__
// and __FILE__ (which #ifdef takes as defined or not: both ways are
// counted); GL_ES is not defined on the desktop; other names starting
// "GL_" or "__" that the text tests or uses are counted both ways (an #if
// whose value they do not change is still expanded both ways), #if with
// unsigned numbers and without, ## with its arguments expanded first and
// not, and "defined" in a call's argument worked out first and not. A block
// whose groups make no words, and define only names the text uses nowhere
// else, makes the names it tests no unknowns. Where no count can know the words of every reading (the value
// of __LINE__ pasted or tested, stringizing, digraphs, ...), the source is
// refused: read_differently.
shader_macro_count shader_macros_count(std::string_view source);

// The log's sentence for a refused count: why the source is not built.
std::string shader_macros_why(const shader_macro_count& count);
