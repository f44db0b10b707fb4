// The watch over the drawing with an external shader, the program's side:
// which frames are watched, what a frozen frame leaves for the next start
// (the file's verdict, kept with the shader check's), the mark a long
// frame leaves on the disk should the program end inside it, and the
// preset drawn in place of a shader whose frames stay slow.
#include "host/build_marker.h"
#include "host/drawing_mark.h"
#include "host/shader_cost.h"
#include "platform/platform.h"
#include "platform/platform_end_watch.h"
#include "platform/platform_frame_watch.h"
#include "host/window/video_check.h"
#include "host/window/video_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

bool on = false;
std::string verdicts;  // "" keeps none
std::string mark_path;  // "" none
double bound = frame_watch_seconds;
bool slow_judged = true;
double draw_sleep_ms = 0;  // tests: each watched frame draws this much longer

// The program whose first draw has ended. Its first draw, the warm-up
// just after its build (video_external.cpp), is the one in which most
// drivers build it: after a check passed it is watched too, given on top
// of the bound what the check's CPU budget let the build take; a program
// built here without a check is the self watch's.
GLuint settled_prog = 0;
GLuint first_frame_prog = 0;  // drawn this frame, not yet settled
bool judging = false;         // this frame is watched
double judged_began = 0;
// The own time of the frames drawn with a file, for its cost: the
// kernel's figures are read when the last frame took long enough for
// their difference to matter, and a frame of a few milliseconds counts
// its time by the clock.
constexpr double cost_read_from = 0.02;
bool costed = false;     // this frame's cost is counted (not a first frame)
bool cost_read = false;  // ... from the figures in cost_span
shader_cost_span cost_span;
double last_took = 1;
slow_frames slow;

std::string told_slow;  // the shader set aside for its slowness, for the menu, once

// What the watch's thread needs of the shader being drawn, should a frame
// never end; written by the main thread before the frames it is about.
struct watched_file {
  std::string name, path;
  std::string hash;  // "" when its bytes were not held (checks off)
  shader_driver driver;
  shader_size checked;  // the picture its check drew; none when not known
  bool trial = false;   // tried once more after a frame ended on a crowded machine
};
std::mutex record_lock;
watched_file record;
shader_size frame_size;  // of the frame being drawn; under record_lock
double frame_more = 0;   // what it may take beyond the bound; under record_lock

// The trial of a file whose frame was ended on a crowded machine: once a
// few of its frames, one after another, were of its usual cost (ended
// within the bound, and not slow or within a few times what its frames
// take, when that is known), its pass is kept again. The set-aside of a slow file
// comes after them, and says nothing against it.
bool on_trial = false;
constexpr int trial_frames_enough = 3;
int trial_usual = 0;

// The mark of the frame being drawn, as last written (watch's thread),
// held locked while it stands: a second copy of the program started
// meanwhile with the same user folder knows it is no dead run's.
struct written_mark {
  bool on = false;
  double own = 0, clock = 0;
  end_reason asked = END_NONE;
  int handle = -1;
} mark_written;

// How long the frozen path waits for the verdict file's locks: a holder
// that keeps them longer is stuck, and the program must end regardless.
constexpr double record_wait_seconds = 2;

double test_number(const char* variable) {
  if (!std::getenv("BKM_TEST")) return 0;
  const char* text = std::getenv(variable);
  if (!text || !*text) return 0;
  const double v = std::strtod(text, nullptr);
  return std::isfinite(v) && v > 0 ? v : 0;
}

std::string gl_text(GLenum what) {
  const auto* text = reinterpret_cast<const char*>(glGetString(what));
  return shader_check_field(text ? text : "", SHADER_DRIVER_TEXT_MAX);
}

void keep_record() {
  watched_file file;
  file.name = g_video.external_built;
  if (const video_external_entry* entry = video_find_external(file.name.c_str())) file.path = entry->path;
  if (const std::string* bytes = video_check_bytes(file.name.c_str())) file.hash = shader_file_hash(*bytes);
  file.driver = {gl_text(GL_VENDOR), gl_text(GL_RENDERER), gl_text(GL_VERSION)};
  file.checked = video_check_checked_size(file.name.c_str());
  file.trial = video_check_on_trial(file.name.c_str());
  on_trial = file.trial;
  trial_usual = 0;
  std::lock_guard<std::mutex> guard(record_lock);
  record = std::move(file);
}

