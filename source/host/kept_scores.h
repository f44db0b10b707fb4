// The high-score table kept between runs. After a name entry the game
// writes its table to its disk (track 0, sector 2); that sector goes whole
// into "high_scores.bin" in the user folder, beside options.json. Every
// cold start lays the kept sector back over the game data's own, so the
// game's high-score load reads it and applies its own check (a sector with
// a byte above $6E among its names is refused, and the game's defaults
// stay). Machine states hold the RAM copy of the disk and so the table of
// their moment: loading one neither reads nor writes the kept file.
// Emulation thread, and the start-up before it runs.
#pragma once

constexpr const char* kept_scores_file = "high_scores.bin";

// Where the table is kept from now on: the game's disk writes go there,
// and cold starts read it back. Null or empty: nothing is kept and nothing
// laid back. Clears what an earlier start laid back.
void kept_scores_start(const char* path);

// At a cold start, before the game loads its disk: reads the kept file and
// lays it over the game data's sector. A file of any other size than the
// one sector the game writes, or one that cannot be read, is ignored with
// one line in error.log saying why; the game data's sector then stands.
// No file at all is the usual first run and says nothing.
void kept_scores_reload();
