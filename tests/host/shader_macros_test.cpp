// The count of the words an external shader's macros make where they are
// used, which keeps texts that would make the driver's preprocessor expand
// without end from reaching it. Its counts are the C preprocessor's own.
#include "host/shader_macros.h"
#include "host/shader_text.h"
#include "support/scanline_variants.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <ostream>
#include <random>
#include <span>
#include <sstream>
#include <string>

namespace {

const char* verdict_name(shader_macro_verdict v) {
  switch (v) {
    case shader_macro_verdict::fits: return "fits";
    case shader_macro_verdict::too_many_words: return "too_many_words";
    case shader_macro_verdict::too_many_bytes: return "too_many_bytes";
    case shader_macro_verdict::too_many_steps: return "too_many_steps";
    case shader_macro_verdict::too_long_expression: return "too_long_expression";
    case shader_macro_verdict::not_followed: return "not_followed";
    case shader_macro_verdict::too_many_unknowns: return "too_many_unknowns";
    case shader_macro_verdict::read_differently: return "read_differently";
  }
  return "?";
}

}  // namespace

void PrintTo(shader_macro_verdict v, std::ostream* os) { *os << verdict_name(v); }

namespace {

constexpr size_t limit = SHADER_MACRO_WORDS_MAX;
using verdict = shader_macro_verdict;

std::string numbered(const std::string& name, int i) { return name + std::to_string(i); }

// "#define A0 x" and n lines that each name the line before twice: An
// makes 2^n words.
std::string doubling(int n, const std::string& name = "A", const std::string& leaf = "x") {
  std::string text = "#define " + name + "0 " + leaf + "\n";
  for (int i = 1; i <= n; ++i)
    text += "#define " + numbered(name, i) + " " + numbered(name, i - 1) + " " + numbered(name, i - 1) + "\n";
  return text;
}

// Text after which macros make exactly `words` more words.
std::string more_words(size_t words) {
  std::string text = doubling(18, "FILL");
  for (int bit = 0; bit <= 18; ++bit)
    if (words & (size_t(1) << bit)) text += numbered("FILL", bit) + "\n";
  return text;
}

// A chain of `links` object-like macros, the last of which expands to
// E`levels` of doubling(levels, "E", ""), used once: every empty macro
// expands below all the links.
std::string deep_chain(int links, int levels) {
  std::string text = doubling(levels, "E", "");
  for (int i = 0; i < links; ++i) text += "#define N" + std::to_string(i) + " N" + std::to_string(i + 1) + "\n";
  return text + "#define N" + std::to_string(links) + " E" + std::to_string(levels) + "\nN0\n";
}

// `name(` n times, then `inner` and n closing parentheses, written on one
// line or with a line break after each opening one.
std::string nested(const std::string& name, int n, const std::string& inner, bool line_breaks = false) {
  std::string text;
  for (int i = 0; i < n; ++i) text += name + (line_breaks ? "(\n" : "(");
  return text + inner + std::string(n, ')') + "\n";
}

// `item` n times, with `between` between them.
std::string repeated(const std::string& item, int n, const std::string& between = " ") {
  std::string text;
  for (int i = 0; i < n; ++i) text += (i ? between : "") + item;
  return text;
}

// The words of a preprocessed text, counted apart from the code under
// test: a name, a number (digits with letters, dots and exponent signs) or
// any other character.
size_t words_of(const std::string& text) {
  size_t words = 0;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    ++words;
    if (std::isalpha(c) || c == '_') {
      while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
    } else if (std::isdigit(c)) {
      for (++i; i < text.size(); ++i) {
        const char d = text[i];
        const bool sign = (d == '+' || d == '-') && std::strchr("eEpP", text[i - 1]);
        if (!sign && !std::isalnum(static_cast<unsigned char>(d)) && d != '_' && d != '.') break;
      }
    } else {
      ++i;
    }
  }
  return words;
}

// The C preprocessor's output for a text, without the system's own macros,
// and whether it found an error.
void preprocess(const temp_dir& dir, const std::string& text, std::string* out, bool* refused) {
  const std::string path = dir / "text.glsl";
  spit(path, text);
  FILE* pipe = popen(("cpp -P -undef -nostdinc " + path + " 2>" + path + ".err").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  out->clear();
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out->append(buffer, got);
  pclose(pipe);
  std::istringstream errors(slurp(path + ".err"));
  *refused = false;
  for (std::string line; std::getline(errors, line);)
    if (line.find("error:") != std::string::npos) *refused = true;
}

struct counted_case {
  const char* what;
  std::string text;  // every word the preprocessor prints is made by a macro
  size_t words;      // the words `cpp -P` prints
};

// The count is the preprocessor's, and it decides on both sides of the
// limit: with words that bring it to the limit the text fits, with one
// more it does not.
void expect_counts(std::span<const counted_case> cases) {
  for (const counted_case& c : cases) {
    SCOPED_TRACE(c.what);
    const shader_macro_count alone = shader_macros_count(c.text);
    ASSERT_EQ(alone.verdict, verdict::fits);
    EXPECT_EQ(alone.words, c.words);
    const shader_macro_count at = shader_macros_count(c.text + more_words(limit - c.words));
    EXPECT_EQ(at.verdict, verdict::fits);
    EXPECT_EQ(at.words, limit);
    EXPECT_EQ(shader_macros_count(c.text + more_words(limit - c.words + 1)).verdict, verdict::too_many_words);
  }
}

struct verdict_case {
  const char* what;
  std::string text;
  verdict expected;
};

void expect_verdicts(std::span<const verdict_case> cases) {
  for (const verdict_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shader_macros_count(c.text).verdict, c.expected);
  }
}

