// The shader check's verdict file: its lines, read and written, and the
// hash that names a file's content.
#include "host/shader_checks.h"

#include "graphics/content_hash.h"
#include "platform/platform.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

namespace {

// A line without sizes is "v1" (as older versions wrote every line, and
// still read it); one with them is "v2", with the size its check drew and
// the size a freeze limits it to ("-" none) after the verdict; one that
// also knows what a frame of its check cost is "v3", with that in ms after
// the sizes; one that also knows what building it took is "v4", with the
// frame's time ("-" not known), the build's CPU time (ms) and memory (MB),
// and "binary" where the driver's build of it was kept ("-" not). Older
// versions skip the lines they do not know.
constexpr std::string_view header =
    "# Brakmoor shader checks, by tabs: v1, file hash, verdict, driver vendor, renderer, version, reason; "
    "or v2, file hash, verdict, size checked at, size it froze at, driver vendor, renderer, version, reason; "
    "or v3, as v2 with a frame's time at the size checked (ms) after the sizes; "
    "or v4, as v3 with the frame's time or -, then the build's CPU time (ms), its memory (MB), binary or -";
constexpr std::string_view line_version = "v1";
constexpr std::string_view sized_line_version = "v2";
constexpr std::string_view costed_line_version = "v3";
constexpr std::string_view built_line_version = "v4";

// This program's recordings, one at a time: the flock of the lock file
// keeps other programs out, and this keeps out the watch's thread, which
// must not wait for ever on a main thread stuck inside one.
std::timed_mutex recording_here;

struct verdict_name {
  shader_verdict verdict;
  std::string_view name;
  bool amount;  // followed by ":<number>"
};
constexpr verdict_name verdict_names[] = {
    {shader_verdict::ok, "ok", false},      {shader_verdict::memory, "memory", true},
    {shader_verdict::time, "cpu", true},   {shader_verdict::crash, "crash", true},
    {shader_verdict::build, "build", false}, {shader_verdict::report, "report", false},
    {shader_verdict::freeze, "freeze", true},  {shader_verdict::crowded, "crowded", true},
    {shader_verdict::ended, "ended", true},   {shader_verdict::building, "building", false},
};
constexpr int amount_max = 9999999;

bool is_field(std::string_view text, size_t max) {
  return text.size() <= max &&
         std::none_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; });
}

// "1" to "9999999", digits only.
bool read_amount(std::string_view text, int* amount) {
  if (text.empty() || text.size() > 7 || text[0] == '0') return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *amount = value;
  return true;
}

// "WIDTHxHEIGHT" of 1 to SHADER_SIZE_MAX each, digits only; "-" for none.
bool read_size(std::string_view text, shader_size* size) {
  *size = {};
  if (text == "-") return true;
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  int w = 0, h = 0;
  if (!read_amount(text.substr(0, x), &w) || !read_amount(text.substr(x + 1), &h)) return false;
  if (w > SHADER_SIZE_MAX || h > SHADER_SIZE_MAX) return false;
  *size = {w, h};
  return true;
}

std::string size_text(shader_size size) {
  if (!size.known()) return "-";
  return std::to_string(std::min(size.w, SHADER_SIZE_MAX)) + "x" + std::to_string(std::min(size.h, SHADER_SIZE_MAX));
}

// What a line can hold: a limit only on a freeze, and only with the size
// of the check it was found larger than.
bool sizes_fit(const shader_check_entry& e) {
  return !e.limit.known() || (e.verdict == shader_verdict::freeze && e.checked.known());
}

bool read_verdict(std::string_view text, shader_check_entry* e) {
  const size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  for (const verdict_name& v : verdict_names) {
    if (v.name != name) continue;
    if (v.amount != (colon != std::string_view::npos)) return false;
    e->verdict = v.verdict;
    e->amount = 0;
    return !v.amount || read_amount(text.substr(colon + 1), &e->amount);
  }
  return false;
}

// "0" to "9999999", digits only.
bool read_count(std::string_view text, int* count) {
  if (text == "0") {
    *count = 0;
    return true;
  }
  return read_amount(text, count);
}

// The v4 fields after the sizes: the frame's time or "-", the build's CPU
// time and memory, "binary" or "-".
bool read_build(const std::vector<std::string_view>& f, shader_check_entry* e) {
  if (f[5] != "-" && !read_amount(f[5], &e->frame_ms)) return false;
  if (!read_count(f[6], &e->build_ms) || !read_count(f[7], &e->build_mb)) return false;
  if (f[8] != "binary" && f[8] != "-") return false;
  e->binary = f[8] == "binary";
  return true;
}

