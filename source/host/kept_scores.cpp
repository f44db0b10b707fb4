#include "host/kept_scores.h"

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

void keep(u32 track, u32 sector, std::span<const u8, disk_sector_bytes> bytes) {
  if (track != table_track || sector != table_sector) {
    host_log("The game wrote track %u, sector %u of its disk: not kept, only the high-score sector is", track, sector);
    return;
  }
  score_sector table;
  std::copy(bytes.begin(), bytes.end(), table.begin());
  if (!score_table_accepted(table)) {
    host_log("High scores: the game's table is not kept: its next start would refuse it (a byte above $6E among its "
             "names)");
    tell_next = "the game would refuse the table";
    return;
  }
  gain_file();
  gain(table);
  // The game goes on to show its table: it shows what is kept.
  put_in_ram(*known);
  scores_writer_put(*known);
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
}

bool kept_scores_saving() { return scores_writer_busy() != 0; }

int kept_scores_end(void (*beat)()) { return scores_writer_end(scores_writer_end_seconds, beat); }
