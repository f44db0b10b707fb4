// The file that keeps the high-score table between runs, "high_scores.bin"
// in the user folder: the one sector the game writes, whole. Read as
// hostile: anything but 512 bytes that the game's own check takes is
// ignored with the reason. Changed only under its lock
// ("high_scores.bin.lock"), by a load, merge and save, so that two
// programs sharing the folder lose none of each other's entries. Any thread.
#pragma once

#include <string>

#include "host/score_table.h"

enum class kept_file_state {
  absent,   // no file: the usual first run
  kept,     // a table the game takes
  ignored,  // there, but not taken: why says so
};

struct kept_file_read {
  kept_file_state state = kept_file_state::absent;
  score_sector table{};
  std::string why;  // "it holds 300 bytes, not the 512 ...", "it cannot be read (Permission denied)"
};

kept_file_read kept_file_load(const std::string& path);

struct kept_file_saved {
  bool ok = false;
  score_sector table{};  // what the file holds now, or would hold had it been written
  std::string why;       // when not ok: the system's words
};

// Under the lock: reads the file, merges the table into what it holds
// and writes the merged table when it differs from the file's. A file
// that is ignored is first set aside as "high_scores.bin.unreadable" (or
// "-2" and on, set_aside.h), logged with the reason it was ignored; one
// that cannot be set aside is not written over. A
// table the game would refuse is never written. The table must be an
// accepted one.
kept_file_saved kept_file_save(const std::string& path, const score_sector& table);
