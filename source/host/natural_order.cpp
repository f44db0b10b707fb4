/*
 * Compares names piece by piece: digit runs go to compare_numbers as whole numbers, other bytes
 * are compared after folding A-Z to lower case, and only names that tie throughout fall back to a
 * raw byte comparison.
 */
#include "host/natural_order.h"

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

char folded(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Compares the digit runs at a[i] and b[j] by value, moving both past them;
// no run is too long for it.
int compare_numbers(std::string_view a, size_t* i, std::string_view b, size_t* j) {
  while (*i < a.size() && a[*i] == '0') ++*i;
  while (*j < b.size() && b[*j] == '0') ++*j;
  const size_t a_from = *i, b_from = *j;
  while (*i < a.size() && digit(a[*i])) ++*i;
  while (*j < b.size() && digit(b[*j])) ++*j;
  const std::string_view x = a.substr(a_from, *i - a_from), y = b.substr(b_from, *j - b_from);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return x.compare(y);
}

}  // namespace

int natural_compare(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      if (const int c = compare_numbers(a, &i, b, &j)) return c;
      continue;
    }
    const auto x = static_cast<unsigned char>(folded(a[i])), y = static_cast<unsigned char>(folded(b[j]));
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  // Tied names still differ by their bytes: "a01" and "a1" tie as numbers, and the byte compare
  // puts "a01" first since '0' < '1'.
  return a.compare(b);
}
