// The kept builds of checked shader files: their files, read and written,
// and the folder kept to the files and the driver there are.
#include "host/shader_builds.h"

#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Version 2 names the text its build is of on the line after the head;
// version 1 did not, and its builds are made again.
constexpr std::string_view head = "Brakmoor shader build 2\n";
constexpr std::string_view unnamed_head = "Brakmoor shader build 1\n";
constexpr std::string_view suffix = ".bin";
constexpr size_t driver_hash_digits = 16;
// The head, the text's line, the driver's line and the line of the
// binary's form.
constexpr size_t lines_max = head.size() + 65 + 3 * SHADER_DRIVER_TEXT_MAX + 100;

std::string driver_line(const shader_driver& d) { return d.vendor + '\t' + d.renderer + '\t' + d.version + '\n'; }

std::string driver_hash(const shader_driver& d) { return shader_file_hash(driver_line(d)).substr(0, driver_hash_digits); }

std::string path_of(const char* folder, std::string_view hash, const shader_driver& driver) {
  return std::string(folder) + "/" + shader_builds_name(hash, driver);
}

// Digits only, no sign, no leading zero, at most max.
bool read_number(std::string_view text, uint64_t max, uint64_t* value) {
  if (text.empty() || text.size() > 20 || (text[0] == '0' && text.size() > 1)) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    if (v > (max - uint64_t(c - '0')) / 10) return false;
    v = v * 10 + uint64_t(c - '0');
  }
  *value = v;
  return true;
}

bool cut_line(std::string_view* bytes, std::string_view* line) {
  const size_t end = bytes->find('\n');
  if (end == std::string_view::npos) return false;
  *line = bytes->substr(0, end);
  bytes->remove_prefix(end + 1);
  return true;
}

struct prune_walk {
  std::string folder;
  std::string driver;
  const std::vector<std::string>* present;
  std::vector<std::string> stale;
};

bool stale_build(std::string_view name, const prune_walk& walk) {
  if (!name.ends_with(suffix)) return false;
  name.remove_suffix(suffix.size());
  const std::vector<std::string_view> parts = shader_check_split(name, '-');
  if (parts.size() != 2 || !shader_check_is_hash(parts[0])) return false;
  if (parts[1] != walk.driver) return true;
  for (const std::string& hash : *walk.present)
    if (hash == parts[0]) return false;
  return true;
}

int listed(const char* name, void* user) {
  auto* walk = static_cast<prune_walk*>(user);
  const std::string path = walk->folder + "/" + name;
  if (stale_build(name, *walk) || (write_temp_target_length(name) > 0 && write_temp_abandoned(path.c_str())))
    walk->stale.push_back(path);
  return 1;
}

}  // namespace

std::string shader_builds_name(std::string_view hash, const shader_driver& driver) {
  return std::string(hash) + "-" + driver_hash(driver) + std::string(suffix);
}

std::string shader_builds_format(const shader_driver& driver, const shader_build& build) {
  std::string text(head);
  text += build.text + '\n';
  text += driver_line(driver);
  text += std::to_string(build.format) + '\t' + std::to_string(build.binary.size()) + '\t' +
          shader_file_hash(build.binary) + '\n';
  return text + build.binary;
}

bool shader_builds_parse(std::string_view bytes, const shader_driver& driver, shader_build* build) {
  std::string_view line;
  if (!bytes.starts_with(head)) return false;
  bytes.remove_prefix(head.size());
  if (!cut_line(&bytes, &line) || !shader_check_is_hash(line)) return false;
  const std::string_view text = line;
  if (!cut_line(&bytes, &line) || std::string(line) + '\n' != driver_line(driver)) return false;
  if (!cut_line(&bytes, &line)) return false;
  const std::vector<std::string_view> f = shader_check_split(line, '\t');
  uint64_t format = 0, length = 0;
  if (f.size() != 3 || !read_number(f[0], UINT32_MAX, &format) || !read_number(f[1], SHADER_BUILD_MAX, &length))
    return false;
  if (length == 0 || length != bytes.size() || shader_file_hash(bytes) != f[2]) return false;
  build->text = text;
  build->format = uint32_t(format);
  build->binary.assign(bytes);
  return true;
}

int shader_builds_keep(const char* folder, const shader_driver& driver, const shader_build& build) {
  if (!shader_check_is_hash(build.text) || build.binary.empty() || build.binary.size() > SHADER_BUILD_MAX) return 0;
  if (!port_mkdir(folder)) {
    host_log("Shader builds: the folder %s cannot be made: %s", folder, std::strerror(errno));
    return 0;
  }
  const std::string text = shader_builds_format(driver, build);
  return write_file(path_of(folder, build.text, driver).c_str(), text.data(), text.size());
}

bool shader_builds_load(const char* folder, std::string_view hash, const shader_driver& driver, shader_build* build) {
  const std::string path = path_of(folder, hash, driver);
  if (!file_exists(path.c_str())) return false;
  size_t size = 0;
  char* data = read_file(path.c_str(), &size, lines_max + SHADER_BUILD_MAX);
  if (!data) return false;
  const std::string_view bytes(data, size);
  const bool read = shader_builds_parse(bytes, driver, build);
  const bool unnamed = !read && bytes.starts_with(unnamed_head);
  free(data);
  if (unnamed)
    host_log("Shader builds: %s was kept by an older version, which did not name the text it was built from; the "
             "file is checked again",
             path.c_str());
  else if (!read)
    host_log("Shader builds: %s is not a whole build; the file is checked again", path.c_str());
  else if (build->text != hash)
    host_log("Shader builds: %s is the build of another text (of hash %.16s), not of this file's; the file is "
             "checked again",
             path.c_str(), build->text.c_str());
  return read && build->text == hash;
}

void shader_builds_forget(const char* folder, std::string_view hash, const shader_driver& driver) {
  std::remove(path_of(folder, hash, driver).c_str());
}

int shader_builds_prune(const char* folder, const shader_driver& driver, const std::vector<std::string>& present) {
  if (!dir_exists(folder)) return 0;
  prune_walk walk{folder, driver_hash(driver), &present, {}};
  port_list_files(folder, "", listed, &walk);
  int removed = 0;
  for (const std::string& path : walk.stale) {
    if (std::remove(path.c_str()) != 0) continue;
    ++removed;
    host_log("Shader builds: removed %s (its shader file is gone, or it is another driver's)", path.c_str());
  }
  return removed;
}
