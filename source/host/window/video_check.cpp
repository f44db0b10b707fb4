// The shader check, the program's side: the file read once (what is
// checked is what is built), its verdict looked up, the check process
// started and watched, and its outcome turned into a verdict. Where no
// check can be made the file is not built at that start.
#include "host/window/video_check.h"

#include "host/language.h"
#include "host/shader_builds.h"
#include "host/shader_cost.h"
#include "platform/platform.h"
#include "platform/platform_cpu_wait.h"
#include "platform/platform_watched_child.h"
#include "host/window/video_state.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

std::string check_program;   // "" = no checks
std::string verdicts_path;   // "" = none kept
double measured_share() { return cpu_share_now(trial_probe_seconds); }
double (*share_probe)() = measured_share;

struct check_state {
  std::string name;    // the shader this is about; "" none
  std::string path;
  std::string bytes;   // the file as read: what is checked and built
  bool have_bytes = false;
  std::string hash;
  shader_driver driver;  // of the program's own context
  int state = VIDEO_CHECK_NONE;
  shader_verdict verdict = shader_verdict::ok;
  int amount = 0;
  bool remembered = false;
  bool kept = false;
  shader_size checked;  // the picture its check drew, now or before
  shader_size limit;    // a kept freeze: drawn only in smaller pictures
  bool held_back = false;  // the picture is too large for it (video_held_back_at)
  bool held_back_told = false;  // to the menu, once a choice
  bool trial = false;  // tried once more after a crowded machine
  bool busy = false;   // not tried at this start: the machine is still crowded
  bool lost_build = false;  // not built at this start: the last run was lost in its build
  bool costing = false;  // a kept pass checked again for what its frames cost
  bool nocheck = false;  // not used at this start: no check could be made
  double started = 0;
  unsigned settled_frame = 0;  // the frame in which the verdict came
  watched_child* child = nullptr;
  // An anonymous file the check writes its build into, as the driver's
  // binary; -1 none. What was read of it once the check passed:
  int binary_file = -1;
  std::string binary;
  GLenum binary_format = 0;
  bool binary_kept = false;     // this check's binary is kept for later starts
  bool binary_earlier = false;  // the binary is an earlier check's, kept
  // What building it took its check, now or before; negative not known.
  double build_seconds = -1;
  int build_mb = 0;
  // The check's threads got less than the trial's share of the time they
  // were ready to run while it built the file: a crowded machine, whose
  // CPU figure is no measure of the file.
  bool build_crowded = false;
  double build_share = 1;
  bool costly = false;  // not built: no binary form, and building it costs too much
  // The file's kept verdict, when this start's check is made only for a
  // build to keep (its pass keeps the verdict), or the verdict recorded.
  shader_check_entry entry;
  bool for_build = false;
};
check_state check;
// Checked anew at its next choice, whatever verdict is kept.
std::string check_anew;
// The user folder's builds were pruned for the verdicts file set last.
bool builds_pruned = false;

double lowered(const char* variable, double budget) {
  const char* text = std::getenv(variable);
  if (!text || !*text) return budget;
  const double v = std::strtod(text, nullptr);
  return std::isfinite(v) && v > 0 && v < budget ? v : budget;
}

std::string gl_text(GLenum what) {
  const auto* text = reinterpret_cast<const char*>(glGetString(what));
  return shader_check_field(text ? text : "", SHADER_DRIVER_TEXT_MAX);
}

std::string driver_text(const shader_driver& d) { return d.renderer + ", OpenGL " + d.version + " (" + d.vendor + ")"; }

void end_check() {
  watched_child_free(check.child);
  if (check.binary_file >= 0) close(check.binary_file);
  check = check_state{};
}

// What the check wrote of its build: the binary's format (4 bytes), then
// the binary. Nothing when it wrote none, or not a whole one.
void take_binary() {
  const int file = std::exchange(check.binary_file, -1);
  if (file < 0) return;
  struct stat st {};
  if (fstat(file, &st) == 0 && st.st_size > 4 && st.st_size <= off_t(SHADER_BINARY_MAX)) {
    std::string data(size_t(st.st_size), '\0');
    size_t got = 0;
    for (ssize_t n; got < data.size() && (n = pread(file, data.data() + got, data.size() - got, off_t(got))) > 0;)
      got += size_t(n);
    if (got == data.size()) {
      uint32_t format = 0;
      std::memcpy(&format, data.data(), 4);
      check.binary_format = GLenum(format);
      check.binary = data.substr(4);
    }
  }
  close(file);
}

