// A program's first draw, off the picture. Most drivers generate a
// program's code at its first draw, which for a large file takes seconds;
// Mesa keeps that code in its shader cache on the disk, where any later
// draw of the same build in the same state finds it. So that draw is made
// on a thread of its own, with an OpenGL context of its own that shares
// nothing with the window's (made as the shader check makes its own, with
// a hidden window of the window's settings): it takes the program from the
// same build, draws it once into a pixel of that window with the state
// the picture's draw has, and the main thread goes on drawing the picture
// with the preset meanwhile.
#include "platform/platform.h"
#include "platform/platform_cpu_wait.h"
#include "platform/platform_end_watch.h"
#include "platform/platform_frame_watch.h"
#include "host/window/video_state.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// What the draw needs, by value: the main thread may forget the program
// while the draw goes on.
struct first_draw {
  std::string name;
  std::string binary;
  GLenum format = 0;
  std::vector<video_uniform> uniforms;
  std::vector<shader_param> params;
  std::vector<video_unit> units;
  shader_size size;  // told to the program
  GLint filter = GL_LINEAR;
  int tex_w = 0, tex_h = 0;
  double sleep_ms = 0;  // tests: the draw takes this much longer
  double began = 0;
  std::atomic<bool> over{false};
  bool drawn = false;  // ... and the driver took the build there
};

// Made at the first such draw, kept for the video's life.
SDL_Window* aside = nullptr;
SDL_GLContext context = nullptr;
bool unusable = false;  // no context, or the build not taken there

std::shared_ptr<first_draw> running;  // main thread
std::thread drawer;

bool make_context() {
  if (context) return true;
  if (unusable) return false;
  // Tests play a driver that makes no second context.
  const bool none = std::getenv("BKM_TEST") && std::getenv("BKM_FIRST_DRAW_HERE");
  if (!none) {
    aside = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    const std::vector<int> threads_before = process_thread_ids();
    if (aside) context = SDL_GL_CreateContext(aside);
    SDL_GL_MakeCurrent(g_video.window, g_video.context);
    thread_note_driver_since(threads_before);
  }
  if (context) return true;
  host_log("External shaders: no OpenGL context of their own for a file's first draw (%s); the picture waits for it",
           none ? "the test asked for none" : SDL_GetError());
  unusable = true;
  return false;
}

GLuint texture(GLenum internal, GLenum format, int w, int h, GLint filter) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const std::vector<uint8_t> zeros(size_t(w) * size_t(h) * 4);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), w, h, 0, format, GL_UNSIGNED_BYTE, zeros.data());
  return tex;
}

// On the draw's thread, its context current: the picture's draw, as
// draw_external makes it, at the frame count and size its check drew
// first, which are known to end.
void draw(first_draw& d) {
  const GLuint program = glCreateProgram();
  glProgramBinary(program, d.format, d.binary.data(), GLsizei(d.binary.size()));
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked) {
    const GLuint picture = texture(GL_RGB8, GL_RGB, d.tex_w, d.tex_h, d.filter);
    const GLuint blank = texture(GL_RGBA8, GL_RGBA, 1, 1, GL_NEAREST);
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof video_quad_vertices, video_quad_vertices, GL_STATIC_DRAW);
    GLuint enabled[2] = {};
    video_point_quad(program, true, enabled);
    glUseProgram(program);
    video_set_uniforms(d.uniforms, d.params.data(), int(d.params.size()), d.size.w, d.size.h, 1);
    for (const video_unit& u : d.units) {
      glActiveTexture(GLenum(GL_TEXTURE0 + u.unit));
      glBindTexture(GL_TEXTURE_2D, u.blank ? blank : 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, picture);
    glViewport(0, 0, d.size.w, d.size.h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    if (d.sleep_ms > 0) sleep_ms(d.sleep_ms);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glFinish();
    d.drawn = true;
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteTextures(1, &picture);
    glDeleteTextures(1, &blank);
  }
  glDeleteProgram(program);
}

// Main thread: the draw is over; its frame ends for the watch.
void reap() {
  drawer.join();
  const std::shared_ptr<first_draw> d = std::exchange(running, nullptr);
  video_draw_watch_drawn();
  video_draw_watch_end();
  if (d->drawn) {
    host_log("External shader %s: its first draw, made aside while the picture went on, took %.1f s", d->name.c_str(),
             now_s() - d->began);
    // Its frames count from the first drawn.
    g_video.frames_from_draw = g_video.external_built == d->name;
  } else {
    host_log("External shader %s: its first draw could not be made aside (its context could not be made current, or "
             "the driver did not take the build there); the picture waits for it",
             d->name.c_str());
    unusable = true;
    // Built again, its first draw is the main thread's.
    if (g_video.external_built == d->name) video_forget_external();
  }
  video_unmark_build();
}

}  // namespace

bool video_first_draw_start(const char* name, shader_size told) {
  GLenum format = 0;
  const std::string* binary = video_check_binary(name, &format);
  if (!binary || !make_context()) return false;
  auto d = std::make_shared<first_draw>();
  d->name = name;
  d->binary = *binary;
  d->format = format;
  d->uniforms = g_video.external_uniforms;
  d->params.assign(g_video.params, g_video.params + g_video.param_count);
  d->units = g_video.external_units;
  d->size = told;
  d->filter = vcfg.filter == 0 ? GL_NEAREST : GL_LINEAR;
  d->tex_w = std::max(g_video.tex_w, 1);
  d->tex_h = std::max(g_video.tex_h, 1);
  d->sleep_ms = video_draw_watch_sleep_ms();
  d->began = now_s();
  video_draw_watch_size(told.w, told.h);
  video_draw_watch_begin(true);
  try {
    drawer = std::thread([d] {
      frame_watch_draws_here();
      if (SDL_GL_MakeCurrent(aside, context) == 0) {
        draw(*d);
        SDL_GL_MakeCurrent(aside, nullptr);
      }
      // SDL keeps a thread's current context in storage of its own, which
      // only its own threads free as they end.
      SDL_TLSCleanup();
      d->over = true;
    });
  } catch (const std::system_error&) {
    video_draw_watch_drawn();
    return false;
  }
  running = d;
  return true;
}

bool video_first_draw_over() {
  if (!running) return true;
  if (!running->over.load()) return false;
  reap();
  return true;
}

bool video_first_draw_running() { return running != nullptr; }

void video_first_draw_close() {
  if (running) {
    // A draw that never ends holds the end, as one on the main thread does.
    end_watch_drawing(1);
    reap();
    end_watch_drawing(0);
  }
  if (context) SDL_GL_DeleteContext(std::exchange(context, nullptr));
  if (aside) SDL_DestroyWindow(std::exchange(aside, nullptr));
  unusable = false;
}
