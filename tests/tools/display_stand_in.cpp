// Loaded into the program with LD_PRELOAD by the scripted runs: stands in
// for a graphics driver and a disk that hold the program up, and says on
// standard error when it did.
//   BKM_HOLD_HIDDEN_SWAP=1: a swap of a window that the program shows but
//     that is not mapped waits until the window is mapped again, as some
//     drivers do (a window made hidden, as the shader check's, is left be).
//   BKM_HOLD_SYNC=<trigger file>:<folder>:<seconds>: once the trigger file
//     exists, the next fsync of a file in the folder takes that many seconds
//     longer, and the trigger file goes.
// Plain code that links nothing, so that it loads into any build; SDL's and
// Xlib's functions are looked up in the program.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

template <typename Fn>
Fn find(void* where, const char* name) {
  return reinterpret_cast<Fn>(dlsym(where, name));
}

bool window_mapped(SDL_Window* window) {
  static auto flags = find<Uint32 (*)(SDL_Window*)>(RTLD_DEFAULT, "SDL_GetWindowFlags");
  if (!flags || (flags(window) & SDL_WINDOW_HIDDEN)) return true;
  static auto wm_info = find<SDL_bool (*)(SDL_Window*, SDL_SysWMinfo*)>(RTLD_DEFAULT, "SDL_GetWindowWMInfo");
  static auto attributes = find<Status (*)(Display*, Window, XWindowAttributes*)>(RTLD_DEFAULT, "XGetWindowAttributes");
  if (!wm_info || !attributes) return true;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!wm_info(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  XWindowAttributes a;
  if (!attributes(info.info.x11.display, info.info.x11.window, &a)) return true;
  return a.map_state == IsViewable;
}

}  // namespace

extern "C" void SDL_GL_SwapWindow(SDL_Window* window) {
  static auto real = find<void (*)(SDL_Window*)>(RTLD_NEXT, "SDL_GL_SwapWindow");
  if (getenv("BKM_HOLD_HIDDEN_SWAP") && !window_mapped(window)) {
    fprintf(stderr, "display stand-in: a swap waits for the hidden window\n");
    while (!window_mapped(window)) usleep(50000);
    fprintf(stderr, "display stand-in: the swap goes on\n");
  }
  real(window);
}

extern "C" int fsync(int fd) {
  static auto real = find<int (*)(int)>(RTLD_NEXT, "fsync");
  char held[PATH_MAX * 2 + 32];
  const char* hold = getenv("BKM_HOLD_SYNC");
  if (hold && strlen(hold) < sizeof held) {
    strcpy(held, hold);
    char* folder = strchr(held, ':');
    char* seconds = folder ? strchr(folder + 1, ':') : nullptr;
    if (seconds) {
      *folder++ = 0;
      *seconds++ = 0;
      char link[64], path[PATH_MAX] = {};
      snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      const size_t n = strlen(folder);
      if (readlink(link, path, sizeof path - 1) > 0 && !strncmp(path, folder, n) && path[n] == '/' &&
          unlink(held) == 0) {
        fprintf(stderr, "display stand-in: an fsync held for %s s: %s\n", seconds, path);
        usleep(static_cast<useconds_t>(atof(seconds) * 1e6));
      }
    }
  }
  return real(fd);
}
