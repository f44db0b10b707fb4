// The high-score table as the game writes it to its disk: one 512-byte
// sector holding the name block (eight lines of 22 bytes, 20 name
// characters and two bytes after them, then 46 more bytes) and the eight
// scores after it (big-endian longs from byte 222), best first. The rest of
// the sector is whatever the game's buffer held.
//
// Two tables merge into one that keeps the best entries of both, so that
// a table kept between runs only gains: nothing a game entered is lost to
// an older table written after it.
#pragma once

#include <array>
#include <span>

#include "machine/types.h"

constexpr u32 score_table_bytes = 512;
constexpr u32 score_lines = 8;
constexpr u32 score_line_bytes = 22;
constexpr u32 score_name_chars = 20;
constexpr u32 score_name_block_bytes = 222;
constexpr u32 score_values_at = score_name_block_bytes;
// The game's own check of a table it loads: a byte above $6E among the
// first 160 bytes (the names) makes it keep its defaults instead.
constexpr u32 score_checked_bytes = 160;
constexpr u8 score_name_byte_max = 0x6E;

using score_sector = std::array<u8, score_table_bytes>;

// Whether the game's high-score load takes this table.
bool score_table_accepted(std::span<const u8, score_table_bytes> table);

u32 score_table_score(const score_sector& table, u32 line);

// The best entries of both tables, each once, in the game's order: by
// score, best first; of equal scores the older table's entry first, as the
// game ranks a new equal score below the one it has. An entry is a name and
// its score: one that stands in both tables is one entry (twice only when
// each table holds it twice). The sector's other bytes (the two after each
// name, the rest of the name block and of the sector) are the newer
// table's. An entry whose name the game's check would refuse where it would
// stand is left out, so the merged table is always one the game takes.
// Both tables must be accepted ones.
score_sector score_table_merge(const score_sector& older, const score_sector& newer);

// Whether every entry of other is one of table's, or ranks below them all:
// merging other into table changes none of its entries.
bool score_table_holds(const score_sector& table, const score_sector& other);
