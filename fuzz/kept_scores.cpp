// Fuzz target: the kept high-score file on any bytes, merged with a table
// the game wrote (the input's first 512 bytes, when it has them). What is
// read is a table the game takes or ignored with a reason; what a merge
// gives is always a table the game takes, holding every entry of the
// better table that it can, and merging it again changes nothing.
#include "host/kept_scores_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_scratch.h"
#include "platform/platform.h"

namespace {

bool holds(const score_sector& table, const u8* name, u32 score) {
  for (u32 line = 0; line < score_lines; ++line)
    if (score_table_score(table, line) == score && std::memcmp(table.data() + score_line_bytes * line, name, score_name_chars) == 0)
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static const std::string path = fuzz_scratch_dir() + "/high_scores.bin";
  score_sector game{};
  const size_t game_part = size < score_table_bytes ? 0 : score_table_bytes;
  std::memcpy(game.data(), data, game_part);
  if (!write_file(path.c_str(), data + game_part, size - game_part)) std::abort();
  const kept_file_read file = kept_file_load(path);
  if (file.state == kept_file_state::absent) std::abort();
  if ((file.state == kept_file_state::kept) != file.why.empty()) std::abort();
  if (file.state != kept_file_state::kept || !score_table_accepted(game)) return 0;
  if (!score_table_accepted(file.table)) std::abort();
  const score_sector merged = score_table_merge(file.table, game);
  if (!score_table_accepted(merged)) std::abort();
  // The older table's first seven lines pass the check anywhere: each is
  // kept unless eight better entries push it out.
  for (u32 line = 0; line + 1 < score_lines; ++line) {
    const u32 score = score_table_score(file.table, line);
    if (score > score_table_score(merged, score_lines - 1) &&
        !holds(merged, file.table.data() + score_line_bytes * line, score))
      std::abort();
  }
  if (score_table_merge(merged, merged) != merged) std::abort();
  return 0;
}