TEST(shader_macros, CountsAreThePreprocessors) {
  const counted_case cases[] = {
      {"no macro", "void main() { gl_FragColor = vec4(1.0); }\n", 0},
      {"an empty macro first", "#define E\n#define A x x\nE A\n", 2},
      // Cycles and self-references: a macro is not expanded again inside
      // its own expansion, whichever end a cycle is entered from.
      {"a cycle of two entered from its first macro", "#define A B B\n#define B A A\nA B\n", 8},
      {"the same cycle entered from its inner end", "#define A B B\n#define B A A\nB\n", 4},
      {"the inner macro used alone after the cycle", "#define A B B B B x\n#define B A A A A\nA\nB\nB\n", 57},
      {"a cycle of three", "#define A B B\n#define B C C\n#define C A A x\nC\nB\nA\n", 31},
      {"a self-reference", "#define A A x A\nA\n", 3},
      {"a self-reference through a call", "#define F(x) x F(x) x\n#define USE F(F(1))\nUSE\n", 21},
      // A name read while its macro is open stays a word, even where the
      // call it is an argument of goes on past that macro's expansion.
      {"a self-reference read in a call it leaves open", "#define F(x) x x\n#define N F(N\nN)\n", 2},
      // Only the definitions active at each use count.
      {"a name defined two ways, #ifdef taking #else",
       "#ifdef NEVER\n#define F(x) x\n#else\n#define F G\n#endif\n#define G A A A\n#define A x x\n"
       "#define USE F(1)\nUSE\n",
       9},
      {"the same under #if, #elif and #else",
       "#if 0\n#define F(x) x\n#elif 1\n#define F G G\n#else\n#define F x\n#endif\n#define G x x x\n"
       "#define USE F(1)\nUSE\n",
       9},
      {"#ifndef of a defined name", "#define ON\n#ifndef ON\n#define F x\n#else\n#define F x x x x x\n#endif\nF\n", 5},
      {"#if with defined and arithmetic",
       "#define ON\n#if defined(ON) && !defined OFF && (2 << 3) - 1 == 15 && -7 / 2 == -3 && 0xF == 15 && 0X10 == 16 "
       "&& 010 == 8 && 2 <= 2 && (0 ? 1 / 0 : 1)\n#define F x x x\n#else\n#define F x\n#endif\nF\n",
       3},
      {"#undef and a new definition", "#define A x x x x x\n#undef A\n#define A x x\nA A\n", 4},
      // A function-like name without arguments stays a word, until a
      // parenthesis after it calls it.
      {"a function-like name without parentheses", "#define F(x) x x x\n#define O F\nO\n", 1},
      {"called by a parenthesis after the expansion", "#define F(x) x x x\n#define O F\n#define USE O (1)\nUSE\n", 3},
      // Arguments are expanded before they are put in, and again after.
      {"arguments that expand to further macros", "#define F(x) x x\n#define A y y y\n#define USE F(A) F(F(A))\nUSE\n",
       18},
      {"an argument that is a name the body calls",
       "#define CALL(f) f(1) f(2)\n#define G(x) x x x\n#define USE CALL(G)\nUSE\n", 6},
      {"an argument the body drops is not expanded", "#define Z(x) 1\n#define A x x x x\nZ(A)\n", 1},
      {"pasted names, empty arguments among them",
       "#define CAT(a, b) a ## b\n#define AB x x x\n#define USE CAT(A, B) CAT(, A) CAT(,)\n#define A y\nUSE\n", 4},
      {"a call a body leaves open", "#define F(x) x x\n#define O(x) F(x\n#define USE O(1) 2)\nUSE\n", 4},
      {"a call over several lines", "#define F(x, y) x y x\n#define A z z\nF(\nA,\n1\n)\n", 5},
      {"comments and continued lines",
       "#define A x /* a comment\n over lines */ x\n#define B A \\\n A // A A\n/* B */ B /**/B\n", 8},
      {"a pasted argument of two words", "#define CAT(a, b) a ## b\n#define xy x x x\nCAT(x, y z)\n", 4},
      {"#if dividing by -1 and shifting by 1 and by 63",
       "#if -7 / -1 == 7 && 7 % -1 == 0 && (-8 >> 1u) == -4 && (1 << 63) < 0 && 3 >= 3\n#define W x x\n#else\n"
       "#define W x\n#endif\nW\n",
       2},
      {"a number that starts with a dot, last on its line", "#define H x .5\nH\n", 2},
      {"a number with an exponent's sign", "#define N 1.5e+3f x\nN\n", 2},
  };
  expect_counts(cases);
}

// Random macro texts, counted here and by the C preprocessor.
TEST(shader_macros, RandomTextsAreCountedAsThePreprocessorCountsThem) {
  std::mt19937 random(20261212);
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  const char* names[] = {"A", "B", "C", "F", "G", "H"};
  auto body = [&](int params) {
    std::string text;
    for (int i = 0, n = pick(9); i < n; ++i) {
      const int r = pick(100);
      if (r < 45) text += names[pick(6)];
      else if (r < 60 && params) text += "pq"[pick(params)];
      else if (r < 68) text += "12x"[pick(3)];
      else if (r < 78) text += "(";
      else if (r < 86) text += ")";
      else if (r < 92) text += ",";
      else text += "+";
      text += i + 1 < n && pick(100) < 8 ? " ## " : " ";
    }
    return text;
  };
  auto define = [&] {
    std::string name = names[pick(6)];
    if (pick(2)) return "#define " + name + " " + body(0) + "\n";
    const int params = pick(3);
    return "#define " + name + (params == 0 ? "()" : params == 1 ? "(p)" : "(p, q)") + " " + body(params) + "\n";
  };
  temp_dir dir;
  int compared = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (int i = 0, n = 1 + pick(10); i < n; ++i) {
      const int r = pick(10);
      if (r < 6) {
        text += define();
      } else if (r < 7) {
        text += "#undef " + std::string(names[pick(6)]) + "\n";
      } else {
        const std::string name = names[pick(6)];
        const char* tests[] = {"#ifdef ", "#ifndef ", "#if !defined "};
        text += tests[pick(3)] + name + "\n" + define();
        if (pick(2)) text += "#else\n" + define();
        text += "#endif\n";
      }
    }
    text += "#define TOP " + body(0) + "\nTOP\n";
    std::string out;
    bool refused = false;
    preprocess(dir, text, &out, &refused);
    const shader_macro_count count = shader_macros_count(text);
    // Texts the preprocessor refuses (a call never closed, a paste that
    // makes no one token) are refused here too.
    if (refused) {
      EXPECT_TRUE(count.verdict == verdict::not_followed || count.verdict == verdict::read_differently) << text;
      continue;
    }
    // An argument of ## that expands to nothing is pasted otherwise by Mesa.
    if (count.verdict == verdict::read_differently) continue;
    ASSERT_EQ(count.verdict, verdict::fits) << text;
    // Counted also as Mesa pastes, where that makes a difference: at
    // least C's words, and exactly where it does not.
    if (count.unknowns == 0) EXPECT_EQ(count.words, words_of(out)) << text << "\nprints:\n" << out;
    else EXPECT_GE(count.words, words_of(out)) << text << "\nprints:\n" << out;
    ++compared;
  }
  EXPECT_GT(compared, 200);
}

