// The build marker's lines, written and read.
#include "host/build_marker.h"

#include "platform/platform_end_watch.h"

#include <vector>

namespace {

// The version that opens the second line; a line with any other first field is not read, so the
// marker keeps only its name.
constexpr std::string_view version = "build1";
constexpr size_t name_max = 255;

// The names the end watch gives an end asked.
bool is_asked(std::string_view text) {
  // The five ends the end watch can name; an asked text outside them is written as "-" and refused
  // when read.
  for (end_reason why : {END_SIGTERM, END_SIGINT, END_TIME_LIMIT, END_WINDOW_CLOSED, END_DISPLAY_LOST})
    if (text == end_reason_name(why)) return true;
  return false;
}

// The second line: version, hash, vendor, renderer, version, asked ("-").
bool read_details(std::string_view line, shader_build_marker* b) {
  // Exactly six tab-separated fields. The vendor, renderer and version fields must already be in
  // the form shader_check_field gives, so any text it would shorten or change refuses the line.
  const std::vector<std::string_view> f = shader_check_split(line, '\t');
  if (f.size() != 6 || f[0] != version || !shader_check_is_hash(f[1])) return false;
  for (int i : {2, 3, 4})
    if (shader_check_field(f[size_t(i)], SHADER_DRIVER_TEXT_MAX) != f[size_t(i)]) return false;
  if (f[5] != "-" && !is_asked(f[5])) return false;
  b->hash = f[1];
  b->driver = {std::string(f[2]), std::string(f[3]), std::string(f[4])};
  b->asked = f[5] == "-" ? "" : std::string(f[5]);
  return true;
}

}  // namespace

std::string build_marker_format(const shader_build_marker& b) {
  std::string text = b.name + "\n";
  // Without a valid hash only the name line is written, which parse reads back as an older marker
  // with hash "".
  if (!shader_check_is_hash(b.hash)) return text;
  auto field = [](const std::string& t) { return shader_check_field(t, SHADER_DRIVER_TEXT_MAX); };
  return text + std::string(version) + '\t' + b.hash + '\t' + field(b.driver.vendor) + '\t' + field(b.driver.renderer) +
         '\t' + field(b.driver.version) + '\t' + (is_asked(b.asked) ? b.asked : "-") + '\n';
}

bool build_marker_parse(std::string_view text, shader_build_marker* b) {
  shader_build_marker r;
  const size_t end = text.find('\n');
  std::string_view name = text.substr(0, end);
  // With no newline the whole text is the name and there are no details.
  std::string_view rest = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  while (name.ends_with('\r')) name.remove_suffix(1);
  // A name of more than 255 characters, or one made only of carriage returns, refuses the marker.
  if (name.empty() || name.size() > name_max) return false;
  r.name = name;
  // Details are read only when the rest is exactly one line ending in a newline. A refused second
  // line still leaves r holding just the name and returns true; "a.glsl\r\n" gives name "a.glsl"
  // and hash "".
  if (rest.ends_with('\n') && rest.find('\n') == rest.size() - 1) read_details(rest.substr(0, rest.size() - 1), &r);
  *b = std::move(r);
  return true;
}
