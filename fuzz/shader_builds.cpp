// Fuzz target: a kept shader build on any bytes, read for the driver of
// the seed corpus. A build it takes names a text, has a binary within its
// bound, and written again gives back the very bytes it was read from.
#include "host/shader_builds.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const shader_driver driver{"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)",
                                    "4.5 (Compatibility Profile) Mesa 22.3.6"};
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  shader_build b;
  if (!shader_builds_parse(bytes, driver, &b)) return 0;
  if (!shader_check_is_hash(b.text) || b.binary.empty() || b.binary.size() > SHADER_BUILD_MAX) std::abort();
  if (shader_builds_format(driver, b) != bytes) std::abort();
  return 0;
}
