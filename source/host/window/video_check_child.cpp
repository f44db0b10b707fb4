// The shader check, the check process's side: the file's bytes from its
// standard input, a hidden window with the program's GL settings, one
// frame built and drawn with the file through the program's own drawing,
// and its report on the standard output it was started with. Its log lines
// stay in the process; it writes no file.
#include "host/window/video_check.h"

#include "host/shader_cost.h"

#include "platform/platform.h"
#include "platform/platform_cpu_wait.h"
#include "platform/platform_watched_child.h"
#include "host/window/video_state.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <ctime>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

// The frame counts the check draws with (FrameCount): the first frame, a
// few seconds in, some minutes, some hours.
constexpr unsigned check_frames[] = {1, 200, 20000, 2000000};

int report_fd = -1;
std::string last_line;

void say(const std::string& line) {
  const std::string whole = line + "\n";
  for (size_t at = 0; at < whole.size();) {
    const ssize_t n = write(report_fd, whole.data() + at, whole.size() - at);
    if (n <= 0) return;
    at += size_t(n);
  }
}

int size_argument(const char* text) {
  const long v = std::strtol(text, nullptr, 10);
  return v < 64 ? 64 : v > 4096 ? 4096 : int(v);
}

bool read_input(std::string* bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) return false;
    if (bytes->size() + size_t(n) > SHADER_FILE_MAX) return false;
    bytes->append(buffer, size_t(n));
  }
}

// What a test may make the check do once its context is ready, as a
// driver might (only under BKM_TEST): crash, stall, spin, grow without end
// (itself, or a child it starts, in its group or in a session of the
// child's own), ask for 1 GB at once and abort when refused, start a child that keeps what it touched (the same two
// ways, or a helper of its own session that keeps 400 MB), be killed from
// outside, answer what cannot be read, or say that its build ran on a
// crowded machine; or,
// before its context, say it has no context, spin, or start a helper that
// waits (and then check the file as usual).
const char* test_fault() {
  const char* fault = std::getenv("BKM_CHECK_FAULT");
  return std::getenv("BKM_TEST") && fault ? fault : "";
}

[[noreturn]] void spin() {
  volatile unsigned long n = 0;
  for (;;) n = n + 1;
}

// Mapped, not allocated: a sanitizer's allocator ends the process where
// malloc would give a null, and a growth the kernel's bound stops first
// must still stand for the watch to see.
void grow() {
  constexpr size_t step = size_t(8) << 20;
  for (size_t total = 0; total < (size_t(16) << 30); total += step) {
    void* block = mmap(nullptr, step, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) break;
    std::memset(block, 1, step);
    usleep(2000);
  }
}

// Under BKM_TEST, the pid of each process a fault plays in is appended to
// the file BKM_CHECK_FAULT_PIDS names (the check's by itself, a child's by
// the check as it starts it): a test then knows every one of them, however
// briefly they lived.
void note_fault_process(pid_t pid) {
  const char* path = std::getenv("BKM_CHECK_FAULT_PIDS");
  if (!path || !*path) return;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = std::to_string(pid) + "\n";
  [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());  // a short line is no pid
  close(fd);
}

// A helper that waits until it is ended, started before the context as a
// driver may start one.
void start_helper() {
  const pid_t child = fork();
  if (child > 0) note_fault_process(child);
  if (child != 0) return;
  note_fault_process(getpid());
  for (;;) pause();
}

