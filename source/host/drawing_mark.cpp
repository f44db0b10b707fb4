// The mark of a long frame: its one line, written and read.
#include "host/drawing_mark.h"

#include "platform/platform_end_watch.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// "mark1" had the times up to the bound; "mark2" adds the build's part of
// it, the expected time ("-" none) and the end asked ("-" none).
constexpr std::string_view version_before = "mark1";
// Always written; parse also takes a "mark1" line of 10 fields, whose build, expected and asked
// stay at drawing_mark's defaults.
constexpr std::string_view version = "mark2";
// Seconds beyond any frame's: a number past it is no mark's.
constexpr double seconds_max = 1e7;
// The times are written to the millisecond: a bound below it would be
// written as 0, which no watch has.
constexpr double bound_min = 0.001;

// from_chars must take the whole text; a negative, non-finite or larger-than-seconds_max value
// fails.
bool read_seconds(std::string_view text, double* out) {
  double v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0 || v > seconds_max)
    return false;
  *out = v;
  return true;
}

// "WxH" with both sides in 1..SHADER_SIZE_MAX: "640x480" passes, while "640x" and "0x480" fail.
bool read_size(std::string_view text, shader_size* size) {
  int w = 0, h = 0;
  const char* end = text.data() + text.size();
  const auto [x, e1] = std::from_chars(text.data(), end, w);
  if (e1 != std::errc() || x == end || *x != 'x') return false;
  const auto [last, e2] = std::from_chars(x + 1, end, h);
  if (e2 != std::errc() || last != end || w < 1 || h < 1 || w > SHADER_SIZE_MAX || h > SHADER_SIZE_MAX) return false;
  *size = {w, h};
  return true;
}

// "-", or a name the end watch gives an end asked.
bool read_asked(std::string_view text, std::string* asked) {
  if (text == "-") {
    asked->clear();
    return true;
  }
  for (end_reason why : {END_SIGTERM, END_SIGINT, END_TIME_LIMIT, END_WINDOW_CLOSED, END_DISPLAY_LOST}) {
    if (text != end_reason_name(why)) continue;
    *asked = text;
    return true;
  }
  return false;
}

}  // namespace

std::string drawing_mark_format(const drawing_mark& m) {
  auto field = [](const std::string& text) { return shader_check_field(text, SHADER_DRIVER_TEXT_MAX); };
  // Size, own, clock, bound and build time, each time to the millisecond.
  char times[160];
  std::snprintf(times, sizeof times, "%dx%d\t%.3f\t%.3f\t%.3f\t%.3f", m.size.w, m.size.h, m.own, m.clock, m.bound,
                m.build);
  char expected[40] = "-";
  // An expected time below 0 or past seconds_max is written "-", which parse leaves as the
  // default.
  if (m.expected >= 0 && m.expected <= seconds_max) std::snprintf(expected, sizeof expected, "%.3f", m.expected);
  std::string asked;
  // An asked text that is not one of the end watch's names is written "-".
  if (!read_asked(m.asked, &asked) || asked.empty()) asked = "-";
  return std::string(version) + '\t' + field(m.name) + '\t' + m.hash + '\t' + field(m.driver.vendor) + '\t' +
         field(m.driver.renderer) + '\t' + field(m.driver.version) + '\t' + times + '\t' + expected + '\t' + asked +
         '\n';
}

bool drawing_mark_parse(std::string_view text, drawing_mark* m) {
  if (!text.ends_with('\n')) return false;
  text.remove_suffix(1);
  const std::vector<std::string_view> f = shader_check_split(text, '\t');
  const bool before = f.size() == 10 && f[0] == version_before;
  // The hash sits in field 2 in both versions and must be a valid hash.
  if (!(before || (f.size() == 13 && f[0] == version)) || !shader_check_is_hash(f[2])) return false;
  // Fields must already be in the form shader_check_field would give them.
  for (int i : {1, 3, 4, 5})
    if (shader_check_field(f[size_t(i)], SHADER_DRIVER_TEXT_MAX) != f[size_t(i)]) return false;
  drawing_mark r;
  if (!read_size(f[6], &r.size) || !read_seconds(f[7], &r.own) || !read_seconds(f[8], &r.clock) ||
      !read_seconds(f[9], &r.bound) || r.bound < bound_min)
    return false;
  if (!before) {
    // The build's time is part of the bound, so it must be below it.
    if (!read_seconds(f[10], &r.build) || r.build >= r.bound || !read_asked(f[12], &r.asked)) return false;
    if (f[11] != "-" && !read_seconds(f[11], &r.expected)) return false;
  }
  r.name = f[1];
  r.hash = f[2];
  r.driver = {std::string(f[3]), std::string(f[4]), std::string(f[5])};
  *m = std::move(r);
  return true;
}

bool drawing_mark_usual(double own, double expected, double build) {
  // Unknown expected time is never usual. With a factor k, expected 0.2 and build 0.1, own up to k
  // × 0.3 counts as usual.
  return expected >= 0 && own <= drawing_mark_usual_times * (expected + build);
}

drawing_mark_verdict drawing_mark_judge(const drawing_mark& m, bool crowded_before) {
  using v = drawing_mark_verdict;
  // Checked in order: reaching the bound is a freeze before any other verdict. With no expected
  // time, own past half the bound is overlong: bound 4 and own 2.5 give overlong.
  if (m.own >= m.bound) return v::freeze;
  const bool known = m.expected >= 0;
  const bool unusual = known && !drawing_mark_usual(m.own, m.expected, m.build);
  if (unusual && m.own > drawing_mark_overlong_seconds) return v::overlong;
  // crowded_before turns this tier into twice instead of beyond.
  if (unusual && m.own > drawing_mark_beyond_seconds) return crowded_before ? v::twice : v::beyond;
  if (!known && m.own > m.bound / 2) return v::overlong;
  return v::none;
}