bool read_line(std::string_view line, shader_check_entry* e) {
  std::vector<std::string_view> f = shader_check_split(line, '\t');
  const bool built = f.size() == 13 && f[0] == built_line_version;
  const bool costed = f.size() == 10 && f[0] == costed_line_version;
  const bool sized = built || costed || (f.size() == 9 && f[0] == sized_line_version);
  e->frame_ms = 0;
  e->build_ms = -1;
  e->build_mb = 0;
  e->binary = false;
  if (built) {
    if (!read_build(f, e)) return false;
    f.erase(f.begin() + 5, f.begin() + 9);
  }
  if (costed) {
    if (!read_amount(f[5], &e->frame_ms)) return false;
    f.erase(f.begin() + 5);
  }
  if (sized) {
    if (!read_size(f[3], &e->checked) || !read_size(f[4], &e->limit)) return false;
    f.erase(f.begin() + 3, f.begin() + 5);
  } else if (f.size() != 7 || f[0] != line_version) {
    return false;
  }
  if (!shader_check_is_hash(f[1]) || !read_verdict(f[2], e)) return false;
  // A v2 line has what only v2 can say.
  if (sized && (!e->checked.known() || !sizes_fit(*e))) return false;
  for (int i = 3; i < 6; ++i)
    if (!is_field(f[size_t(i)], SHADER_DRIVER_TEXT_MAX)) return false;
  if (!is_field(f[6], SHADER_REASON_MAX)) return false;
  e->hash = f[1];
  e->driver = {std::string(f[3]), std::string(f[4]), std::string(f[5])};
  e->reason = f[6];
  return true;
}

// A freeze found larger than its check keeps the freeze already kept
// when that covers more: one at every size, or from fewer pixels on. A
// verdict that knows no frame's cost keeps the one kept for the same
// check's size.
shader_check_entry merged(const std::vector<shader_check_entry>& entries, shader_check_entry entry) {
  const shader_check_entry* kept = shader_checks_find(entries, entry.hash, entry.driver);
  if (kept && entry.frame_ms <= 0 && entry.checked.known() && kept->checked == entry.checked)
    entry.frame_ms = kept->frame_ms;
  // Nor does what building it took change with its verdict.
  if (kept && entry.build_ms < 0) {
    entry.build_ms = kept->build_ms;
    entry.build_mb = kept->build_mb;
    entry.binary = kept->binary;
  }
  if (entry.verdict != shader_verdict::freeze || !entry.limit.known()) return entry;
  if (!kept || kept->verdict != shader_verdict::freeze) return entry;
  if (!kept->limit.known() || kept->limit.pixels() <= entry.limit.pixels()) return *kept;
  return entry;
}

int record_locked(const char* path, shader_check_entry entry) {
  std::vector<shader_check_entry> entries = shader_checks_load(path);
  shader_check_entry e = merged(entries, std::move(entry));
  shader_checks_put(&entries, std::move(e));
  return shader_checks_save(path, entries);
}

struct held_file_lock {
  int handle;
  ~held_file_lock() { file_unlock(handle); }
};

std::string verdict_text(const shader_check_entry& e) {
  for (const verdict_name& v : verdict_names)
    if (v.verdict == e.verdict)
      return std::string(v.name) + (v.amount ? ":" + std::to_string(std::clamp(e.amount, 1, amount_max)) : "");
  return "report";
}

}  // namespace

std::vector<shader_check_entry> shader_checks_parse(std::string_view text) {
  std::vector<shader_check_entry> entries;
  for (std::string_view line : shader_check_split(text, '\n')) {
    shader_check_entry e;
    if (read_line(line, &e)) shader_checks_put(&entries, std::move(e));
  }
  return entries;
}

std::string shader_checks_format(const std::vector<shader_check_entry>& entries) {
  std::string text(header);
  text += '\n';
  const size_t first = entries.size() > SHADER_CHECKS_KEPT ? entries.size() - SHADER_CHECKS_KEPT : 0;
  for (size_t i = first; i < entries.size(); ++i) {
    const shader_check_entry& e = entries[i];
    if (!shader_check_is_hash(e.hash)) continue;
    const bool built = e.checked.known() && e.build_ms >= 0;
    const bool costed = !built && e.checked.known() && e.frame_ms > 0;
    text += built    ? built_line_version
            : costed ? costed_line_version
            : e.checked.known() ? sized_line_version
                                : line_version;
    text += '\t' + e.hash + '\t' + verdict_text(e);
    if (e.checked.known()) text += '\t' + size_text(e.checked) + '\t' + size_text(sizes_fit(e) ? e.limit : shader_size{});
    if (costed) text += '\t' + std::to_string(std::min(e.frame_ms, amount_max));
    if (built) {
      text += '\t' + (e.frame_ms > 0 ? std::to_string(std::min(e.frame_ms, amount_max)) : std::string("-"));
      text += '\t' + std::to_string(std::clamp(e.build_ms, 0, amount_max)) + '\t' +
              std::to_string(std::clamp(e.build_mb, 0, amount_max)) + '\t' + (e.binary ? "binary" : "-");
    }
    for (const std::string* s : {&e.driver.vendor, &e.driver.renderer, &e.driver.version})
      text += '\t' + shader_check_field(*s, SHADER_DRIVER_TEXT_MAX);
    text += '\t' + shader_check_field(e.reason, SHADER_REASON_MAX) + '\n';
  }
  return text;
}

