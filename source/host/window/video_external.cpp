// External shader files: the list of the shaders folder, building the chosen
// file into a program (its text checked first, and a marker file that
// stands until the driver has built it), giving its samplers their texture
// units, and drawing with it.
#include "platform/platform.h"
#include "platform/platform_end_watch.h"
#include "platform/platform_staged_file.h"
#include "host/build_marker.h"
#include "host/window/video_check.h"
#include "host/window/video_state.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

// The marker file's path; kept across video_close, as the program opens the
// video more than once.
std::string build_marker;
// The shader this run's marker names while it stands; "" when none does.
std::string marked;
// The marker stays locked while it stands: another program started now
// tells a build still running from one a lost run left.
// Read too by the frame watch's thread, ending the program in a frame.
std::atomic<int> marker_handle{-1};
// What video_interrupted_build read.
std::string interrupted;
// The shader the player chose last, which the options keep: a file not
// drawn at this start (refused, set aside, its build lost) stays chosen
// until the player chooses another effect. "" none.
std::string stored;
// What the marker says, for the end's last words, which write it again
// with the end asked (from their own thread, the main thread stuck in the
// driver); none once the frozen path removed it.
std::mutex marker_lock;
shader_build_marker marker_said;
std::atomic<bool> marker_unlinked{false};
// The marker made ready for the shader staged_for ("" none): whole on the
// disk under a temporary name, put in place just before the build.
staged_file staged;
std::string staged_for;
shader_build_marker staged_said;

std::string gl_field(GLenum what) {
  const auto* text = reinterpret_cast<const char*>(glGetString(what));
  return shader_check_field(text ? text : "", SHADER_DRIVER_TEXT_MAX);
}

bool prepare(const char* name, std::string_view bytes, std::string* text) {
  try {
    *text = shader_prepare_text(bytes);
  } catch (const std::bad_alloc&) {
    host_log("External shader %s: not enough memory to prepare it", name);
    video_set_error("Not enough memory to prepare external shader");
    return false;
  }
  return true;
}

// The prepared text of the chosen file. With checks on, only the bytes
// read for its check are ever built.
bool read_external(const char* name, std::string* text) {
  if (const std::string* held = video_check_bytes(name)) return prepare(name, *held, text);
  const video_external_entry* entry = video_find_external(name);
  if (!entry) {
    host_log("External shader %s: no such file in the shaders folder", name);
    return false;
  }
  // Its check could not read it, and said so.
  if (video_checks_on()) return false;
  size_t got = 0;
  char* data = read_file(entry->path.c_str(), &got, SHADER_FILE_MAX);
  if (!data) {
    host_log("External shader %s: cannot be read", entry->path.c_str());
    return false;
  }
  const bool ok = prepare(name, std::string_view(data, got), text);
  free(data);
  return ok;
}

// Every sampler type of GLSL: the float, integer and unsigned ones of each
// dimension, with their shadow, array, rectangle, buffer and multisample
// forms.
bool is_sampler(GLenum type) {
  switch (type) {
    case GL_SAMPLER_1D: case GL_SAMPLER_2D: case GL_SAMPLER_3D: case GL_SAMPLER_CUBE:
    case GL_SAMPLER_1D_SHADOW: case GL_SAMPLER_2D_SHADOW: case GL_SAMPLER_1D_ARRAY:
    case GL_SAMPLER_2D_ARRAY: case GL_SAMPLER_1D_ARRAY_SHADOW: case GL_SAMPLER_2D_ARRAY_SHADOW:
    case GL_SAMPLER_CUBE_SHADOW: case GL_SAMPLER_2D_RECT: case GL_SAMPLER_2D_RECT_SHADOW:
    case GL_SAMPLER_BUFFER: case GL_SAMPLER_2D_MULTISAMPLE: case GL_SAMPLER_2D_MULTISAMPLE_ARRAY:
    case GL_SAMPLER_CUBE_MAP_ARRAY: case GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW:
    case GL_INT_SAMPLER_1D: case GL_INT_SAMPLER_2D: case GL_INT_SAMPLER_3D: case GL_INT_SAMPLER_CUBE:
    case GL_INT_SAMPLER_1D_ARRAY: case GL_INT_SAMPLER_2D_ARRAY: case GL_INT_SAMPLER_2D_RECT:
    case GL_INT_SAMPLER_BUFFER: case GL_INT_SAMPLER_2D_MULTISAMPLE:
    case GL_INT_SAMPLER_2D_MULTISAMPLE_ARRAY: case GL_INT_SAMPLER_CUBE_MAP_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_1D: case GL_UNSIGNED_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_3D: case GL_UNSIGNED_INT_SAMPLER_CUBE:
    case GL_UNSIGNED_INT_SAMPLER_1D_ARRAY: case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_2D_RECT: case GL_UNSIGNED_INT_SAMPLER_BUFFER:
    case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE: case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY:
      return true;
    default:
      return false;
  }
}

