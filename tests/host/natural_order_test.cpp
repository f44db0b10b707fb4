// The order shader files are offered in: a file manager's.
#include "host/natural_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

TEST(natural_order, ComparesDigitRunsAsNumbersLettersCaseBlind) {
  struct order_case {
    std::string a, b;
    int want;  // sign of natural_compare(a, b)
  } cases[] = {
      // Digit runs as numbers, wherever they stand and however long.
      {"scan9", "scan10", -1},
      {"scan10", "scan9", 1},
      {"scan2", "scan2", 0},
      {"9", "10", -1},
      {"a9b", "a10b", -1},
      {"v1.9", "v1.10", -1},
      {"x2y10", "x2y9", 1},
      {"x2y10", "x10y2", -1},
      {"n99999999999999999999999", "n100000000000000000000000", -1},
      {"n100000000000000000000001", "n100000000000000000000000", 1},
      // Leading zeros leave the value alone; equal values are told apart
      // by their bytes alone, and only at the end.
      {"scan007", "scan8", -1},
      {"scan010", "scan9", 1},
      {"scan01b", "scan1a", 1},
      {"scan01", "scan1", -1},
      {"scan0", "scan00", -1},
      {"scan00", "scan", 1},
      // Case-blind, with the bytes as the last word.
      {"Alpha", "beta", -1},
      {"alpha", "Beta", -1},
      {"Zeta", "zeta", -1},
      {"zeta", "Zeta", 1},
      {"SCAN10", "scan9", 1},
      {"Zulu", "alpha", 1},
      {"a_", "aB", -1},  // letters as their lower case, which list after '_'
      // A name that ends first lists first.
      {"scan", "scan1", -1},
      {"scan1", "scan1b", -1},
      {"", "a", -1},
      // Other characters by code point: é (C3 A9) after z, ü before 世.
      {"z", "\xC3\xA9", -1},
      {"\xC3\xBC", "\xE4\xB8\x96", -1},
      {"caf\xC3\xA9 2", "caf\xC3\xA9 10", -1},
      {"\xC3\x89", "\xC3\xA9", -1},  // É and é: not folded, told apart by code point
      // A digit and a letter compare as characters.
      {"a1", "ab", -1},
      {"a_", "a1", 1},
  };
  for (const order_case& c : cases) {
    EXPECT_EQ(sign(natural_compare(c.a, c.b)), c.want) << '"' << c.a << "\" vs \"" << c.b << '"';
    EXPECT_EQ(sign(natural_compare(c.b, c.a)), -c.want) << '"' << c.b << "\" vs \"" << c.a << '"';
  }
}

// The order a file manager shows: scan1 ... scan9, scan10 ...
TEST(natural_order, SortsAFolderAsAFileManagerDoes) {
  std::vector<std::string> names;
  for (int i = 70; i >= 1; --i) names.push_back((i % 2 ? "Scan" : "scan") + std::to_string(i));
  names.push_back("scan07");
  names.push_back("crt");
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return natural_compare(a, b) < 0; });
  std::vector<std::string> want = {"crt"};
  for (int i = 1; i <= 70; ++i) {
    want.push_back((i % 2 ? "Scan" : "scan") + std::to_string(i));
    if (i == 7) want.push_back("scan07");  // after "Scan7": 'S' before 's'
  }
  EXPECT_EQ(names, want);
}

}  // namespace