// The kept builds' folder, beside the verdicts; "" none.
std::string builds_folder() {
  if (verdicts_path.empty()) return "";
  const size_t slash = verdicts_path.rfind('/');
  return (slash == std::string::npos ? std::string(".") : verdicts_path.substr(0, slash)) + "/shader_builds";
}

// The hashes of every shader file of the folder, offered in the menu or
// not (a choice past the last place takes one of the others).
struct folder_hashes {
  std::string folder;
  std::vector<std::string> present;
  bool whole = true;
};

int hash_file(const char* file, void* user) {
  auto* hashes = static_cast<folder_hashes*>(user);
  size_t size = 0;
  char* data = read_file((hashes->folder + "/" + file).c_str(), &size, SHADER_FILE_MAX);
  // A file that cannot be read now keeps whatever build is its.
  if (!data) {
    hashes->whole = false;
    return 0;
  }
  hashes->present.push_back(shader_file_hash(std::string_view(data, size)));
  free(data);
  return 1;
}

// Once a run, the builds of files gone from the shaders folder, and of
// other drivers, go.
void prune_builds() {
  const std::string folder = builds_folder();
  if (builds_pruned || folder.empty() || !dir_exists(folder.c_str())) return;
  builds_pruned = true;
  folder_hashes hashes{g_video.shader_folder, {}, true};
  if (!hashes.folder.empty()) port_list_files(hashes.folder.c_str(), ".glsl", hash_file, &hashes);
  if (hashes.whole) shader_builds_prune(folder.c_str(), check.driver, hashes.present);
}

// The verdict, for this frame on.
void settle(int state) {
  check.state = state;
  check.settled_frame = g_video.frame;
}

void record(const shader_check_entry& e) {
  check.entry = e;
  if (!verdicts_path.empty()) shader_checks_record(verdicts_path.c_str(), e);
}

// A CPU figure over the build's bound taken on a crowded machine is not
// kept: where it alone refuses the file, it does so at this start only,
// and a later start's check measures it again.
bool measure_again() {
  return check.build_crowded && check.build_seconds > shader_build_seconds() && check.build_mb <= shader_build_mb();
}

// What building it took its check, kept with its verdict.
void keep_figures(shader_check_entry* e) {
  if (check.build_seconds < 0) return;
  e->binary = check.binary_kept;
  if (measure_again()) return;
  e->build_ms = int(std::lround(std::min(check.build_seconds, 1e4) * 1000));
  e->build_mb = check.build_mb;
}

void remember(const std::string& reason) {
  shader_check_entry e;
  e.hash = check.hash;
  e.driver = check.driver;
  e.verdict = check.verdict;
  e.amount = check.amount;
  e.reason = reason;
  // The size matters to a later freeze: one in a larger picture is the
  // size's fault, not the file's; and with the cost of its frame there,
  // a frame's time at another size is foretold.
  if (check.verdict == shader_verdict::ok) {
    e.checked = check.checked;
    double seconds = 0;
    shader_size size;
    if (shader_cost_of_check(check.hash, &seconds, &size) && size == check.checked)
      e.frame_ms = std::max(int(std::lround(seconds * 1000)), 1);
    keep_figures(&e);
  }
  record(e);
}

void refuse(shader_verdict verdict, int amount, const std::string& reason) {
  check.verdict = verdict;
  check.amount = amount;
  check.kept = true;
  host_log("External shader %s (%s) not used: %s", check.name.c_str(), check.path.c_str(), reason.c_str());
  remember(reason);
  settle(VIDEO_CHECK_REFUSED);
}

// The check said nothing of the file (it hung, someone else killed it,
// or no check could be made): not used now, and checked again at the next
// start.
void skip(const std::string& reason) {
  check.verdict = shader_verdict::report;
  check.amount = 0;
  host_log("External shader %s (%s) not used at this start: %s; it is checked again at the next start",
           check.name.c_str(), check.path.c_str(), reason.c_str());
  settle(VIDEO_CHECK_REFUSED);
}

const std::string* line_after(const child_outcome& out, const char* head) {
  for (const std::string& line : out.lines)
    if (line.starts_with(head)) return &line;
  return nullptr;
}

// What a frame of the file cost in its check ("cost\tSECONDS"); negative
// when it did not say.
double check_cost(const child_outcome& out) {
  const std::string* line = line_after(out, "cost\t");
  if (!line) return -1;
  char* end = nullptr;
  const double v = std::strtod(line->c_str() + 5, &end);
  return end && !*end && std::isfinite(v) && v >= 0 && v < 1e6 ? v : -1;
}

