// The mark of a long frame: it reads back as written, and a text that is
// not exactly such a line is no mark.
#include "host/drawing_mark.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Every digit a hash may hold.
const std::string hash = std::string("0123456789abcdef") + "0123456789abcdef" + "0123456789abcdef" + "0123456789abcdef";

drawing_mark sample() {
  drawing_mark m;
  m.name = "crt geom";
  m.hash = hash;
  m.driver = {"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 Mesa 22.3.6"};
  m.size = {1280, 800};
  m.own = 3.25;
  m.clock = 6.5;
  m.bound = 40;
  m.build = 30;
  m.expected = 2.5;
  m.asked = "SIGTERM";
  return m;
}

TEST(DrawingMark, ReadsBackAsWritten) {
  drawing_mark odd = sample();
  odd.name = "tab\there\nand a line";  // a name is a field: controls become spaces
  odd.size = {SHADER_SIZE_MAX, 1};
  odd.own = 0;
  odd.build = 0;
  odd.expected = -1;  // not known
  odd.asked = "";
  drawing_mark zero = sample();
  zero.expected = 0;
  zero.asked = "BKM_SECONDS";
  drawing_mark asked_only = sample();  // an end asked, nothing expected
  asked_only.expected = -1;
  asked_only.asked = "window closed";
  drawing_mark lost = sample();  // a window manager's force-quit
  lost.asked = "display lost";
  for (const drawing_mark& m : {sample(), odd, zero, asked_only, lost}) {
    const std::string text = drawing_mark_format(m);
    drawing_mark back;
    ASSERT_TRUE(drawing_mark_parse(text, &back)) << text;
    EXPECT_EQ(back.name, shader_check_field(m.name, SHADER_DRIVER_TEXT_MAX));
    EXPECT_EQ(back.hash, m.hash);
    EXPECT_EQ(back.driver, m.driver);
    EXPECT_EQ(back.size, m.size);
    EXPECT_DOUBLE_EQ(back.own, m.own);
    EXPECT_DOUBLE_EQ(back.clock, m.clock);
    EXPECT_DOUBLE_EQ(back.bound, m.bound);
    EXPECT_DOUBLE_EQ(back.build, m.build);
    EXPECT_DOUBLE_EQ(back.expected, m.expected);
    EXPECT_EQ(back.asked, m.asked);
  }
  EXPECT_EQ(drawing_mark_format(sample()),
            "mark2\tcrt geom\t" + hash +
                "\tMesa\tllvmpipe (LLVM 15.0.6, 256 bits)\t4.5 Mesa 22.3.6\t1280x800\t3.250\t6.500\t40.000\t30.000"
                "\t2.500\tSIGTERM\n");
  drawing_mark none = sample();
  none.expected = -1;
  none.asked = "";
  EXPECT_TRUE(drawing_mark_format(none).ends_with("\t-\t-\n")) << drawing_mark_format(none);
}

// The version before knew no build, no expected time and no end asked:
// its mark still reads, as one of a run killed with nothing expected.
TEST(DrawingMark, TheVersionBeforeStillReads) {
  drawing_mark m = sample();
  ASSERT_TRUE(drawing_mark_parse("mark1\tcrt\t" + hash + "\tMesa\tllvmpipe\t4.5\t1280x800\t3.2\t6.5\t10\n", &m));
  EXPECT_EQ(m.name, "crt");
  EXPECT_DOUBLE_EQ(m.own, 3.2);
  EXPECT_DOUBLE_EQ(m.bound, 10);
  EXPECT_DOUBLE_EQ(m.build, 0);
  EXPECT_LT(m.expected, 0);
  EXPECT_EQ(m.asked, "");
}