// Random texts of the kinds where preprocessors part: __LINE__ and
// __COUNTER__ in bodies, arguments and #if, calls over lines with comments
// and continued lines, #line and line markers, #if arithmetic on signed
// and unsigned numbers, pastes, stringizing and digraphs. The count makes
// at least the words C's preprocessor makes, exactly as many where nothing
// it cannot know of the driver matters, or refuses the text: never a text
// that the preprocessor takes as it is.
TEST(shader_macros, RandomTextsOfEveryKindAreCountedAtLeastAsThePreprocessorCountsThem) {
  std::mt19937 random(54115);
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  const char* names[] = {"A", "B", "C", "F", "G", "X1", "X2"};
  auto body = [&](int params) {
    std::string text;
    for (int i = 0, n = pick(7); i < n; ++i) {
      const int r = pick(100);
      if (r < 40) text += names[pick(7)];
      else if (r < 55 && params) text += "pq"[pick(params)];
      else if (r < 56 && params) text += std::string("#") + "pq"[pick(params)];
      else if (r < 64) text += "__LINE__";
      else if (r < 66) text += "__COUNTER__";
      else if (r < 72) text += "12"[pick(2)];
      else if (r < 78) text += "X";
      else if (r < 84) text += "(";
      else if (r < 89) text += ")";
      else if (r < 94) text += ",";
      else if (r < 95) text += "%:";
      else text += "+";
      text += i + 1 < n && pick(100) < 15 ? " ## " : " ";
    }
    return text;
  };
  auto define = [&] {
    std::string name = names[pick(7)];
    if (pick(2)) return "#define " + name + " " + body(0) + "\n";
    const int params = pick(3);
    return "#define " + name + (params == 0 ? "()" : params == 1 ? "(p)" : "(p, q)") + " " + body(params) + "\n";
  };
  const char* numbers[] = {"-1", "0", "1", "2", "0u", "1u", "-1u", "63", "64", "0xFFFFFFFF", "0x7FFFFFFFFFFFFFFF",
                           "__LINE__", "A", "__COUNTER__"};
  const char* operators[] = {" + ", " - ", " * ", " / ", " % ", " << ", " >> ", " < ", " > ", " == ", " != ", " && ", " || "};
  std::function<std::string(int)> expression = [&](int depth) -> std::string {
    const int r = pick(10);
    if (depth > 2 || r < 4) return numbers[pick(14)];
    if (r < 5) return "-" + expression(depth + 1);
    if (r < 6) return "(" + expression(depth + 1) + " ? " + expression(depth + 1) + " : " + expression(depth + 1) + ")";
    return "(" + expression(depth + 1) + operators[pick(13)] + expression(depth + 1) + ")";
  };
  // A call written over lines, with comments and continued lines on the way.
  auto breaks = [&] {
    const int r = pick(6);
    return r == 0 ? std::string("\n") : r == 1 ? std::string(" /* a\n b */ ") : r == 2 ? std::string(" \\\n") : std::string(" ");
  };
  auto argument = [&] {
    const int r = pick(4);
    return r == 0 ? std::string("__LINE__") : r == 1 ? std::string("1") : std::string(names[pick(7)]);
  };
  temp_dir dir;
  int compared = 0, differ = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    bool names_in_if = false;  // words made in #if count, and cpp prints none
    for (int i = 0, n = 1 + pick(10); i < n; ++i) {
      const int r = pick(14);
      if (r < 6) {
        text += define();
      } else if (r < 7) {
        text += "#undef " + std::string(names[pick(7)]) + "\n";
      } else if (r < 8) {
        text += pick(2) ? "#line " + std::string(pick(2) ? "0" : "") + std::to_string(2 + pick(20)) + "\n"
                        : "# " + std::to_string(2 + pick(20)) + " \"f\"\n";
      } else if (r < 11) {
        const std::string e = expression(0);
        names_in_if = names_in_if || e.find_first_of("A_") != std::string::npos;
        text += "#if " + e + "\n" + define();
        if (pick(2)) text += "#else\n" + define();
        text += "#endif\n";
      } else {
        text += "#define CALL(p, q) " + body(2) + "\nCALL(" + breaks() + argument() + breaks() + "," + breaks() +
                argument() + breaks() + ")\n";
      }
    }
    text += "#define TOP " + body(0) + "\nTOP\n";
    std::string out;
    bool refused = false;
    preprocess(dir, text, &out, &refused);
    const shader_macro_count count = shader_macros_count(text);
    if (count.verdict == verdict::read_differently) {
      ++differ;
      continue;
    }
    if (refused) {
      EXPECT_EQ(count.verdict, verdict::not_followed) << text;
      continue;
    }
    ASSERT_EQ(count.verdict, verdict::fits) << text << "\n" << count.what;
    if (count.unknowns == 0 && !names_in_if) EXPECT_EQ(count.words, words_of(out)) << text << "\nprints:\n" << out;
    else EXPECT_GE(count.words, words_of(out)) << text << "\nprints:\n" << out;
    ++compared;
  }
  EXPECT_GT(compared, 100);
  EXPECT_GT(differ, 30);
}

// Where preprocessors part (C's, GLSL's, Mesa's as measured), the count
// takes the reading that makes the most words, counts each, or refuses the
// text and says why. Each row carries what `cpp -P` prints for it.
TEST(shader_macros, WherePreprocessorsPart) {
  constexpr size_t refused = SIZE_MAX;
  struct case_ {
    const char* what;
    std::string text;
    size_t cpp;         // the words cpp prints, or refused
    size_t written;     // of those, the words as the text wrote them, made by no macro
    verdict expected;
    size_t words;       // the count's, where it fits
    const char* why;    // where refused: part of the reason
  };
  const std::string cat = "#define CAT(a, b) a ## b\n#define NAME(n) CAT(X, n)\n";
  const case_ cases[] = {
      // __LINE__: its value differs over lines, after comments, #line and
      // line markers, so only uses whose words do not depend on it fit.
      {"__LINE__ where it is used", "__LINE__ __LINE__\n", 2, 0, verdict::fits, 2, ""},
      {"a call over lines pasting __LINE__ into a macro's name",
       cat + "#define X5 x x x x x\n#define X7 x x x x x x x\nNAME(\n__LINE__\n\n)\n", 1, 0, verdict::read_differently, 0,
       "may be a macro's"},
      {"the same on a continued line", cat + "#define X4 x x x x\n#define X5 x x x x x\nNAME( \\\n__LINE__)\n", 1, 0,
       verdict::read_differently, 0, "may be a macro's"},
      {"a comment over two lines in an #if that tests __LINE__",
       "#if __LINE__ == 1 /* a comment\n over two lines */\n#define W x x x\n#endif\nW\n", 3, 0, verdict::read_differently,
       0, "tests"},
      {"#line 010: line 10 to C, 8 to Mesa", cat + "#define X8 x x x x x x x x\n#define X10 x x x x x x x x x x\n#line 010\n"
       "NAME(__LINE__)\n", 10, 0, verdict::read_differently, 0, "may be a macro's"},
      {"a GNU line marker", cat + "#define X2 x x\n#define X33 x x x\n# 33 \"f\"\nNAME(__LINE__)\n", 3, 0,
       verdict::read_differently, 0, "may be a macro's"},
      {"a line marker and __LINE__ where it is used", "# 33 \"f\"\n__LINE__\n", 1, 0, verdict::fits, 1, ""},
      {"__LINE__ pasted into a name no macro has the shape of",
       "#define CAT(a, b) a ## b\n#define NAME(n) CAT(y, n)\nNAME(__LINE__)\n", 1, 0, verdict::fits, 1, ""},
      {"__COUNTER__ where it is used, defined by C's only", "__COUNTER__ __COUNTER__\n", 2, 0, verdict::fits, 2, ""},
      {"__COUNTER__ pasted into a macro's name", cat + "#define X0 x x x\nNAME(__COUNTER__)\n", 3, 0,
       verdict::read_differently, 0, "may be a macro's"},
      {"__LINE__ defined by the text", "#define __LINE__ x x\n__LINE__\n", 2, 0, verdict::read_differently, 0,
       "defines or undefines __LINE__"},
      {"__LINE__ undefined by the text", "#undef __LINE__\n__LINE__\n", 1, 1, verdict::read_differently, 0,
       "defines or undefines __LINE__"},
      // #if: C's unsigned numbers, GLSL's signed ones; each reading counted.
      {"-1 > 0u, true to C", "#if -1 > 0u\n#define W x x x\n#else\n#define W x\n#endif\nW\n", 3, 0, verdict::fits, 3,
       ""},
      {"-1 > 0u, false to GLSL, which makes more", "#if -1 > 0u\n#define W x\n#else\n#define W x x x\n#endif\nW\n", 1,
       0, verdict::fits, 3, ""},
      {"a number too large to be signed", "#if 0xFFFFFFFFFFFFFFFF > 0\n#define W x\n#endif\nW\n", 1, 0,
       verdict::read_differently, 0, "too large"},
      {"a shift by 64: 0 to C, by 0 on Mesa's machine", "#if (1 << 64) == 0\n#define W x\n#endif\nW\n", 1, 0,
       verdict::read_differently, 0, "a shift by 64"},
      {"an l suffix, which stops Mesa's", "#if 1L\n#define W x x\n#endif\nW\n", 2, 0, verdict::fits, 2, ""},
      {"the smallest number divided by -1, which traps Mesa's",
       "#if (-9223372036854775807 - 1) / -1\n#define W x\n#endif\nW\n", 1, 0, verdict::read_differently, 0,
       "divided by -1"},
      {"the same where C's does not work it out", "#if 0 && (-9223372036854775807 - 1) / -1\n#define W x\n#endif\nW\n",
       1, 1, verdict::read_differently, 0, "divided by -1"},
      // Stringizing, digraphs and trigraphs: C's alone.
      {"#x, a string to C", "#define S(x) #x\n#define A x x x\nS(A)\n", 3, 0, verdict::read_differently, 0, "a string"},
      {"%:define, a directive to C", "%:define A x x\nA\n", 2, 0, verdict::read_differently, 0, "digraph"},
      {"a digraph after a percent sign", "#define P %%:\nP\n", 3, 0, verdict::read_differently, 0, "digraph"},
      {"?\?=define, a directive to C with trigraphs", "?\?=define A x x\nA\n", 8, 8, verdict::read_differently, 0,
       "trigraph"},
      {"a trigraph after a question mark", "#define Q ?\?\?=\nQ\n", 4, 0, verdict::read_differently, 0, "trigraph"},
      // A directive line before a call's parenthesis ends the call; a
      // name a macro made takes a later line's parenthesis for C alone.
      {"a directive line between a name and its parenthesis", "#define F(x) x x x\n#define ONE y\nF\n#define Z\n(ONE)\n",
       4, 3, verdict::fits, 1, ""},
      {"the same with the name defined anew in between",
       "#define F(x) x\n#define A y\nF\n#undef F\n#define F(x, y) x y\n(A, A)\n", 6, 4, verdict::fits, 2, ""},
      {"a directive line inside the arguments (Mesa's stops)", "#define F(x) x x\nF(1\n#define Y y\nY)\n", 4, 0,
       verdict::fits, 4, ""},
      {"a made name whose parenthesis is on a later line", "#define F(x) x x\n#define O F\nO\n(1)\n", 2, 0,
       verdict::read_differently, 0, "a call of F"},
      // ##: Mesa's pastes an argument expanded, C's as written.
      {"an argument of ## that is a macro, C's reading the larger",
       "#define CAT(a, b) a ## b\n#define A P\n#define AB x x x x\nCAT(A, B)\n", 4, 0, verdict::fits, 4, ""},
      {"the same, Mesa's reading the larger", "#define CAT(a, b) a ## b\n#define A P\n#define PB x x x x\n#define AB x\n"
       "CAT(A, B)\n", 1, 0, verdict::fits, 4, ""},
      {"a paste that makes no one token", "#define C(a, b) a ## b\n#define B x x x\nC(B, 1.)\n", refused, 0,
       verdict::read_differently, 0, "pasting B and 1."},
      {"an argument of ## that expands to nothing", "#define CAT(a, b) a ## b\n#define E\nCAT(E, x)\n", 1, 0,
       verdict::read_differently, 0, "expands to nothing"},
      // "defined" in a call's argument in #if: C's expands the name after
      // it first, Mesa's works it out first. Each is a reading.
      {"defined(A) in an argument, Mesa's reading the larger",
       "#define F(x) x\n#define A B\n#if F(defined(A))\n#define W x x x\n#else\n#define W x\n#endif\nW\n", 1, 0,
       verdict::fits, 4, ""},
      {"the same, C's reading the larger",
       "#define F(x) x\n#define A B\n#if F(defined(A))\n#define W x\n#else\n#define W x x x\n#endif\nW\n", 3, 0,
       verdict::fits, 4, ""},
      {"defined(A) outside any call, one reading",
       "#define F(x) x\n#define A B\n#if F(1) && defined(A)\n#define W x x x\n#else\n#define W x\n#endif\nW\n", 3, 0,
       verdict::fits, 4, ""},
      // A #pragma line is passed on as it is; "??/" last on it joins the
      // next line to it for C.
      {"?\?/ ending a #pragma line", "#define W x x\n#pragma label ?\?/\nW\n", 8, 6, verdict::read_differently, 0,
       "trigraph"},
      {"?\?/ ending a #pragma line before blanks", "#define W x x\n#pragma label ?\?/  \nW\n", 8, 6,
       verdict::read_differently, 0, "trigraph"},
      {"?\?/ inside a #pragma line", "#define W x x\n#pragma label \"?\?/\" 1\nW\n", 11, 9, verdict::fits, 2, ""},
  };
  temp_dir dir;
  for (const case_& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    bool cpp_refused = false;
    preprocess(dir, c.text, &out, &cpp_refused);
    EXPECT_EQ(cpp_refused ? refused : words_of(out), c.cpp) << out;
    const shader_macro_count count = shader_macros_count(c.text);
    ASSERT_EQ(count.verdict, c.expected) << count.what;
    if (c.expected == verdict::fits) {
      EXPECT_EQ(count.words, c.words);
      EXPECT_GE(count.words + c.written, c.cpp);
    } else {
      EXPECT_NE(count.what.find(c.why), std::string::npos) << count.what;
      EXPECT_NE(shader_macros_why(count).find("read differently"), std::string::npos);
    }
  }
}

