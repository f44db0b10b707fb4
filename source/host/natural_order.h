// The order a file manager lists names in: runs of digits compare as the
// numbers they write (scan9 before scan10, leading zeros left aside),
// letters A-Z as their lower case, every other byte as itself (UTF-8 thus
// by code point). Names equal so are ordered by their bytes, so that only
// equal names compare equal.
#pragma once

#include <string_view>

// < 0 when a lists before b, 0 when they are equal, > 0 after.
int natural_compare(std::string_view a, std::string_view b);
