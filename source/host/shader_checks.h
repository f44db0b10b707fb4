// The verdicts of the shader check, remembered in a small file of the user
// folder ("shader_checks.txt"): one line for a file's content (the hash of
// its bytes) on one graphics driver (its vendor, renderer and version
// strings), with the verdict and the reason the log gave, and where it
// matters the sizes of picture it was judged at. Only a new or changed
// file, or another driver, is checked again. The newest few hundred lines
// are kept. The file is read as hostile: a line that is not exactly of the
// form written here is skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What the check made of a file: it may be used, or why not.
enum class shader_verdict {
  ok,
  memory,  // its check took more memory than the budget (amount: MB)
  time,    // its check used more CPU time than the budget (amount: s); stored as
           // "cpu": a "time" of a check by the clock is no verdict, and is checked again
  crash,   // its check died of a signal (amount: the signal)
  build,   // it does not build, link or draw (reason: the driver's words)
  report,  // the check ended without a verdict that could be read
  freeze,  // a frame drawn with it in the program did not end (amount: s)
  // The last run ended in a frame drawn with it (amount: s, by the clock)
  // whose own time was a little beyond what its frames take, short of
  // seconds of work: a crowded machine may have hidden a freeze, or not.
  // The next start tries it once more; a second such end is a freeze. (An
  // older version kept it too for a frame ended at the clock's bound.)
  crowded,
  // The program was ended (a signal, a crash, the power) while a frame
  // drawn with it had been drawn for seconds (amount: s, by the clock),
  // with less than the frame watch's bound of its own time.
  ended,
  // The program was ended (killed, crashed, the power; not as asked) while
  // the driver built it, before its first frame had been drawn.
  building,
};

struct shader_driver {
  std::string vendor, renderer, version;
  bool operator==(const shader_driver&) const = default;
};

// A size of picture, in pixels; 0 x 0 for none.
struct shader_size {
  int w = 0, h = 0;
  bool operator==(const shader_size&) const = default;
  bool known() const { return w > 0 && h > 0; }
  double pixels() const { return double(w) * double(h); }
};

struct shader_check_entry {
  std::string hash;  // 64 lower-case hex digits
  shader_driver driver;
  shader_verdict verdict = shader_verdict::ok;
  int amount = 0;
  std::string reason;
  // The picture its check drew (ok, and a freeze with a limit); none on a
  // line of an older version.
  shader_size checked;
  // A freeze only: a frame froze at this size, larger than the check's.
  // The file is too heavy there and is drawn only at sizes of fewer
  // pixels. None: it froze at the check's size, and is not used at all.
  shader_size limit;
  // The own time of the costliest frame its check drew after its first
  // (which builds it), at the size checked, in ms (at least 1); 0 not
  // known (a line of an older version, or no size checked).
  int frame_ms = 0;
  // What building it took in its check (compiling, linking and its first
  // draw into one pixel): CPU time in ms (-1 not known: a line of an older
  // version) and memory in MB; and whether the driver handed back what it
  // built, and that was kept (host/shader_builds.h). Said for the reader
  // only: a later start goes by the kept build itself, on a driver that
  // hands builds back, and a build that was not kept is made again.
  int build_ms = -1;
  int build_mb = 0;
  bool binary = false;
};

inline constexpr size_t SHADER_CHECKS_KEPT = 300;
// Longer than SHADER_CHECKS_KEPT lines of the longest fields can make.
inline constexpr size_t SHADER_CHECKS_FILE_MAX = 512 * 1024;
inline constexpr size_t SHADER_DRIVER_TEXT_MAX = 200;
inline constexpr size_t SHADER_REASON_MAX = 400;
inline constexpr int SHADER_SIZE_MAX = 65535;

// The lines that read whole, oldest first; a later line for the same file
// and driver replaces an earlier one.
std::vector<shader_check_entry> shader_checks_parse(std::string_view text);
// The file's text: a comment line, then the newest SHADER_CHECKS_KEPT
// entries, oldest first.
std::string shader_checks_format(const std::vector<shader_check_entry>& entries);
const shader_check_entry* shader_checks_find(const std::vector<shader_check_entry>& entries, std::string_view hash,
                                             const shader_driver& driver);
// Adds the entry as the newest, in place of one for the same file and
// driver, and drops the oldest beyond SHADER_CHECKS_KEPT.
void shader_checks_put(std::vector<shader_check_entry>* entries, shader_check_entry entry);
// Read from the file, empty when there is none or it cannot be read.
std::vector<shader_check_entry> shader_checks_load(const char* path);
// Written through a temporary file and a rename; 0 (logged) on failure.
int shader_checks_save(const char* path, const std::vector<shader_check_entry>& entries);
// Adds the entry to the file (as shader_checks_put does) under the file's
// lock, reading the file again under it: what another program recorded
// meanwhile is kept. 0 (logged) when the file cannot be written, or its
// lock not had within shader_record_lock_seconds: the file is then left as
// it is, and the verdict found again when the file is next checked.
// A freeze with a limit leaves a kept freeze that covers more (none, or a
// smaller limit) as it is.
int shader_checks_record(const char* path, shader_check_entry entry);
inline constexpr double shader_record_lock_seconds = 3;

// shader_checks_record for a thread that must not wait for long: the watch
// over the drawing, which records while the main thread is stuck, perhaps
// inside a recording of its own. Waits up to `seconds` for this program's
// recordings, and as long again for another program's lock.
enum class shader_record_result {
  kept,
  busy_here,   // a thread of this program has been recording all that time
  busy_there,  // the file's lock could not be had
  unwritten,   // the file could not be written (logged)
};
shader_record_result shader_checks_record_within(const char* path, shader_check_entry entry, double seconds);

// The hash of a shader file's bytes: BLAKE2b-256 in hex.
std::string shader_file_hash(std::string_view bytes);
// A text fit for a field of the file: every control character becomes a
// space, and it is cut to max bytes (never inside a UTF-8 character).
std::string shader_check_field(std::string_view text, size_t max);
// The parts of a line of these files between the separators `by`.
std::vector<std::string_view> shader_check_split(std::string_view line, char by);
// A file hash as these files write it: 64 lower-case hexadecimal digits.
bool shader_check_is_hash(std::string_view text);