// What building it took the check, and the share of the time its threads
// were ready to run that they ran meanwhile ("build\tSECONDS\tMB\tSHARE").
bool check_build(const child_outcome& out, double* seconds, int* mb, double* share) {
  const std::string* line = line_after(out, "build\t");
  if (!line) return false;
  char* end = nullptr;
  const double s = std::strtod(line->c_str() + 6, &end);
  if (!end || *end != '\t' || !std::isfinite(s) || s < 0 || s > 1e6) return false;
  const char* mb_text = end + 1;
  const double m = std::strtod(mb_text, &end);
  if (!end || end == mb_text || *end != '\t' || !std::isfinite(m) || m < 0 || m > 1e6) return false;
  const char* share_text = end + 1;
  const double r = std::strtod(share_text, &end);
  if (!end || end == share_text || *end || !std::isfinite(r) || r < 0 || r > 1) return false;
  *seconds = s;
  *mb = int(std::lround(m));
  *share = r;
  return true;
}

// On a driver with no binary form: built here within the build's bounds,
// or not used on this driver.
void build_here_or_refuse() {
  const bool heavy = check.build_mb > shader_build_mb();
  if (!heavy && check.build_seconds <= shader_build_seconds()) {
    host_log("External shader %s: built here, as the driver keeps no build of it (its build took %.2f s of CPU and "
             "%d MB in its check)",
             check.name.c_str(), check.build_seconds, check.build_mb);
    settle(VIDEO_CHECK_PASSED);
    return;
  }
  check.costly = true;
  char reason[SHADER_REASON_MAX];
  if (heavy)
    snprintf(reason, sizeof reason, "building it takes %d MB here", check.build_mb);
  else
    snprintf(reason, sizeof reason, "building it takes %.1f s of CPU here", check.build_seconds);
  if (measure_again()) {
    check.kept = false;  // also where its pass is kept
    host_log("External shader %s (%s) not used at this start: %s (in its check, on a crowded machine: its threads "
             "ran %.0f%% of the time they were ready to run); the driver keeps no build of it, the program builds a "
             "file itself only within %.1f s of CPU, and a start on a quieter machine measures it again",
             check.name.c_str(), check.path.c_str(), reason, check.build_share * 100, shader_build_seconds());
    settle(VIDEO_CHECK_REFUSED);
    return;
  }
  check.kept = true;
  host_log("External shader %s (%s) not used on this driver: %s (in its check); the driver keeps no build of it, "
           "and the program builds a file itself only within %.1f s of CPU and %.0f MB",
           check.name.c_str(), check.path.c_str(), reason, shader_build_seconds(), shader_build_mb());
  settle(VIDEO_CHECK_REFUSED);
}

// Keeps what the check built for later starts.
void keep_binary() {
  const std::string folder = builds_folder();
  if (check.binary.empty() || folder.empty()) return;
  shader_build b;
  b.text = check.hash;
  b.format = uint32_t(check.binary_format);
  b.binary = check.binary;
  check.binary_kept = shader_builds_keep(folder.c_str(), check.driver, b) != 0;
}

void pass(const child_outcome& out) {
  take_binary();
  // A check that cannot say what its build took counts as a costly one.
  double share = 1;
  if (!check_build(out, &check.build_seconds, &check.build_mb, &share)) check.build_seconds = 1e6;
  check.build_share = share;
  check.build_crowded = share < shader_trial_share();
  keep_binary();
  shader_cost_checked(check.hash, check_cost(out), check.checked);
  char built[120] = "";
  if (check.build_seconds >= 0)
    snprintf(built, sizeof built, "; its build took %.2f s of CPU and %d MB", check.build_seconds, check.build_mb);
  host_log("External shader %s passed its check in %.1f s (%.1f s of CPU time%s): %s", check.name.c_str(),
           now_s() - check.started, out.cpu_seconds, built,
           check.binary.empty() ? "the driver hands back no build of it" : "the program takes what the check built");
  if (check.for_build) {
    // The verdict stands; what it took to build it is new.
    shader_check_entry e = check.entry;
    keep_figures(&e);
    record(e);
  } else {
    check.verdict = shader_verdict::ok;
    remember("");
  }
  if (check.binary.empty()) return build_here_or_refuse();
  settle(VIDEO_CHECK_PASSED);
}