// The active uniforms with their types, element counts and locations, read
// once: the drawing sets values through these locations.
void read_uniforms(GLuint program) {
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[256] = {};
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, GLuint(i), sizeof name, nullptr, &size, &type, name);
    // An array is listed by its first element; its name locates the array.
    if (char* bracket = strchr(name, '[')) *bracket = 0;
    g_video.external_uniforms.push_back({name, type, size, glGetUniformLocation(program, name)});
  }
}

// The uniforms the drawing sets: the fixed ones and the file's parameters.
bool provided(const std::string& name) {
  static constexpr const char* fixed[] = {"MVPMatrix",  "Texture",    "InputSize",     "TextureSize",
                                          "OutputSize", "FrameCount", "FrameDirection"};
  for (const char* f : fixed)
    if (name == f) return true;
  for (int i = 0; i < g_video.param_count; ++i)
    if (name == g_video.params[i].name) return true;
  return name.starts_with("gl_");
}

std::string joined(const std::vector<const video_uniform*>& uniforms) {
  std::string text;
  for (const video_uniform* u : uniforms) text += (text.empty() ? "" : ", ") + u->name;
  return text;
}

// The sampler that gets the game picture: the one named Texture. A file
// written for another program may call its input otherwise ("Source"): its
// one plain 2D sampler is then taken; with several, which one is meant
// cannot be known and the file is not used. Null when the file samples no
// picture, or on that failure (*ok false). The choice is logged when
// report is set.
const video_uniform* game_sampler(const char* file, bool report, bool* ok) {
  *ok = true;
  std::vector<const video_uniform*> candidates;
  for (const video_uniform& u : g_video.external_uniforms) {
    if (!is_sampler(u.type)) continue;
    if (u.name == "Texture") return &u;
    if (u.type == GL_SAMPLER_2D) candidates.push_back(&u);
  }
  if (candidates.size() == 1 && candidates[0]->size == 1) {
    if (report)
      host_log("External shader %s: no sampler is named Texture; the game picture goes to %s", file,
               candidates[0]->name.c_str());
    return candidates[0];
  }
  if (!candidates.empty()) {
    host_log("External shader %s: no sampler is named Texture, and it is not known which of %s "
             "should get the game picture; not used",
             file, joined(candidates).c_str());
    *ok = false;
  }
  return nullptr;
}

// Gives the game sampler unit 0 and every other sampler, each element of
// an array, a unit of its own: left at 0 it would read the game picture,
// and two sampler types on one unit make every draw fail. The others read
// nothing: a transparent 1 x 1 picture for a plain 2D sampler, no texture
// for the rest. The log tells of what a file does not get once a run, not
// each time it is chosen.
bool give_units(GLuint program, const char* file) {
  const bool report = !g_video.externals_reported.contains(file);
  bool ok = true;
  const video_uniform* game = game_sampler(file, report, &ok);
  if (!ok) return false;
  GLint limit = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &limit);
  glUseProgram(program);
  std::vector<const video_uniform*> missing;
  GLint next = 1;
  for (const video_uniform& u : g_video.external_uniforms) {
    if (&u == game) {
      glUniform1i(u.location, 0);
      continue;
    }
    if (!provided(u.name)) missing.push_back(&u);
    if (!is_sampler(u.type)) continue;
    std::vector<GLint> units;
    for (GLint i = 0; i < u.size; ++i) {
      units.push_back(next);
      g_video.external_units.push_back({next++, u.type == GL_SAMPLER_2D});
    }
    glUniform1iv(u.location, u.size, units.data());
  }
  if (next > limit) {
    host_log("External shader %s: its samplers need %d texture units, the driver has %d; not used", file,
             int(next), int(limit));
    return false;
  }
  if (!missing.empty() && report)
    host_log("External shader %s: not provided by this program: %s", file, joined(missing).c_str());
  g_video.externals_reported.insert(file);
  return true;
}