const shader_check_entry* shader_checks_find(const std::vector<shader_check_entry>& entries, std::string_view hash,
                                             const shader_driver& driver) {
  for (const shader_check_entry& e : entries)
    if (e.hash == hash && e.driver == driver) return &e;
  return nullptr;
}

void shader_checks_put(std::vector<shader_check_entry>* entries, shader_check_entry entry) {
  std::erase_if(*entries, [&](const shader_check_entry& e) { return e.hash == entry.hash && e.driver == entry.driver; });
  entries->push_back(std::move(entry));
  if (entries->size() > SHADER_CHECKS_KEPT)
    entries->erase(entries->begin(), entries->begin() + std::ptrdiff_t(entries->size() - SHADER_CHECKS_KEPT));
}

std::vector<shader_check_entry> shader_checks_load(const char* path) {
  if (!path || !*path || !file_exists(path)) return {};
  size_t size = 0;
  char* data = read_file(path, &size, SHADER_CHECKS_FILE_MAX);
  if (!data) return {};
  std::vector<shader_check_entry> entries = shader_checks_parse(std::string_view(data, size));
  free(data);
  return entries;
}

int shader_checks_save(const char* path, const std::vector<shader_check_entry>& entries) {
  if (!path || !*path) return 0;
  const std::string text = shader_checks_format(entries);
  return write_file(path, text.data(), text.size());
}

int shader_checks_record(const char* path, shader_check_entry entry) {
  if (!path || !*path) return 0;
  std::lock_guard<std::timed_mutex> here(recording_here);
  // Two programs may check shaders at once: without the lock, each would
  // save what it read before the other saved. The wait is the main
  // thread's: a few seconds, and the verdict is found again next start.
  held_file_lock lock{file_lock_within(path, shader_record_lock_seconds)};
  if (lock.handle < 0) {
    host_log("Shader checks: the verdict on the file of hash %.16s is not recorded in %s: its lock could not be had; "
             "that file is checked again at its next use",
             entry.hash.c_str(), path);
    return 0;
  }
  return record_locked(path, std::move(entry));
}

shader_record_result shader_checks_record_within(const char* path, shader_check_entry entry, double seconds) {
  if (!path || !*path) return shader_record_result::unwritten;
  std::unique_lock<std::timed_mutex> here(recording_here, std::defer_lock);
  if (!here.try_lock_for(std::chrono::duration<double>(seconds))) return shader_record_result::busy_here;
  held_file_lock lock{file_lock_within(path, seconds)};
  // Saved without the lock, the verdict could take the place of one that
  // the lock's holder is saving.
  if (lock.handle < 0) return shader_record_result::busy_there;
  return record_locked(path, std::move(entry)) ? shader_record_result::kept : shader_record_result::unwritten;
}

std::string shader_file_hash(std::string_view bytes) {
  b2_state s;
  b2_init_digest(&s, B2_LONG_DIGEST);
  b2_update(&s, bytes.data(), bytes.size());
  char out[B2_LONG_HASH_TEXT];
  b2_hex(&s, out);
  return out;
}

std::vector<std::string_view> shader_check_split(std::string_view line, char by) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = line.find(by);
    parts.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return parts;
    line.remove_prefix(at + 1);
  }
}

bool shader_check_is_hash(std::string_view text) {
  return text.size() == 2 * B2_LONG_DIGEST &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string shader_check_field(std::string_view text, size_t max) {
  std::string field(text.substr(0, std::min(text.size(), max)));
  // A cut inside a character drops the character's first bytes too.
  if (text.size() > max && (uint8_t(text[max]) & 0xC0) == 0x80) {
    while (!field.empty() && (uint8_t(field.back()) & 0xC0) == 0x80) field.pop_back();
    if (!field.empty() && uint8_t(field.back()) >= 0xC0) field.pop_back();
  }
  for (char& c : field)
    if (uint8_t(c) < 0x20 || c == 0x7F) c = ' ';
  return field;
}
