// The watch over the drawing with an external shader, the program's side:
// which frames are watched, what a frozen frame leaves for the next start
// (the file's verdict, kept with the shader check's), the mark a long
// frame leaves on the disk should the program end inside it, and the
// preset drawn in place of a shader whose frames stay slow.
#include "host/drawing_mark.h"
#include "host/shader_cost.h"
#include "platform/platform.h"
#include "platform/platform_staged_file.h"
#include "platform/platform_end_watch.h"
#include "platform/platform_frame_watch.h"
#include "host/window/video_check.h"
#include "host/window/video_state.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

// What video_watch_drawing sets for the run: main thread, and read only
// by the watch of a file, which takes a copy.
struct run_settings {
  bool on = false;
  std::string verdicts;   // "" keeps none
  std::string mark_path;  // "" none
  double bound = frame_watch_seconds;
  bool slow_judged = true;
  double draw_sleep_ms = 0;  // tests: each watched frame draws this much longer
} run;

// The watch of one chosen file: made at the first frame of its program
// and handed to the frame watch's threads. What is set when it is made is
// only read; what changes is under `lock`, never held over a disk's wait.
struct file_watch {
  run_settings run;
  watched_file file;

  std::mutex lock;
  bool trial = false;  // tried once more after a crowded machine's verdict
  shader_size size;    // of the frame being drawn
  double more = 0;     // what that frame may take beyond the bound
  bool first = false;  // that frame is the program's first draw
  // The mark of the frame being drawn, as last written, held locked while
  // it stands: a second copy of the program started meanwhile with the
  // same user folder knows it is no dead run's.
  int mark_handle = -1;
  drawing_mark marked;
  // The times and end asked of the last mark tried, written or not.
  double tried_own = -1, tried_clock = -1;
  end_reason tried_asked = END_NONE;
  bool told_another = false;  // this frame met another copy's mark
};

// The main thread's: the file watched now, and what it knows of its frames.
// The last words read `watched` too, under watched_lock.
std::mutex watched_lock;
std::shared_ptr<file_watch> watched;
struct frames_seen {
  // The program whose first draw has ended. Its first draw, the warm-up
  // just after its build (video_external.cpp), is the one in which most
  // drivers build it: after a check passed it is watched too, given on
  // top of the bound what its check measured of that draw.
  GLuint settled_prog = 0;
  GLuint first_frame_prog = 0;  // drawn this frame, not yet settled
  bool judging = false;         // this frame is watched
  bool elsewhere = false;       // ... a first draw on a thread of its own
  double judged_began = 0;
  shader_size size;  // of the next watched frame
  // The own time of the frames drawn with a file, for its cost: the
  // kernel's figures are read when the last frame took long enough for
  // their difference to matter, and a frame of a few milliseconds counts
  // its time by the clock.
  bool costed = false;     // this frame's cost is counted (not a first frame)
  bool cost_read = false;  // ... from the figures in cost_span
  shader_cost_span cost_span;
  double last_took = 1;
  slow_frames slow;
  int trial_usual = 0;    // frames of their usual cost in a row, on trial
  std::string told_slow;  // the shader set aside for its slowness, for the menu, once
} seen;
constexpr double cost_read_from = 0.02;

// The trial of a file after a crowded machine's verdict: once a
// few of its frames, one after another, were of its usual cost (ended
// within the bound, and not slow or within a few times what its frames
// take, when that is known), its pass is kept again. The set-aside of a
// slow file comes after them, and says nothing against it.
constexpr int trial_frames_enough = 3;

// How long the last words wait for a mark being put in place.
constexpr double last_words_wait_seconds = 0.5;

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