GLuint blank_texture() {
  if (!g_video.blank_tex) {
    static constexpr uint8_t clear_pixel[4] = {0, 0, 0, 0};
    glGenTextures(1, &g_video.blank_tex);
    glBindTexture(GL_TEXTURE_2D, g_video.blank_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, clear_pixel);
  }
  return g_video.blank_tex;
}

void bind_units() {
  for (const video_unit& u : g_video.external_units) {
    glActiveTexture(GLenum(GL_TEXTURE0 + u.unit));
    glBindTexture(GL_TEXTURE_2D, u.blank ? blank_texture() : 0);
  }
  glActiveTexture(GL_TEXTURE0);
}

// The marker holds the display name of the shader being built. Made ready
// once the shader may be built, so that the player is told at once when it
// cannot be written; put in place only just before the build, as a run that
// ends in the frames before it has built nothing to blame (it leaves a
// temporary file, which a later start sweeps away). Removed once a frame
// drawn with it has finished: many drivers generate the program's code
// only at its first draw. A run that ends in between (a build that never
// finishes, a crash) leaves it behind.
bool stage_mark(const char* name) {
  if (build_marker.empty() || marked == name || staged_for == name) return true;
  video_unmark_build();
  // With the file's hash and the driver, the next start can keep its
  // verdict, and tell it apart from a changed file of the same name.
  shader_build_marker b;
  b.name = name;
  if (const std::string* bytes = video_check_bytes(name)) {
    b.hash = shader_file_hash(*bytes);
    b.driver = {gl_field(GL_VENDOR), gl_field(GL_RENDERER), gl_field(GL_VERSION)};
  }
  const std::string text = build_marker_format(b);
  if (!stage_file(build_marker.c_str(), text.data(), text.size(), &staged)) return false;
  staged_said = b;
  staged_for = name;
  return true;
}

bool place_mark(const char* name) {
  if (build_marker.empty() || marked == name) return true;
  if (!stage_mark(name)) return false;
  staged_for.clear();
  {
    std::lock_guard<std::mutex> guard(marker_lock);
    marker_said = staged_said;
    marker_unlinked = false;
    marker_handle = place_staged_file(&staged, false);
  }
  if (marker_handle < 0) return false;
  sync_file_folder(staged.target.c_str());
  marked = name;
  return true;
}

// Without a marker the next start cannot know of a run lost in the build:
// the player is told (video_unguarded_external).
void tell_unguarded(const char* name) {
  host_log("External shader %s is built without its marker: %s cannot be written, so should the "
           "driver never finish building it, the next start builds it again",
           name, build_marker.c_str());
  g_video.unguarded = name;
}

// Makes the chosen shader's marker ready; when it cannot be, the build
// waits one drawn frame so that the telling is on screen first.
void guard_build(const char* name) {
  g_video.unguarded.clear();
  g_video.build_waits = false;
  if (stage_mark(name)) return;
  tell_unguarded(name);
  g_video.build_waits = true;
}

// Puts the marker in place, just before the build; false (told) when it
// cannot be, and the build waits a frame.
bool guard_placed(const char* name) {
  if (g_video.unguarded == name || place_mark(name)) return true;
  tell_unguarded(name);
  return false;
}

// FrameCount is the video's frame counter. Tests may count it from the
// file's first frame instead (BKM_FRAMES_FROM_FILE=1), so that a file made
// to freeze at its third frame does so however long its check took.
unsigned frame_count_base() {
  const char* from_file = std::getenv("BKM_FRAMES_FROM_FILE");
  return from_file && std::strcmp(from_file, "1") == 0 ? g_video.frame - 1 : 0;
}

// The program its check built, taken back from the driver's binary: the
// text is not built on this thread, which a driver may take seconds over.
// 0 when there is none, or the driver does not take it.
GLuint from_check(const char* name) {
  GLenum format = 0;
  const std::string* binary = video_check_binary(name, &format);
  if (!binary || !video_binaries_offered()) return 0;
  const GLuint program = glCreateProgram();
  glProgramBinary(program, format, binary->data(), GLsizei(binary->size()));
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok) return program;
  glDeleteProgram(program);
  while (glGetError() != GL_NO_ERROR) {
  }
  return 0;
}

GLuint compile_external(const char* name, const std::string& text) {
  const std::string vertex = shader_stage_source(text, true);
  const std::string fragment = shader_stage_source(text, false);
  const GLuint program = video_compile_program(vertex.c_str(), fragment.c_str());
  if (!program) {
    const char* why = video_take_error();
    host_log("External shader %s: %s", name, why ? why : "it does not build");
  }
  return program;
}

