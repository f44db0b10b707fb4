// The shader check: an external shader that this program has not yet
// built on this graphics driver is first built, linked and drawn once in a
// separate process of the program's own ("brakmoor --check-shader"), under
// budgets of memory and CPU time watched from outside, while the chosen CRT
// effect keeps drawing. A file that passes a budget, does not build or
// crashes the check is not used, and that verdict is remembered for the
// file's bytes on the driver (host/shader_checks.h). A check that hangs
// (no CPU time for a while), is killed by someone else than its watch, or
// cannot be made at all (no GL context of its own, another driver), says
// nothing of the file: it is not used at this start and is checked again
// at the next. The program never builds a file its check did not measure.
// Main thread only.
#pragma once

#include "host/shader_checks.h"

#include <string>

// A file with a crowded machine's verdict is tried once more at
// a start where a thread of the program gets at least this share of a CPU,
// measured over a moment of that start. Tests may lower the share with
// BKM_SHADER_TRIAL_SHARE (the scripts that follow the trial itself on a
// machine other suites crowd), and put a figure of their own in the
// measure's place (nullptr: the measure again).
inline constexpr double SHADER_TRIAL_SHARE = 1.0 / 3;
inline constexpr double trial_probe_seconds = 0.25;
double shader_trial_share();
void video_check_share_probe(double (*probe)());

// The budgets: how much more memory the check's processes may take than
// they had when its context was ready, how much CPU time they may use from
// its start, and how long they may go without using any (a hang). Tests
// may lower them with BKM_SHADER_CHECK_MB, BKM_SHADER_CHECK_SECONDS and
// BKM_SHADER_CHECK_STALL.
inline constexpr double SHADER_CHECK_MB = 512;
inline constexpr double SHADER_CHECK_SECONDS = 30;
inline constexpr double SHADER_CHECK_STALL_SECONDS = 30;
// What the check may take before its context is ready.
inline constexpr double SHADER_CHECK_EARLY_MB = 1024;
// The largest program binary the check hands over; a larger one is built
// here instead.
inline constexpr size_t SHADER_BINARY_MAX = size_t(64) << 20;

// A driver with no binary form (program binaries) keeps nothing of what
// the check built: the program builds a passed file itself, on the drawing
// thread, only when building it (compiling, linking and its first draw into
// one pixel) took its check at most this much CPU time and memory; a
// costlier one is not used on that driver. A CPU time over the bound that
// the check measured while its threads got less than the trial's share of
// the time they were ready to run (a crowded machine) refuses it at that
// start only; a later start's check measures it again. Tests may lower the bounds with
// BKM_SHADER_BUILD_SECONDS and BKM_SHADER_BUILD_MB, and stand in for such a
// driver with BKM_SHADER_NO_BINARY=1.
inline constexpr double SHADER_BUILD_SECONDS = 1;
inline constexpr double SHADER_BUILD_MB = 200;
double shader_build_seconds();
double shader_build_mb();

// Turns the check on: program is this program's file, verdicts the file
// of verdicts ("" keeps none). An empty program turns it off, and a chosen
// shader is built at once, unchecked (tests of the drawing itself).
void video_set_shader_check(const char* program, const char* verdicts);
double shader_check_mb();
double shader_check_seconds();
double shader_check_stall_seconds();

enum video_check_state {
  VIDEO_CHECK_NONE,      // no check for the chosen shader (none chosen, or checks off)
  VIDEO_CHECK_RUNNING,   // the check runs; the chosen CRT effect draws
  VIDEO_CHECK_PASSED,    // it may be built (checked now, or before)
  VIDEO_CHECK_REFUSED,   // it is not used (for good, or at this start: see kept)
};

struct video_check_report {
  int state = VIDEO_CHECK_NONE;
  std::string name;  // the shader it is about
  shader_verdict verdict = shader_verdict::ok;
  int amount = 0;        // of a refusal: MB, s or the signal
  bool remembered = false;  // the verdict came from the verdict file
  bool kept = false;        // the verdict is the file's, kept for later starts
  shader_size limit;        // passed, but drawn only in pictures of fewer pixels
  bool trial = false;       // passed, and tried once more after a crowded machine
  bool busy = false;        // a crowded machine's verdict, the machine still crowded: not at this start
  bool lost_build = false;  // not at this start: the last run ended while the driver built it
  bool costly = false;      // no binary form, and building it takes too much here (not kept: so it
                            // measured on a crowded machine, at this start only)
  bool nocheck = false;     // not at this start: no check could be made
  double build_seconds = 0;  // of a costly one: what building it took its check
  int build_mb = 0;
  double seconds = 0;    // since the check began
};

// The check of the shader chosen last, its verdict taken when it has come.
video_check_report video_check_status();

// The shader the options chose is not built at this start, as the last
// run ended while the driver built it: refused, as a kept verdict is, so
// that the start says so, until the player chooses it again.
void video_check_lost_build(const char* name);

// The next choice of the shader is checked anew, whatever verdict on it
// is kept: the player asked for it. Its verdict replaces the kept one.
void video_check_anew(const char* name);

// Why a shader was refused, in the player's language and few words ("over
// 512 MB").
std::string video_check_why(const video_check_report& report);

// The check process's entry: "--check-shader NAME W H [BUILD]", the file's
// bytes on its standard input. It opens a hidden window of W x H with the
// program's GL settings, says "ready" with the driver's vendor, renderer
// and version and stops itself until its watch has read its size, builds
// and draws the file once as the program does, and says "ok" or "refused"
// with the reason. It says what building it took ("build", CPU seconds,
// MB, and the part of the time its threads were ready to run that they
// ran meanwhile), and where the driver gives program binaries it writes
// its build to BUILD (the program's anonymous file, by its path in /proc):
// the format, 4 bytes, then the binary. It touches no other file. Returns
// the process's status.
int video_check_main(int argc, char** argv);