void play_fault(const char* fault) {
  if (*fault) note_fault_process(getpid());
  if (!std::strcmp(fault, "crash")) {
    std::signal(SIGSEGV, SIG_DFL);  // the driver's crash, not a sanitizer's report of it
    std::raise(SIGSEGV);
  }
  if (!std::strcmp(fault, "stall"))
    for (;;) pause();
  if (!std::strcmp(fault, "spin")) spin();
  if (!std::strcmp(fault, "grow")) {
    grow();
    for (;;) pause();
  }
  if (!std::strcmp(fault, "burst")) {
    // All at once, faster than any look from outside; refused, it aborts
    // as a compiler does that is out of memory.
    void* block = mmap(nullptr, size_t(1) << 30, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (block == MAP_FAILED) std::abort();
    for (;;) pause();
  }
  const bool heavy = !std::strcmp(fault, "setsid-heavy");
  const bool own_session = heavy || !std::strcmp(fault, "setsid-grow") || !std::strcmp(fault, "setsid-hold");
  if (own_session || !std::strcmp(fault, "fork-grow") || !std::strcmp(fault, "fork-hold")) {
    // The child is noted by its parent, as its tree may be ended before
    // the child has run a line, and by itself before it grows, as the
    // growth may end the tree before the parent has run one.
    const pid_t child = fork();
    if (child > 0) note_fault_process(child);
    if (child == 0) {
      note_fault_process(getpid());
      // A helper that leaves the check's group, as a daemon would.
      if (own_session) setsid();
      if (std::strstr(fault, "-grow")) grow();
      // Touched again now and then: a child that goes on.
      const size_t size = size_t(heavy ? 400 : 32) << 20;
      char* block = static_cast<char*>(std::malloc(size));
      for (int round = 1; block; ++round) {
        std::memset(block, round, size);
        // Written for good, not a store the compiler may drop.
        asm volatile("" : : "r"(block) : "memory");
        usleep(200000);
      }
      for (;;) pause();
    }
    for (;;) pause();
  }
  if (!std::strcmp(fault, "killed")) std::raise(SIGKILL);
  if (!std::strcmp(fault, "garble")) {
    say("fine, probably");
    watched_child_exit(0);
  }
}

// Writes the program built here, as the driver's binary, to the program's
// file at `path`: its format, then the binary. Nothing where the driver
// gives none; the program then builds the text itself.
void hand_over(const char* path) {
  if (!video_binaries_offered() || !g_video.external_prog) return;
  GLint length = 0;
  glGetProgramiv(g_video.external_prog, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length <= 0 || size_t(length) > SHADER_BINARY_MAX) return;
  std::string data(4 + size_t(length), '\0');
  GLenum format = 0;
  GLsizei got = 0;
  glGetProgramBinary(g_video.external_prog, length, &got, &format, data.data() + 4);
  if (glGetError() != GL_NO_ERROR || got <= 0) return;
  const auto format_bits = uint32_t(format);
  std::memcpy(data.data(), &format_bits, 4);
  data.resize(4 + size_t(got));
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  for (size_t at = 0; at < data.size();) {
    const ssize_t n = write(fd, data.data() + at, data.size() - at);
    if (n <= 0) break;
    at += size_t(n);
  }
  close(fd);
}

// The process's resident size, or its peak since the peak was last reset
// (field "VmRSS:" or "VmHWM:" of /proc/self/status), in MB; -1 unread.
double resident_mb(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "re");
  if (!f) return -1;
  double mb = -1;
  char line[256];
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (!std::strncmp(line, field, n)) mb = std::strtod(line + n, nullptr) / 1024;
  std::fclose(f);
  return mb;
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Builds the file and draws it once into one pixel, as the program does
// before its picture's frames (most drivers generate the code at that
// draw): what that takes in CPU time and in memory over the size before
// is what building it takes the program, said as "build\tSECONDS\tMB\tSHARE".
// A crowded machine makes that CPU time larger (caches and cores shared
// with others): SHARE is the part of the time the threads were ready to
// run that they ran, which tells it.
void build_measured() {
  const int peak_reset = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (peak_reset >= 0) {
    [[maybe_unused]] const ssize_t n = write(peak_reset, "5", 1);
    close(peak_reset);
  }
  const double base = resident_mb("VmRSS:");
  const thread_scheds sched_before = read_thread_scheds(thread_sched_read);
  const double clock_began = now_s();
  const double began = cpu_seconds();
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 1, 1);
  g_video.frame = check_frames[0] - 1;  // the draw counts it up
  video_draw();
  glFinish();
  glDisable(GL_SCISSOR_TEST);
  const double seconds = cpu_seconds() - began;
  const thread_sched grown = sched_growth(sched_before, read_thread_scheds(thread_sched_read));
  double share = own_share(grown, usable_cores(), now_s() - clock_began);
  if (!std::strcmp(test_fault(), "crowded")) share = 0;
  const double peak = resident_mb("VmHWM:");
  const double mb = base >= 0 && peak >= base ? peak - base : 0;
  char text[80];
  snprintf(text, sizeof text, "build\t%.3f\t%.0f\t%.2f", seconds, mb, share);
  say(text);
}