// Builds the chosen file: from what its check built where there is that,
// from its text where its check allows (or checks are off). A check
// started again, or a refusal, leaves it unbuilt.
check_step build_external(const char* name) {
  std::string text;
  if (!read_external(name, &text)) return check_step::refuse;
  GLenum format = 0;
  const bool binary = video_check_binary(name, &format) != nullptr;
  GLuint program = binary ? from_check(name) : 0;
  if (binary && !program)
    if (const check_step next = video_check_binary_refused(); next != check_step::build) return next;
  if (!program) program = compile_external(name, text);
  if (!program) return check_step::refuse;
  g_video.external_prog = program;
  g_video.external_built = name;
  g_video.external_frame_base = frame_count_base();
  read_uniforms(program);
  g_video.param_count = shader_read_params(text, g_video.params, SHADER_PARAM_MAX);
  return give_units(program, name) ? check_step::build : check_step::refuse;
}

// Sets a uniform through the call its declared type needs: a float given
// to an int uniform (FrameCount is often declared int) would be refused.
// Samplers keep the units they were given.
void set_external(const std::vector<video_uniform>& uniforms, const char* name, const float* v, int n) {
  for (const video_uniform& u : uniforms) {
    if (u.name != name) continue;
    if (u.location < 0) return;
    float f[4] = {};
    for (int i = 0; i < n && i < 4; ++i) f[i] = v[i];
    switch (u.type) {
      case GL_FLOAT: glUniform1f(u.location, f[0]); break;
      case GL_FLOAT_VEC2: glUniform2f(u.location, f[0], f[1]); break;
      case GL_FLOAT_VEC3: glUniform3f(u.location, f[0], f[1], f[2]); break;
      case GL_FLOAT_VEC4: glUniform4f(u.location, f[0], f[1], f[2], f[3]); break;
      case GL_INT:
      case GL_BOOL: glUniform1i(u.location, int(f[0])); break;
      case GL_INT_VEC2: glUniform2i(u.location, int(f[0]), int(f[1])); break;
      case GL_FLOAT_MAT4:
        if (n == 16) glUniformMatrix4fv(u.location, 1, GL_FALSE, v);
        break;
      default: break;
    }
    return;
  }
}

// The program with the uniforms of a draw whose output is out_w x out_h,
// at frame count `frame`, its samplers' units and the quad bound.
void prepare_draw(int out_w, int out_h, float frame) {
  glUseProgram(g_video.external_prog);
  video_set_uniforms(g_video.external_uniforms, g_video.params, g_video.param_count, out_w, out_h, frame);
  bind_units();
  video_bind_quad(g_video.external_prog, true);
}

void draw_external(int out_w, int out_h) {
  prepare_draw(out_w, out_h, float(g_video.frame - g_video.external_frame_base));
  video_draw_watch_size(out_w, out_h);
  video_draw_watch_begin();
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  g_video.external_drawn_frame = g_video.frame;
}

// What a file's first draw is told: the frame count 1 and the output size
// its check drew first, so that it is known to end.
shader_size first_draw_size(int out_w, int out_h) {
  const shader_size told = video_check_checked_size(vcfg.external);
  return told.known() ? told : shader_size{out_w, out_h};
}

// Most drivers generate a program's code at its first draw, which for a
// large file takes long. Where that draw cannot be made aside
// (video_first_draw.cpp), it is made here, just after the build, into one
// pixel of the picture's own framebuffer (so that the driver generates the
// code the picture needs: same format, same state), watched as the
// program's first draw, given on top of the bound what its check measured
// of it (its build and such a draw). The picture drawn next covers the
// pixel, and every frame of the picture drawn with the file is an
// ordinary one. The build is over: its marker goes.
void warm_up(int out_w, int out_h) {
  const shader_size told = first_draw_size(out_w, out_h);
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  glEnable(GL_SCISSOR_TEST);
  glScissor(viewport[0], viewport[1], 1, 1);
  prepare_draw(told.w, told.h, 1);
  video_draw_watch_size(told.w, told.h);
  const double began = now_s();
  video_draw_watch_begin();
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glFinish();
  video_draw_watch_drawn();
  host_log("External shader %s: its first draw, into one pixel before the picture's frames, took %.1f s",
           vcfg.external, now_s() - began);
  video_draw_watch_end();
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  video_unmark_build();
}

}  // namespace

