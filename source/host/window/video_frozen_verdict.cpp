// The verdict a frame drawn with an external shader that has not ended
// leaves for the next start, kept with the shader check's, and the log's
// words on it: the watch's thread says them before the program ends.
#include "platform/platform.h"
#include "host/window/video_state.h"

#include <cmath>
#include <cstdio>

namespace {

// How long the frozen path waits for the verdict file's locks: a holder
// that keeps them longer is stuck, and the program must end regardless.
constexpr double record_wait_seconds = 2;

// The verdict of a frame of the file that had the bound of its own time
// (with what its first draw was given beyond it).
shader_check_entry freeze_entry(const frozen_frame& f, char* outcome, size_t outcome_size) {
  const shader_size size = f.size;
  const int limit = int(std::ceil(f.bound + f.more));
  shader_check_entry e;
  e.hash = f.file.hash;
  e.driver = f.file.driver;
  e.verdict = shader_verdict::freeze;
  e.amount = limit;
  char reason[SHADER_REASON_MAX];
  // In a larger picture than its check's, the file is too heavy for that
  // size, not endless: it is kept for smaller ones.
  if (f.file.checked.known() && size.pixels() > f.file.checked.pixels()) {
    snprintf(reason, sizeof reason, "a frame drawn with it in a picture of %dx%d did not end in %d s", size.w, size.h,
             limit);
    e.checked = f.file.checked;
    e.limit = size;
    snprintf(outcome, outcome_size,
             "On this driver it is drawn only in pictures of fewer pixels than %dx%d, its check's being %dx%d", size.w,
             size.h, f.file.checked.w, f.file.checked.h);
  } else {
    snprintf(reason, sizeof reason, "a frame drawn with it did not end in %d s", limit);
    snprintf(outcome, outcome_size, "It is not used again on this driver");
  }
  e.reason = reason;
  return e;
}

}  // namespace

bool video_keep_frozen_verdict(const frozen_frame& f, const std::string& verdicts) {
  // At the clock's bound short of the own time's, the machine kept the
  // frame from running: only its own time counts against the file, judged
  // from its mark at the next start as any end inside a frame is.
  if (f.own < f.bound + f.more) {
    host_log_urgent("External shader %s (%s): a frame drawn with it has not ended in %.1f s, with %.1f s of its own "
                    "time (a crowded machine): that end is no verdict on it, and the next start judges the frame by "
                    "its own time, from its mark; the program ends now, with its options saved",
                    f.file.name.c_str(), f.file.path.c_str(), f.clock, f.own);
    return false;
  }
  char kept_text[300];
  shader_check_entry e = freeze_entry(f, kept_text, sizeof kept_text);
  bool kept = false;
  std::string outcome = "No verdict on it can be kept";
  if (!verdicts.empty() && !f.file.hash.empty()) {
    char text[400];
    switch (shader_checks_record_within(verdicts.c_str(), std::move(e), record_wait_seconds)) {
      case shader_record_result::kept:
        snprintf(text, sizeof text, "%s (kept in shader_checks.txt)", kept_text);
        kept = true;
        break;
      case shader_record_result::busy_here:
        snprintf(text, sizeof text,
                 "Its verdict could not be kept: this program has been recording another in shader_checks.txt "
                 "for over %g s",
                 record_wait_seconds);
        break;
      case shader_record_result::busy_there:
        snprintf(text, sizeof text,
                 "Its verdict could not be kept: the lock of shader_checks.txt could not be had (waited up to %g s)",
                 record_wait_seconds);
        break;
      default: snprintf(text, sizeof text, "Its verdict could not be kept: shader_checks.txt could not be written"); break;
    }
    outcome = text;
  }
  host_log_urgent("External shader %s (%s) froze the drawing: a frame drawn with it has not ended in %.1f s. %s; "
                  "the program ends now, with its options saved",
                  f.file.name.c_str(), f.file.path.c_str(), f.own, outcome.c_str());
  return kept;
}