// Words made in #if, #elif and #line lines count as well; the operand of
// "defined" and the other directives are not uses.
TEST(shader_macros, DirectivesWhereMacrosAreUsed) {
  const std::string d = doubling(19);
  const verdict_case cases[] = {
      {"in #if", d + "#if A19 > 0\n#endif\n", verdict::too_many_words},
      {"in #elif", d + "#if 0\n#elif A17 A17 A17\n#endif\n", verdict::too_many_words},
      {"in an #elif after a branch taken", d + "#if 1\n#elif A19\n#endif\n", verdict::fits},
      {"in #line", d + "#line A18 A18\n", verdict::too_many_words},
      {"names, not uses", d + "#ifdef A19\n#endif\n#ifndef A19\n#endif\n#if defined(A19) || defined A19\n#endif\n#undef A19\n",
       verdict::fits},
      {"other directives", d + "#pragma A19\n#extension A19 : enable\n#error A19\n", verdict::fits},
      {"in a group left out", d + "#if 0\nA19\n#if A19\n#else\nA19\n#endif\n#endif\n", verdict::fits},
      {"in comments", d + "// A19\n/* A19\n A19 */ int x;\n/*/ A19 */\n", verdict::fits},
      {"on a last line without a line break", d + "A19", verdict::too_many_words},
      {"spaces inside the directive", d + "  #  define B A18 A18\nB\n", verdict::too_many_words},
      {"a macro that expands to defined", d + "#define D defined(A19)\n#if D\nA19\n#endif\n", verdict::too_many_words},
      {"a macro first in #if, more after it", d + "#define ONE 1\n#if ONE && 0\nA19\n#endif\n", verdict::fits},
      {"a macro that makes nothing first in #if", d + "#define NOTHING\n#if NOTHING 1\nA19\n#endif\n",
       verdict::too_many_words},
  };
  expect_verdicts(cases);
}

// A refused text says where the limit was passed and in which use.
TEST(shader_macros, RefusalsNameTheUseAndTheLine) {
  const shader_macro_count count = shader_macros_count(doubling(19) + "A2 A15\n\nA15 A3\n");
  EXPECT_EQ(count.verdict, verdict::too_many_words);
  EXPECT_EQ(count.what, "A15");
  EXPECT_EQ(count.line, 23);
  EXPECT_EQ(shader_macros_why(count), "its macros make more than 65536 words (line 23, in a use of A15)");
  // Lines are numbered as #line says, as the driver numbers them.
  EXPECT_EQ(shader_macros_count(doubling(19) + "#line 100\n\nA19\n").line, 101);
  EXPECT_EQ(shader_macros_count(doubling(19) + "/*\n\n*/ A19\n").line, 23);
  EXPECT_EQ(shader_macros_count(doubling(19) + "#define B \\\n A19\n\nB\n").line, 24);
  // The first line with a digraph, where a C preprocessor reads the text
  // otherwise from.
  EXPECT_EQ(shader_macros_count("%:define A x\nA\n%:\n").line, 1);
}