// No check could be made: nothing measured the file, and the program
// builds no stranger's text unmeasured.
void no_check(const std::string& why) {
  check.nocheck = true;
  skip(why);
}

std::string how_it_ended(const child_outcome& out) {
  char text[120];
  switch (out.end) {
    case child_end::exited: snprintf(text, sizeof text, "it ended with status %d", out.code); break;
    case child_end::signalled: snprintf(text, sizeof text, "it died of signal %d (%s)", out.code, strsignal(out.code)); break;
    case child_end::over_cpu: snprintf(text, sizeof text, "it took more than %.0f s of CPU time", shader_check_seconds()); break;
    case child_end::stalled: snprintf(text, sizeof text, "it made no progress for %.0f s", shader_check_stall_seconds()); break;
    case child_end::over_memory: snprintf(text, sizeof text, "it took more than %.0f MB", out.limit_mb); break;
    default: snprintf(text, sizeof text, "it could not be started"); break;
  }
  return text;
}

// The signals of a fault of the process's own, as a driver that crashes
// on the file raises them; another signal came from outside (the kernel's
// out-of-memory killer, a logout).
bool fault_signal(int sig) {
  switch (sig) {
    case SIGSEGV: case SIGBUS: case SIGILL: case SIGFPE: case SIGABRT: case SIGTRAP: case SIGSYS: return true;
    default: return false;
  }
}

// What the check's end says of the file. Until its size at "ready" was
// read nothing of the file had been touched: such an end is no verdict on
// it, and the file is checked again at the next start. A check that ended
// by itself there had no context; one ended by its watch or from outside
// was slow or unlucky.
void judge(const child_outcome& out) {
  const std::string* ready = line_after(out, "ready\t");
  if (!ready || out.base_mb < 0) {
    const std::string* why = line_after(out, "nocontext\t");
    const std::string how = how_it_ended(out) + (why ? ": " + why->substr(10) : std::string());
    if (why || out.end == child_end::exited || (out.end == child_end::signalled && fault_signal(out.code)))
      no_check("no check could be made (" + how + ")");
    else
      skip("its check ended before its GL context was ready (" + how + ")");
    return;
  }
  std::vector<std::string> fields;
  for (size_t at = 0, tab; at <= ready->size(); at = tab + 1) {
    tab = ready->find('\t', at);
    if (tab == std::string::npos) tab = ready->size();
    fields.push_back(ready->substr(at, tab - at));
  }
  const shader_driver theirs = fields.size() == 4 ? shader_driver{fields[1], fields[2], fields[3]} : shader_driver{};
  if (!(theirs == check.driver)) {
    no_check("its check ran on another driver (" + driver_text(theirs) + ") than the program's (" +
             driver_text(check.driver) + ")");
    return;
  }
  char reason[SHADER_REASON_MAX];
  switch (out.end) {
    case child_end::over_memory: {
      const int mb = int(std::lround(shader_check_mb()));
      if (out.refused)
        snprintf(reason, sizeof reason,
                 "its check took more than %d MB above its size at its start (%.0f MB; an allocation past it was refused)",
                 mb, out.base_mb);
      else
        snprintf(reason, sizeof reason, "its check took more than %d MB above its size at its start (%.0f MB; killed at %.0f MB)",
                 mb, out.base_mb, out.peak_mb);
      return refuse(shader_verdict::memory, mb, reason);
    }
    case child_end::over_cpu: {
      const int s = int(std::ceil(shader_check_seconds()));
      snprintf(reason, sizeof reason, "its check took more than %d s of CPU time", s);
      return refuse(shader_verdict::time, s, reason);
    }
    case child_end::stalled:
      snprintf(reason, sizeof reason, "its check made no progress for %.0f s", shader_check_stall_seconds());
      return skip(reason);
    case child_end::signalled:
      if (!fault_signal(out.code)) {
        snprintf(reason, sizeof reason, "its check was killed from outside (signal %d, %s)", out.code, strsignal(out.code));
        return skip(reason);
      }
      snprintf(reason, sizeof reason, "its check crashed (signal %d, %s)", out.code, strsignal(out.code));
      return refuse(shader_verdict::crash, out.code, reason);
    default: break;
  }
  if (out.end == child_end::exited && out.code == 0 && !out.lines.empty() && out.lines.back() == "ok") return pass(out);
  if (const std::string* refused = line_after(out, "refused\t"))
    return refuse(shader_verdict::build, 0, refused->substr(8));
  skip("its check ended without a verdict (" + how_it_ended(out) + ")");
}