TEST(DrawingMark, AnythingButTheExactLineIsNoMark) {
  const std::string head = "mark1\tcrt\t" + hash + "\tMesa\tllvmpipe\t4.5\t";
  const std::string good = head + "1280x800\t3.2\t6.5\t10\n";
  const std::string head2 = "mark2\tcrt\t" + hash + "\tMesa\tllvmpipe\t4.5\t1280x800\t3.2\t6.5\t40\t";
  drawing_mark m;
  ASSERT_TRUE(drawing_mark_parse(good, &m));
  const std::string bad[] = {
      "",
      head + "1280x800\t3.2\t6.5\t10",                 // cut short of its line end
      head + "1280x800\t3.2\t6.5\t10\n\n",
      "mark3" + good.substr(5),
      "mark2" + good.substr(5),                        // the fields of the version before
      head2 + "30\t2.5\tSIGTERM",                       // cut short of its line end
      head2 + "30\t2.5\n",                              // a field short
      head2 + "30\t2.5\tSIGTERM\tx\n",                  // a field over
      head2 + "40\t2.5\tSIGTERM\n",                     // a build of the whole bound
      head2 + "-1\t2.5\tSIGTERM\n",
      head2 + "30\t-1\tSIGTERM\n",                      // not known is "-"
      head2 + "30\t\tSIGTERM\n",
      head2 + "30\tnan\tSIGTERM\n",
      head2 + "30\t2.5\t\n",                            // no end asked is "-"
      head2 + "30\t2.5\tsigterm\n",
      head2 + "30\t2.5\tSIG TERM\n",
      head2 + "30\t2.5\tSIGKILL\n",                     // no end asked has that name
      "mark1\tcrt\t" + std::string(63, 'c') + "\tMesa\tllvmpipe\t4.5\t1280x800\t3.2\t6.5\t10\n",
      "mark1\tcrt\t" + std::string(64, 'C') + "\tMesa\tllvmpipe\t4.5\t1280x800\t3.2\t6.5\t10\n",
      head + "1280x800\t3.2\t6.5\n",                  // a field short
      head + "1280x800\t3.2\t6.5\t10\tmore\n",
      head + "1280\t3.2\t6.5\t10\n",
      head + "0x800\t3.2\t6.5\t10\n",
      head + "1280x65536\t3.2\t6.5\t10\n",
      head + "1280x0\t3.2\t6.5\t10\n",
      head + "1280x800x2\t3.2\t6.5\t10\n",
      head + "1280x800\t-1\t6.5\t10\n",
      head + "1280x800\tnan\t6.5\t10\n",
      head + "1280x800\t3.2\tinf\t10\n",
      head + "1280x800\t3.2\t1e9\t10\n",
      head + "1280x800\t3.2\t6.5\t0\n",                // no bound
      head + "1280x800\t3.2\t6.5\t0.0004\n",           // a bound written as 0
      head + "1280x800\t3.2 \t6.5\t10\n",
      "mark1\tc\x01rt\t" + hash + "\tMesa\tllvmpipe\t4.5\t1280x800\t3.2\t6.5\t10\n",
      "mark1\tcrt\t" + hash + "\tMe\rsa\tllvmpipe\t4.5\t1280x800\t3.2\t6.5\t10\n",
      "mark1\tcrt\t" + hash + "\tMesa\tllvm\x7fpipe\t4.5\t1280x800\t3.2\t6.5\t10\n",
      "mark1\tcrt\t" + hash + "\tMesa\tllvmpipe\t4.\x1f" "5\t1280x800\t3.2\t6.5\t10\n",
      "mark1\tcrt\t" + hash + "\t" + std::string(SHADER_DRIVER_TEXT_MAX + 1, 'v') + "\tllvmpipe\t4.5\t1280x800\t3.2\t6.5\t10\n",
  };
  for (const std::string& text : bad) {
    drawing_mark got = sample();
    EXPECT_FALSE(drawing_mark_parse(text, &got)) << text;
    EXPECT_EQ(got.name, "crt geom") << "a mark that does not read changed nothing: " << text;
  }
  ASSERT_TRUE(drawing_mark_parse(head2 + "30\t2.5\tSIGTERM\n", &m));
  ASSERT_TRUE(drawing_mark_parse(head2 + "0\t-\t-\n", &m));
  ASSERT_TRUE(drawing_mark_parse(head2 + "39.9\t0\tBKM_SECONDS\n", &m));
}

