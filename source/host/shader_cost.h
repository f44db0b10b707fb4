// What a frame drawn with an external shader costs: the own time of its
// frames (the part of their time the program had the processors it may
// use, as the frame watch counts a frame's), per pixel of the picture. A
// frame costs about its share of pixels, so the cost of frames at one size
// foretells it at another.
//
// Known from the frames its check drew (now, or at the earlier check whose
// verdict is kept) and from those drawn with it at this start, never from
// a frame that built it (the first with a program). The figure is the
// larger of the check's and the typical (median) frame of the last few
// drawn here, for a size rule sure of it; the judge of a long frame takes
// the costliest of them all. Holds one file at a time, the one chosen last (by the hash
// of its bytes): figures for another file start it anew.
//
// Any thread: the frame watch's thread reads it while the main thread
// draws and feeds it.
#pragma once

#include "host/shader_checks.h"
#include "platform/platform_cpu_wait.h"

#include <string_view>

// How many of the frames drawn at this start the median is taken of.
inline constexpr int shader_cost_frames_kept = 15;

// A frame of its check: `seconds` of own time at `size`. The file of hash
// `hash` is the one the figures are about from now on (another's are
// forgotten). A check's frame takes the place of an earlier check's.
void shader_cost_checked(std::string_view hash, double seconds, shader_size size);
// A frame drawn with the file at this start (not the one that built it):
// `own` seconds of its own time at `size`. Ignored for another file than
// the one of the last call with a hash, which it starts when there is none.
void shader_cost_drawn(std::string_view hash, double own, shader_size size);
// The own time, in seconds, a frame drawn with the file `hash` is expected
// to take in a picture of `size`; negative when not known (nothing drawn
// with it, or another file's figures held, or no size).
double shader_cost_expected(std::string_view hash, shader_size size);
// The own time, in seconds, the costliest frame of the file's check and of
// those drawn with it at this start would take in a picture of `size`:
// what a frame of the file may take, however seldom (a file whose every
// few frames are many times the others'). Negative when not known.
double shader_cost_costliest(std::string_view hash, shader_size size);
// What its check's frame cost, to keep with its verdict: the seconds at
// `*size`; false when no check's frame of that file is known.
bool shader_cost_of_check(std::string_view hash, double* seconds, shader_size* size);
// Forgets all (a run of its own, a test).
void shader_cost_forget();

// The own time of a frame, as measured where it is drawn: what the
// threads that draw it (the calling one and the driver's, as the frame
// watch takes them) ran and waited for a CPU from its beginning to its
// end, read from the kernel's figures (reading them costs a moment: for
// frames of a few milliseconds, the clock's time is near enough).
struct shader_cost_span {
  thread_scheds at;
  double began = 0;
  double cores = 1;
};
void shader_cost_span_begin(shader_cost_span* span);
// The frame's own time so far, in seconds.
double shader_cost_span_own(const shader_cost_span& span);