// Nested calls multiply: each argument is expanded before it is put in
// wherever its parameter stands.
TEST(shader_macros, NestedCallsOnBothSidesOfTheLimit) {
  const std::string twice = "#define F(x) x x\n";
  const std::string four = twice + "#define G(x) F(F(x))\n";
  const std::string eight = twice + "#define H(x) F(x) F(x) F(x) F(x)\n";
  auto ones = [](int n) { return repeated("1", n); };
  const verdict_case cases[] = {
      {"nested calls at the limit", twice + nested("F", 2, ones(16384)), verdict::fits},
      {"nested calls one past it", twice + nested("F", 2, ones(16385)), verdict::too_many_words},
      // Each level expands its argument twice, as the driver does: 18 levels
      // that make as many words take more steps than the budget.
      {"nested calls eighteen deep", twice + nested("F", 18, "1"), verdict::too_many_steps},
      {"nested calls thirty deep", twice + nested("F", 30, "1"), verdict::too_many_steps},
      {"nested calls over several lines", twice + "void f() {\n" + nested("F", 2, ones(16385), true) + "}\n",
       verdict::too_many_words},
      {"a chain through a second macro at the limit", four + nested("G", 1, ones(16384)), verdict::fits},
      {"one past it", four + nested("G", 1, ones(16385)), verdict::too_many_words},
      {"a parameter passed on many times, at the limit", eight + nested("H", 2, ones(1024)), verdict::fits},
      {"one past it", eight + nested("H", 2, ones(1025)), verdict::too_many_words},
      {"a name that calls through an object-like macro", twice + "#define E F\n" + nested("E", 2, ones(16385)),
       verdict::too_many_words},
      {"an argument that is called", twice + "#define P(f) " + nested("f", 2, ones(16385)) + "P(F)\n", verdict::too_many_words},
      {"a pasted name", doubling(19) + "#define CAT(a, b) a ## b\nCAT(A, 19)\n", verdict::too_many_words},
  };
  expect_verdicts(cases);
}

// Macros that make no words still cost the driver its work: a text that
// would expand 2^60 empty macros is refused, and so is one that pastes a
// name longer at each step.
TEST(shader_macros, WorkWithoutWordsIsBounded) {
  const shader_macro_count empty = shader_macros_count(doubling(60, "E", "") + "E60\n");
  EXPECT_EQ(empty.verdict, verdict::too_many_steps);
  EXPECT_EQ(empty.what, "E60");
  EXPECT_LE(empty.steps, SHADER_MACRO_STEPS_MAX + 2);
  EXPECT_EQ(shader_macros_count(doubling(12, "E", "") + "E12\n").verdict, verdict::fits);
  const std::string longer = "#define P(a, b) a ## b\n#define E(x) P(x, x)\n";
  EXPECT_EQ(shader_macros_count(longer + nested("E", 40, "a")).verdict, verdict::too_many_steps);
  EXPECT_EQ(shader_macros_count(longer + nested("E", 10, "a")).verdict, verdict::fits);
}

// The driver expands an argument anew at every use of its parameter, and
// makes a placeholder at each use of an empty one and each paste of empty
// ones: all of it costs steps, though no word is made. E13 makes no word
// in about a sixteenth of the budget.
TEST(shader_macros, ArgumentsCostAtEveryUse) {
  const std::string empty = doubling(13, "E", "");
  auto uses = [](int n) { return "#define F(x) " + repeated("x", n) + "\n"; };
  auto calls = [](const std::string& body, int n) { return "#define W(x) " + body + "\n" + repeated("W()", n, "\n") + "\n"; };
  const std::string pairs = repeated("x ## x", 256);
  const verdict_case cases[] = {
      {"an argument that costs a sixteenth of the budget, used 15 times", empty + uses(15) + "F(E13)\n", verdict::fits},
      {"used 17 times", empty + uses(17) + "F(E13)\n", verdict::too_many_steps},
      {"the same argument put in by a call inside the body", empty + uses(1) + "#define G(x) F(x) F(x) F(x)\n" +
       repeated("G(E13)", 5) + "\n", verdict::fits},
      {"called so that it is put in 18 times", empty + uses(1) + "#define G(x) F(x) F(x) F(x)\n" +
       repeated("G(E13)", 6) + "\n", verdict::too_many_steps},
      {"an empty argument used 512 times, in 900 calls", calls(repeated("x", 512), 900), verdict::fits},
      {"in 1,100 calls", calls(repeated("x", 512), 1100), verdict::too_many_steps},
      {"empty arguments pasted in 256 pairs, in 900 calls", calls(pairs, 900), verdict::fits},
      {"in 1,100 calls", calls(pairs, 1100), verdict::too_many_steps},
  };
  expect_verdicts(cases);
  const shader_macro_count empty_uses = shader_macros_count(calls(repeated("x", 512), 1100));
  EXPECT_EQ(empty_uses.what, "W");
  EXPECT_EQ(empty_uses.limit, SHADER_MACRO_STEPS_MAX);
}