void on_frozen(double own, double clock) { video_draw_watch_frozen(own, clock); }

// Rewritten as the frame's times grow, not at every look.
void on_marking(double own, double clock) {
  if (mark_path.empty()) return;
  // An end asked is written at once: the end may come within seconds.
  const end_reason asked = end_watch_asked();
  if (mark_written.on && own - mark_written.own < 0.5 && clock - mark_written.clock < 1 && asked == mark_written.asked)
    return;
  watched_file file;
  shader_size size;
  double more = 0;
  {
    std::lock_guard<std::mutex> guard(record_lock);
    file = record;
    size = frame_size;
    more = frame_more;
  }
  if (file.hash.empty()) return;
  drawing_mark m;
  m.name = file.name;
  m.hash = file.hash;
  m.driver = file.driver;
  m.size = size;
  m.own = own;
  m.clock = clock;
  m.bound = bound + more;
  m.build = more;
  m.expected = shader_cost_costliest(file.hash, size);
  if (asked != END_NONE) m.asked = end_reason_name(asked);
  const std::string text = drawing_mark_format(m);
  const int handle = write_file_held(mark_path.c_str(), text.data(), text.size());
  if (handle < 0) return;
  file_unlock(mark_written.handle);
  mark_written = {true, own, clock, asked, handle};
}

void on_unmarking() {
  if (mark_written.on && !mark_path.empty()) remove_held_file(mark_path.c_str(), mark_written.handle);
  mark_written = {};
}

bool start_watch() {
  if (frame_watch_running()) return true;
  frame_watch_setup setup;
  setup.bound = bound;
  setup.frozen = on_frozen;
  setup.marking = on_marking;
  setup.unmarking = on_unmarking;
  return frame_watch_start(setup) != 0;
}

// A frame of the file drawn with it whose times the frozen path weighs:
// one that was ended at the clock's bound with less of its own time was
// kept from running, or not: the first time on a crowded machine is only
// a reason to try again.
shader_check_entry freeze_entry(const watched_file& file, shader_size size, double more, double own, char* outcome,
                                size_t outcome_size) {
  const int limit = int(std::ceil(bound + more));
  const int cap = int(std::ceil(frame_watch_cap_times * bound + more));
  shader_check_entry e;
  e.hash = file.hash;
  e.driver = file.driver;
  e.verdict = shader_verdict::freeze;
  e.amount = limit;
  char reason[SHADER_REASON_MAX];
  if (own < bound + more) {
    e.amount = cap;
    e.verdict = file.trial ? shader_verdict::freeze : shader_verdict::crowded;
    snprintf(reason, sizeof reason, "a frame drawn with it did not end in %d s on a crowded machine%s", cap,
             file.trial ? ", twice" : "");
    e.reason = reason;
    if (!file.trial) e.checked = file.checked;
    snprintf(outcome, outcome_size,
             file.trial ? "It is not used again on this driver, as its frame was ended so at the last start too"
                        : "It is tried once more at the next start");
    return e;
  }
  // In a larger picture than its check's, the file is too heavy for that
  // size, not endless: it is kept for smaller ones.
  if (file.checked.known() && size.pixels() > file.checked.pixels()) {
    snprintf(reason, sizeof reason, "a frame drawn with it in a picture of %dx%d did not end in %d s", size.w, size.h,
             limit);
    e.checked = file.checked;
    e.limit = size;
    snprintf(outcome, outcome_size,
             "On this driver it is drawn only in pictures of fewer pixels than %dx%d, its check's being %dx%d", size.w,
             size.h, file.checked.w, file.checked.h);
  } else {
    snprintf(reason, sizeof reason, "a frame drawn with it did not end in %d s", limit);
    snprintf(outcome, outcome_size, "It is not used again on this driver");
  }
  e.reason = reason;
  return e;
}

// The file the last run's mark spoke of at this start ("" none): its
// build marker, if any, has nothing more to say.
std::string mark_taken;

// A live mark: another copy of the program with this user folder draws
// that frame now. Its name, for the log; false when no program holds it.
bool mark_held(std::string* name) {
  size_t size = 0;
  char* data = read_file(mark_path.c_str(), &size, 4096);
  if (!data) return false;
  drawing_mark m;
  *name = drawing_mark_parse(std::string_view(data, size), &m) ? m.name : "?";
  free(data);
  return true;
}

