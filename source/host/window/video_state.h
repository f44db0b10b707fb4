// The video output's state, shared by the files of the window module
// (opening and events, drawing, shaders). Not for the rest of the program.
#pragma once

#include "host/shader_checks.h"
#include "host/shader_text.h"
#include "host/window/video.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <set>
#include <string>
#include <vector>

inline constexpr int VIDEO_EXTERNAL_MAX = 64;
struct video_external_entry {
  std::string path;  // folder + "/" + file name
  std::string name;  // the file name without its ending: shown, and the choice's name
};

// A uniform of an external program and the type it was declared with, so
// that values go through the matching glUniform call.
struct video_uniform {
  std::string name;
  GLenum type = 0;
  GLint size = 1;       // elements of an array
  GLint location = -1;  // looked up once, when the program is built
};

// A texture unit given to a sampler of an external program that the
// program does not supply: plain 2D samplers read a transparent picture,
// the others no texture.
struct video_unit {
  GLint unit = 0;
  bool blank = false;
};

struct video_state {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool sdl_started = false;
  int window_w = 0, window_h = 0;  // drawable size
  bool size_read = false;          // since the last frame was drawn
  int game_w = 0, game_h = 0;
  int tex_w = 0, tex_h = 0;        // game texture size
  int overlay_w = 0, overlay_h = 0;        // 0: no overlay
  int overlay_tex_w = 0, overlay_tex_h = 0;  // its texture keeps its storage when removed
  bool fullscreen = false;
  bool offscreen = false;  // the shader check's window, never shown
  unsigned frame = 0;
  bool gpu_wait = false;
  char shot_path[600] = {};

  GLuint game_tex = 0, overlay_tex = 0, vao = 0, vbo = 0;
  GLuint builtin[3] = {};
  bool builtin_failed[3] = {};  // reported once; cleared when the preset changes
  GLuint overlay_prog = 0;
  bool overlay_failed = false;
  GLuint enabled_attribs[2] = {};
  int enabled_attrib_count = 0;

  std::string shader_folder;
  std::vector<video_external_entry> externals;
  GLuint external_prog = 0;
  std::string external_built;  // name of the program in external_prog
  std::vector<video_uniform> external_uniforms;
  std::vector<video_unit> external_units;     // units 1, 2, ... of its other samplers
  GLuint blank_tex = 0;                       // 1 x 1, transparent
  std::set<std::string> externals_reported;   // files whose missing uniforms were logged
  shader_param params[SHADER_PARAM_MAX] = {};
  int param_count = 0;
  unsigned external_drawn_frame = 0;  // the last frame drawn with external_prog
  // The frame external_prog was built in: its FrameCount counts from 1 there.
  unsigned external_frame_base = 0;  // FrameCount = frame - this
  bool frames_from_draw = false;      // ... set at its next draw: its first draw was made aside
  std::string unguarded;              // the chosen shader whose marker could not be written
  bool build_waits = false;           // its build waits for one frame drawn without it

  std::vector<uint8_t> reduced;  // 320 x 200 shader input, kept for reuse
  int texture_specs = 0;         // how often the game texture was re-specified
  int size_reads = 0;            // round trips to the X server for the drawable size
};

extern video_state g_video;

void video_set_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The drawable's size into window_w and window_h: on X11 the window's own
// (video_x11_size.cpp), as SDL's answer can be the desktop's for a
// fullscreen request nobody carried out, before and after leaving it;
// SDL's elsewhere. Read once a frame: on X11 each read is a round trip to
// the server, which may be far away. Drawing a frame, a resize event and a
// fullscreen change make the next call read it again.
void video_read_drawable_size();
// The window is hidden or minimized (as its last events said): nobody sees
// what would be drawn. Never for the shader check's window.
bool video_window_unseen();
bool video_x11_size(SDL_Window* window, int* w, int* h);
// On X11: a lost display ends the program at once with status 1 and a log
// line (video_x11_lost.cpp).
void video_x11_watch_display();
// On X11, from the window's opening to its closing: the window closed
// while the main thread may be stuck asks the end watch to end the program
// (video_x11_close.cpp). Nothing elsewhere.
void video_x11_close_watch_start(SDL_Window* window);
void video_x11_close_watch_stop();
bool video_has_error();