// The judgement of a mark the last run left: evidence decides, however the
// run ended. A row per step, in their order, and the edges between them;
// an end inside an ordinary frame, asked or not, is no verdict, however
// crowded the machine was and whatever was kept against the file before.
TEST(DrawingMark, EvidenceDecidesAskedOrNot) {
  using v = drawing_mark_verdict;
  struct row {
    const char* what;
    double own, clock, bound, build, expected;
    const char* asked;
    bool crowded_before;  // the kept verdict is a crowded machine's
    v verdict;
  } rows[] = {
      {"1: the full bound, asked, nothing expected", 10, 11, 10, 0, -1, "SIGTERM", false, v::freeze},
      {"1: the full bound, killed, within its usual", 10, 12, 10, 0, 5, "", false, v::freeze},
      {"1: a first frame's bound with its build", 40, 45, 40, 30, 4, "SIGTERM", false, v::freeze},
      {"2: asked, 5 s into a still picture", 5.2, 5.5, 10, 0, 0.01, "SIGTERM", false, v::overlong},
      {"2: killed on a crowded machine", 2.5, 30, 10, 0, 0.1, "", false, v::overlong},
      {"2: just over 2 s", 2.01, 3, 10, 0, 0.5, "SIGINT", false, v::overlong},
      {"2: a frame of a file whose frames take no time", 2.5, 3, 10, 0, 0, "SIGTERM", false, v::overlong},
      {"2: the second such frame is no other", 4, 5, 10, 0, 0.5, "SIGINT", true, v::overlong},
      {"2: just over a few times its usual", 9.01, 9.5, 10, 0, 3, "SIGTERM", false, v::overlong},
      {"2: exactly a few times its usual", 9, 9.5, 10, 0, 3, "SIGTERM", false, v::none},
      {"2: a first frame past a few times its build and frame", 7.6, 8, 40, 2, 0.5, "SIGTERM", false, v::overlong},
      {"2: a first frame within them", 7.5, 8, 40, 2, 0.5, "SIGTERM", false, v::none},
      // A first draw's allowance is what its check measured of it.
      {"2: a first draw quit 5 s into it, its check's 0.3 s", 5.5, 6, 10.3, 0.3, 0.01, "SIGTERM", false, v::overlong},
      {"2: a first draw within a few times its check's 1 s", 3, 3.2, 11, 1, 0, "SIGTERM", false, v::none},
      {"3: a first draw killed past a few times its check's", 1.5, 1.7, 10.3, 0.3, 0.01, "", false, v::beyond},
      {"3: 2 s exactly, the first", 2, 3, 10, 0, 0.5, "SIGTERM", false, v::beyond},
      {"3: asked on a crowded machine, the first", 1.5, 10.5, 10, 0, 0.01, "SIGTERM", false, v::beyond},
      {"3: the second, no good start between", 1.5, 10.5, 10, 0, 0.01, "SIGTERM", true, v::twice},
      {"3: killed on a quiet machine, the first", 1, 1.2, 10, 0, 0.1, "", false, v::beyond},
      {"3: 0.5 s is not over it", 0.5, 10, 10, 0, 0.01, "SIGTERM", true, v::none},
      {"3: within its usual", 1.5, 10, 10, 0, 0.5, "SIGTERM", true, v::none},
      {"4: nothing expected, over half its bound", 5.01, 6, 10, 0, -1, "SIGTERM", false, v::overlong},
      {"4: half its bound is not over it", 5, 6, 10, 0, -1, "SIGTERM", false, v::none},
      {"4: killed on a crowded machine", 6, 30, 10, 0, -1, "", false, v::overlong},
      {"4: a first frame, over half its bound with its build", 20.5, 21, 40, 30, -1, "", false, v::overlong},
      {"4: expected, half its bound says nothing", 5.5, 6, 10, 0, 3, "", false, v::none},
      {"5: killed on a crowded machine within its usual", 2, 30, 10, 0, 1, "", false, v::none},
      {"5: killed so again, a crowded machine's verdict kept", 2, 30, 10, 0, 1, "", true, v::none},
      {"5: killed at a few times its usual, crowded before", 3, 40, 10, 0, 1, "", true, v::none},
      {"5: killed on a crowded machine, nothing expected", 1.2, 8.4, 10, 0, -1, "", false, v::none},
      {"5: killed so again, nothing expected", 1.2, 8.4, 10, 0, -1, "", true, v::none},
      {"5: a first frame killed on a crowded machine", 5, 60, 40, 30, -1, "", true, v::none},
      {"5: the display lost on a crowded machine", 1.2, 8.4, 10, 0, 1, "display lost", true, v::none},
      {"5: the window closed on a crowded machine", 1.2, 8.4, 10, 0, -1, "window closed", true, v::none},
      {"5: killed in an ordinary frame of a quiet machine", 3.5, 6.2, 10, 0, 3, "", false, v::none},
      {"5: asked, a slow frame on a crowded machine", 0.65, 24, 10, 0, 3, "SIGTERM", false, v::none},
      {"5: asked, its time limit, nothing expected", 1.6, 5.2, 10, 0, -1, "BKM_SECONDS", false, v::none},
  };
  for (const row& r : rows) {
    drawing_mark m = sample();
    m.own = r.own;
    m.clock = r.clock;
    m.bound = r.bound;
    m.build = r.build;
    m.expected = r.expected;
    m.asked = r.asked;
    EXPECT_EQ(drawing_mark_judge(m, r.crowded_before), r.verdict) << r.what;
  }
}

// What an ordinary frame of the file is: within a few times what its
// frames take, with what a first frame was given for its build.
TEST(DrawingMark, AnOrdinaryFrameIsWithinAFewTimesTheExpected) {
  struct row {
    double own, expected, build;
    bool usual;
  } rows[] = {
      {3, 1, 0, true},   {3.01, 1, 0, false}, {0, 0, 0, true},    {0.001, 0, 0, false},
      {5, -1, 0, false}, {0, -1, 0, false},   {93, 1, 30, true},  {93.1, 1, 30, false},
  };
  for (const row& r : rows)
    EXPECT_EQ(drawing_mark_usual(r.own, r.expected, r.build), r.usual) << r.own << " " << r.expected << " " << r.build;
}

}  // namespace
