// High-score sectors as the game writes them, made from a list of names
// and scores: each name padded with spaces to 20 characters, then a zero
// and the byte 0x11; the rest of the name block 0x33, the scores as
// big-endian longs from byte 222, and the rest of the sector the fill byte.
// And back: the entries of a sector as "NAME score" texts.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "machine/types.h"

using score_entry = std::pair<std::string, u32>;
using score_bytes = std::array<u8, 512>;

inline score_bytes score_sector_of(const std::vector<score_entry>& entries, u8 fill = 0xA5) {
  score_bytes s;
  s.fill(fill);
  for (u32 i = 0; i < 222; ++i) s[i] = 0x33;
  for (u32 line = 0; line < 8; ++line) {
    const score_entry e = line < entries.size() ? entries[line] : score_entry{"", 0};
    for (u32 i = 0; i < 20; ++i) s[22 * line + i] = i < e.first.size() ? static_cast<u8>(e.first[i]) : ' ';
    s[22 * line + 20] = 0;
    s[22 * line + 21] = 0x11;
    for (u32 b = 0; b < 4; ++b) s[222 + 4 * line + b] = static_cast<u8>(e.second >> (24 - 8 * b));
  }
  return s;
}

// "NAME score" for each line, the name without its trailing spaces.
inline std::vector<std::string> score_texts(const u8* sector) {
  std::vector<std::string> out;
  for (u32 line = 0; line < 8; ++line) {
    std::string name(reinterpret_cast<const char*>(sector + 22 * line), 20);
    name.erase(name.find_last_not_of(' ') + 1);
    const u8* v = sector + 222 + 4 * line;
    const u32 score = u32{v[0]} << 24 | u32{v[1]} << 16 | u32{v[2]} << 8 | v[3];
    out.push_back(name + " " + std::to_string(score));
  }
  return out;
}
inline std::vector<std::string> score_texts(const score_bytes& sector) { return score_texts(sector.data()); }

// The default table of these tests: D1 20000 down to D8 6000.
inline std::vector<score_entry> default_scores() {
  std::vector<score_entry> d;
  for (u32 i = 0; i < 8; ++i) d.push_back({"D" + std::to_string(i + 1), 20000 - 2000 * i});
  return d;
}

// The table with an entry put in at its rank, as the game does: below the
// scores it does not beat, the last line dropping out.
inline std::vector<score_entry> with_entry(std::vector<score_entry> table, score_entry e) {
  size_t at = 0;
  while (at < table.size() && table[at].second >= e.second) ++at;
  if (at >= 8) return table;
  table.insert(table.begin() + static_cast<std::ptrdiff_t>(at), e);
  table.resize(8);
  return table;
}
