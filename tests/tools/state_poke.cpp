// Writes a machine state file with some of its RAM changed, for a script
// that starts the program from a given moment:
//   state_poke <from> <to> <address>=<value> ...
// address in hexadecimal ("2DA"); the value in hexadecimal, a word when it
// has four digits or fewer, a long when five to eight. Exits with 1 when
// the state cannot be read or written, 2 on a bad argument.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/machine_state.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  state_ptr s(state_new());
  if (!s || !state_read_file(s.get(), argv[1])) return 1;
  for (int i = 3; i < argc; ++i) {
    const char* eq = std::strchr(argv[i], '=');
    if (!eq) return 2;
    char* end = nullptr;
    const unsigned long address = std::strtoul(argv[i], &end, 16);
    if (end != eq) return 2;
    const size_t digits = std::strlen(eq + 1);
    const unsigned long value = std::strtoul(eq + 1, &end, 16);
    if (digits == 0 || digits > 8 || *end) return 2;
    const int bytes = digits > 4 ? 4 : 2;
    if (address + bytes > ram_size) return 2;
    for (int b = 0; b < bytes; ++b) s->ram[address + b] = static_cast<u8>(value >> (8 * (bytes - 1 - b)));
  }
  return state_write_file(s.get(), argv[2]) ? 0 : 1;
}
