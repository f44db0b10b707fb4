// The build marker's lines: the name alone, as older versions wrote it,
// or with the file's hash, the driver and the end asked.
#include "host/build_marker.h"

#include <gtest/gtest.h>
#include <string>

namespace {

const std::string hash = std::string("0123456789abcdef") + "0123456789abcdef" + "0123456789abcdef" + "0123456789abcdef";

TEST(BuildMarker, ReadsBackAsWritten) {
  shader_build_marker b;
  b.name = "crt geom";
  b.hash = hash;
  b.driver = {"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 Mesa 22.3.6"};
  for (const char* asked : {"", "SIGTERM", "window closed", "display lost", "BKM_SECONDS"}) {
    b.asked = asked;
    const std::string text = build_marker_format(b);
    shader_build_marker back;
    ASSERT_TRUE(build_marker_parse(text, &back)) << text;
    EXPECT_EQ(back.name, b.name);
    EXPECT_EQ(back.hash, b.hash);
    EXPECT_EQ(back.driver, b.driver);
    EXPECT_EQ(back.asked, b.asked);
  }
  EXPECT_EQ(build_marker_format(b), "crt geom\nbuild1\t" + hash +
                                        "\tMesa\tllvmpipe (LLVM 15.0.6, 256 bits)\t4.5 Mesa 22.3.6\tBKM_SECONDS\n");
  // Without a hash (a file built unchecked), the name alone, as before.
  b.hash.clear();
  EXPECT_EQ(build_marker_format(b), "crt geom\n");
}

// The first line is the name, as older versions read it; a second line
// not of exactly the form written leaves the name alone.
TEST(BuildMarker, ASecondLineCountsOnlyWhole) {
  const std::string details = "build1\t" + hash + "\tMesa\tllvmpipe\t4.5\t";
  struct row {
    std::string text;
    bool read;
    std::string name, hash, asked;
  } rows[] = {
      {"spin\n", true, "spin", "", ""},
      {"spin", true, "spin", "", ""},
      {"spin\r\n", true, "spin", "", ""},
      {"spin\n" + details + "-\n", true, "spin", hash, ""},
      {"spin\n" + details + "SIGINT\n", true, "spin", hash, "SIGINT"},
      {"", false, "", "", ""},
      {"\n" + details + "-\n", false, "", "", ""},
      {std::string(256, 'n') + "\n", false, "", "", ""},
      {"spin\n" + details + "-", true, "spin", "", ""},             // cut short of its line end
      {"spin\n" + details + "-\n\n", true, "spin", "", ""},
      {"spin\n" + details + "sigint\n", true, "spin", "", ""},
      {"spin\n" + details + "SIG INT\n", true, "spin", "", ""},
      {"spin\n" + details + "\n", true, "spin", "", ""},
      {"spin\n" + details + "-\tmore\n", true, "spin", "", ""},
      {"spin\nbuild2" + details.substr(6) + "-\n", true, "spin", "", ""},
      {"spin\nbuild1\t" + hash.substr(1) + "\tMesa\tllvmpipe\t4.5\t-\n", true, "spin", "", ""},
      {"spin\nbuild1\t" + std::string(64, 'A') + "\tMesa\tllvmpipe\t4.5\t-\n", true, "spin", "", ""},
      {"spin\nbuild1\t" + hash + "\tMe\x01sa\tllvmpipe\t4.5\t-\n", true, "spin", "", ""},
      {"spin\nbuild1\t" + hash + "\tMesa\tllvm\x7fpipe\t4.5\t-\n", true, "spin", "", ""},
      {"spin\nbuild1\t" + hash + "\tMesa\tllvmpipe\t4.\x1f" "5\t-\n", true, "spin", "", ""},
      {"spin\n" + details + "SIGKILL\n", true, "spin", "", ""},   // no end asked has that name
      {std::string(255, 'n') + "\n", true, std::string(255, 'n'), "", ""},
  };
  for (const row& r : rows) {
    shader_build_marker b;
    b.name = "before";
    EXPECT_EQ(build_marker_parse(r.text, &b), r.read) << r.text;
    if (!r.read) {
      EXPECT_EQ(b.name, "before") << r.text;
      continue;
    }
    EXPECT_EQ(b.name, r.name) << r.text;
    EXPECT_EQ(b.hash, r.hash) << r.text;
    EXPECT_EQ(b.asked, r.asked) << r.text;
  }
}

}  // namespace