void video_set_uniforms(const std::vector<video_uniform>& uniforms, const shader_param* params, int param_count,
                        int out_w, int out_h, float frame) {
  static constexpr float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float one = 1;
  const float source[2] = {320, 200};
  const float out[2] = {float(out_w), float(out_h)};
  set_external(uniforms, "MVPMatrix", identity, 16);
  set_external(uniforms, "InputSize", source, 2);
  set_external(uniforms, "TextureSize", source, 2);
  set_external(uniforms, "OutputSize", out, 2);
  set_external(uniforms, "FrameCount", &frame, 1);
  set_external(uniforms, "FrameDirection", &one, 1);
  for (int i = 0; i < param_count; ++i) set_external(uniforms, params[i].name, &params[i].value, 1);
}

const video_external_entry* video_find_external(const char* name) {
  for (const video_external_entry& e : g_video.externals)
    if (e.name == name) return &e;
  return nullptr;
}

bool video_binaries_offered() {
  if (const char* none = std::getenv("BKM_SHADER_NO_BINARY"); none && !std::strcmp(none, "1")) return false;
  if (epoxy_gl_version() < 41 && !epoxy_has_gl_extension("GL_ARB_get_program_binary")) return false;
  GLint formats = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  return formats > 0;
}

void video_forget_external() {
  if (g_video.external_prog) glDeleteProgram(g_video.external_prog);
  g_video.external_prog = 0;
  g_video.external_built.clear();
  g_video.external_uniforms.clear();
  g_video.external_units.clear();
  g_video.param_count = 0;
  g_video.frames_from_draw = false;
  video_draw_watch_forget();
}

// Builds the chosen program when the choice changed, once its check allows.
// A file that does not build, or that its check refused, is tried once: the
// choice is cleared and the built-in program draws.
bool video_draw_external(int out_w, int out_h) {
  if (!vcfg.external[0]) {
    video_unmark_build();
    return false;
  }
  // Too large a picture for it: the built-in program draws until it
  // shrinks. Not being built, it needs no marker meanwhile.
  if (video_check_held_back(vcfg.external, out_w, out_h)) {
    if (!g_video.external_prog) video_unmark_build();
    return false;
  }
  // A first draw aside goes on: the preset draws meanwhile.
  if (video_first_draw_running()) return false;
  if (!g_video.external_prog || g_video.external_built != vcfg.external) {
    video_forget_external();
    // A file refused is not built: no marker (one would take the place of
    // another's that a lost run left, and then go). Nor is one made ready
    // for a file whose check still runs: the check is a process of its own.
    const video_check_report check = video_check_status();
    const bool mine = check.name == vcfg.external;
    const bool unbuilt = mine && (check.state == VIDEO_CHECK_REFUSED || check.state == VIDEO_CHECK_RUNNING);
    if (marked != vcfg.external && g_video.unguarded != vcfg.external && !unbuilt) guard_build(vcfg.external);
    if (g_video.build_waits) {
      g_video.build_waits = false;
      return false;
    }
    const check_step step = video_check_step(vcfg.external);
    if (step == check_step::wait) return false;
    if (step == check_step::build && !guard_placed(vcfg.external)) return false;
    const check_step built = step == check_step::build ? build_external(vcfg.external) : step;
    if (built == check_step::wait) {
      // Checked again: a process of its own, and nothing built here.
      video_forget_external();
      video_unmark_build();
      return false;
    }
    if (built == check_step::refuse) {
      video_forget_external();
      video_unmark_build();
      // The reason is logged where it was found; the preset draws, and
      // the options keep the player's choice.
      vcfg.external[0] = 0;
      return false;
    }
    // The shader check's own frames are the check: drawn as they are. The
    // first draw is made aside where it can be; else the picture waits for
    // it, and a costly one is not made.
    if (!g_video.offscreen && video_first_draw_start(vcfg.external, first_draw_size(out_w, out_h))) return false;
    if (!g_video.offscreen && !video_check_first_draw_here(vcfg.external)) {
      video_forget_external();
      video_unmark_build();
      vcfg.external[0] = 0;
      return false;
    }
    if (!g_video.offscreen) warm_up(out_w, out_h);
  }
  if (std::exchange(g_video.frames_from_draw, false)) g_video.external_frame_base = frame_count_base();
  draw_external(out_w, out_h);
  return true;
}

void video_list_shaders(const char* folder) {
  g_video.shader_folder = folder ? folder : "";
  video_list_folder(stored);
}

