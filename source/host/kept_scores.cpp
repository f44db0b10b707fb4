#include "host/kept_scores.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "game/game_ram.h"
#include "host/host_hooks.h"
#include "host/kept_scores_writer.h"
#include "host/language.h"
#include "machine/disk_writes.h"
#include "machine/memory.h"
#include "platform/platform.h"

namespace {

// Where the game's high-score write puts its table.
constexpr u32 table_track = 0;
constexpr u32 table_sector = 2;

std::string kept_path;
// The table kept in this run: the file's as read, and every table the game
// wrote or the writer saved since, merged. Empty until there is one.
std::optional<score_sector> known;
// A failed keep has been told, and no save has succeeded since.
bool told = false;
// A reason to tell at the next step (a table refused as the game wrote it).
std::string tell_next;

void put_in_ram(const score_sector& table) {
  std::memcpy(ram + hiscore_names, table.data(), score_name_block_bytes);
  std::memcpy(ram + hiscore_scores, table.data() + score_values_at, 4 * score_lines);
}

void gain(const score_sector& table) { known = known ? score_table_merge(*known, table) : table; }

// What another program sharing the folder kept since: a read, quick
// whatever the disk's syncs take.
void gain_file() {
  const kept_file_read file = kept_file_load(kept_path);
  if (file.state == kept_file_state::kept) gain(file.table);
}

// what: the table's name in the log; shown: the game goes on to show its
// table, which then shows what is kept.
void keep_table(const score_sector& table, const char* what, bool shown) {
  if (!score_table_accepted(table)) {
    host_log("High scores: %s is not kept: its next start would refuse it (a byte above $6E among its names)", what);
    tell_next = "the game would refuse the table";
    return;
  }
  gain_file();
  gain(table);
  if (shown) put_in_ram(*known);
  scores_writer_put(*known);
}

void keep(u32 track, u32 sector, std::span<const u8, disk_sector_bytes> bytes) {
  if (track != table_track || sector != table_sector) {
    host_log("The game wrote track %u, sector %u of its disk: not kept, only the high-score sector is", track, sector);
    return;
  }
  score_sector table;
  std::copy(bytes.begin(), bytes.end(), table.begin());
  keep_table(table, "the game's table", true);
}

void tell(const std::string& why) {
  if (told) return;
  told = true;
  char text[256];
  warn(trf(text, sizeof text, "msg.scores_not_kept", why.c_str()));
}

} // namespace

void kept_scores_start(const char* path) {
  kept_path = path ? path : "";
  known.reset();
  told = false;
  tell_next.clear();
  disk_writes_set_handler(kept_path.empty() ? nullptr : keep);
  disk_overlay_set(0, {});
  if (kept_path.empty())
    scores_writer_end(scores_writer_end_seconds, nullptr);
  else
    scores_writer_start(kept_path);
}

void kept_scores_reload() {
  disk_overlay_set(0, {});
  if (kept_path.empty()) return;
  const kept_file_read file = kept_file_load(kept_path);
  if (file.state == kept_file_state::ignored)
    host_log("High scores: %s is ignored: %s; %s", kept_path.c_str(), file.why.c_str(),
             known ? "the table kept in this run stands" : "the game data's table stands");
  if (file.state == kept_file_state::kept) gain(file.table);
  // What earlier runs kept aside, unsaved: shown now, and put in the file
  // by the writer's next save.
  const kept_file_read aside = kept_file_load_aside(kept_path);
  if (aside.state == kept_file_state::kept) {
    gain(aside.table);
    scores_writer_put(*known);
  }
  if (known) disk_overlay_set(disk_sector_offset(table_track, table_sector), *known);
}

bool kept_scores_name_entry_under_way() {
  const u32 rank = ram_rd16(hiscore_entry_rank);
  if (rank >= score_lines) return false;
  const u32 line = hiscore_names + score_line_bytes * rank;
  if (ram_rd32(hiscore_entry_name) != line) return false;
  if (ram_rd32(hiscore_scores + 4 * rank) != ram_rd32(hiscore_entry_score)) return false;
  for (u32 i = 0; i < score_name_chars; ++i)
    if (ram[line + i] != ' ') return false;
  return true;
}