void poll_check() {
  if (check.state != VIDEO_CHECK_RUNNING || !check.child) return;
  child_outcome out;
  if (!watched_child_done(check.child, &out)) return;
  watched_child_free(check.child);
  check.child = nullptr;
  judge(out);
}

void start_child(shader_size size = {});

// Where the program of a file that passed its check before comes from at
// this start: what its check built, kept; on a driver with no binary form,
// its text within the build's bounds; else a check made again in the
// background, for its build (a build never kept, one kept and gone, one of
// another text, or one an earlier start could not keep: whatever it
// recorded, a driver that hands builds back never has the text built here
// from a kept figure).
void passed_before(const shader_check_entry& e, const std::string& how) {
  check.entry = e;
  if (e.build_ms >= 0) {
    check.build_seconds = e.build_ms / 1000.0;
    check.build_mb = e.build_mb;
  }
  const std::string folder = builds_folder();
  shader_build b;
  const bool offered = video_binaries_offered();
  // Without its build's figure the first draw's cost is not known: checked
  // again for it.
  if (offered && e.build_ms >= 0 && !folder.empty() && shader_builds_load(folder.c_str(), check.hash, check.driver, &b)) {
    check.binary = std::move(b.binary);
    check.binary_format = GLenum(b.format);
    check.binary_earlier = true;
    host_log("External shader %s %s: the program takes what its check built (kept in shader_builds)",
             check.name.c_str(), how.c_str());
    settle(VIDEO_CHECK_PASSED);
    return;
  }
  if (e.build_ms < 0 || offered) {
    host_log("External shader %s %s, and what its check built is not kept: checked again for its build, the "
             "preset drawing meanwhile",
             check.name.c_str(), how.c_str());
    check.for_build = true;
    start_child();
    return;
  }
  build_here_or_refuse();
}

void take_remembered(const shader_check_entry& e) {
  check.verdict = e.verdict;
  check.amount = e.amount;
  check.remembered = true;
  check.kept = true;
  check.checked = e.checked;
  shader_cost_checked(check.hash, e.frame_ms > 0 ? e.frame_ms / 1000.0 : -1, e.checked);
  if (e.verdict == shader_verdict::ok) return passed_before(e, "passed its check on this driver before");
  if (e.verdict == shader_verdict::crowded) {
    // Tried once more on a machine that gives the program a fair part of a
    // CPU: on one as crowded as before, a frame would again have too little
    // of its own time to show whether it ends, and a second end beyond its
    // usual keeps the file out for good.
    if (const double share = share_probe(); share < shader_trial_share()) {
      check.verdict = e.verdict;
      check.amount = e.amount;
      check.busy = true;
      check.kept = false;  // for this start only
      host_log("External shader %s (%s): %s at an earlier start, and the machine is still crowded (a thread of the "
               "program got %.0f%% of a CPU): not used at this start, and tried once more at a start on a quieter "
               "machine",
               check.name.c_str(), check.path.c_str(), e.reason.c_str(), share * 100);
      settle(VIDEO_CHECK_REFUSED);
      return;
    }
    check.trial = true;
    host_log("External shader %s (%s): %s at an earlier start; tried once more, and should a frame drawn with it not "
             "end again, it is not used again",
             check.name.c_str(), check.path.c_str(), e.reason.c_str());
    return passed_before(e, "is tried once more");
  }
  if (e.verdict == shader_verdict::freeze && e.limit.known()) {
    check.limit = e.limit;
    host_log("External shader %s passed its check on this driver before, in a picture of %dx%d, and froze it in one "
             "of %dx%d: drawn only in pictures of fewer pixels than that",
             check.name.c_str(), e.checked.w, e.checked.h, e.limit.w, e.limit.h);
    return passed_before(e, "is drawn in smaller pictures");
  }
  host_log("External shader %s (%s) not used: %s (the verdict of an earlier check of this file on this driver, "
           "kept in shader_checks.txt)",
           check.name.c_str(), check.path.c_str(), e.reason.c_str());
  settle(VIDEO_CHECK_REFUSED);
}

// What the check is called in ps and top: this program's own path, where
// it is started by the link to this program's file.
std::string program_name() {
  if (check_program != "/proc/self/exe") return check_program;
  char target[1024];
  const ssize_t n = readlink("/proc/self/exe", target, sizeof target - 1);
  if (n <= 0) return check_program;
  std::string name(target, size_t(n));
  // The program's file was replaced while it runs: the link still starts it.
  if (name.ends_with(" (deleted)")) name.resize(name.size() - 10);
  return name;
}

