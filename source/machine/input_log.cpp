// The input log: a fixed array in logging order. A full log keeps its newer
// half, so logging never allocates.
#include "machine/input_log.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "machine/cpu.h"
#include "machine/tos.h"
#include "platform/platform.h"

namespace {

// Entries in logging order; only the first n_input_log are live.
input_log_entry input_log[input_log_capacity];
int n_input_log;

// Moves the last n_input_log - k entries to the front; k must not exceed the count.
void drop_front(int k) {
  std::memmove(input_log, input_log + k, sizeof(input_log_entry) * (n_input_log - k));
  n_input_log -= k;
}

} // namespace

void tos_ilog(int type, int a, int b) {
  // A full log of 20000 entries keeps its newer 10000, so the new entry lands at index 10000.
  if (n_input_log >= input_log_capacity) drop_front(input_log_capacity / 2);
  input_log[n_input_log++] = {tos.vbl, static_cast<char>(type), a, b};
}

// Scans from the front and relies on VBL order: with VBLs 3, 7, 9 and v = 8, the first two go.
void tos_ilog_trim(u32 v) {
  int k = 0;
  while (k < n_input_log && input_log[k].vbl < v) ++k;
  if (k > 0) drop_front(k);
}

// Compacts in place, keeping order, and checks every entry, not only the front.
void tos_ilog_rewind(u32 v) {
  int kept = 0;
  for (int i = 0; i < n_input_log; ++i)
    if (input_log[i].vbl < v) input_log[kept++] = input_log[i];
  n_input_log = kept;
}

void tos_ilog_clear() { n_input_log = 0; }

int tos_ilog_write(const char* path, u32 start_vbl) {
  if (!path) return 0;
  std::string text;
  char line[64];
  std::snprintf(line, sizeof line, "0 F 1 %d\n0 F 0 %d\n", g_cpu.patch_flags[1], g_cpu.patch_flags[0]);
  text += line;
  for (int i = 0; i < n_input_log; ++i) {
    const input_log_entry& e = input_log[i];
    if (e.vbl < start_vbl) continue;
    // Times are relative to start_vbl: an entry at VBL 1500 with start 1000 is written as 500.
    std::snprintf(line, sizeof line, "%u %c %d %d\n", e.vbl - start_vbl, e.type, e.a, e.b);
    text += line;
  }
  return write_file(path, text.data(), text.size());
}

int tos_ilog_count() { return n_input_log; }
const input_log_entry* tos_ilog_entries() { return input_log; }
