// The file that keeps the high-score table between runs, "high_scores.bin"
// in the user folder: the one sector the game writes, whole. Read as
// hostile: anything but 512 bytes that the game's own check takes is
// ignored with the reason. Changed only under its lock
// ("high_scores.bin.lock"), by a load, merge and save, so that two
// programs sharing the folder lose none of each other's entries. Any thread.
#pragma once

#include <atomic>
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
  bool took_aside = false;  // a table kept aside by an earlier run is in the file now
};

// A table that could not be saved under the file's lock (another program
// holds it past the end's patience) is kept aside in a file of its own,
// "<file>.pending", merged with what that holds under its own lock; the
// next save under the file's lock takes it into the file and removes it.
std::string kept_file_aside_path(const std::string& path);
// 1 when the table is in the aside file; 0 with why set.
int kept_file_keep_aside(const std::string& path, const score_sector& table, std::string* why);

// Under the lock: reads the file, merges the table into what it holds
// (and what was kept aside, kept_file_keep_aside) and writes the merged
// table when it differs from the file's. A lock not had (the wait ran
// out, or give_up, which may be null, was set) leaves the file as it is. A file
// that is ignored is first set aside as "high_scores.bin.unreadable" (or
// "-2" and on, set_aside.h), logged with the reason it was ignored; one
// that cannot be set aside is not written over. A
// table the game would refuse is never written. The table must be an
// accepted one.
kept_file_saved kept_file_save(const std::string& path, const score_sector& table, const std::atomic<bool>* give_up = nullptr);