std::string gl_field(GLenum what) {
  const auto* text = reinterpret_cast<const char*>(glGetString(what));
  return shader_check_field(text ? text : "", SHADER_DRIVER_TEXT_MAX);
}

// The reason the drawing logged last, without the shader's name before it,
// to the end of its first line.
std::string reason(const std::string& name) {
  std::string line = last_line;
  const std::string head = "External shader " + name + ": ";
  if (line.starts_with(head)) line.erase(0, head.size());
  if (line.empty())
    if (const char* error = video_take_error()) line = error;
  if (line.empty()) line = "it does not build";
  // The compiler's first line: the rest mostly follows from it.
  line.resize(std::min(line.size(), line.find('\n')));
  return shader_check_field(line, SHADER_REASON_MAX);
}

}  // namespace

int video_check_main(int argc, char** argv) {
  // What it starts goes with it; and it is called by the program's name,
  // not by the link it was started through.
  watched_child_enter();
  const char* slash = std::strrchr(argv[0], '/');
  prctl(PR_SET_NAME, slash ? slash + 1 : argv[0]);
  // The report goes to the standard output this process was given; what
  // the libraries print goes to standard error with the rest.
  report_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (report_fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 2;
  watched_child_words_to(report_fd);
  port_ignore_broken_pipes();
  port_log_divert([](const char* line) { last_line = line; });
  if (argc < 5) return 2;
  const std::string name = argv[2];
  std::string bytes;
  if (!read_input(&bytes)) return 2;
  const char* fault = test_fault();
  if (!std::strcmp(fault, "spin-early")) spin();
  if (!std::strcmp(fault, "fork-early")) start_helper();
  if (!std::strcmp(fault, "nocontext") || !video_open_hidden(size_argument(argv[3]), size_argument(argv[4]))) {
    const char* why = video_take_error();
    say(std::string("nocontext\t") + shader_check_field(why ? why : "the test asked for none", SHADER_REASON_MAX));
    watched_child_exit(3);
  }
  say("ready\t" + gl_field(GL_VENDOR) + "\t" + gl_field(GL_RENDERER) + "\t" + gl_field(GL_VERSION));
  // The watch reads this process's size while it stands still: the memory
  // budget counts from here.
  std::raise(SIGSTOP);
  play_fault(fault);

  video_check_hold(name.c_str(), std::move(bytes));
  video_use_external(name.c_str());
  // The shader is told the program's output size: the window is that size.
  vcfg.aspect = 2;
  std::vector<uint8_t> black(size_t(320) * 200 * 3, 0);
  video_upload(black.data());
  while (glGetError() != GL_NO_ERROR) {
  }
  last_line.clear();
  build_measured();
  GLenum error = glGetError();
  // Built, it draws whole frames at frame counts far apart, as a long run
  // will, so that a file whose frames grow with the count without end runs
  // out its budget here, not in the program. What the costliest of those
  // after the first took is what a frame of it costs.
  double cost = -1;
  for (const unsigned frame : check_frames) {
    if (error != GL_NO_ERROR || g_video.external_built != name) break;
    shader_cost_span span;
    const bool measured = frame != check_frames[0];
    if (measured) shader_cost_span_begin(&span);
    g_video.frame = frame - 1;  // the draw counts it up
    video_draw();
    glFinish();
    if (measured) cost = std::max(cost, shader_cost_span_own(span));
    error = glGetError();
  }
  if (!g_video.external_prog || g_video.external_built != name) {
    say("refused\t" + reason(name));
  } else if (error != GL_NO_ERROR) {
    char text[80];
    snprintf(text, sizeof text, "drawing with it fails (OpenGL error 0x%04X)", unsigned(error));
    say(std::string("refused\t") + text);
  } else {
    if (argc > 5) hand_over(argv[5]);
    if (cost >= 0) {
      char text[64];
      snprintf(text, sizeof text, "cost\t%.6f", cost);
      say(text);
    }
    say("ok");
  }
  // The driver's clean-up at exit is no part of the check; what the driver
  // started ends with it.
  watched_child_exit(0);
}