// An #if is expanded with the driver's names it tests defined and not, and
// with "defined" in an argument worked out before and after the name is
// expanded: its words are those of the reading that makes the most.
TEST(shader_macros, AnIfIsExpandedInEveryReading) {
  const std::string cat = "#define CAT(a, b) a ## b\n#define EXPANDED(a, b) CAT(a, b)\n";
  const struct {
    const char* what;
    std::string text;
    size_t words;
    int unknowns;
  } cases[] = {
      {"the extension defined makes more", cat + "#define W1 1 + 1\n#define WGL_A 1\n#if EXPANDED(W, GL_A) || 1\n#endif\n",
       3, 0},
      {"the extension not defined makes more", cat + "#define W1 1\n#define WGL_A 1 + 1\n#if EXPANDED(W, GL_A) || 1\n#endif\n",
       3, 0},
      {"the extension changes the value", cat + "#define W1 1\n#define WGL_A 0\n#if EXPANDED(W, GL_A)\n#define X x x x\n#endif\nX\n",
       4, 1},
      {"defined in an argument", "#define F(x) x\n#define A B\n#if F(defined(A))\n#define W x x x\n#endif\nW\n", 4, 1},
      {"the same with a defined last on the line",
       "#define F(x) x\n#define A B\n#if F(defined(A)) || defined(B)\n#define W x x x\n#endif\nW\n", 4, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const shader_macro_count count = shader_macros_count(c.text);
    ASSERT_EQ(count.verdict, verdict::fits) << count.what;
    EXPECT_EQ(count.words, c.words);
    EXPECT_EQ(count.unknowns, c.unknowns);
  }
  // Where the driver defines the name, C's reading is "defined(1)", which
  // C's preprocessor refuses.
  const shader_macro_count extension = shader_macros_count("#define F(x) x\n#if F(defined(GL_A))\n#endif\n");
  EXPECT_EQ(extension.verdict, verdict::not_followed);
  EXPECT_EQ(extension.what, "\"defined\" without a name");
}

// Counted for every combination of what it cannot know of the driver, a
// text has one budget of steps for all its counts, which bounds what the
// count costs: with four names (16 counts) of a sixteenth of the budget
// each it fits, with a little more it is refused, though each count alone
// fits.
TEST(shader_macros, TheCountsOfATextShareABudget) {
  const std::string four =
      "#ifdef GL_A\na;\n#endif\n#ifdef GL_B\nb;\n#endif\n#ifdef __C\nc;\n#endif\n#ifdef GL_D\nd;\n#endif\n";
  const std::string sixteenth =
      doubling(15, "E", "") + doubling(14, "D", "") + doubling(13, "C", "") + doubling(12, "B", "") + "E15 D14 C13 B12\n";
  const shader_macro_count one = shader_macros_count(sixteenth);
  ASSERT_EQ(one.verdict, verdict::fits);
  ASSERT_LE(16 * one.steps, SHADER_MACRO_ALL_STEPS_MAX);
  ASSERT_GT(17 * one.steps, SHADER_MACRO_ALL_STEPS_MAX);
  const shader_macro_count sixteen = shader_macros_count(four + sixteenth);
  EXPECT_EQ(sixteen.verdict, verdict::fits);
  EXPECT_EQ(sixteen.unknowns, 4);
  EXPECT_EQ(sixteen.steps, 16 * one.steps);
  const std::string more = doubling(15, "E", "") + doubling(15, "D", "") + "E15 D15\n";
  EXPECT_EQ(shader_macros_count(more).verdict, verdict::fits);
  const shader_macro_count refused = shader_macros_count(four + more);
  EXPECT_EQ(refused.verdict, verdict::too_many_steps);
  EXPECT_EQ(refused.limit, SHADER_MACRO_ALL_STEPS_MAX);
  EXPECT_LE(refused.steps, SHADER_MACRO_ALL_STEPS_MAX + 2);
  EXPECT_NE(shader_macros_why(refused).find("in all the ways it is counted"), std::string::npos);
  // At the word limit, counted twice for a name; a text that makes that
  // many words in each of 16 counts takes more than the budget.
  const shader_macro_count at_the_limit = shader_macros_count("#ifdef GL_A\na;\n#endif\n" + more_words(limit));
  EXPECT_EQ(at_the_limit.verdict, verdict::fits);
  EXPECT_EQ(at_the_limit.words, limit);
  EXPECT_EQ(at_the_limit.unknowns, 1);
  EXPECT_EQ(shader_macros_count(four + more_words(limit)).verdict, verdict::too_many_steps);
}

// Lines the preprocessor refuses are refused here, with what is wrong.
TEST(shader_macros, LinesThatCannotBePreprocessed) {
  struct refused_case {
    const char* text;
    const char* what;
  } const cases[] = {
      {"#define F(x) x\nF(1\n", "a call of F is not closed"},
      {"#define F(x, y) x\nF(1)\n", "F is called with 1 arguments and takes 2"},
      {"#define F() x\nF(1)\n", "F is called with 1 arguments and takes 0"},
      {"#define F(x, y) x\nF()\n", "F is called with 0 arguments and takes 2"},
      {"#define F(x, x) x\n", "the parameters of F cannot be read"},
      {"#define F(x,) x\n", "the parameters of F cannot be read"},
      {"#define F(x,\n", "the parameters of F cannot be read"},
      {"#define F(x) ## x\n", "## at an end of F"},
      {"#define F(x) x ##\n", "## at an end of F"},
      {"#define\n", "#define without a name"},
      {"#if 1 +\n#endif\n", "an #if or #elif expression cannot be evaluated"},
      {"#if 1 / 0\n#endif\n", "an #if or #elif expression cannot be evaluated"},
      {"#if (1\n#endif\n", "an #if or #elif expression cannot be evaluated"},
      {"#if (1 ? 1 : 0) / 0\n#endif\n", "an #if or #elif expression cannot be evaluated"},
      {"#if 1.5\n#endif\n", "an #if or #elif expression cannot be evaluated"},
      {"#if 0x\n#endif\n", "an #if or #elif expression cannot be evaluated"},
      {"#else\n", "#else without its #if"},
      {"#if 1\n#else\n#elif 1\n#endif\n", "#elif without its #if"},
      {"#endif\n", "#endif without its #if"},
      {"#ifdef\n#endif\n", "#ifdef or #ifndef without a name"},
      {"#define D defined\n#if D\n#endif\n", "\"defined\" without a name"},
      // GLSL's preprocessors take the version from the first line only,
      // and C's know no #version.
      {"#define W x\n#version 100\n#if __VERSION__ == 100\n#define W x x\n#endif\nW\n",
       "#version must be the file's first line (only blank lines and comments may come before it)"},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.text);
    const shader_macro_count count = shader_macros_count(c.text);
    EXPECT_EQ(count.verdict, verdict::not_followed);
    EXPECT_EQ(count.what, c.what);
  }
  // Division by zero where it is not evaluated is no fault.
  EXPECT_EQ(shader_macros_count("#if 0 && 1 / 0 || 1 ? 1 : 1 % 0\n#endif\n").verdict, verdict::fits);
  // Parentheses and calls nested past the bound stop the count.
  EXPECT_EQ(shader_macros_count("#if " + std::string(100000, '(') + "1\n#endif\n").verdict, verdict::not_followed);
  EXPECT_EQ(shader_macros_count("#if " + std::string(100000, '-') + "1\n#endif\n").verdict, verdict::not_followed);
  EXPECT_EQ(shader_macros_count("#define F(x) x\n" + nested("F", SHADER_MACRO_NESTING_MAX, "1")).verdict, verdict::fits);
  EXPECT_EQ(shader_macros_count("#define F(x) x\n" + nested("F", SHADER_MACRO_NESTING_MAX + 1, "1")).verdict,
            verdict::not_followed);
}