// The file's kept verdict is a crowded machine's, with no good start since:
// a second such end is a freeze. Its check's size, kept for a pass given
// back, into `checked`.
bool kept_crowded(const drawing_mark& m, shader_size* checked) {
  const std::vector<shader_check_entry> kept = shader_checks_load(verdicts.c_str());
  const shader_check_entry* k = shader_checks_find(kept, m.hash, m.driver);
  if (!k) return false;
  if (k->verdict == shader_verdict::ok || k->verdict == shader_verdict::crowded) *checked = k->checked;
  return k->verdict == shader_verdict::crowded;
}

// What the last run's mark says: the file was in a frame that had not
// ended when that run ended. The judgement is drawing_mark_judge's.
void take_mark() {
  mark_taken.clear();
  if (mark_path.empty() || !file_exists(mark_path.c_str())) return;
  size_t size = 0;
  char* data = read_file_unheld(mark_path.c_str(), &size, 4096);
  if (!data) {
    std::string name;
    if (mark_held(&name)) {
      host_log("External shader %s: another copy of the program is drawing a long frame with it (its mark %s is "
               "held): that is no verdict, and the mark is left to it",
               name.c_str(), mark_path.c_str());
      return;
    }
  }
  drawing_mark m;
  const bool read = data && drawing_mark_parse(std::string_view(data, size), &m);
  free(data);
  if (!read) {
    host_log("The mark of a frame drawn with an external shader (%s) cannot be read: removed", mark_path.c_str());
    std::remove(mark_path.c_str());
    return;
  }
  mark_taken = m.hash;
  char had[200];
  snprintf(had, sizeof had, "in a frame drawn with it in a picture of %dx%d, after %.1f s (%.1f s of its own time",
           m.size.w, m.size.h, m.clock, m.own);
  std::string frame = had;
  if (m.expected >= 0) {
    snprintf(had, sizeof had, "; a frame of it takes about %.1f s there", m.expected + m.build);
    frame += had;
  }
  frame += ")";
  shader_check_entry e;
  e.hash = m.hash;
  e.driver = m.driver;
  shader_size checked;
  const bool crowded_before = kept_crowded(m, &checked);
  char reason[SHADER_REASON_MAX];
  const char* then = "it is not used until it is chosen again and checked anew";
  const bool crowded = m.own < drawing_mark_crowded_share * m.clock;
  switch (drawing_mark_judge(m, crowded_before)) {
    case drawing_mark_verdict::none:
      if (m.asked.empty())
        host_log("External shader %s: the last run ended %s; that is no verdict on it", m.name.c_str(), frame.c_str());
      else
        host_log("External shader %s: the last run ended as asked (%s) %s; that is no verdict on it", m.name.c_str(),
                 m.asked.c_str(), frame.c_str());
      std::remove(mark_path.c_str());
      return;
    case drawing_mark_verdict::freeze:
      e.verdict = shader_verdict::freeze;
      e.amount = std::max(int(std::ceil(m.bound)), 1);
      snprintf(reason, sizeof reason, "a frame drawn with it did not end in %d s", e.amount);
      break;
    case drawing_mark_verdict::overlong:
      e.verdict = shader_verdict::freeze;
      e.amount = std::max(int(m.own), 1);
      if (m.expected >= 0)
        snprintf(reason, sizeof reason,
                 "a frame drawn with it had not ended after %.1f s of its own time, over %g times what its frames take",
                 m.own, drawing_mark_usual_times);
      else
        snprintf(reason, sizeof reason, "a frame drawn with it had not ended after %.1f s of its own time", m.own);
      break;
    case drawing_mark_verdict::twice:
      e.verdict = shader_verdict::freeze;
      e.amount = std::max(int(std::ceil(m.clock)), 1);
      snprintf(reason, sizeof reason,
               crowded ? "a frame drawn with it did not end in %d s on a crowded machine, twice"
                       : "a frame drawn with it did not end in %d s, beyond what its frames take, twice",
               e.amount);
      break;
    case drawing_mark_verdict::crowded:
    case drawing_mark_verdict::beyond:
      e.verdict = shader_verdict::crowded;
      e.amount = std::max(int(std::ceil(m.clock)), 1);
      e.checked = checked;
      if (crowded)
        snprintf(reason, sizeof reason, "the last run ended on a crowded machine in a frame drawn with it, after %d s",
                 e.amount);
      else
        snprintf(reason, sizeof reason, "the last run ended in a frame drawn with it beyond what its frames take, after %d s",
                 e.amount);
      then = crowded ? "it is tried once more at a start on a quieter machine"
                     : "it is tried once more, and a second such frame keeps it out";
      break;
  }
  e.reason = reason;
  if (!shader_checks_record(verdicts.c_str(), e)) return;
  host_log("External shader %s: the last run ended %s; %s (kept in shader_checks.txt)", m.name.c_str(), frame.c_str(),
           then);
  std::remove(mark_path.c_str());
}

