// The cost of a shader file's frames: its check's frame, and the median of
// the last few drawn at this start, per pixel.
#include "host/shader_cost.h"

#include "platform/platform.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

struct costs {
  std::string hash;
  double checked = -1;  // seconds per pixel of its check's frame; negative none
  shader_size checked_size;
  double checked_seconds = 0;
  std::deque<double> drawn;  // seconds per pixel, newest last
  double costliest = -1;     // of all drawn, seconds per pixel; negative none
};
std::mutex lock;
costs held;

// A figure no frame has: a clock gone wrong, a size of nothing.
bool usable(double seconds, shader_size size) { return std::isfinite(seconds) && seconds >= 0 && size.known(); }

double median(std::deque<double> values) {
  std::vector<double> v(values.begin(), values.end());
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

void shader_cost_checked(std::string_view hash, double seconds, shader_size size) {
  std::lock_guard<std::mutex> guard(lock);
  if (held.hash != hash) {
    held = costs{};
    held.hash = hash;
  }
  if (!usable(seconds, size)) return;
  held.checked = seconds / size.pixels();
  held.checked_size = size;
  held.checked_seconds = seconds;
}

void shader_cost_drawn(std::string_view hash, double own, shader_size size) {
  std::lock_guard<std::mutex> guard(lock);
  if (held.hash.empty()) held.hash = hash;
  if (held.hash != hash || !usable(own, size)) return;
  held.drawn.push_back(own / size.pixels());
  held.costliest = std::max(held.costliest, held.drawn.back());
  if (held.drawn.size() > size_t(shader_cost_frames_kept)) held.drawn.pop_front();
}

double shader_cost_expected(std::string_view hash, shader_size size) {
  std::lock_guard<std::mutex> guard(lock);
  if (held.hash.empty() || held.hash != hash || !size.known()) return -1;
  double per_pixel = held.checked;
  if (!held.drawn.empty()) per_pixel = std::max(per_pixel, median(held.drawn));
  return per_pixel < 0 ? -1 : per_pixel * size.pixels();
}

double shader_cost_costliest(std::string_view hash, shader_size size) {
  std::lock_guard<std::mutex> guard(lock);
  if (held.hash.empty() || held.hash != hash || !size.known()) return -1;
  const double per_pixel = std::max(held.checked, held.costliest);
  return per_pixel < 0 ? -1 : per_pixel * size.pixels();
}

bool shader_cost_of_check(std::string_view hash, double* seconds, shader_size* size) {
  std::lock_guard<std::mutex> guard(lock);
  if (held.hash.empty() || held.hash != hash || held.checked < 0) return false;
  *seconds = held.checked_seconds;
  *size = held.checked_size;
  return true;
}

void shader_cost_forget() {
  std::lock_guard<std::mutex> guard(lock);
  held = costs{};
}

namespace {

// The threads that draw a frame on this one, as the frame watch takes
// them: this thread and the driver's.
thread_scheds drawing_scheds() {
  return frame_thread_scheds(read_thread_scheds(thread_sched_read), static_cast<int>(gettid()));
}

}  // namespace

void shader_cost_span_begin(shader_cost_span* span) {
  span->at = drawing_scheds();
  span->cores = usable_cores();
  span->began = now_s();
}

double shader_cost_span_own(const shader_cost_span& span) {
  const double clock = std::max(now_s() - span.began, 0.0);
  const thread_sched grown = sched_growth(span.at, drawing_scheds());
  return clock * own_share(grown, span.cores, clock);
}