const char* video_offer_external(const char* name) {
  static std::string kept;
  const video_shader_list list = video_list_folder(name ? name : "");
  const int left_out = list.files - video_external_count();
  if (left_out > 0)
    host_log("Shaders folder %s: %d of its %d shader files are not offered in Video > CRT effect, "
             "which offers the first %d in name order, or the first %d and the one chosen when it lists "
             "later; to see the others, keep fewer files in the folder",
             g_video.shader_folder.c_str(), left_out, list.files, VIDEO_EXTERNAL_MAX, VIDEO_EXTERNAL_MAX - 1);
  kept = list.kept;
  return kept.c_str();
}

void video_use_external(const char* name) {
  snprintf(vcfg.external, sizeof vcfg.external, "%s", name ? name : "");
  stored = vcfg.external;
  if (!g_video.context) return;
  video_forget_external();
  g_video.unguarded.clear();
  g_video.build_waits = false;
  video_check_choose(vcfg.external);
  // A file that its kept verdict or the last run's mark refuses is not
  // built, and one being checked is not built yet: no marker is made ready
  // for either (the draw makes it ready once its check has passed).
  const int state = video_check_status().state;
  if (vcfg.external[0] && state != VIDEO_CHECK_REFUSED && state != VIDEO_CHECK_RUNNING)
    guard_build(vcfg.external);
  else
    video_unmark_build();
}

void video_draw_preset_instead() {
  const std::string keep = stored;
  video_use_external("");
  stored = keep;
}

void video_keep_external_unused(const char* name) {
  video_use_external("");
  stored = name ? name : "";
}

const char* video_stored_external() { return stored.c_str(); }

const char* video_unguarded_external() { return g_video.unguarded.c_str(); }

void video_unmark_build() {
  if (!staged_for.empty()) {
    drop_staged_file(&staged);
    staged_for.clear();
  }
  // A first draw aside is the build's end: its marker stands until it is over.
  if (marked.empty() || video_first_draw_running()) return;
  // Another program that chose a shader since has its own marker there.
  remove_held_file(build_marker.c_str(), marker_handle.exchange(-1));
  marked.clear();
}

void video_unmark_build_at_end() {
  marker_unlinked = true;
  unlink_held_file(build_marker.c_str(), marker_handle.load());
}

void video_build_marker_end_asked() {
  const end_reason why = end_watch_asked();
  if (why == END_NONE || marker_unlinked) return;
  // Never waits: the main thread may be stuck holding it.
  std::unique_lock<std::mutex> guard(marker_lock, std::try_to_lock);
  if (!guard || marker_handle.load() < 0 || marker_said.hash.empty()) return;
  shader_build_marker b = marker_said;
  b.asked = end_reason_name(why);
  const std::string text = build_marker_format(b);
  // The old handle stays open: the program ends now.
  if (const int fresh = write_file_held(build_marker.c_str(), text.data(), text.size()); fresh >= 0)
    marker_handle = fresh;
}

int video_external_count() { return int(g_video.externals.size()); }

const char* video_external_name(int i) {
  if (i < 0 || i >= video_external_count()) return "";
  return g_video.externals[size_t(i)].name.c_str();
}

int video_external_param_count() { return g_video.param_count; }

const char* video_external_param_name(int i) {
  return i >= 0 && i < g_video.param_count ? g_video.params[i].name : "";
}

float video_external_param_value(int i) {
  return i >= 0 && i < g_video.param_count ? g_video.params[i].value : 0.0f;
}

void video_set_build_marker(const char* path) {
  video_unmark_build();
  build_marker = path ? path : "";
}

const char* video_interrupted_build() {
  interrupted.clear();
  if (build_marker.empty() || !file_exists(build_marker.c_str())) return "";
  // A marker still held is another program's build, going on now.
  size_t size = 0;
  char* data = read_file_unheld(build_marker.c_str(), &size, BUILD_MARKER_MAX);
  if (!data) return "";
  shader_build_marker b;
  const bool read = build_marker_parse(std::string_view(data, size), &b);
  free(data);
  if (!read) return "";
  // An older version's marker names the file alone: it is left out while
  // the marker stands. One with its hash is judged now, its verdict kept
  // with the check's, and removed.
  if (!b.hash.empty() && !video_judge_build_marker(b)) {
    std::remove(build_marker.c_str());
    return "";
  }
  interrupted = b.name;
  return interrupted.c_str();
}
