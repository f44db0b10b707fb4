// Fuzz target: the shader check's verdict file on any bytes. What it reads
// is within its bounds, and written again reads back the same.
#include "host/shader_checks.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool same(const shader_check_entry& a, const shader_check_entry& b) {
  return a.hash == b.hash && a.driver == b.driver && a.verdict == b.verdict && a.amount == b.amount &&
         a.reason == b.reason && a.checked == b.checked && a.limit == b.limit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > SHADER_CHECKS_FILE_MAX) return 0;
  const std::vector<shader_check_entry> entries =
      shader_checks_parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (entries.size() > SHADER_CHECKS_KEPT) std::abort();
  for (const shader_check_entry& e : entries) {
    if (e.hash.size() != 64 || e.reason.size() > SHADER_REASON_MAX) std::abort();
    for (const std::string* s : {&e.driver.vendor, &e.driver.renderer, &e.driver.version})
      if (s->size() > SHADER_DRIVER_TEXT_MAX) std::abort();
    for (const shader_size& z : {e.checked, e.limit})
      if (z.w < 0 || z.h < 0 || z.w > SHADER_SIZE_MAX || z.h > SHADER_SIZE_MAX) std::abort();
    // A limit only on a freeze, with the size of its check.
    if (e.limit.known() && (e.verdict != shader_verdict::freeze || !e.checked.known())) std::abort();
    // One entry for a file on a driver.
    if (shader_checks_find(entries, e.hash, e.driver) != &e) std::abort();
  }
  const std::string text = shader_checks_format(entries);
  if (text.size() > SHADER_CHECKS_FILE_MAX) std::abort();
  const std::vector<shader_check_entry> back = shader_checks_parse(text);
  if (back.size() != entries.size()) std::abort();
  for (size_t i = 0; i < back.size(); ++i)
    if (!same(back[i], entries[i])) std::abort();
  return 0;
}
