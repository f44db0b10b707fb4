// What the macro count charges beyond the tokens it handles: see
// shader_macros_charge.h.
#include "host/shader_macros_charge.h"

#include <algorithm>

uint64_t shader_macros_compare_units(size_t letters, size_t count, size_t longest) {
  // strcmp stops at the first letter two names differ in, so a comparison
  // reads at most the shorter name.
  return uint64_t(count) * (1 + std::min(letters, longest) / SHADER_MACRO_NAME_LETTERS_PER_STEP);
}

size_t shader_macro_compares::take_steps() {
  const uint64_t steps = units / SHADER_MACRO_COMPARES_PER_STEP;
  units %= SHADER_MACRO_COMPARES_PER_STEP;
  return size_t(steps);
}

void shader_macro_params::add(size_t letters) {
  units += shader_macros_compare_units(letters, count, longest);
  ++count;
  longest = std::max(longest, letters);
}

bool shader_macro_expression::add(shader_macro_word kind, size_t token_words) {
  if (kind == shader_macro_word::end || (kind == shader_macro_word::operand && after_operand)) words = 0;
  after_operand = kind == shader_macro_word::operand || kind == shader_macro_word::closing;
  if (kind == shader_macro_word::end) return true;
  words += token_words;
  return words <= SHADER_MACRO_EXPRESSION_WORDS_MAX;
}
