// The mark of a long frame: its one line, written and read.
#include "host/drawing_mark.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr std::string_view version = "mark1";
// Seconds beyond any frame's: a number past it is no mark's.
constexpr double seconds_max = 1e7;
// The times are written to the millisecond: a bound below it would be
// written as 0, which no watch has.
constexpr double bound_min = 0.001;

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = line.find('\t');
    parts.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return parts;
    line.remove_prefix(at + 1);
  }
}

bool read_seconds(std::string_view text, double* out) {
  double v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0 || v > seconds_max)
    return false;
  *out = v;
  return true;
}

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

bool is_hash(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string drawing_mark_format(const drawing_mark& m) {
  auto field = [](const std::string& text) { return shader_check_field(text, SHADER_DRIVER_TEXT_MAX); };
  char times[96];
  std::snprintf(times, sizeof times, "%dx%d\t%.3f\t%.3f\t%.3f", m.size.w, m.size.h, m.own, m.clock, m.bound);
  return std::string(version) + '\t' + field(m.name) + '\t' + m.hash + '\t' + field(m.driver.vendor) + '\t' +
         field(m.driver.renderer) + '\t' + field(m.driver.version) + '\t' + times + '\n';
}

bool drawing_mark_parse(std::string_view text, drawing_mark* m) {
  if (!text.ends_with('\n')) return false;
  text.remove_suffix(1);
  const std::vector<std::string_view> f = fields(text);
  if (f.size() != 10 || f[0] != version || !is_hash(f[2])) return false;
  for (int i : {1, 3, 4, 5})
    if (shader_check_field(f[size_t(i)], SHADER_DRIVER_TEXT_MAX) != f[size_t(i)]) return false;
  drawing_mark r;
  if (!read_size(f[6], &r.size) || !read_seconds(f[7], &r.own) || !read_seconds(f[8], &r.clock) ||
      !read_seconds(f[9], &r.bound) || r.bound < bound_min)
    return false;
  r.name = f[1];
  r.hash = f[2];
  r.driver = {std::string(f[3]), std::string(f[4]), std::string(f[5])};
  *m = std::move(r);
  return true;
}