void too_slow() {
  const std::string name = g_video.external_built;
  const std::string path = video_find_external(name.c_str()) ? video_find_external(name.c_str())->path : "";
  host_log("External shader %s (%s) draws too slowly: %d frames in a row took %.2f s each on average, for over "
           "%.0f s; the preset %s draws for the rest of this run, and the next start tries the shader again",
           name.c_str(), path.c_str(), slow.count, slow.drawn / slow.count, slow_run_seconds, vcfg.preset);
  slow = slow_frames{};
  video_draw_preset_instead();
  told_slow = name;
}

// The file tried again after a crowded machine has drawn for long enough:
// its pass is kept again.
void end_trial() {
  on_trial = false;
  watched_file file;
  {
    std::lock_guard<std::mutex> guard(record_lock);
    record.trial = false;
    file = record;
  }
  if (verdicts.empty() || file.hash.empty()) return;
  shader_check_entry e;
  e.hash = file.hash;
  e.driver = file.driver;
  e.checked = file.checked;
  if (!shader_checks_record(verdicts.c_str(), e)) return;
  host_log("External shader %s has drawn %d frames of its usual cost since it was tried again: its pass is kept again",
           file.name.c_str(), trial_frames_enough);
}

}  // namespace

void video_watch_drawing(const char* verdicts_path) {
  on = verdicts_path != nullptr;
  verdicts = verdicts_path ? verdicts_path : "";
  mark_path.clear();
  if (!verdicts.empty()) {
    const size_t slash = verdicts.rfind('/');
    mark_path = (slash == std::string::npos ? std::string() : verdicts.substr(0, slash + 1)) + drawing_mark_name;
  }
  bound = frame_watch_seconds;
  if (const double lowered = test_number("BKM_DRAW_WATCH_SECONDS"); lowered > 0 && lowered < bound) bound = lowered;
  draw_sleep_ms = std::min(test_number("BKM_DRAW_SLEEP"), 60000.0);
  // Ordinary shaders drawn by tests on a crowded machine must not be
  // dropped for their pace: only a test that slows its frames asks for it.
  slow_judged = !std::getenv("BKM_TEST") || draw_sleep_ms > 0;
  // A run of its own: nothing set aside yet, nothing to tell.
  slow = slow_frames{};
  told_slow.clear();
  on_trial = false;
  take_mark();
}

void video_draw_watch_begin() {
  judging = false;
  if (!on || !g_video.external_prog) return;
  double more = 0;
  if (g_video.external_prog != settled_prog) {
    if (first_frame_prog != g_video.external_prog) keep_record();
    first_frame_prog = g_video.external_prog;
    const video_check_report check = video_check_status();
    if (check.state != VIDEO_CHECK_PASSED || check.name != g_video.external_built) return;
    more = shader_check_seconds();
  } else {
    // A frame drawn with the file has ended before this one: its build is
    // over, and a run ended from here on did not end in the driver's build.
    video_unmark_build();
  }
  if (!start_watch()) return;
  {
    std::lock_guard<std::mutex> guard(record_lock);
    frame_more = more;
  }
  judging = true;
  judged_began = now_s();
  costed = more == 0;
  cost_read = costed && (on_trial || last_took >= cost_read_from);
  if (cost_read) shader_cost_span_begin(&cost_span);
  frame_watch_begin(more);
  // An end asked meanwhile throws the frame away: however busy the machine,
  // the end watch does not wait for it.
  end_watch_drawing(1);
  if (draw_sleep_ms > 0) sleep_ms(draw_sleep_ms);
}