// Names the driver defines for itself: the version's, the line's, none
// for OpenGL ES; an extension's is not known, so the text is counted with
// it defined and without.
TEST(shader_macros, NamesTheDriverDefines) {
  const std::string d = doubling(19);
  const verdict_case cases[] = {
      {"GL_ES is not defined", d + "#ifdef GL_ES\nA19\n#endif\n", verdict::fits},
      {"__VERSION__ from the version line", "#version 330 compatibility\n" + d + "#if __VERSION__ == 330\nA19\n#endif\n",
       verdict::too_many_words},
      {"__VERSION__ of a text without one", d + "#if __VERSION__ == 110\nA19\n#endif\n", verdict::too_many_words},
      {"__LINE__, whose value drivers give differently", d + "#if __LINE__ == 21\nA19\n#endif\n",
       verdict::read_differently},
      {"an extension defined", d + "#ifdef GL_ARB_gpu_shader5\nA19\n#endif\n", verdict::too_many_words},
      {"an extension not defined", d + "#ifndef GL_ARB_gpu_shader5\nA19\n#endif\n", verdict::too_many_words},
      {"an extension's value", d + "#if GL_ARB_gpu_shader5 == 1\nA19\n#endif\n", verdict::too_many_words},
      {"a name the text defines itself", d + "#define GL_MINE\n#ifndef GL_MINE\nA19\n#endif\n", verdict::fits},
      {"only in one combination of three",
       d + "#if defined(GL_A) && !defined(GL_B)\n#ifdef __C\nA19\n#endif\n#endif\n", verdict::too_many_words},
      {"three names", "#ifdef GL_A\na;\n#endif\n#ifdef GL_B\nb;\n#endif\n#ifdef __C\nc;\n#endif\n", verdict::fits},
      // Groups that make no words and define nothing: their names change
      // nothing.
      {"four names, each enabling its extension",
       "#ifdef GL_A\n#extension GL_A : enable\n#endif\n#ifndef GL_B\n#pragma b\n#else\n#error b\n#endif\n"
       "#if defined(GL_C)\n#elif defined(__D)\n\n#endif\n#ifdef GL_E\n#endif\n" + d + "A15\n",
       verdict::fits},
      {"four names in the #elif lines of such a block",
       "#if 0\n#elif defined(GL_A)\n#elif defined(GL_B)\n#elif defined(GL_C)\n#elif defined(GL_D)\n#endif\n",
       verdict::fits},
      {"a group that defines a macro",
       "#ifdef GL_A\n#define A20 x\n#endif\n" + d + "#ifdef A20\nA19\n#endif\n", verdict::too_many_words},
      {"four names, each block defining macros the text uses nowhere",
       "#ifdef GL_A\n#define HAS_A 1\n#endif\n#ifndef GL_B\n#define HAS_B(x) x\n#else\n#undef HAS_B\n#endif\n"
       "#if defined(GL_C)\n#define HAS_C\n#elif defined(__D)\n#define HAS_D\n#endif\n#ifdef GL_E\n#endif\n" + d + "A15\n",
       verdict::fits},
      {"a name such a block defines, made by a paste",
       "#ifdef GL_A\n#define HAS_A 1\n#endif\n#define CAT(a, b) a ## b\nCAT(HAS_, A)\n", verdict::read_differently},
      {"a name such a block defines, used in a later block's group",
       d + "#ifdef GL_A\n#define HAS_A A19\n#endif\n#ifdef GL_B\nHAS_A\n#endif\n", verdict::too_many_words},
      // The value of an #if that an extension does not change: its line is
      // still expanded with the extension defined and not.
      {"an #if whose value an extension does not change, pasting it into a macro's name",
       d + "#define BIG1 A19\n#define CAT(a, b) a ## b\n#define EXPANDED(a, b) CAT(a, b)\n"
           "#if EXPANDED(BIG, GL_A) || 1\n#endif\n",
       verdict::too_many_words},
      {"a name the driver gives its own value, pasted into a macro's name in such an #if",
       "#define W1 1\n#define CAT(a, b) a ## b\n#define EXPANDED(a, b) CAT(a, b)\n#if EXPANDED(W, __X) || 1\n#endif\n",
       verdict::read_differently},
      {"the same in a block that makes no words",
       d + "#define BIG1 A19\n#define CAT(a, b) a ## b\n#define EXPANDED(a, b) CAT(a, b)\n"
           "#if EXPANDED(BIG, GL_A) || 1\n#extension GL_A : enable\n#endif\n",
       verdict::too_many_words},
      {"four names", "#ifdef GL_A\na;\n#endif\n#ifdef GL_B\nb;\n#endif\n#ifdef __C\nc;\n#endif\n#ifdef GL_D\nd;\n#endif\n",
       verdict::fits},
      {"six names",
       "#ifdef GL_A\na;\n#endif\n#ifdef GL_B\nb;\n#endif\n#ifdef __C\nc;\n#endif\n#ifdef GL_D\nd;\n#endif\n"
       "#ifdef GL_E\ne;\n#endif\n#ifdef GL_F\nf;\n#endif\n",
       verdict::fits},
      {"seven names",
       "#ifdef GL_A\na;\n#endif\n#ifdef GL_B\nb;\n#endif\n#ifdef __C\nc;\n#endif\n#ifdef GL_D\nd;\n#endif\n"
       "#ifdef GL_E\ne;\n#endif\n#ifdef GL_F\nf;\n#endif\n#ifdef GL_G\ng;\n#endif\n",
       verdict::too_many_unknowns},
  };
  expect_verdicts(cases);
  const shader_macro_count names = shader_macros_count(cases[std::size(cases) - 1].text);
  EXPECT_EQ(names.what, "GL_A, GL_B, __C, GL_D, GL_E, GL_F, GL_G");
}

// Each stage is counted with its own macro defined.
TEST(shader_macros, EachStageIsCountedWithItsMacro) {
  const std::string text = doubling(19) + "#ifdef FRAGMENT\nA19\n#endif\n";
  EXPECT_EQ(shader_macros_count(shader_stage_source(text, true)).verdict, verdict::fits);
  const shader_macro_count fragment = shader_macros_count(shader_stage_source(text, false));
  EXPECT_EQ(fragment.verdict, verdict::too_many_words);
  EXPECT_EQ(fragment.line, 22);  // the file's line, after the program's prefix
}

// Shaders as players use them, with their few function-like macros, fit,
// also with their macros' calls nested a few deep.
TEST(shader_macros, OrdinaryShadersFit) {
  for (const char* name : {"bezel-overlay.glsl", "crt-1tap.glsl", "crt-easymode.glsl", "crt-geom-mini.glsl",
                           "image-adjustment.glsl", "scanline.glsl"}) {
    SCOPED_TRACE(name);
    const std::string text = shader_prepare_text(slurp(std::string(BKM_TEST_SHADERS) + "/" + name));
    ASSERT_FALSE(text.empty());
    for (bool vertex : {true, false}) {
      EXPECT_EQ(shader_macros_count(shader_stage_source(text, vertex)).verdict, verdict::fits);
      if (text.find("#define TEX2D(") != std::string::npos) {
        const std::string more = text + "vec4 t = TEX2D(TEX2D(FIX(TEX2D(vTexCoord))).xy);\n";
        EXPECT_EQ(shader_macros_count(shader_stage_source(more, vertex)).verdict, verdict::fits);
      }
    }
  }
}

// A working shader with a few lines on top that make 16 million words
// where Mesa's preprocessor expands them, and few where C's does: refused
// before the driver, for each stage.
TEST(shader_macros, ShadersWhoseBombOnlyAnotherPreprocessorSetsOffAreRefused) {
  const std::string shader = shader_prepare_text(slurp(std::string(BKM_TEST_SHADERS) + "/scanline.glsl"));
  const std::string sixteen = "#define F(x) x x x x x x x x x x x x x x x x\n";
  const std::string bomb = "F(F(F(F(F(F(1.0))))))";
  const struct {
    const char* what;
    std::string lines;
    verdict expected;
    const char* why;
  } cases[] = {
      {"a comment over two lines inside an #if that tests __LINE__",
       sixteen + "#if __LINE__ != 5 /* C's line 5,\n Mesa's the next */\n" + bomb + "\n#endif\n",
       verdict::read_differently, "tests"},
      {"a call over lines that pastes __LINE__ into a macro's name",
       sixteen + "#define CAT(a, b) a ## b\n#define NAME(n) CAT(BOMB, n)\n#define BOMB8 " + bomb + "\nNAME(\n__LINE__)\n",
       verdict::read_differently, "may be a macro's"},
      // Mesa's expands the argument before it pastes: the count too.
      {"a paste that makes no one token, its left side a macro",
       sixteen + "#define B " + bomb + "\n#define C(a, b) a ## b\nC(B, 1.)\n", verdict::too_many_steps, "C"},
  };
  for (bool vertex : {true, false}) {
    ASSERT_EQ(shader_macros_count(shader_stage_source(shader, vertex)).verdict, verdict::fits);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const shader_macro_count count = shader_macros_count(shader_stage_source(c.lines + shader, vertex));
      EXPECT_EQ(count.verdict, c.expected);
      EXPECT_NE(count.what.find(c.why), std::string::npos) << count.what;
    }
  }
}