// The check in a picture of `size`; none: the window's.
void start_child(shader_size size) {
  int x = 0, y = 0, w = size.w, h = size.h;
  if (!size.known()) video_rect(&x, &y, &w, &h);
  check.checked = {std::clamp(w, 64, 4096), std::clamp(h, 64, 4096)};
  std::vector<std::string> argv = {program_name(), "--check-shader", check.name, std::to_string(check.checked.w),
                                   std::to_string(check.checked.h)};
  child_budgets budgets;
  budgets.cpu_seconds = shader_check_seconds();
  budgets.stall_seconds = shader_check_stall_seconds();
  budgets.early_mb = SHADER_CHECK_EARLY_MB;
  budgets.growth_mb = shader_check_mb();
  budgets.base_line = "ready\t";
  // The check hands its build over through a file of this process's
  // that it opens by its path in /proc: nothing on the disk, and the
  // file goes with the check's state. Without one, the build is made here.
  check.binary_file = memfd_create("brakmoor-shader-build", MFD_CLOEXEC);
  if (check.binary_file >= 0)
    argv.push_back("/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(check.binary_file));
  check.started = now_s();
  check.child = watched_child_start(check_program, std::move(argv), check.bytes, budgets);
  if (!check.child) {
    no_check("its check could not be started");
    return;
  }
  check.state = VIDEO_CHECK_RUNNING;
  host_log("External shader %s: checked in a process of its own before it is built here", check.name.c_str());
}

}  // namespace

void video_set_shader_check(const char* program, const char* verdicts) {
  check_program = program ? program : "";
  verdicts_path = verdicts ? verdicts : "";
  builds_pruned = false;
}

double shader_check_mb() { return lowered("BKM_SHADER_CHECK_MB", SHADER_CHECK_MB); }
double shader_check_seconds() { return lowered("BKM_SHADER_CHECK_SECONDS", SHADER_CHECK_SECONDS); }
double shader_check_stall_seconds() { return lowered("BKM_SHADER_CHECK_STALL", SHADER_CHECK_STALL_SECONDS); }
double shader_trial_share() { return lowered("BKM_SHADER_TRIAL_SHARE", SHADER_TRIAL_SHARE); }
double shader_build_seconds() { return lowered("BKM_SHADER_BUILD_SECONDS", SHADER_BUILD_SECONDS); }
double shader_build_mb() { return lowered("BKM_SHADER_BUILD_MB", SHADER_BUILD_MB); }

bool video_checks_on() { return !check_program.empty(); }

void video_check_share_probe(double (*probe)()) { share_probe = probe ? probe : measured_share; }

void video_check_choose(const char* name) {
  // A lost build's refusal is a choice's state even with checks off.
  if (check.lost_build) end_check();
  if (!video_checks_on()) return;
  end_check();
  if (!name || !*name || !g_video.context) return;
  check.name = name;
  const bool anew = check_anew == name;
  check_anew.clear();
  const video_external_entry* entry = video_find_external(name);
  if (!entry) {
    host_log("External shader %s: no such file in the shaders folder", name);
    return;
  }
  check.path = entry->path;
  size_t size = 0;
  char* data = read_file(entry->path.c_str(), &size, SHADER_FILE_MAX);
  if (!data) {
    host_log("External shader %s: cannot be read", entry->path.c_str());
    return;
  }
  check.bytes.assign(data, size);
  check.have_bytes = true;
  free(data);
  check.hash = shader_file_hash(check.bytes);
  check.driver = {gl_text(GL_VENDOR), gl_text(GL_RENDERER), gl_text(GL_VERSION)};
  check.started = now_s();
  prune_builds();
  const std::vector<shader_check_entry> entries = shader_checks_load(verdicts_path.c_str());
  const shader_check_entry* e = shader_checks_find(entries, check.hash, check.driver);
  if (e && anew)
    host_log("External shader %s (%s): checked anew, as asked; its verdict replaces the kept one (%s)",
             check.name.c_str(), check.path.c_str(), e->reason.empty() ? "passed" : e->reason.c_str());
  if (e && !anew) {
    take_remembered(*e);
  } else {
    shader_cost_checked(check.hash, -1, {});
    start_child();
  }
}