void video_draw_watch_drawn() {
  if (!judging) return;
  judging = false;
  end_watch_drawing(0);
  const double took = frame_watch_end();
  if (costed) {
    const double own = cost_read ? std::min(shader_cost_span_own(cost_span), took) : took;
    last_took = took;
    std::string hash;
    shader_size size;
    {
      std::lock_guard<std::mutex> guard(record_lock);
      hash = record.hash;
      size = frame_size;
    }
    if (on_trial) {
      const double expected = shader_cost_expected(hash, size);
      // A frame that is not even slow is an ordinary one of any file.
      const bool usual =
          own < bound && (expected < 0 || own <= slow_frame_seconds || drawing_mark_usual(own, expected, 0));
      trial_usual = usual ? trial_usual + 1 : 0;
      if (trial_usual >= trial_frames_enough) end_trial();
    }
    shader_cost_drawn(hash, own, size);
  }
  if (slow_judged && slow_frames_feed(&slow, judged_began, took)) too_slow();
}

void video_draw_watch_end() {
  if (first_frame_prog) {
    if (first_frame_prog == g_video.external_prog) {
      settled_prog = first_frame_prog;
      slow = slow_frames{};
    }
    first_frame_prog = 0;
  }
}

bool video_draw_watch_judging() { return judging; }

double video_draw_watch_bound() { return bound; }

void video_draw_watch_forget() {
  settled_prog = 0;
  first_frame_prog = 0;
  judging = false;
}

void video_draw_watch_close() {
  frame_watch_stop();
  settled_prog = 0;
  first_frame_prog = 0;
  judging = false;
}

void video_draw_watch_size(int w, int h) {
  std::lock_guard<std::mutex> guard(record_lock);
  frame_size = {w, h};
}

void video_draw_watch_frozen(double own, double clock) {
  watched_file file;
  shader_size size;
  double more = 0;
  {
    std::lock_guard<std::mutex> guard(record_lock);
    file = record;
    size = frame_size;
    more = frame_more;
  }
  char kept_text[300];
  shader_check_entry e = freeze_entry(file, size, more, own, kept_text, sizeof kept_text);
  std::string outcome = "No verdict on it can be kept";
  if (!verdicts.empty() && !file.hash.empty()) {
    char text[400];
    switch (shader_checks_record_within(verdicts.c_str(), std::move(e), record_wait_seconds)) {
      case shader_record_result::kept:
        snprintf(text, sizeof text, "%s (kept in shader_checks.txt)", kept_text);
        // The verdict says it all: the mark would only say it again, and
        // a first frame's build marker would have the next start blame a
        // build and drop the player's choice.
        on_unmarking();
        if (more > 0) video_unmark_build_at_end();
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
  if (own < bound + more)
    host_log_urgent("External shader %s (%s) froze the drawing on a crowded machine: a frame drawn with it has not "
                    "ended in %.1f s (%.1f s of its own time). %s; the program ends now, with its options saved",
                    file.name.c_str(), file.path.c_str(), clock, own, outcome.c_str());
  else
    host_log_urgent("External shader %s (%s) froze the drawing: a frame drawn with it has not ended in %.1f s. %s; "
                    "the program ends now, with its options saved",
                    file.name.c_str(), file.path.c_str(), own, outcome.c_str());
}

bool video_judge_build_marker(const shader_build_marker& b) {
  // One reason per start: the mark of the frame that held the build said it.
  if (!mark_taken.empty() && mark_taken == b.hash) return false;
  if (!b.asked.empty()) {
    host_log("External shader %s: the last run ended as asked (%s) while the graphics driver was building it; that "
             "is no verdict on it",
             b.name.c_str(), b.asked.c_str());
    return false;
  }
  if (verdicts.empty()) return true;
  shader_check_entry e;
  e.hash = b.hash;
  e.driver = b.driver;
  e.verdict = shader_verdict::building;
  e.reason = "the last run ended while the graphics driver was building it";
  if (!shader_checks_record(verdicts.c_str(), e)) return true;
  host_log("External shader %s not used: the last run ended while the graphics driver was building it; choose it "
           "again in Video > CRT effect to try it again (kept in shader_checks.txt)",
           b.name.c_str());
  return false;
}

const char* video_take_slow_external() {
  static std::string taken;
  taken.swap(told_slow);
  told_slow.clear();
  return taken.c_str();
}