// Texts that Mesa's preprocessor reads its own way, each with what Mesa
// 22.3 (llvmpipe) made of it, measured by compiling it alone under a memory
// limit: the words it made where a probe could count them (each word an
// element of an array whose size the compiler's log gives), or what the
// compile cost. A text the count passes makes at least Mesa's words; one it
// refuses says why.
TEST(shader_macros, TextsAsMesaReadsThem) {
  const std::string four = "#define F(x) x x x x\n";
  const std::string sixteen = "#define F(x) x x x x x x x x x x x x x x x x\n";
  const std::string extensions =
      "#if defined(GL_ARB_gpu_shader5) || defined(GL_ARB_texture_gather) || defined(GL_EXT_gpu_shader4) || "
      "defined(GL_ARB_shader_texture_lod)\n";
  const struct {
    const char* what;
    std::string text;
    size_t mesa;  // the words Mesa made
    size_t words;
  } counted[] = {
      // Mesa expands __LINE__ and __FILE__ but takes them as not defined.
      {"#ifndef __LINE__ keeps its group", four + "#ifndef __LINE__\nF(F(1))\n#endif\n", 16, 16},
      {"#ifdef __LINE__ takes its #else", four + "#ifdef __LINE__\n#else\nF(F(1))\n#endif\n", 16, 16},
      {"defined(__FILE__) is false", four + "#if defined(__FILE__)\n#else\nF(F(1))\n#endif\n", 16, 16},
      {"#ifndef __FILE__ keeps its group", four + "#ifndef __FILE__\nF(F(1))\n#endif\n", 16, 16},
      {"__LINE__ where it is used", four + "__LINE__ F(1)\n", 5, 5},
      // #pragma lines are passed on unexpanded: this one cost Mesa 76 MB
      // and 0.17 s, as a plain shader does.
      {"a bomb in #pragma lines", sixteen + "#pragma F(F(F(F(F(F(1))))))\n#pragma parameter P \"x\" F(F(F(F(F(F(1))))))\n",
       0, 0},
      // One #if on four extension names: llvmpipe defines all four.
      {"four extension names in one #if", four + extensions + "#define FAST F(F(1))\n#endif\nFAST\n", 16, 16},
      {"the same where the driver defines none of them",
       four + "#if defined(GL_NV_a) || defined(GL_NV_b) || defined(GL_NV_c) || defined(GL_NV_d)\n"
              "#define FAST F(F(1))\n#else\n#define FAST F(1)\n#endif\nFAST\n",
       4, 16},
  };
  for (const auto& c : counted) {
    SCOPED_TRACE(c.what);
    const shader_macro_count count = shader_macros_count(shader_stage_source(c.text, false));
    ASSERT_EQ(count.verdict, verdict::fits) << count.what;
    EXPECT_EQ(count.words, c.words);
    EXPECT_GE(count.words, c.mesa);
  }

  // Q18 makes 2^18 words of `letters` letters.
  auto long_words = [](size_t letters) {
    std::string text = "#define Q0 " + std::string(letters, 'a') + "\n";
    for (int i = 1; i <= 18; ++i)
      text += "#define Q" + std::to_string(i) + " Q" + std::to_string(i - 1) + " Q" + std::to_string(i - 1) + "\n";
    return text;
  };
  const struct {
    const char* what;
    std::string text;
    const char* mesa;  // what it cost Mesa
    verdict expected;
    const char* why;
  } refused[] = {
      {"the 89-byte bomb under #ifndef __LINE__", sixteen + "#ifndef __LINE__\nF(F(F(F(F(F(1))))))\n#endif\n",
       "a crash at 1,097 MB after 32 s; with one call less, 260 MB and 9.7 s", verdict::too_many_steps,
       "take more than"},
      {"the same under #ifdef __LINE__ and #else", sixteen + "#ifdef __LINE__\n#else\nF(F(F(F(F(F(1))))))\n#endif\n",
       "as above", verdict::too_many_steps, "take more than"},
      {"2^18 words of 4,000 letters", long_words(4000) + "Q18\n",
       "\"out of dynamic memory in yy_scan_bytes()\" at 1,232 MB after 32 s, ending the process", verdict::too_many_bytes,
       "bytes in all"},
      {"2^8 words of 4,096 letters and one more", long_words(4096) + "Q8 Q0\n", "83 MB and 0.4 s for 2^10 words",
       verdict::too_many_bytes, "make words of more than 1048576 bytes in all (line 20, in a use of Q0)"},
      // Macros that make nothing, within the limits of an earlier count.
      {"2^21 empty macros, 428 bytes", doubling(20, "E", "") + "E20\n",
       "588 MB and 8.6 s of CPU time, then the program's own build stopped the picture as long",
       verdict::too_many_steps, "take more than 524288 steps"},
      {"2^17 empty macros below 8,000 open ones, 158 KB", deep_chain(8000, 16),
       "114 MB and 8.4 s of CPU time: each macro's name is compared with every open one's",
       verdict::too_many_steps, "take more than 524288 steps"},
      {"2^17 empty macros of 1,000-letter names", doubling(16, "E" + std::string(1000, '_'), "") + "E" +
       std::string(1000, '_') + "16\n", "356 MB and 4.7 s of CPU time: each name is copied at each use",
       verdict::too_many_steps, "take more than 524288 steps"},
      {"a #pragma line before #version", "#pragma parameter P \"p\" 0.5 0.0 1.0 0.1\n#version 130\n",
       "refused: \"#version must appear on the first line\"", verdict::not_followed,
       "line 2 cannot be preprocessed: #version must be the file's first line"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(c.mesa);
    const shader_macro_count count = shader_macros_count(shader_stage_source(c.text, false));
    EXPECT_EQ(count.verdict, c.expected) << count.what;
    EXPECT_NE(shader_macros_why(count).find(c.why), std::string::npos) << shader_macros_why(count);
  }
  // At the limits of words and of bytes at once, 2^16 words of 16 letters
  // fit: they cost Mesa 114 MB and 1.0 s of CPU time (2^18 of them, 207 MB
  // and 3.9 s).
  const shader_macro_count both = shader_macros_count(long_words(16) + "Q16\n");
  EXPECT_EQ(both.verdict, verdict::fits);
  EXPECT_EQ(both.words, SHADER_MACRO_WORDS_MAX);
  EXPECT_EQ(both.bytes, SHADER_MACRO_BYTES_MAX);
}

// Ordinary shaders with one line that players' files often have, each of
// which Mesa builds: both stages fit.
TEST(shader_macros, OrdinaryVariantsFit) {
  const auto cases = scanline_variants(slurp(std::string(BKM_TEST_SHADERS) + "/scanline.glsl"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.text.empty()) << "the scanline file no longer holds the line the variant changes";
    const std::string text = shader_prepare_text(c.text);
    for (bool vertex : {true, false}) {
      const shader_macro_count count = shader_macros_count(shader_stage_source(text, vertex));
      EXPECT_EQ(count.verdict, verdict::fits) << shader_macros_why(count);
    }
  }
}

// A chain as long as a file may be: counted without running out of stack.
// Each link stays open while the next expands, so the driver compares each
// name with every open one's: a long chain costs it steps by the square of
// its length.
TEST(shader_macros, LongChainsAreCounted) {
  // B0 makes 4 words, each link one more.
  auto chain = [](int links) {
    std::string text = "#define B0 x x x x\n";
    for (int i = 1; i < links; ++i) text += "#define B" + std::to_string(i) + " B" + std::to_string(i - 1) + " x\n";
    return text;
  };
  const std::string short_chain = chain(1000);
  const shader_macro_count at_the_limit = shader_macros_count(short_chain + repeated("B999", 65) + "\n");
  EXPECT_EQ(at_the_limit.verdict, verdict::fits);
  EXPECT_EQ(at_the_limit.words, 65 * 1003);
  const shader_macro_count more = shader_macros_count(short_chain + repeated("B999", 66) + "\n");
  EXPECT_EQ(more.verdict, verdict::too_many_words);
  EXPECT_EQ(more.what, "B999");
  const shader_macro_count longest = shader_macros_count(chain(60000) + "B59999\n");
  EXPECT_EQ(longest.verdict, verdict::too_many_steps);
  EXPECT_EQ(longest.what, "B59999");
}

}  // namespace