check_step video_check_step(const char* name) {
  if (!video_checks_on()) return check_step::build;
  if (check.name != name) video_check_choose(name);
  poll_check();
  switch (check.state) {
    case VIDEO_CHECK_RUNNING: return check_step::wait;
    case VIDEO_CHECK_PASSED:
      // The frame after the verdict shows it (the menu's status line, the
      // loading screen) before a build that may hold the program a while.
      if (g_video.frame <= check.settled_frame + 1) return check_step::wait;
      return check_step::build;
    default: return check_step::refuse;  // refused, or unreadable
  }
}

void video_check_anew(const char* name) { check_anew = name ? name : ""; }

void video_check_lost_build(const char* name) {
  end_check();
  check.name = name ? name : "";
  check.lost_build = true;
  check.kept = true;
  settle(VIDEO_CHECK_REFUSED);
}

bool video_held_back_at(shader_size checked, shader_size limit, shader_size picture) {
  if (!limit.known()) return false;
  if (checked.known() && picture.pixels() <= checked.pixels()) return false;
  // A frame costs about its pixels' share of the frozen one's time, which
  // was past the watch's bound: a picture just short of the frozen one
  // froze it again, frames of many seconds with no menu and no answer.
  // From half its pixels a frame would still take half that bound.
  return 2 * picture.pixels() >= limit.pixels();
}

bool video_check_held_back(const char* name, int w, int h) {
  if (check.name != name) return false;
  if (check.costing) {
    // The preset draws until the check made again for a cost has ended.
    poll_check();
    if (check.state == VIDEO_CHECK_RUNNING) return true;
    check.costing = false;
  }
  if (check.state != VIDEO_CHECK_PASSED) return false;
  const shader_size picture{w, h};
  const bool frozen_there = check.limit.known() && video_held_back_at(check.checked, check.limit, picture);
  const double expected = shader_cost_expected(check.hash, picture);
  const double bound = video_draw_watch_bound();
  const bool held = frozen_there || video_too_heavy_at(expected, bound, check.checked, picture);
  // A pass kept by an older version says nothing of what its frames cost,
  // and a larger picture would wait for a frame in a smaller one that may
  // never come (full screen): checked again where it passed, for its cost.
  // Not once built: its frames here tell it soon enough.
  double seconds = 0;
  shader_size at;
  if (held && !frozen_there && expected < 0 && check.remembered && check.verdict == shader_verdict::ok &&
      !check.trial && !shader_cost_of_check(check.hash, &seconds, &at) &&
      !(g_video.external_prog && g_video.external_built == name)) {
    host_log("External shader %s: its kept pass does not say what its frames take, and a picture of %dx%d is "
             "larger than its check's (%dx%d): checked again in one of its check's size",
             check.name.c_str(), w, h, check.checked.w, check.checked.h);
    check.remembered = false;
    check.kept = false;
    check.costing = true;
    shader_cost_checked(check.hash, -1, {});
    start_child(check.checked);
    return true;
  }
  if (held && !check.held_back) {
    if (frozen_there)
      host_log("External shader %s is not drawn in a picture of %dx%d: a frame froze in one of %dx%d (kept in "
               "shader_checks.txt), and one of half its pixels or more would take half as long; the preset %s "
               "draws while the picture is that large",
               check.name.c_str(), w, h, check.limit.w, check.limit.h, vcfg.preset);
    else if (expected >= 0)
      host_log("External shader %s is not drawn in a picture of %dx%d: a frame there would take about %.1f s of its "
               "own time, from what its frames took in smaller pictures, half the %.0f s a frame may take or more; "
               "the preset %s draws while the picture is that large",
               check.name.c_str(), w, h, expected, bound, vcfg.preset);
    else
      host_log("External shader %s is not drawn in a picture of %dx%d: nothing tells yet what its frames take in "
               "one larger than its check's (%dx%d); the preset %s draws while the picture is that large",
               check.name.c_str(), w, h, check.checked.w, check.checked.h, vcfg.preset);
  }
  if (!held && check.held_back)
    host_log("External shader %s draws again, in a picture of %dx%d", check.name.c_str(), w, h);
  check.held_back = held;
  return held;
}

const char* video_take_held_back() {
  if (!check.held_back || check.held_back_told) return "";
  check.held_back_told = true;
  return check.name.c_str();
}

bool video_check_on_trial(const char* name) { return check.trial && check.name == name; }

shader_size video_check_checked_size(const char* name) {
  return check.name == name ? check.checked : shader_size{};
}