// The mark of a frame drawn for seconds, rewritten as its times grow (not
// at every look), and at once when an end is asked: the end may come
// within seconds. Put in place only where no other copy's mark stands.
void mark(file_watch& w, double own, double clock) {
  if (w.run.mark_path.empty() || w.file.hash.empty()) return;
  const end_reason asked = end_watch_asked();
  const char* path = w.run.mark_path.c_str();
  drawing_mark m;
  bool another = false;
  {
    std::lock_guard<std::mutex> guard(w.lock);
    if (w.tried_own >= 0 && own - w.tried_own < 0.5 && clock - w.tried_clock < 1 && asked == w.tried_asked) return;
    w.tried_own = own;
    w.tried_clock = clock;
    w.tried_asked = asked;
    m.size = w.size;
    m.bound = w.run.bound + w.more;
    m.build = w.more;
    another = !held_file_is_at(path, w.mark_handle) && file_exists(path);
  }
  if (!another) {
    m.name = w.file.name;
    m.hash = w.file.hash;
    m.driver = w.file.driver;
    m.own = own;
    m.clock = clock;
    m.expected = shader_cost_costliest(w.file.hash, m.size);
    if (asked != END_NONE) m.asked = end_reason_name(asked);
    const std::string text = drawing_mark_format(m);
    staged_file staged;
    if (!stage_file(path, text.data(), text.size(), &staged)) return;
    const bool placed = frame_watch_place([&] {
      std::lock_guard<std::mutex> guard(w.lock);
      // Over this copy's own mark, or where none stands.
      const int handle = place_staged_file(&staged, !held_file_is_at(path, w.mark_handle));
      if (handle < 0) {
        another = errno == EEXIST;
        return false;
      }
      file_unlock(w.mark_handle);
      w.mark_handle = handle;
      w.marked = m;
      return true;
    });
    drop_staged_file(&staged);
    if (placed) sync_file_folder(path);
  }
  if (!another) return;
  std::lock_guard<std::mutex> guard(w.lock);
  if (std::exchange(w.told_another, true)) return;
  host_log("External shader %s: a frame drawn with it is long, and the mark %s of another copy of the program "
           "stands: it is left as it is, and this frame has none",
           w.file.name.c_str(), path);
}

void unmark(file_watch& w) {
  std::lock_guard<std::mutex> guard(w.lock);
  remove_held_file(w.run.mark_path.c_str(), std::exchange(w.mark_handle, -1));
  w.tried_own = w.tried_clock = -1;
  w.tried_asked = END_NONE;
  w.told_another = false;
}

// The standing mark written again in its place with the frame's times at
// the end (clock < 0: none, no frame drawn) and the end asked, if any: the
// last mark written may be seconds old, a slow disk holding a write up.
void restate_mark(file_watch& w, double own, double clock) {
  const end_reason asked = end_watch_asked();
  std::lock_guard<std::mutex> guard(w.lock);
  if (w.mark_handle < 0) return;
  drawing_mark m = w.marked;
  // A frame that began since the mark is shorter.
  if (clock >= m.clock) {
    m.own = own;
    m.clock = clock;
  }
  if (asked != END_NONE) m.asked = end_reason_name(asked);
  const std::string text = drawing_mark_format(m);
  rewrite_held_file(w.mark_handle, text.data(), text.size());
}

void frozen(file_watch& w, double own, double clock) {
  frozen_frame f;
  f.file = w.file;
  bool first = false;
  {
    std::lock_guard<std::mutex> guard(w.lock);
    f.size = w.size;
    f.more = w.more;
    first = w.first;
  }
  f.own = own;
  f.clock = clock;
  f.bound = w.run.bound;
  // Without a verdict the frame's mark stands for the next start to judge.
  if (!video_keep_frozen_verdict(f, w.run.verdicts)) {
    restate_mark(w, own, clock);
    return;
  }
  // The verdict says it all: the mark would only say it again, and a
  // first frame's build marker would have the next start blame a build
  // and drop the player's choice.
  unmark(w);
  if (first) video_unmark_build_at_end();
}

// The watch of the file whose program is drawn now.
std::shared_ptr<file_watch> file_watch_now() {
  auto w = std::make_shared<file_watch>();
  w->run = run;
  w->file.name = g_video.external_built;
  if (const video_external_entry* entry = video_find_external(w->file.name.c_str())) w->file.path = entry->path;
  if (const std::string* bytes = video_check_bytes(w->file.name.c_str())) w->file.hash = shader_file_hash(*bytes);
  w->file.driver = {gl_text(GL_VENDOR), gl_text(GL_RENDERER), gl_text(GL_VERSION)};
  w->file.checked = video_check_checked_size(w->file.name.c_str());
  w->trial = video_check_on_trial(w->file.name.c_str());
  return w;
}