// External shaders (video_external.cpp).
struct video_shader_list {
  int files = 0;     // the shader files the folder holds
  std::string kept;  // the name the file keep names is offered under; "" none
};
// Offers the shaders folder's files in g_video.externals, the one keep names
// (a name this version gives, or the cut one an older version stored) among
// them (video_shader_list.cpp).
video_shader_list video_list_folder(const std::string& keep);
const video_external_entry* video_find_external(const char* name);
// Draws the game texture with the chosen external shader, building it when
// the choice changed; false when none is chosen or it cannot be built (the
// choice is then cleared and the error text set).
bool video_draw_external(int out_w, int out_h);
// Deletes the program built for the external shader.
void video_forget_external();
// The preset draws in place of the chosen shader for the rest of the run;
// the player's choice stays, for the options.
void video_draw_preset_instead();
// Removes this run's marker file: once the program's first draw (its
// warm-up) has finished, and when the video closes (a run that closes it
// was not lost in the driver).
void video_unmark_build();
// The frame watch's thread, ending the program in the first draw made
// with the file (its warm-up), with a verdict kept that says more than the marker would;
// the main thread may still be in that frame.
void video_unmark_build_at_end();
void video_list_shaders(const char* folder);

// The watch over the drawing with an external shader
// (video_draw_watch.cpp). Each frame drawn with the program is watched
// from its draw (begin) until the driver has finished it (drawn); a
// screenshot and the swap come after. End: the frame is over. The first
// draw of a program, its warm-up into one pixel just after its build (the
// driver may still be building it), is given what its check measured of
// it on top of the bound, and is watched only after a check passed (checks
// are off only in tests of the drawing itself); the picture's frames all
// have the bound alone.
void video_draw_watch_begin(bool elsewhere = false);
// The time a test makes each watched frame take longer, in ms.
double video_draw_watch_sleep_ms();
void video_draw_watch_drawn();
void video_draw_watch_end();
// This frame is watched (between begin and drawn).
bool video_draw_watch_judging();
// The external program is deleted: the next one's frames are its first.
void video_draw_watch_forget();
// video_close: the watch's thread stops.
void video_draw_watch_close();
// The size of the picture that the next watched frame draws.
void video_draw_watch_size(int w, int h);
// A frame has not ended: `own` seconds of its own time (the bound: it
// froze), `clock` by the clock (at the clock's bound with less own time:
// on a crowded machine). Logged, and the file's verdict kept for the
// driver it drew on; where none is kept, the frame's mark stands with
// these times for the next start. The watch's thread calls it before the
// program ends; tests call it alone.
void video_draw_watch_frozen(double own, double clock);
// The external shader file a watched frame draws with.
struct watched_file {
  std::string name, path;
  std::string hash;  // "" when its bytes were not held (checks off)
  shader_driver driver;
  shader_size checked;  // the picture its check drew; none when not known
};
// A frame drawn with a file that has not ended, as the watch saw it.
struct frozen_frame {
  watched_file file;
  shader_size size;     // of the frame's picture
  double own = 0, clock = 0;
  double bound = 0, more = 0;  // its bound of own time, and what it had beyond
};
// Its verdict kept in the verdicts file ("" keeps none) and logged (video_frozen_verdict.cpp): at the
// bound of its own time it froze (in a picture larger than its check's,
// too heavy there). Short of it, at the clock's bound, the machine kept it
// from running: no verdict, its own time judged from its mark at the next
// start. True when a verdict was kept.
bool video_keep_frozen_verdict(const frozen_frame& f, const std::string& verdicts);
// What the last run left, judged at the start (video_last_run.cpp): the
// mark of a long frame at mark_path ("" none), its verdict kept in the
// verdicts file ("" keeps none).
void video_judge_last_run(const std::string& verdicts, const std::string& mark_path);
// The build marker the last run left, with the file's hash: its verdict.
// False when it leaves the file to its kept verdicts (none, or one now
// kept for it); true when the file is left out at this start by the
// marker alone (its verdict could not be kept).
struct shader_build_marker;
bool video_judge_build_marker(const shader_build_marker& b);

