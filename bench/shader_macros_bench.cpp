// The count of an external shader's macro words on texts of about 1 MB
// (the largest file read): an ordinary shader of 30,000 lines, hostile
// texts that use the whole budget of words or of steps, one that makes the
// count run for every combination of three names the driver may define,
// and two that fit with three such names, their 8 counts taking all but a
// little of the steps all counts of a text may take together: the most a
// text that fits costs, with its work in code and in an #if; and the texts
// whose steps cost the count the most time each: empty arguments put in and
// pasted, arguments expanded at every use, calls and #if lines worked out
// in every reading, an #if on eight names the driver may define.
#include "host/shader_macros.h"
#include "host/shader_text.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string chain(const std::string& name, int n, const std::string& leaf) {
  std::string text = "#define " + name + "0 " + leaf + "\n";
  for (int i = 1; i <= n; ++i)
    text += "#define " + name + std::to_string(i) + " " + name + std::to_string(i - 1) + " " + name +
            std::to_string(i - 1) + "\n";
  return text;
}

std::string to_a_megabyte(std::string text, const std::string& line) {
  while (text.size() + line.size() < SHADER_FILE_MAX) text += line;
  return text;
}

void count(benchmark::State& state, const std::string& text) {
  const std::string source = shader_stage_source(text, false);
  shader_macro_count last;
  for (auto _ : state) benchmark::DoNotOptimize(last = shader_macros_count(source));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
  // What the count came to: its steps, and whether the text fits (1).
  state.counters["steps"] = double(last.steps);
  state.counters["fits"] = last.verdict == shader_macro_verdict::fits;
}

void BM_shader_macros_ordinary(benchmark::State& state) {
  count(state, to_a_megabyte("#define MUL(a, b) ((a) * (b))\n#define ONE 1.0\n",
                             "c = MUL(a.x, ONE) + b.y * 0.5 - d / e + f(g, h) * 1.0e+3;\n"));
}
void BM_shader_macros_words_at_the_limit(benchmark::State& state) {
  count(state, to_a_megabyte(chain("A", 18, "x") + "A18\n", "x = y + z;\n"));
}
void BM_shader_macros_empty_uses(benchmark::State& state) {
  count(state, to_a_megabyte("#define E\n", "E E E E E E E E E E E E E E E E E E E E\n"));
}
void BM_shader_macros_steps_refused(benchmark::State& state) {
  count(state, to_a_megabyte(chain("E", 60, "") + "E60\n", "E0 E1 E2\n"));
}
void BM_shader_macros_driver_names(benchmark::State& state) {
  count(state, to_a_megabyte("#ifdef GL_A\na;\n#endif\n#ifdef GL_B\nb;\n#endif\n#ifdef GL_C\nc;\n#endif\n" + chain("E", 20, "") +
                                 "E20\n",
                             "E0 E1 E2\n"));
}

const std::string three_names = "#ifdef GL_A\na;\n#endif\n#ifdef GL_B\nb;\n#endif\n#ifdef __C\nc;\n#endif\n";

void BM_shader_macros_every_reading(benchmark::State& state) {
  count(state, to_a_megabyte(three_names + chain("E", 17, "") + chain("D", 17, "") + "E17 D17\n", "x = y + z;\n"));
}

// The ordinary text read in each of the 8 counts.
void BM_shader_macros_ordinary_every_reading(benchmark::State& state) {
  count(state, to_a_megabyte(three_names + "#define MUL(a, b) ((a) * (b))\n#define ONE 1.0\n",
                             "c = MUL(a.x, ONE) + b.y * 0.5 - d / e + f(g, h) * 1.0e+3;\n"));
}

// An #if that makes 2^17 words, as many as the budget of steps allows in
// each of the 8 counts.
void BM_shader_macros_if_in_every_reading(benchmark::State& state) {
  std::string calls = "0 ";
  for (int i = 0; i < 16; ++i) calls += "F(";
  calls += "+1" + std::string(16, ')');
  count(state, to_a_megabyte(three_names + "#define F(x) x x\n#if " + calls + " > 0\n#endif\n", "x = y + z;\n"));
}

// Calls whose bodies use an empty argument 4,096 times, and paste empty
// arguments in 2,048 pairs: a step each, up to the budget.
void BM_shader_macros_empty_arguments(benchmark::State& state) {
  std::string uses = "#define W(x)", pairs = "#define P(x)";
  for (int i = 0; i < 4096; ++i) uses += " x";
  for (int i = 0; i < 2048; ++i) pairs += " x ## x";
  count(state, to_a_megabyte(three_names + uses + "\n" + pairs + "\n", "W() P()\n"));
}

// An argument that costs steps but makes no word, put in 15 times by each
// of many calls.
void BM_shader_macros_arguments_at_every_use(benchmark::State& state) {
  std::string uses = "#define F(x)";
  for (int i = 0; i < 15; ++i) uses += " x";
  count(state, to_a_megabyte(three_names + chain("E", 8, "") + uses + "\n", "F(E8)\n"));
}

// #if lines worked out in each of the 8 counts, up to the budget.
void BM_shader_macros_if_lines_every_reading(benchmark::State& state) {
  std::string sum = "#if 1";
  for (int i = 0; i < 100; ++i) sum += " * 1";
  count(state, to_a_megabyte(three_names, sum + "\nx\n#endif\n"));
}

// #if lines on eight names the driver may define, each worked out for
// every choice of them.
void BM_shader_macros_if_on_eight_names(benchmark::State& state) {
  std::string line = "#if (defined(GL_A) || defined(GL_B) || defined(GL_C) || defined(GL_D) || defined(GL_E) || "
                     "defined(GL_F) || defined(GL_G) || defined(GL_H))";
  for (int i = 0; i < 4; ++i) line += " && 1";
  count(state, to_a_megabyte("", line + "\nx\n#endif\n"));
}

// Calls of one-word and empty macros filling the file, read in each of
// the 8 counts.
void BM_shader_macros_calls_every_reading(benchmark::State& state) {
  count(state, to_a_megabyte(three_names + "#define F(x) x\n#define G(x)\n", "F(a) G(b) F(c) G(d)\n"));
}

// Six extensions, each tested in a block that defines a macro the text
// uses: a text of plain code, read in each of the 64 counts.
void BM_shader_macros_six_feature_blocks(benchmark::State& state) {
  std::string blocks;
  for (int i = 0; i < 6; ++i) {
    const std::string f = std::to_string(i);
    blocks += "#ifdef GL_ARB_feature" + f + "\n#define HAS_" + f + " 1\n#else\n#define HAS_" + f + " 0\n#endif\n";
    blocks += "const int has" + f + " = HAS_" + f + ";\n";
  }
  count(state, to_a_megabyte(blocks, "c = a.x * 0.5 + b.y * 0.5 - d / e + f(g, h) * 1.0e+3;\n"));
}

BENCHMARK(BM_shader_macros_ordinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shader_macros_six_feature_blocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shader_macros_calls_every_reading)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shader_macros_empty_arguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shader_macros_arguments_at_every_use)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shader_macros_if_lines_every_reading)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shader_macros_if_on_eight_names)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shader_macros_words_at_the_limit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shader_macros_empty_uses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shader_macros_steps_refused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shader_macros_driver_names)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shader_macros_every_reading)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shader_macros_if_in_every_reading)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shader_macros_ordinary_every_reading)->Unit(benchmark::kMillisecond);

}  // namespace
