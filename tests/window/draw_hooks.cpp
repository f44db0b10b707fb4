// The stand-ins of draw_hooks.h, in place of the program's calls to the
// real functions (-Wl,--wrap).
#include "draw_hooks.h"

#include <cerrno>

std::function<void(SDL_Window*)> swap_hook;
std::function<int(int fd)> window_fsync_hook;

extern "C" void __real_SDL_GL_SwapWindow(SDL_Window* window);
extern "C" void __wrap_SDL_GL_SwapWindow(SDL_Window* window) {
  if (swap_hook) swap_hook(window);
  __real_SDL_GL_SwapWindow(window);
}

extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
  if (window_fsync_hook)
    if (const int error = window_fsync_hook(fd)) {
      errno = error;
      return -1;
    }
  return __real_fsync(fd);
}
