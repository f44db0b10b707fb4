// The programs the shader check built, kept in a folder of the user folder
// ("shader_builds") as the driver handed them back (program binaries): a
// later start loads the one of the file's bytes on its driver, and never
// builds a stranger's text on its own drawing thread. One file a build,
// named by the file's hash and a short hash of the driver
// ("HASH-DRIVER.bin"), written whole through a temporary file and a rename.
// Its head names the text it was built from (the file's hash again): a
// build copied under another file's name is not that file's. Read as
// hostile: a file that is not exactly as written here (its text, its
// driver, its length and the hash of its bytes) is no build. Builds whose
// shader file is gone, or of another driver, are removed.
#pragma once

#include "host/shader_checks.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The most a build may be; a larger one is not kept.
inline constexpr size_t SHADER_BUILD_MAX = size_t(64) << 20;

struct shader_build {
  std::string text;     // the hash of the shader file's bytes it was built from
  uint32_t format = 0;  // the driver's binary format
  std::string binary;
};

// "HASH-DRIVER.bin": the file's hash, then 16 hex digits of the driver's.
std::string shader_builds_name(std::string_view hash, const shader_driver& driver);

// The file's bytes, and what they hold; false for bytes that are not one.
std::string shader_builds_format(const shader_driver& driver, const shader_build& build);
bool shader_builds_parse(std::string_view bytes, const shader_driver& driver, shader_build* build);

// Keeps the build in the folder (named by its text), made when missing; 0
// (logged) on failure.
int shader_builds_keep(const char* folder, const shader_driver& driver, const shader_build& build);
// The build kept for the file on the driver; false when none reads whole,
// or the one there names another text (logged).
bool shader_builds_load(const char* folder, std::string_view hash, const shader_driver& driver, shader_build* build);
void shader_builds_forget(const char* folder, std::string_view hash, const shader_driver& driver);
// Removes the builds of another driver, those of files whose hash is not
// among `present` (every shader file of the folder, offered or not), and
// temporary files a writer left. Returns the number removed.
int shader_builds_prune(const char* folder, const shader_driver& driver, const std::vector<std::string>& present);
