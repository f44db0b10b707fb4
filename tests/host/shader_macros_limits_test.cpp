// The texts that cost a driver the most for what the macro count charges,
// each made at the count's limits: the largest that fits fits in both
// stages, and one a little larger does not. With BKM_SHADER_TEXTS_OUT set
// to a folder, the texts at the limits are written there, to be measured
// with a driver (docs/shaders.md, "The macro count").
#include "host/shader_macros.h"
#include "host/shader_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

// Shown by name (shader_macros_test.cpp).
void PrintTo(shader_macro_verdict v, std::ostream* os);

namespace {

using verdict = shader_macro_verdict;

// A main function for each stage, so that the driver builds the text.
const std::string mains =
    "#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0); }\n#else\nout vec4 o;\n"
    "void main() { o = vec4(1.0); }\n#endif\n";

// The count of the stage that refuses the text, or of the fragment stage.
shader_macro_count counted(const std::string& text) {
  const shader_macro_count vertex = shader_macros_count(shader_stage_source(text, true));
  if (vertex.verdict != verdict::fits) return vertex;
  return shader_macros_count(shader_stage_source(text, false));
}

// A larger file is not read.
bool fits(const std::string& text) { return text.size() <= SHADER_FILE_MAX && counted(text).verdict == verdict::fits; }

std::string numbered(const std::string& name, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += (i ? ", " : "") + name + std::to_string(i);
  return text;
}

std::string repeated(const std::string& item, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += item;
  return text;
}

// The largest n for which make(n) fits (make(low) does, make(high) does
// not); the text at it is written out where asked.
int at_the_limit(const char* what, const std::function<std::string(int)>& make, int low, int high) {
  EXPECT_TRUE(fits(make(low))) << what;
  EXPECT_FALSE(fits(make(high))) << what;
  while (high - low > 1) {
    const int middle = low + (high - low) / 2;
    (fits(make(middle)) ? low : high) = middle;
  }
  if (const char* out = std::getenv("BKM_SHADER_TEXTS_OUT")) spit(std::string(out) + "/" + what + ".glsl", make(low));
  return low;
}

// A macro whose expansion names it, with a long name, in a call's
// argument that the body uses `uses` times and drops: the driver copies
// the name at each use, and the words made are none.
std::string self_naming(int letters, int uses, int lines) {
  const std::string name = "N" + std::string(size_t(letters - 1), 'n');
  return "#define DROP(y)\n#define F(x) DROP(" + repeated("x ", uses) + ")\n#define " + name + " F(" + name + ")\n" +
         repeated(name + "\n", lines) + mains;
}

// A definition of `count` parameters, each named with `prefix` first.
std::string parameters(const std::string& prefix, int count) {
  return "#define P(" + numbered(prefix, count) + ") 1\n" + mains;
}

// A body of `names` names that are no parameter of `params`, searched in
// the parameter list at each of `calls` calls; what the body makes is
// dropped.
std::string searched(const std::string& prefix, int params, int names, int calls) {
  return "#define DROP(y)\n#define P(" + numbered(prefix, params) + ") DROP(" + repeated(prefix + "x ", names) + ")\n" +
         repeated("P(" + std::string(size_t(params - 1), ',') + ")\n", calls) + mains;
}

// One expression of `words` words ("o = vec4(" and ")" among them): a
// difference of names, the slowest expression of that many words measured
// in Mesa's compiler.
std::string expression(int words) {
  const int terms = words - 5;
  std::string sum = "a";
  for (int i = 1; i < (terms + 1) / 2; ++i) sum += "-a";
  if (terms % 2 == 0) sum = "-" + sum;
  return "uniform float a;\n#ifdef VERTEX\nvoid main() { gl_Position = vec4(" + sum +
         "); }\n#else\nout vec4 o;\nvoid main() { o = vec4(" + sum + "); }\n#endif\n";
}

TEST(shader_macros, SelfNamingMacrosWithLongNamesAtTheLimit) {
  struct {
    const char* what;
    int letters, uses;
  } const cases[] = {
      {"self_naming_64_letters_256_uses", 64, 256},
      {"self_naming_300_letters_128_uses", 300, 128},
      {"self_naming_1000_letters_64_uses", 1000, 64},
      {"self_naming_8000_letters_16_uses", 8000, 16},
      {"self_naming_100000_letters_4_uses", 100000, 4},
      {"self_naming_200000_letters_64_uses", 200000, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int lines = at_the_limit(
        c.what, [&](int n) { return self_naming(c.letters, c.uses, n); }, 1, 4000);
    // Each meeting costs the name's letters in steps: the driver copies at
    // most some 16 MB of names.
    EXPECT_LE(size_t(lines) * size_t(c.uses) * size_t(c.letters), SHADER_MACRO_STEPS_MAX * SHADER_MACRO_NAME_LETTERS_PER_STEP);
  }
}

TEST(shader_macros, ParametersAtTheLimit) {
  const int short_names = at_the_limit(
      "parameters_short_names", [](int n) { return parameters("p", n); }, 100, 200000);
  const int long_names = at_the_limit(
      "parameters_long_names", [](int n) { return parameters(std::string(200, 'p'), n); }, 100, 200000);
  // Names that share 200 letters take longer to compare.
  EXPECT_LT(long_names, short_names);
  // 40,000 parameters took Mesa 2.5 s.
  EXPECT_LT(short_names, 40000);
  EXPECT_EQ(counted(parameters("p", short_names + 1)).verdict, verdict::too_many_steps);
}

TEST(shader_macros, BodiesSearchedInLongParameterListsAtTheLimit) {
  struct {
    const char* what;
    std::string prefix;
    int params, names;
  } const cases[] = {
      {"searched_2000_parameters_2000_names", "p", 2000, 2000},
      {"searched_500_parameters_8000_names", "p", 500, 8000},
      {"searched_long_names_1000_parameters", std::string(100, 'p'), 1000, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    at_the_limit(
        c.what, [&](int n) { return searched(c.prefix, c.params, c.names, n); }, 1, 2000);
  }
}

TEST(shader_macros, OneExpressionAtTheLimit) {
  EXPECT_TRUE(fits(expression(int(SHADER_MACRO_EXPRESSION_WORDS_MAX))));
  const shader_macro_count more = counted(expression(int(SHADER_MACRO_EXPRESSION_WORDS_MAX) + 1));
  EXPECT_EQ(more.verdict, verdict::too_long_expression);
  EXPECT_EQ(more.limit, SHADER_MACRO_EXPRESSION_WORDS_MAX);
  EXPECT_EQ(shader_macros_why(more), "line 3 holds an expression of more than 8192 words");
  // The texts that crashed Mesa: 65,536 words made by macros, and a sum
  // of 96 KB written out.
  const std::string doubled = "#define A0 a + a\n#define A1 A0 + A0\n#define A2 A1 + A1\n#define A3 A2 + A2\n"
                              "#define A4 A3 + A3\n#define A5 A4 + A4\n#define A6 A5 + A5\n#define A7 A6 + A6\n"
                              "#define A8 A7 + A7\n#define A9 A8 + A8\n#define A10 A9 + A9\n#define A11 A10 + A10\n"
                              "#define A12 A11 + A11\n#define A13 A12 + A12\n#define A14 A13 + A13\n";
  EXPECT_EQ(counted(doubled + "float b = A14 +\n1.0;\n" + mains).verdict, verdict::too_long_expression);
  std::string sum = "uniform float a;\nfloat f() { return a";
  while (sum.size() < 96 * 1024) sum += " + a";
  sum += "; }\n";
  EXPECT_EQ(counted(sum + mains).verdict, verdict::too_long_expression);
  if (const char* out = std::getenv("BKM_SHADER_TEXTS_OUT")) {
    spit(std::string(out) + "/expression_at_the_limit.glsl", expression(int(SHADER_MACRO_EXPRESSION_WORDS_MAX)));
    spit(std::string(out) + "/expression_65536_words.glsl", doubled + "float b = A14 +\n1.0;\n" + mains);
    spit(std::string(out) + "/expression_96_kb_sum.glsl", sum + mains);
  }
}

// Statements, declarations and calls each start an expression of their
// own, however long the text.
TEST(shader_macros, ExpressionsEndWhereNoExpressionGoesOn) {
  const std::string long_sum = "a" + repeated(" + a", 4000);
  struct {
    const char* what;
    std::string text;
    verdict expected;
  } const cases[] = {
      {"two sums in two statements", "x = " + long_sum + "; y = " + long_sum + ";\n", verdict::fits},
      {"in two blocks", "{ " + long_sum + " } { " + long_sum + " }\n", verdict::fits},
      {"after a declaration's type", "float b = " + long_sum + " + " + long_sum + ";\n", verdict::too_long_expression},
      {"a condition and its statement", "if (" + long_sum + ") b = " + long_sum + ";\n", verdict::fits},
      {"an index and a name after it", "c[" + long_sum + "] b = " + long_sum + ";\n", verdict::fits},
      {"two sums joined by a comma", long_sum + ", " + long_sum + ";\n", verdict::too_long_expression},
      {"one sum over lines", long_sum + "\n+ " + long_sum + ";\n", verdict::too_long_expression},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shader_macros_count(c.text).verdict, c.expected);
  }
}

// Files that test extensions, each in a block of its own that defines a
// macro the file then uses: counted for every choice of the driver.
TEST(shader_macros, FeatureBlocksWhoseMacrosTheFileUses) {
  auto blocks = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
      const std::string f = std::to_string(i);
      text += "#ifdef GL_ARB_feature" + f + "\n#define HAS_" + f + " 1\n#else\n#define HAS_" + f + " 0\n#endif\n";
    }
    for (int i = 0; i < n; ++i) text += "const int has" + std::to_string(i) + " = HAS_" + std::to_string(i) + ";\n";
    return text + mains;
  };
  for (int n : {5, 6}) {
    const shader_macro_count count = counted(blocks(n));
    EXPECT_EQ(count.verdict, verdict::fits) << n << " blocks: " << shader_macros_why(count);
    EXPECT_EQ(count.unknowns, n);
    if (const char* out = std::getenv("BKM_SHADER_TEXTS_OUT"))
      spit(std::string(out) + "/feature_blocks_" + std::to_string(n) + ".glsl", blocks(n));
  }
  EXPECT_EQ(counted(blocks(7)).verdict, verdict::too_many_unknowns);
}

}  // namespace