namespace {

constexpr u32 key_table_codes = 58;
constexpr u8 typed_return = 13;
constexpr u8 typed_delete = 0xFF;
constexpr u32 default_name_count = 32;
constexpr u8 key_released = 0x80;

// The game's line editor, kept in step with it from the input line it has.
struct name_line {
  u8 chars[score_name_chars];
  u32 cursor;
};

// One key press as the editor takes it; true at Return.
bool type_key(name_line& line, int code) {
  const u8 c = ram[hiscore_key_table + (static_cast<u32>(code) < key_table_codes ? static_cast<u32>(code) : 0)];
  if (c == 0) return false;
  if (c == typed_return) return true;
  if (c == typed_delete) {
    if (line.cursor > 0) --line.cursor;
    // The cursor stops at the last place: the one after it is always a name's.
    line.chars[line.cursor] = ' ';
    line.chars[line.cursor + 1] = ' ';
    return false;
  }
  line.chars[line.cursor] = c;
  if (line.cursor < score_name_chars - 1) ++line.cursor;
  return false;
}

// A Return on an empty line: one of the game's default names, chosen by
// its VBL counter.
void take_default_name(name_line& line) {
  u32 at = hiscore_default_names;
  for (u32 skip = (ram_rd16(vbl_counter) >> 6) % default_name_count; skip > 0 && at < ram_size; ++at)
    if (ram[at] == 0) --skip;
  for (u32 i = 0; i < score_name_chars && at + i < ram_size && ram[at + i] != 0; ++i) line.chars[i] = ram[at + i];
}

// The entry's name as a Return would end it now, the keys on their way
// typed first: the one the game has not read yet, then the queued ones.
void end_entry_as_return(std::span<const int> presses, u8* name) {
  name_line line{};
  std::memcpy(line.chars, ram + hiscore_input_line, score_name_chars);
  line.cursor = std::min<u32>(ram_rd16(hiscore_entry_cursor), score_name_chars - 1);
  const u8 unread = ram[last_key];
  bool ended = unread != 0 && (unread & key_released) == 0 && type_key(line, unread);
  for (size_t i = 0; i < presses.size() && !ended; ++i) ended = type_key(line, presses[i]);
  if (line.cursor == 0) take_default_name(line);
  std::memcpy(name, line.chars, score_name_chars);
}

// The rank of a line the game inserted for the score being entered, as
// its work words still name it; none when they name no such line.
std::optional<u32> entered_rank() {
  const u32 rank = ram_rd16(hiscore_entry_rank);
  if (rank >= score_lines) return std::nullopt;
  if (ram_rd32(hiscore_entry_name) != hiscore_names + score_line_bytes * rank) return std::nullopt;
  if (ram_rd32(hiscore_scores + 4 * rank) != ram_rd32(hiscore_entry_score)) return std::nullopt;
  return rank;
}

} // namespace

kept_left kept_scores_left(std::span<const int> presses) {
  kept_left left;
  if (kept_path.empty()) return left;
  const std::optional<u32> rank = entered_rank();
  if (!rank) return left;
  score_sector table = known ? *known : score_sector{};
  std::memcpy(table.data(), ram + hiscore_names, score_name_block_bytes);
  std::memcpy(table.data() + score_values_at, ram + hiscore_scores, 4 * score_lines);
  left.name_ended = kept_scores_name_entry_under_way();
  if (left.name_ended) end_entry_as_return(presses, table.data() + score_line_bytes * *rank);
  left.rank = *rank;
  left.table = table;
  return left;
}

void kept_scores_keep_left(const kept_left& left) {
  if (kept_path.empty() || !left.table) return;
  const score_sector& table = *left.table;
  // Written by the game already, or kept before.
  if (known && score_table_accepted(table) && score_table_merge(*known, table) == *known) return;
  if (left.name_ended)
    host_log("High scores: the game was left during a name entry; its line is kept as a Return would end it: \"%.*s\"",
             static_cast<int>(score_name_chars), reinterpret_cast<const char*>(table.data() + score_line_bytes * left.rank));
  // The RAM is the left game's, or another game's that takes the kept
  // table when it is safe to (kept_scores_adopt).
  keep_table(table, "the table of the game left", false);
}

void kept_scores_adopt() {
  if (kept_path.empty() || kept_scores_name_entry_under_way()) return;
  gain_file();
  if (known) put_in_ram(*known);
}

void kept_scores_step() {
  if (!tell_next.empty()) {
    tell(tell_next);
    tell_next.clear();
  }
  scores_writer_outcome outcome;
  if (!scores_writer_take(&outcome)) return;
  gain(outcome.table);
  if (outcome.succeeded) told = false;
  if (!outcome.ok) tell(outcome.why);
  if (outcome.took_aside) warn(tr("msg.scores_taken_back"));
}

bool kept_scores_saving() { return scores_writer_busy() != 0; }

int kept_scores_end(void (*beat)()) { return scores_writer_end(scores_writer_end_seconds, beat); }

void kept_scores_last_words() { scores_writer_last_words(); }
