// Fuzz target: the mark of a long frame on any bytes. A mark it takes has
// fields within their bounds, and written again reads back as written.
#include "host/drawing_mark.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  drawing_mark m;
  if (!drawing_mark_parse(std::string_view(reinterpret_cast<const char*>(data), size), &m)) return 0;
  for (const std::string* s : {&m.name, &m.driver.vendor, &m.driver.renderer, &m.driver.version})
    if (s->size() > SHADER_DRIVER_TEXT_MAX) std::abort();
  if (m.hash.size() != 64 || m.size.w < 1 || m.size.h < 1 || m.size.w > SHADER_SIZE_MAX ||
      m.size.h > SHADER_SIZE_MAX || !(m.bound > 0) || m.own < 0 || m.clock < 0)
    std::abort();
  // The times are written to the millisecond: once written, a mark reads
  // back to the same line.
  const std::string line = drawing_mark_format(m);
  drawing_mark back;
  if (!drawing_mark_parse(line, &back)) std::abort();
  if (drawing_mark_format(back) != line || back.name != m.name || back.hash != m.hash || back.size != m.size)
    std::abort();
  return 0;
}