const std::string* video_check_bytes(const char* name) {
  return check.have_bytes && check.name == name ? &check.bytes : nullptr;
}

const std::string* video_check_binary(const char* name, GLenum* format) {
  if (check.binary.empty() || check.name != name) return nullptr;
  *format = check.binary_format;
  return &check.binary;
}

check_step video_check_binary_refused() {
  check.binary.clear();
  check.binary.shrink_to_fit();
  const std::string folder = builds_folder();
  if (!folder.empty()) shader_builds_forget(folder.c_str(), check.hash, check.driver);
  if (std::exchange(check.binary_earlier, false)) {
    // A new build of the driver, most likely: its check builds it again.
    host_log("External shader %s: the driver no longer takes what its check built (kept in shader_builds): checked "
             "again for its build, the preset drawing meanwhile",
             check.name.c_str());
    check.for_build = true;
    start_child();
    return check.state == VIDEO_CHECK_RUNNING ? check_step::wait : check_step::refuse;
  }
  // Not even a fresh check's build is taken: no binary form, for this file.
  host_log("External shader %s: the driver did not take back what its check built", check.name.c_str());
  check.binary_kept = false;
  shader_check_entry e = check.entry;
  e.binary = false;
  record(e);
  build_here_or_refuse();
  return check.state == VIDEO_CHECK_PASSED ? check_step::build : check_step::refuse;
}

double video_check_first_draw_seconds() { return std::max(check.build_seconds, 0.0); }

bool video_check_first_draw_here(const char* name) {
  if (check.name != name || check.state != VIDEO_CHECK_PASSED || check.build_seconds <= shader_build_seconds())
    return true;
  check.costly = true;
  // As a build's figure: one taken on a crowded machine refuses the file
  // at this start only, and is not kept.
  check.kept = !measure_again();
  host_log("External shader %s (%s) not used %s: its first draw takes %.1f s of CPU here (in its check%s); the picture "
           "waits for a file's first draw, in which the driver builds it, only within %.1f s of CPU",
           check.name.c_str(), check.path.c_str(), check.kept ? "on this driver" : "at this start", check.build_seconds,
           check.kept ? "" : ", on a crowded machine, which a start on a quieter one measures again",
           shader_build_seconds());
  settle(VIDEO_CHECK_REFUSED);
  return false;
}

void video_check_close() {
  if (video_checks_on() || check.lost_build) end_check();
}

void video_check_hold(const char* name, std::string bytes) {
  check = check_state{};
  check.name = name;
  check.bytes = std::move(bytes);
  check.have_bytes = true;
}

video_check_report video_check_status() {
  poll_check();
  video_check_report r;
  r.state = check.state;
  r.name = check.name;
  r.verdict = check.verdict;
  r.amount = check.amount;
  r.remembered = check.remembered;
  r.kept = check.kept;
  r.limit = check.limit;
  r.trial = check.trial;
  r.busy = check.busy;
  r.lost_build = check.lost_build;
  r.costly = check.costly;
  r.nocheck = check.nocheck;
  r.build_seconds = check.build_seconds;
  r.build_mb = check.build_mb;
  r.seconds = check.state == VIDEO_CHECK_RUNNING ? now_s() - check.started : 0;
  return r;
}

std::string video_check_why(const video_check_report& report) {
  char text[120];
  if (report.busy) return tr("shader.why.busy");
  if (report.nocheck) return tr("shader.why.nocheck");
  if (report.lost_build) return tr("shader.why.building");
  if (report.costly && !report.kept) return tr("shader.why.build_busy");
  if (report.costly && report.build_mb > shader_build_mb())
    return trf(text, sizeof text, "shader.why.build_mb", report.build_mb);
  if (report.costly) return trf(text, sizeof text, "shader.why.build_cpu", report.build_seconds);
  switch (report.verdict) {
    case shader_verdict::memory: return trf(text, sizeof text, "shader.why.memory", report.amount);
    case shader_verdict::time: return trf(text, sizeof text, "shader.why.time", report.amount);
    case shader_verdict::crash: return tr("shader.why.crash");
    case shader_verdict::build: return tr("shader.why.build");
    case shader_verdict::freeze: return trf(text, sizeof text, "shader.why.freeze", report.amount);
    case shader_verdict::crowded: return trf(text, sizeof text, "shader.why.crowded", report.amount);
    case shader_verdict::ended: return tr("shader.why.ended");
    case shader_verdict::building: return tr("shader.why.building");
    default: return tr("shader.why.report");
  }
}