// The frame watch's threads with the watch of the file drawn now. False
// when it cannot watch.
bool watch_file() {
  const std::shared_ptr<file_watch> w = file_watch_now();
  seen.trial_usual = 0;
  frame_watch_setup setup;
  setup.bound = run.bound;
  setup.frozen = [w](double own, double clock) { frozen(*w, own, clock); };
  setup.marking = [w](double own, double clock) { mark(*w, own, clock); };
  setup.unmarking = [w] { unmark(*w); };
  {
    std::lock_guard<std::mutex> guard(watched_lock);
    watched = w;
  }
  return frame_watch_start(setup) != 0;
}

std::shared_ptr<file_watch> watched_now() {
  std::lock_guard<std::mutex> guard(watched_lock);
  return watched;
}

void too_slow() {
  const std::string name = g_video.external_built;
  const video_external_entry* entry = video_find_external(name.c_str());
  const std::string path = entry ? entry->path : "";
  host_log("External shader %s (%s) draws too slowly: %d frames in a row took %.2f s each on average, for over "
           "%.0f s; the preset %s draws for the rest of this run, and the next start tries the shader again",
           name.c_str(), path.c_str(), seen.slow.count, seen.slow.drawn / seen.slow.count, slow_run_seconds,
           vcfg.preset);
  seen.slow = slow_frames{};
  video_draw_preset_instead();
  seen.told_slow = name;
}

// The file tried again after a crowded machine's verdict has drawn for
// long enough: its pass is kept again.
void end_trial(file_watch& w) {
  {
    std::lock_guard<std::mutex> guard(w.lock);
    w.trial = false;
  }
  if (w.run.verdicts.empty() || w.file.hash.empty()) return;
  shader_check_entry e;
  e.hash = w.file.hash;
  e.driver = w.file.driver;
  e.checked = w.file.checked;
  if (!shader_checks_record(w.run.verdicts.c_str(), e)) return;
  host_log("External shader %s has drawn %d frames of its usual cost since it was tried again: its pass is kept again",
           w.file.name.c_str(), trial_frames_enough);
}

}  // namespace

void video_watch_drawing(const char* verdicts_path) {
  run = run_settings{};
  run.on = verdicts_path != nullptr;
  run.verdicts = verdicts_path ? verdicts_path : "";
  if (!run.verdicts.empty()) {
    const size_t slash = run.verdicts.rfind('/');
    run.mark_path = (slash == std::string::npos ? std::string() : run.verdicts.substr(0, slash + 1)) + drawing_mark_name;
  }
  if (const double lowered = test_number("BKM_DRAW_WATCH_SECONDS"); lowered > 0 && lowered < run.bound)
    run.bound = lowered;
  run.draw_sleep_ms = std::min(test_number("BKM_DRAW_SLEEP"), 60000.0);
  // Ordinary shaders drawn by tests on a crowded machine must not be
  // dropped for their pace: only a test that slows its frames asks for it.
  run.slow_judged = !std::getenv("BKM_TEST") || run.draw_sleep_ms > 0;
  // A run of its own: nothing set aside yet, nothing to tell, and a file
  // drawn already watched anew from its next frame on.
  seen.slow = slow_frames{};
  seen.told_slow.clear();
  video_draw_watch_close();
  if (watched_now() && g_video.external_prog) {
    std::lock_guard<std::mutex> guard(watched_lock);
    watched = file_watch_now();
  }
  video_judge_last_run(run.verdicts, run.mark_path);
}

