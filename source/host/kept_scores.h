// The high-score table kept between runs. After a name entry the game
// writes its table to its disk (track 0, sector 2); the program merges it
// with the table it keeps ("high_scores.bin" in the user folder, beside
// options.json, as it stands now: another program sharing the folder may
// have added to it): the best entries of both, each once (score_table.h).
// The merged table goes back into the game's RAM at once, so that its
// table screen shows what is kept, and to a thread of its own that merges it
// again with the file under the file's lock and saves it
// (kept_scores_writer.h, kept_scores_file.h). The table only gains: an
// older table (a loaded slot, the way back to the map, another program
// sharing the folder) never takes an entry out of it.
//
// Every cold start lays the kept table over the game data's sector, so the
// game's high-score load reads it; after a slot load, the way back to the
// map or a crash recovery the game's table becomes the kept one too, unless
// a name entry is under way. A table that cannot be saved is told on
// screen once, and lasts until the program ends.
// Emulation thread, and the start-up before it runs; kept_scores_end on the
// main thread once the emulation thread has stopped.
#pragma once

#include <optional>
#include <span>

#include "host/score_table.h"

constexpr const char* kept_scores_file = "high_scores.bin";
// A table a run could not save under the file's lock, put in at the next
// start (kept_scores_file.h).
constexpr const char* kept_scores_aside_file = "high_scores.bin.pending";

// Where the table is kept from now on: the game's disk writes go there,
// and cold starts read it back. Null or empty: nothing is kept and nothing
// laid back. Forgets the table of an earlier start.
void kept_scores_start(const char* path);

// At a cold start, before the game loads its disk: reads the kept file
// and what an earlier run kept aside, merges them into the table kept in
// this run and lays that over the game data's sector. A file of any other size than the one sector the game
// writes, one that cannot be read, or one the game's check refuses is
// ignored with one line in error.log saying why. No file at all is the
// usual first run and says nothing.
void kept_scores_reload();

// After the running machine was replaced by a state (a slot, the way back
// to the map, a crash recovery): the game's table becomes the kept one,
// unless the state is in a name entry (the entered line, still without its
// name, would be lost). Nothing when no table is kept yet.
void kept_scores_adopt();

// What leaving the game in RAM keeps, taken before the machine is replaced
// (a slot, the way back to the map, a crash recovery, the title, a restart,
// the program's end) and kept by kept_scores_keep_left once the game is
// gone for good: the entry the game ranked and has not written yet. One
// still being typed ends as a Return would end it now, after the key the
// game has not read yet and then presses (the scan codes queued for it,
// oldest first): a name entered just before a menu's action is not lost to
// it. RAM is only read: a way out that fails, or a game that comes back,
// goes on with its entry as it was, which its own end keeps.
struct kept_left {
  std::optional<score_sector> table;  // none: nothing to keep
  u32 rank = 0;                       // the entry's line
  bool name_ended = false;            // ended as a Return would end it
};
kept_left kept_scores_left(std::span<const int> presses);

// Keeps a left game's entry (nothing when the kept table holds it already).
// The running game's table stays as it is.
void kept_scores_keep_left(const kept_left& left);

// Whether the game in RAM is between the insertion of a new line into its
// table and the write that follows the name typed on it.
bool kept_scores_name_entry_under_way();

// Once per VBL step: the writer's outcomes join the table kept in this run,
// and a table that could not be kept is told on screen, once until a save
// succeeds again.
void kept_scores_step();

// Whether a table waits for the disk or is being saved (tests wait on it).
bool kept_scores_saving();

// At the program's end: waits, within a bound, until the last table is on
// the disk (logged when it could not be); beat is called meanwhile. 1 when
// everything put was saved.
int kept_scores_end(void (*beat)());

// The program ends now, cut short: what the game wrote and no file holds
// yet is kept for the next start (scores_writer_last_words). Any thread.
void kept_scores_last_words();
