// The thread that saves the kept high-score table, so that a slow disk (a
// lock another program holds, fsyncs that take seconds) holds up neither a
// frame nor the sound. Tables are saved in the order they come; tables that
// come while a save runs are merged into one, saved next, so the latest
// table's entries are always in the last save. The emulation thread puts
// tables and takes the outcomes; the main thread ends it.
//
// When another program holds the file's lock, the table is first kept
// aside (kept_file_keep_aside), then the save waits for the lock: a quit
// meanwhile, or an end cut short, finds it in the aside file. What no save
// and no aside file holds yet when the program ends all the same is kept
// aside by the last words (scores_writer_last_words).
#pragma once

#include <string>

#include "host/kept_scores_file.h"

// What saves a table, what keeps one aside, and what keeps one aside at
// once; the file's own but in tests.
using kept_save_fn = kept_file_saved (*)(const std::string& path, const score_sector& table, const kept_save_how& how);
using kept_aside_fn = int (*)(const std::string& path, const score_sector& table, std::string* why,
                              const score_sector* ours, bool* others, std::string* where);
using kept_aside_now_fn = int (*)(const std::string& path, const score_sector& table, std::string* why,
                                  std::string* where);

// Starts the thread for the file at path (ending one that runs first). 0
// (logged) when the thread cannot start: tables are then saved at once by
// the caller of scores_writer_put.
int scores_writer_start(const std::string& path, kept_save_fn save = kept_file_save,
                        kept_aside_fn aside = kept_file_keep_aside, kept_aside_now_fn aside_now = kept_file_keep_aside_now);
// Hands an accepted table to the thread.
void scores_writer_put(const score_sector& table);

// The outcome of the saves made since the last take: 0 when none was.
struct scores_writer_outcome {
  int saves = 0;
  bool ok = false;       // the last save
  bool succeeded = false;  // any of them
  bool took_aside = false;  // a table an earlier run (or another program) kept aside joined the file
  std::string why;       // the last save's reason, when it failed
  score_sector table{};  // the tables the saves left in the file (or meant to), merged
};
int scores_writer_take(scores_writer_outcome* out);
// 1 while a table waits to be saved or a save runs.
int scores_writer_busy();

// Ends the thread once every table put is saved, waiting at most seconds
// (a save still waiting for the file's lock is told to give up after
// scores_writer_lock_seconds) and calling beat (may be null) every
// fraction of a second meanwhile. 1 when all was saved; 0 when the last
// save failed or the time ran out: what was not saved is kept aside for
// the next start (kept_file_keep_aside), logged, and a thread still
// saving is left to finish alone. Past scores_writer_lock_seconds, a save
// whose table is in the aside file already is not waited for.
int scores_writer_end(double seconds, void (*beat)());

// The program ends now, cut short (the end watch): every table put that
// neither a save nor the aside file holds is kept aside at once
// (kept_file_keep_aside_now), logged after. Any thread, at any moment,
// also while or after the writer ends. 1 when nothing is left unkept.
int scores_writer_last_words();

// How long the end waits for a save that has the file's lock: past the
// slowest disk's syncs it is a hang.
constexpr double scores_writer_end_seconds = 40;
// How long the end waits for a save still waiting for the file's lock: a
// program quits in a few seconds, also while another one holds it.
constexpr double scores_writer_lock_seconds = 3;
// How long a save waits for the file's lock while the program runs.
constexpr double scores_writer_wait_seconds = 30;