// The shader check's side of the drawing (video_check.cpp).
enum class check_step { build, wait, refuse };
bool video_checks_on();
// A shader was chosen (video_use_external): its check begins, or its
// verdict is looked up; "" ends any check. Nothing while checks are off.
void video_check_choose(const char* name);
// What the draw does with the chosen shader, whose program is not built:
// build it, wait for its check (the built-in program draws), or give it up.
check_step video_check_step(const char* name);
// The file's bytes as they were read for its check, which are what is
// built; null when none are held for that name.
const std::string* video_check_bytes(const char* name);
// What the check built of it, as the driver's program binary of *format
// (from this start's check, or kept from an earlier one's): the program
// takes it instead of building the text on its drawing thread. Null when
// there is none (the driver gives no binary, or did not take it back).
const std::string* video_check_binary(const char* name, GLenum* format);
// The driver did not take the binary back: a kept one goes, and the file
// is checked again (wait); a fresh check's one makes the driver one with
// no binary form for the file: built here within the build's bounds
// (build), or not used (refuse).
check_step video_check_binary_refused();
// Whether the driver gives a program's binary and takes it back
// (GL_ARB_get_program_binary with at least one format; Mesa offers one
// only while its shader cache is on). Never under BKM_SHADER_NO_BINARY=1.
bool video_binaries_offered();
// A shader too heavy for a picture of w x h: its kept freeze limits it to
// smaller pictures, or its frames there are foretold to take too long
// (video_too_heavy_at). True (logged once each time it becomes so) while
// the picture is that large, and the built-in program draws instead.
bool video_check_held_back(const char* name, int w, int h);
// Whether a file checked in a picture of checked, and frozen in one of
// limit, is too heavy for a picture: one of at least half the frozen
// one's pixels, unless no larger than its check's.
bool video_held_back_at(shader_size checked, shader_size limit, shader_size picture);
// Whether frames of a file are too heavy for a picture before one is drawn
// there (video_size_rule.cpp): `expected` is the own time a frame there is
// foretold to take (shader_cost_expected; negative: not known), `bound`
// the frame watch's. Too heavy from half the bound on; when nothing
// foretells it, any picture of more pixels than its check's.
bool video_too_heavy_at(double expected, double bound, shader_size checked, shader_size picture);
// The frame watch's bound on a frame's own time, in seconds.
double video_draw_watch_bound();
// The size of picture the shader's check drew, now or at an earlier
// start; none when not known.
shader_size video_check_checked_size(const char* name);
// The shader is tried once more after the last run ended in a frame drawn
// with it a little beyond its usual cost (its kept verdict, a crowded
// machine's).
bool video_check_on_trial(const char* name);
// What the check measured of the chosen file's first draw (its build and
// a draw into a pixel, in CPU seconds, now or at an earlier start): the
// first draw's allowance on top of the frame watch's bound, within the
// build's bound (a costlier file is not drawn: video_check_first_draw_here).
// 0 when not known.
double video_check_first_draw_seconds();
// The picture waits for the file's first draw: true when its check
// measured that within the build's bound (or did not measure it); else
// false, the file refused with its figure.
bool video_check_first_draw_here(const char* name);
// video_close: any check ends, its process with it.
void video_check_close();
// The check process: the bytes it checks under the shader's name.
void video_check_hold(const char* name, std::string bytes);
// video_open for the check process: a hidden window, no shaders folder.
int video_open_hidden(int w, int h);

// Shader side of drawing (video_shaders.cpp).
// The built-in program (0 plain, 1 scanlines, 2 CRT), built on first use; 0
// when it does not build.
GLuint video_builtin_program(int index);
GLuint video_compile_program(const char* vertex, const char* fragment);
// Draws the game texture into the current viewport with the chosen shader.
void video_draw_game(int out_w, int out_h);
void video_draw_overlay();
void video_delete_programs();
// Binds the quad for a program: the built-in layout or the external one.
void video_bind_quad(GLuint program, bool external);
// Points the program's attributes into the quad's buffer, bound with its
// vertex array: the attributes it enabled, in `enabled` (2 at most).
int video_point_quad(GLuint program, bool external, GLuint* enabled);
// The built-in quad (x, y, u, v) as a strip, then the external shaders'
// layout of the same corners: (x, y, 0, 1) and (u, v, 0, 1).
inline constexpr float video_quad_vertices[] = {
    -1, -1, 0, 1,  1, -1, 1, 1,  -1, 1, 0, 0,  1, 1, 1, 0,
    -1, -1, 0, 1, 0, 1, 0, 1,  1, -1, 0, 1, 1, 1, 0, 1,
    -1, 1, 0, 1, 0, 0, 0, 1,   1, 1, 0, 1, 1, 0, 0, 1,
};
// The uniforms the drawing sets on the program in use, through these
// locations: the fixed ones for a picture of out_w x out_h at frame count
// `frame`, and the file's parameters.
void video_set_uniforms(const std::vector<video_uniform>& uniforms, const shader_param* params, int param_count,
                        int out_w, int out_h, float frame);

// A program's first draw, off the picture (video_first_draw.cpp). Started,
// while none goes on, for the chosen file just built from its check's
// build, with what its check drew first: false where it cannot be (no
// build, no context of its own), and the main thread makes that draw.
bool video_first_draw_start(const char* name, shader_size told);
// Main thread: no such draw goes on (one over is ended here: its frame
// for the watch, the build's marker).
bool video_first_draw_over();
bool video_first_draw_running();
// video_close: a draw going on is waited for (the end watch bounds it), and
// the context goes.
void video_first_draw_close();
// Writes the pending screenshot of the whole drawable.
void video_take_screenshot();