void video_draw_watch_begin(bool elsewhere) {
  seen.judging = false;
  if (!run.on || !g_video.external_prog) return;
  double more = 0;
  const bool first_draw = g_video.external_prog != seen.settled_prog;
  if (first_draw) {
    const bool first = seen.first_frame_prog != g_video.external_prog;
    seen.first_frame_prog = g_video.external_prog;
    if (first && !watch_file()) return;
    const video_check_report check = video_check_status();
    if (check.state != VIDEO_CHECK_PASSED || check.name != g_video.external_built) return;
    more = video_check_first_draw_seconds();
  } else {
    // A frame drawn with the file has ended before this one: its build is
    // over, and a run ended from here on did not end in the driver's build.
    video_unmark_build();
  }
  const std::shared_ptr<file_watch> w = watched_now();
  if (!w || !frame_watch_running()) return;
  bool trial = false;
  {
    std::lock_guard<std::mutex> guard(w->lock);
    w->size = seen.size;
    w->more = more;
    w->first = first_draw;
    trial = w->trial;
  }
  seen.judging = true;
  seen.elsewhere = elsewhere;
  seen.judged_began = now_s();
  seen.costed = !first_draw;
  seen.cost_read = seen.costed && (trial || seen.last_took >= cost_read_from);
  if (seen.cost_read) shader_cost_span_begin(&seen.cost_span);
  frame_watch_begin(more);
  // Drawn elsewhere, it holds neither the main thread nor an end.
  if (elsewhere) return;
  // An end asked meanwhile throws the frame away: however busy the machine,
  // the end watch does not wait for it.
  end_watch_drawing(1);
  if (run.draw_sleep_ms > 0) sleep_ms(run.draw_sleep_ms);
}

double video_draw_watch_sleep_ms() { return run.draw_sleep_ms; }

void video_draw_watch_drawn() {
  if (!seen.judging) return;
  seen.judging = false;
  seen.elsewhere = false;
  end_watch_drawing(0);
  const double took = frame_watch_end();
  const std::shared_ptr<file_watch> w = watched_now();
  if (seen.costed && w) {
    const double own = seen.cost_read ? std::min(shader_cost_span_own(seen.cost_span), took) : took;
    seen.last_took = took;
    bool trial = false;
    {
      std::lock_guard<std::mutex> guard(w->lock);
      trial = w->trial;
    }
    if (trial) {
      const double expected = shader_cost_expected(w->file.hash, seen.size);
      // A frame that is not even slow is an ordinary one of any file.
      const bool usual =
          own < run.bound && (expected < 0 || own <= slow_frame_seconds || drawing_mark_usual(own, expected, 0));
      seen.trial_usual = usual ? seen.trial_usual + 1 : 0;
      if (seen.trial_usual >= trial_frames_enough) end_trial(*w);
    }
    shader_cost_drawn(w->file.hash, own, seen.size);
  }
  if (run.slow_judged && slow_frames_feed(&seen.slow, seen.judged_began, took)) too_slow();
}

void video_draw_watch_end() {
  // The picture's frames end while a first draw goes on elsewhere.
  if (seen.elsewhere) return;
  if (seen.first_frame_prog) {
    if (seen.first_frame_prog == g_video.external_prog) {
      seen.settled_prog = seen.first_frame_prog;
      seen.slow = slow_frames{};
    }
    seen.first_frame_prog = 0;
  }
}

bool video_draw_watch_judging() { return seen.judging && !seen.elsewhere; }

double video_draw_watch_bound() { return run.bound; }

void video_draw_watch_forget() {
  seen.settled_prog = 0;
  seen.first_frame_prog = 0;
  // A draw elsewhere goes on, watched, until it is over.
  seen.judging = seen.elsewhere;
}

void video_draw_watch_close() {
  frame_watch_stop();
  video_draw_watch_forget();
}

void video_draw_watch_size(int w, int h) { seen.size = {w, h}; }

void video_draw_watch_frozen(double own, double clock) {
  if (const std::shared_ptr<file_watch> w = watched_now()) frozen(*w, own, clock);
}

void video_draw_watch_last_words() {
  const std::shared_ptr<file_watch> w = watched_now();
  if (end_watch_asked() == END_NONE || !w) return;
  // A mark on its way is not put in place after this; one being renamed is
  // let finish, so that what stands is the one written here.
  frame_watch_seal_marks(last_words_wait_seconds);
  double own = 0, clock = -1;
  frame_watch_latest(&own, &clock);
  restate_mark(*w, own, clock);
}

const char* video_take_slow_external() {
  static std::string taken;
  taken.swap(seen.told_slow);
  seen.told_slow.clear();
  return taken.c_str();
}