namespace {

std::string long_name(int letters) { return "N" + std::string(size_t(letters - 1), 'n'); }

}  // namespace

// What names cost as the driver copies them: a replacement a step and one
// for each 32 letters of the name, and as much again where the name is met
// inside its own expansion; in a call's argument, at every use of the
// parameter.
TEST(shader_macros, NamesMetInTheirOwnExpansionCostTheirLetters) {
  struct {
    int letters;
    size_t steps;  // the replacement, the word put in, the meeting
  } const cases[] = {{31, 1 + 1 + 0}, {32, 2 + 1 + 1}, {1000, 32 + 1 + 31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letters);
    const std::string n = long_name(c.letters);
    EXPECT_EQ(shader_macros_count("#define " + n + " " + n + "\n" + n + "\n").steps, c.steps);
  }
  // Each further use of the parameter: the argument read and put out of
  // its expansion, the name met, the word put in.
  auto uses = [](int letters, int n) {
    const std::string name = long_name(letters);
    return shader_macros_count("#define F(x) " + repeated("x ", n) + "\n#define " + name + " F(" + name + ")\n" + name + "\n")
        .steps;
  };
  for (int letters : {1, 64, 1000}) {
    SCOPED_TRACE(letters);
    EXPECT_EQ(uses(letters, 3) - uses(letters, 2), 3 + size_t(letters) / SHADER_MACRO_NAME_LETTERS_PER_STEP);
    EXPECT_EQ(uses(letters, 9) - uses(letters, 2), 7 * (3 + size_t(letters) / SHADER_MACRO_NAME_LETTERS_PER_STEP));
  }
}

