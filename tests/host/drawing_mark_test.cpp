// The mark of a long frame: it reads back as written, and a text that is
// not exactly such a line is no mark.
#include "host/drawing_mark.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Every digit a hash may hold.
const std::string hash = std::string("0123456789abcdef") + "0123456789abcdef" + "0123456789abcdef" + "0123456789abcdef";

drawing_mark sample() {
  return {"crt geom", hash, {"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 Mesa 22.3.6"}, {1280, 800},
          3.25, 6.5, 10};
}

TEST(DrawingMark, ReadsBackAsWritten) {
  drawing_mark odd = sample();
  odd.name = "tab\there\nand a line";  // a name is a field: controls become spaces
  odd.size = {SHADER_SIZE_MAX, 1};
  odd.own = 0;
  for (const drawing_mark& m : {sample(), odd}) {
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
  }
  EXPECT_EQ(drawing_mark_format(sample()),
            "mark1\tcrt geom\t" + hash +
                "\tMesa\tllvmpipe (LLVM 15.0.6, 256 bits)\t4.5 Mesa 22.3.6\t1280x800\t3.250\t6.500\t10.000\n");
}

TEST(DrawingMark, AnythingButTheExactLineIsNoMark) {
  const std::string head = "mark1\tcrt\t" + hash + "\tMesa\tllvmpipe\t4.5\t";
  const std::string good = head + "1280x800\t3.2\t6.5\t10\n";
  drawing_mark m;
  ASSERT_TRUE(drawing_mark_parse(good, &m));
  const std::string bad[] = {
      "",
      head + "1280x800\t3.2\t6.5\t10",                 // cut short of its line end
      head + "1280x800\t3.2\t6.5\t10\n\n",
      "mark2" + good.substr(5),
      "mark1\tcrt\t" + std::string(63, 'c') + "\tMesa\tllvmpipe\t4.5\t1280x800\t3.2\t6.5\t10\n",
      "mark1\tcrt\t" + std::string(64, 'C') + "\tMesa\tllvmpipe\t4.5\t1280x800\t3.2\t6.5\t10\n",
      head + "1280x800\t3.2\t6.5\n",                  // a field short
      head + "1280x800\t3.2\t6.5\t10\tmore\n",
      head + "1280\t3.2\t6.5\t10\n",
      head + "0x800\t3.2\t6.5\t10\n",
      head + "1280x65536\t3.2\t6.5\t10\n",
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
      "mark1\tcrt\t" + hash + "\t" + std::string(SHADER_DRIVER_TEXT_MAX + 1, 'v') + "\tllvmpipe\t4.5\t1280x800\t3.2\t6.5\t10\n",
  };
  for (const std::string& text : bad) {
    drawing_mark got = sample();
    EXPECT_FALSE(drawing_mark_parse(text, &got)) << text;
    EXPECT_EQ(got.name, "crt geom") << "a mark that does not read changed nothing: " << text;
  }
}

}  // namespace
