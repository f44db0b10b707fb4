/*
 * Merges and inspects high-score sectors: entries_of lifts each line's name pointer and score out
 * of a sector, score_table_merge pools both tables' entries, sorts them by score and writes the
 * best that pass the game's byte check over a copy of the newer sector, and score_table_holds runs
 * that merge to see whether a table comes out unchanged.
 */
#include "host/score_table.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct entry {
  const u8* name;  // 20 characters
  u32 score;
};

bool same(const entry& a, const entry& b) {
  return a.score == b.score && std::memcmp(a.name, b.name, score_name_chars) == 0;
}

std::vector<entry> entries_of(const score_sector& table) {
  std::vector<entry> out;
  for (u32 line = 0; line < score_lines; ++line)
    out.push_back({table.data() + score_line_bytes * line, score_table_score(table, line)});
  return out;
}

// Whether the name's bytes that the check covers at this line pass it.
bool name_passes_at(const u8* name, u32 line) {
  for (u32 i = 0; i < score_name_chars; ++i)
    if (score_line_bytes * line + i < score_checked_bytes && name[i] > score_name_byte_max) return false;
  return true;
}

} // namespace

bool score_table_accepted(std::span<const u8, score_table_bytes> table) {
  return std::none_of(table.begin(), table.begin() + score_checked_bytes,
                      [](u8 b) { return b > score_name_byte_max; });
}

u32 score_table_score(const score_sector& table, u32 line) {
  const u8* at = table.data() + score_values_at + 4 * line;
  return u32{at[0]} << 24 | u32{at[1]} << 16 | u32{at[2]} << 8 | at[3];
}

score_sector score_table_merge(const score_sector& older, const score_sector& newer) {
  std::vector<entry> all = entries_of(older);
  std::vector<bool> matched(all.size(), false);
  for (const entry& e : entries_of(newer)) {
    bool found = false;
    for (size_t i = 0; i < score_lines && !found; ++i)
      if (!matched[i] && same(all[i], e)) found = matched[i] = true;
    if (!found) all.push_back(e);
  }
  // Stable, so equal scores keep the older table's entries ahead of the newer one's.
  std::stable_sort(all.begin(), all.end(), [](const entry& a, const entry& b) { return a.score > b.score; });

  score_sector out = newer;
  u32 line = 0;
  for (const entry& e : all) {
    if (line == score_lines) break;
    if (!name_passes_at(e.name, line)) continue;
    std::memcpy(out.data() + score_line_bytes * line, e.name, score_name_chars);
    u8* value = out.data() + score_values_at + 4 * line;
    for (u32 b = 0; b < 4; ++b) value[b] = static_cast<u8>(e.score >> (24 - 8 * b));
    ++line;
  }
  return out;
}

bool score_table_holds(const score_sector& table, const score_sector& other) {
  const score_sector both = score_table_merge(table, other);
  for (u32 line = 0; line < score_lines; ++line) {
    const u32 at = score_line_bytes * line;
    if (std::memcmp(both.data() + at, table.data() + at, score_name_chars) != 0 ||
        score_table_score(both, line) != score_table_score(table, line))
      return false;
  }
  return true;
}
