// The cost of a shader file's frames: what its check's frame and the
// frames drawn at this start foretell of a frame at another size, and
// that it is one file's.
#include "host/shader_cost.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const std::string file_a(64, 'a');
const std::string file_b(64, 'b');

struct drawn_frame {
  double own;
  shader_size size;
};

// The expected time at 1920x1200, four times the pixels of 960x600.
TEST(ShaderCost, ForetoldFromTheChecksFrameAndTheFramesDrawnHere) {
  const shader_size check{960, 600};
  const shader_size big{1920, 1200};
  struct row {
    const char* what;
    double checked;  // negative: no check's figure
    std::vector<drawn_frame> drawn;
    double expected;   // at big; negative: not known
    double costliest;  // likewise
  };
  const row rows[] = {
      {"nothing known", -1, {}, -1, -1},
      {"the check's frame alone, in proportion to the pixels", 3, {}, 12, 12},
      {"frames drawn here alone", -1, {{0.5, check}, {0.5, check}, {0.5, check}}, 2, 2},
      {"a frame drawn at another size counts by its pixels", -1, {{2, big}}, 2, 2},
      {"the larger of the check's and the drawn", 3, {{1, check}, {1, check}, {1, check}}, 12, 12},
      {"drawn frames costlier than the check's", 1, {{2, check}, {2, check}, {2, check}}, 8, 8},
      {"the median, not one long frame; the costliest is that one", -1, {{1, check}, {9, check}, {2, check}}, 8, 36},
      {"the median of an even count is between the middle two", -1, {{1, check}, {2, check}, {3, check}, {9, check}},
       10, 36},
      {"the costliest counts by its pixels too", -1, {{1, check}, {6, big}, {1, check}}, 4, 6},
      {"a check costlier than any frame drawn", 5, {{1, check}, {4, check}}, 20, 20},
      {"a frame of no time still counts", -1, {{0, check}}, 0, 0},
      {"a frame of no size is no figure", -1, {{1, {0, 600}}}, -1, -1},
      {"nor one of no time that can be", -1, {{-1, check}, {NAN, check}, {INFINITY, check}}, -1, -1},
  };
  for (const row& r : rows) {
    shader_cost_forget();
    shader_cost_checked(file_a, r.checked, check);
    for (const drawn_frame& f : r.drawn) shader_cost_drawn(file_a, f.own, f.size);
    const double got = shader_cost_expected(file_a, big);
    const double costliest = shader_cost_costliest(file_a, big);
    if (r.expected < 0) {
      EXPECT_LT(got, 0) << r.what;
      EXPECT_LT(costliest, 0) << r.what;
    } else {
      EXPECT_NEAR(got, r.expected, 1e-9) << r.what;
      EXPECT_NEAR(costliest, r.costliest, 1e-9) << r.what;
    }
    EXPECT_LT(shader_cost_costliest(file_b, big), 0) << r.what << ": another file's";
  }
  shader_cost_forget();
  shader_cost_checked(file_a, 3, check);
  EXPECT_LT(shader_cost_expected(file_a, {0, 0}), 0) << "a picture of no size";
  EXPECT_NEAR(shader_cost_expected(file_a, {480, 300}), 0.75, 1e-9);
}

// Only the last frames drawn count: a file that was slow at first and is
// fast now (a driver that built variants) is foretold by the later ones.
TEST(ShaderCost, TheMedianIsOfTheLastFramesDrawn) {
  shader_cost_forget();
  const shader_size size{100, 100};
  for (int i = 0; i < shader_cost_frames_kept; ++i) shader_cost_drawn(file_a, 5, size);
  EXPECT_NEAR(shader_cost_expected(file_a, size), 5, 1e-9);
  for (int i = 0; i < shader_cost_frames_kept / 2 + 1; ++i) shader_cost_drawn(file_a, 1, size);
  EXPECT_NEAR(shader_cost_expected(file_a, size), 1, 1e-9);
}

// One file at a time: another file's figures start anew, and a frame
// drawn with another than the one held is not counted.
TEST(ShaderCost, OneFileAtATime) {
  shader_cost_forget();
  const shader_size size{100, 100};
  shader_cost_checked(file_a, 2, size);
  shader_cost_drawn(file_b, 9, size);
  EXPECT_NEAR(shader_cost_expected(file_a, size), 2, 1e-9);
  EXPECT_LT(shader_cost_expected(file_b, size), 0);
  EXPECT_NEAR(shader_cost_costliest(file_a, size), 2, 1e-9) << "another file's frame is not counted";
  double seconds = 0;
  shader_size at;
  ASSERT_TRUE(shader_cost_of_check(file_a, &seconds, &at));
  EXPECT_EQ(seconds, 2);
  EXPECT_EQ(at, size);
  EXPECT_FALSE(shader_cost_of_check(file_b, &seconds, &at));
  // Another file's check: the first file's figures go.
  shader_cost_checked(file_b, -1, {});
  EXPECT_LT(shader_cost_expected(file_a, size), 0);
  EXPECT_LT(shader_cost_expected(file_b, size), 0);
  EXPECT_FALSE(shader_cost_of_check(file_b, &seconds, &at));
  shader_cost_drawn(file_b, 4, size);
  EXPECT_NEAR(shader_cost_expected(file_b, size), 4, 1e-9);
  // The same file checked anew keeps what was drawn with it; its check's
  // figure is the new one.
  shader_cost_checked(file_b, 1, size);
  EXPECT_NEAR(shader_cost_expected(file_b, size), 4, 1e-9);
  shader_cost_checked(file_b, 6, size);
  EXPECT_NEAR(shader_cost_expected(file_b, size), 6, 1e-9);
  // Frames drawn before any file was named belong to the first one drawn.
  shader_cost_forget();
  shader_cost_drawn(file_a, 3, size);
  shader_cost_drawn(file_b, 9, size);
  EXPECT_NEAR(shader_cost_expected(file_a, size), 3, 1e-9);
}

// The measure of a frame's own time: work on this thread counts, time
// asleep does not add to it beyond the clock's.
TEST(ShaderCost, AFramesOwnTimeIsAtMostItsClocksTime) {
  shader_cost_span span;
  shader_cost_span_begin(&span);
  const double began = now_s();
  volatile double sink = 0;
  while (now_s() - began < 0.05) sink = sink + 1;
  const double own = shader_cost_span_own(span);
  EXPECT_GT(own, 0);
  EXPECT_LE(own, now_s() - span.began + 1e-6);
}

}  // namespace
