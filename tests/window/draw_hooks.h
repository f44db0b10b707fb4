// test_window is linked so that the program's swaps and fsyncs go through
// stand-ins (draw_hooks.cpp) that call these hooks first when one is set:
// a test sees what stands at the moment of each, or holds it. A swap hook
// returns nothing; an fsync hook's result other than 0 is the error the
// sync fails with, and the sync is not made.
#pragma once

#include <SDL.h>

#include <functional>

extern std::function<void(SDL_Window*)> swap_hook;
extern std::function<int(int fd)> window_fsync_hook;
