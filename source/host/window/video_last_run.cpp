// What the last run left for this start to judge: the mark of a frame
// drawn with an external shader that had not ended when the run ended, and
// the marker of a build the driver had not finished. Each is judged once,
// its verdict kept with the shader check's, and then goes.
#include "host/build_marker.h"
#include "host/drawing_mark.h"
#include "platform/platform.h"
#include "host/window/video_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// This start's: the verdicts file ("" keeps none), and the file the last
// run's mark spoke of ("" none), whose build marker has nothing more to
// say.
std::string verdicts, mark_taken;

// A live mark: another copy of the program with this user folder draws
// that frame now. Its name, for the log; false when no program holds it.
bool mark_held(const std::string& path, std::string* name) {
  size_t size = 0;
  char* data = read_file(path.c_str(), &size, 4096);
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

// The mark's verdict and its reason into `e`, and what becomes of the file.
const char* judge(const drawing_mark& m, shader_check_entry* e) {
  shader_size checked;
  const bool crowded_before = kept_crowded(m, &checked);
  const bool crowded = m.own < drawing_mark_crowded_share * m.clock;
  char reason[SHADER_REASON_MAX];
  e->verdict = shader_verdict::freeze;
  switch (drawing_mark_judge(m, crowded_before)) {
    case drawing_mark_verdict::none: return nullptr;
    case drawing_mark_verdict::freeze:
      e->amount = std::max(int(std::ceil(m.bound)), 1);
      snprintf(reason, sizeof reason, "a frame drawn with it did not end in %d s", e->amount);
      break;
    case drawing_mark_verdict::overlong:
      e->amount = std::max(int(m.own), 1);
      if (m.expected >= 0)
        snprintf(reason, sizeof reason,
                 "a frame drawn with it had not ended after %.1f s of its own time, over %g times what its frames take",
                 m.own, drawing_mark_usual_times);
      else
        snprintf(reason, sizeof reason, "a frame drawn with it had not ended after %.1f s of its own time", m.own);
      break;
    case drawing_mark_verdict::twice:
      e->amount = std::max(int(std::ceil(m.clock)), 1);
      snprintf(reason, sizeof reason,
               crowded ? "a frame drawn with it did not end in %d s on a crowded machine, twice"
                       : "a frame drawn with it did not end in %d s, beyond what its frames take, twice",
               e->amount);
      break;
    case drawing_mark_verdict::beyond:
      e->verdict = shader_verdict::crowded;
      e->amount = std::max(int(std::ceil(m.clock)), 1);
      e->checked = checked;
      snprintf(reason, sizeof reason,
               crowded ? "the last run ended on a crowded machine in a frame drawn with it, after %d s"
                       : "the last run ended in a frame drawn with it beyond what its frames take, after %d s",
               e->amount);
      e->reason = reason;
      return crowded ? "it is tried once more at a start on a quieter machine"
                     : "it is tried once more, and a second such frame keeps it out";
  }
  e->reason = reason;
  return "it is not used until it is chosen again and checked anew";
}

// The file was in a frame that had not ended when the last run ended. The
// judgement is drawing_mark_judge's.
void take_mark(const std::string& path) {
  if (path.empty() || !file_exists(path.c_str())) return;
  size_t size = 0;
  char* data = read_file_unheld(path.c_str(), &size, 4096);
  std::string name;
  if (!data && mark_held(path, &name)) {
    host_log("External shader %s: another copy of the program is drawing a long frame with it (its mark %s is "
             "held): that is no verdict, and the mark is left to it",
             name.c_str(), path.c_str());
    return;
  }
  drawing_mark m;
  const bool read = data && drawing_mark_parse(std::string_view(data, size), &m);
  free(data);
  if (!read) {
    host_log("The mark of a frame drawn with an external shader (%s) cannot be read: removed", path.c_str());
    std::remove(path.c_str());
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
  const char* then = judge(m, &e);
  if (!then) {
    if (m.asked.empty())
      host_log("External shader %s: the last run ended %s; that is no verdict on it", m.name.c_str(), frame.c_str());
    else
      host_log("External shader %s: the last run ended as asked (%s) %s; that is no verdict on it", m.name.c_str(),
               m.asked.c_str(), frame.c_str());
  } else if (shader_checks_record(verdicts.c_str(), e)) {
    host_log("External shader %s: the last run ended %s; %s (kept in shader_checks.txt)", m.name.c_str(),
             frame.c_str(), then);
  } else {
    return;
  }
  std::remove(path.c_str());
}

}  // namespace

void video_judge_last_run(const std::string& verdicts_path, const std::string& mark_path) {
  verdicts = verdicts_path;
  mark_taken.clear();
  take_mark(mark_path);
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
