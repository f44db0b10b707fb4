// The program's one window and everything drawn into it: an SDL2 window
// with an OpenGL 3.3 context, the game picture drawn through a shader into
// the output rectangle, an RGBA overlay (menus, start-up screens) blended
// over it, screenshots, and the window's events turned into Windows-style
// virtual-key codes. Main thread only, except video_key_down and
// video_has_focus, which the fast input thread may call.
#pragma once

#include <cstdint>

// ---- Window and video output ---------------------------------------------

enum video_event_kind {
  VIDEO_EV_QUIT = 0,
  VIDEO_EV_KEY = 1,
  VIDEO_EV_FOCUS = 3,
  VIDEO_EV_RESIZED = 4,
};

enum video_modifier {
  VIDEO_MOD_SHIFT = 1,
  VIDEO_MOD_CTRL = 2,
  VIDEO_MOD_ALT = 4,
};

// Keypad Enter gets a code of its own so that it can be told from Return.
inline constexpr int VK_KEYPAD_ENTER = 256 + 13;

struct video_event {
  int kind = 0;       // video_event_kind
  int key = 0;        // virtual-key code (key events)
  int down = 0;       // key: 1 pressed, 0 released; focus: 1 gained, 0 lost
  int modifiers = 0;  // video_modifier bits, either side
  int repeat = 0;     // 1 for a key repeat
};

// Opens the window (window_w x window_h), its GL context and the textures
// for a game picture of game_w x game_h, and lists the ".glsl" files of
// shader_folder (empty: none). Returns 1, or 0 with the error text set.
int video_open(int window_w, int window_h, int game_w, int game_h, const char* shader_folder);
// Releases everything video_open made. Safe to call twice.
void video_close();
// On X11 a lost display ends the program at once; fn (null: none) runs
// first, on the thread that found the loss, and must not use the display.
void video_on_display_lost(void (*fn)());

// One game frame of game_w x game_h RGB bytes, rows top first.
void video_upload(const uint8_t* rgb);
// An RGBA picture (not premultiplied) laid over the output rectangle; null
// or a zero size removes it.
void video_overlay(const uint8_t* rgba, int w, int h);
// The output rectangle in drawable pixels, y from the top, for the window's
// size as it is now.
void video_rect(int* x, int* y, int* w, int* h);
// Draws one frame and swaps. Returns 1 when it swapped, 0 when nothing was
// drawn (no window, or a minimised one with no drawable), so that a loop
// that relies on the swap to pace itself knows to sleep instead.
int video_draw();

// The next event of interest: 1 with the event filled, 0 when none is left.
int video_poll(video_event* event);
// 1 while the key with that virtual-key code is held (any code of the
// scancode table, and 17 for either Ctrl).
int video_key_down(int vk);
// The virtual-key code of an SDL scancode, 0 for keys without one.
int video_vk_of_scancode(int scancode);

void video_set_fullscreen(int on);
int video_is_fullscreen();
int video_has_focus();
void video_title(const char* text);
// The refresh rate of the window's display; without a window, of the first
// display. 60 when none is reported.
int video_refresh_hz();
// Asks for a PNG of the whole drawable at the next video_draw. Returns 1.
int video_screenshot(const char* path);
void video_set_glfinish(int on);
int video_get_glfinish();
// 1 when there is no GL context.
int video_is_software();

// The last error text, moved out (null when there is none). The text stays
// valid until the next call.
const char* video_take_error();

// ---- Shaders and presets ---------------------------------------------------

// What the game picture is drawn with.
struct video_cfg {
  char preset[24];    // "None", "Scanlines", "Soft CRT", "Full CRT" or "Custom"
  int filter;         // 0 sharp, 1 smooth, 2 sharp bilinear
  int aspect;         // 0 "Original 4:3", 1 "Square pixels 16:10", 2 "Stretch", 3 "Integer"
  char external[256];  // the chosen external shader's name, "" = none (a file name is at most 255 bytes)
  float p_scan, p_mask, p_curv, p_bright, p_vig, p_bloom;
  int source;         // for pictures >= 640 wide: 0 whole, 1 averaged, 2 sampled to 320 x 200
};
extern video_cfg vcfg;

// Selects one of the four named presets (the parameters; the scaling
// filter stays); any other name changes nothing.
void video_set_preset(const char* name);
// Chooses an external shader by its name ("" = none), as the player
// does; it is built at the next draw.
void video_use_external(const char* name);
// The player's choice of a shader that this start does not draw (the last
// run was lost in its build): the preset draws, and the options keep it.
void video_keep_external_unused(const char* name);
// Lists the shaders folder again with the options' stored choice on
// offer, whatever its place by name, when its file is there; logs how many
// files the list leaves out. Returns the name the stored one is offered
// under ("" none; it differs for a name an older version cut), valid until
// the next call.
const char* video_offer_external(const char* name);
int video_external_count();
const char* video_external_name(int i);  // "" out of range

// The file written when an external shader is chosen and removed once a
// frame drawn with it has finished ("" = none): the program cannot bound
// the driver's build (compile, link, and the code most drivers generate at
// the first draw), but a run lost inside it leaves the file.
void video_set_build_marker(const char* path);
// The display name of the shader whose build a run left unfinished, read
// from the marker, when that leaves it out at this start; "" when there is
// none. A marker that holds the file's hash is judged (an end asked is no
// verdict; one the last run's mark spoke of already says nothing more;
// any other is kept in the verdict file, which refuses it at its choice)
// and removed. Valid until the next call.
const char* video_interrupted_build();
// For the end's last words, from their thread: the marker of a build
// going on is written again with the end asked, so that the next start
// knows the build was not lost but ended as asked.
void video_build_marker_end_asked();
// The chosen external shader whose marker could not be written (the user
// folder is read-only), "" when none: a run lost in its build will not be
// known at the next start. Its build waits for one frame drawn without it,
// so that the player can be told first.
const char* video_unguarded_external();

// Watches the drawing with external shaders (main, once the shader check
// is set): a frame that does not end within the frame watch's bound means
// the shader froze the drawing, and its verdict goes into the verdicts
// file ("" keeps none; null turns the watch off) before the program ends
// with its options saved; a
// shader whose frames stay slow is set aside for the rest of the run, and
// the chosen preset draws. Under BKM_TEST, BKM_DRAW_SLEEP (ms) slows each
// watched frame, and only then are slow frames judged;
// BKM_DRAW_WATCH_SECONDS lowers the bound.
void video_watch_drawing(const char* verdicts);
// Last words of an end asked (any thread): the mark of a long frame that
// stands says so, written in its place without waiting for the disk.
void video_draw_watch_last_words();
// The external shader the options keep: the one the player chose last,
// drawn or not ("" none).
const char* video_stored_external();
// The shader set aside for its slowness since the last call, once; "" none.
const char* video_take_slow_external();
// The chosen shader when, since its choice, the picture first grew too
// large for it (a kept freeze limits it to smaller ones), once; else "".
const char* video_take_held_back();

// The "#pragma parameter" values of the external shader last built.
int video_external_param_count();
const char* video_external_param_name(int i);  // "" out of range
float video_external_param_value(int i);       // 0 out of range
