// The file that keeps the high-score table between runs, "high_scores.bin"
// in the user folder: the one sector the game writes, whole. Read as
// hostile: anything but 512 bytes that the game's own check takes is
// ignored with the reason. Changed only under its lock
// ("high_scores.bin.lock"; when high_scores.bin is a link, beside the file
// it leads to, whose lock every program that writes that file takes,
// whatever name it reaches it by), by a load, merge and save, so that two
// programs sharing the folder lose none of each other's entries. Any thread.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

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
  bool locked_out = false;  // another program held the file's lock: nothing was written
  bool took_aside = false;  // a table kept aside is in the file now, and its aside file is gone
  bool took_others = false;  // and it held entries beyond those this program kept aside (how.ours)
};

// A table that could not be saved under the file's lock (another program
// holds it) is kept aside in a file of its own, "<file>.pending", merged
// with what that holds under its own lock ("<file>.pending.lock", which
// goes with the aside file: none is left behind empty). When another
// program holds that lock too, and always at the last words, it goes into
// an aside file of this program's own instead, "<file>.pending-<pid>-<n>":
// written once at a name no file had, and never replaced, so that whoever
// takes it in removes only what it read. The next save under the file's
// lock takes them all into the file and removes them.
std::string kept_file_aside_path(const std::string& path);
// Whether a name in the folder is one of the own aside files of the file
// whose aside file has aside_name (both without their folder).
bool kept_file_own_aside_name(std::string_view name, std::string_view aside_name);
// 1 when the table is in an aside file, on the disk; 0 with why set.
// where (may be null) is set to that file's path. others (may be null) is
// set when the aside file held entries beyond ours (null: any entry),
// another run's.
int kept_file_keep_aside(const std::string& path, const score_sector& table, std::string* why,
                         const score_sector* ours = nullptr, bool* others = nullptr, std::string* where = nullptr);
// The same at once, for a program that ends now: into an own aside file,
// waiting for no lock (the program's own saver may hold one, stuck in a
// slow disk's sync), and not synced. It is whole once the program has
// ended; a power cut at that moment may lose it, and nothing else.
int kept_file_keep_aside_now(const std::string& path, const score_sector& table, std::string* why,
                             std::string* where = nullptr);
// Every aside file's table, merged: "<file>.pending" and the own ones.
kept_file_read kept_file_load_aside(const std::string& path);

// How a save waits: for the file's lock at most lock_wait seconds, or
// until give_up (may be null) is set; ours (may be null) is what this
// program kept aside itself, to tell another run's table taken in.
struct kept_save_how {
  const std::atomic<bool>* give_up = nullptr;
  double lock_wait = 30;
  const score_sector* ours = nullptr;
};

// Under the lock: reads the file, merges the table into what it holds
// (and what every aside file holds, kept_file_keep_aside) and writes the merged
// table when it differs from the file's. A lock not had leaves the file as
// it is. A file
// that is ignored is first set aside as "high_scores.bin.unreadable" (or
// "-2" and on, set_aside.h), logged with the reason it was ignored; one
// that cannot be set aside is not written over. A
// table the game would refuse is never written. The table must be an
// accepted one.
kept_file_saved kept_file_save(const std::string& path, const score_sector& table, const kept_save_how& how = {});
