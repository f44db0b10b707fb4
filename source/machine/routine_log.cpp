/*
 * Formats a routine's line, cut at 1023 characters, and passes it to host_log as plain text.
 */
#include "machine/routine_log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

void routine_log(const char* fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  host_log("%s", line);
}
