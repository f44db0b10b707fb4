// The start-up's care of the user folder: a line in error.log marking each
// start, the temporary files that a save cut short (a crash, a power cut, a
// killed program) left behind, and a graphics dump whose index cannot be
// read.
#pragma once

#include <ctime>
#include <initializer_list>

// Appends to error.log only: "Brakmoor native <version> started <local date
// and time>; game data looked for in <folder>". error.log is never cut, so
// this line is where each run's lines begin.
void log_start(const char* version, const char* data_dir);

// Removes the program's own temporary files that a save left behind: those
// of "slot<n>.bkms", "crash<n>_start.bkms", "crash<n>_inputs.txt" and
// "crash<n>_end.bkms" in the saves folder, and those of the options file,
// "shader_checks.txt", "shader_building.txt" and "high_scores.bin" in the
// options file's folder ("<file>.<pid>-<n>.tmp"
// as write_file names them, or "<file>.tmp"). Only regular files (not
// links), only when older than a minute, and never one that a program
// still writes (another program started at the same time may). Each
// removal is logged. Returns the number removed.
int sweep_stale_tmp_files(const char* save_dir, const char* options_path, std::time_t now);

// Names in error.log, at every start, each file that a move of an older
// version's files (tools/player_folder.sh) kept aside in one of the folders
// because a file of the same name was there already: "NAME.from-build-DATE"
// (or "-DATE-N"). The program reads only NAME, so the player's data in the
// other is never hidden without a word. Each folder is looked at itself,
// not below it; null or empty ones are skipped. Returns the number named.
int name_files_kept_aside(std::initializer_list<const char*> folders);

// Whether the first-run graphics dump is to be made into <assets>/original.
// An index.json that is there but cannot be read (cut short, garbled,
// nested too deep, too large) is renamed index.json.unreadable (then
// "-2" up to "-99"), never removed, and the dump is made again; both are
// logged with the reason. When it cannot be set aside, the dump is not made,
// as it would write over it. An index of another version is left as it is.
enum class dump_need { none, dump, blocked };
dump_need dump_needed(const char* assets);
