// External shader files: what the macro count charges for the driver's
// work that is not a token handled, in steps of the count (see
// shader_macros.h): names copied and names compared, and the words of one
// expression, which the driver's compiler holds as a tree as deep.
#pragma once

#include <cstddef>
#include <cstdint>

// A replacement, and a meeting of a macro's name inside its own expansion
// (the driver copies the name at each), cost a step more for each this
// many letters of the name.
inline constexpr size_t SHADER_MACRO_NAME_LETTERS_PER_STEP = 32;
// Comparisons of two names that the driver makes: a definition's
// parameters each with every other (for a parameter named twice), and
// each name of a function-like macro's body with its parameters at each
// use. A comparison costs a unit and one more for each
// SHADER_MACRO_NAME_LETTERS_PER_STEP letters the two names may share; this
// many units are a step. Mesa takes some 3 ns a unit, a step of expansion
// some 2 us.
inline constexpr size_t SHADER_MACRO_COMPARES_PER_STEP = 256;
// Words of one expression (from a ";", "{" or "}" to the next), macros or
// not: the driver's compiler walks the expression's tree by recursion, on
// the stack of the thread that builds, and its time grows as the square of
// its depth. Mesa's crashed at sums of 40,000 words, and took 3.4 s for a
// difference of 16,384 words in each stage, 0.7 s at this many.
inline constexpr size_t SHADER_MACRO_EXPRESSION_WORDS_MAX = 1 << 13;

// The units of comparing a name of `letters` letters with `count` names
// of at most `longest` letters.
uint64_t shader_macros_compare_units(size_t letters, size_t count, size_t longest);

// Comparisons charged as steps: units are added, whole steps taken out,
// the rest kept for the next.
struct shader_macro_compares {
  uint64_t units = 0;
  // The whole steps of units not yet charged, taken out.
  size_t take_steps();
};

// The parameters of one definition as it is read: the driver compares
// each with every one before it.
struct shader_macro_params {
  size_t count = 0;
  size_t longest = 0;  // letters of the longest
  uint64_t units = 0;  // the comparisons of all of them
  void add(size_t letters);
};

// The words of the expression being read. A ";", "{" or "}" ends one, and
// so do two operands side by side (a name or a number after another, or
// after a ")" or "]"): no expression holds them, so the words before are a
// declaration's or a statement's ("float a", "if (b) c"), or the driver's
// compiler stops there at an error.
enum class shader_macro_word : uint8_t { end, operand, closing, other };
struct shader_macro_expression {
  size_t words = 0;
  bool after_operand = false;  // the last word was an operand, ")" or "]"
  // Adds a token of `words` words; false when the expression has passed
  // SHADER_MACRO_EXPRESSION_WORDS_MAX.
  bool add(shader_macro_word kind, size_t words);
};