// What names cost as the driver compares them: a definition's parameters
// each with those before it, a body's names with the parameters at each
// use; a comparison a unit, and one more for each 32 letters the names may
// share.
TEST(shader_macros, ParametersAndBodiesCostTheirComparisons) {
  struct {
    const char* what;
    std::string text;
    size_t units;  // of comparisons
    size_t other_steps = 0;
  } const cases[] = {
      // 100 * 99 / 2 pairs.
      {"100 parameters", "#define P(" + numbered("p", 100) + ") 1\n", 4950},
      // Names of 64 and 65 letters: two more units each.
      {"100 long parameters", "#define P(" + numbered(std::string(63, 'p'), 100) + ") 1\n", 3 * 4950},
      // A short name with long ones costs only its own letters.
      {"a short parameter after long ones", "#define P(" + numbered(std::string(63, 'p'), 100) + ", q) 1\n",
       3 * 4950 + 100},
      {"an object-like macro", "#define P 1 2 3\n", 0},
      // Its 4 names with 100 parameters at each of 64 uses, the rest
      // carried from one to the next; a call's other steps: its commas and
      // ")" read, the macro replaced, its empty argument and 3 words put in.
      {"a body searched at each use",
       "#define P(" + numbered("p", 100) + ") p1 a b c\n" + repeated("P(" + std::string(99, ',') + ")\n", 64),
       4950 + 64 * 4 * 100, 64 * (100 + 1 + 1 + 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shader_macros_count(c.text).steps, c.units / SHADER_MACRO_COMPARES_PER_STEP + c.other_steps);
  }
}
