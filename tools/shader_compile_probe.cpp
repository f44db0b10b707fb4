// A measuring tool, not part of the program or its tests: compiles one
// shader stage with the system's OpenGL driver and reports what it cost,
// to see what a driver's preprocessor makes of a text. Built on demand:
//   g++ -std=c++20 -O2 tools/shader_compile_probe.cpp -o /tmp/shader_compile_probe $(sdl2-config --cflags --libs) -lGL
// Run alone, under a memory limit, e.g.:
//   MESA_SHADER_CACHE_DISABLE=true LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a prlimit
//      --as=3000000000 /tmp/shader_compile_probe fragment text.glsl
// Stages: "vertex" or "fragment" compile the file as it is; "wrapped-vertex"
// and "wrapped-fragment" put the program's own first lines before it (the
// version, the stage's macro, PARAMETER_UNIFORM); "program" compiles both
// wrapped stages and links them, as the program builds a file. Prints one
// line: whether it compiled (or linked), the CPU seconds of the process's
// threads and the seconds by the clock, the peak resident megabytes, and
// the first lines of the compiler's log.
#include <SDL.h>
#include <SDL_opengl.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using create_shader_fn = GLuint (*)(GLenum);
using shader_source_fn = void (*)(GLuint, GLsizei, const char* const*, const GLint*);
using compile_shader_fn = void (*)(GLuint);
using get_shader_iv_fn = void (*)(GLuint, GLenum, GLint*);
using get_shader_log_fn = void (*)(GLuint, GLsizei, GLsizei*, char*);
using create_program_fn = GLuint (*)();
using attach_shader_fn = void (*)(GLuint, GLuint);
using link_program_fn = void (*)(GLuint);

long peak_mb() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_maxrss / 1024;
}

// The CPU time of all the process's threads (the driver's among them): what
// the build costs whatever else keeps the machine busy.
double cpu_seconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

std::string wrapped(const std::string& text, bool vertex) {
  return std::string("#version 330 compatibility\n#define ") + (vertex ? "VERTEX" : "FRAGMENT") +
         "\n#define PARAMETER_UNIFORM\n" + text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s vertex|fragment|wrapped-vertex|wrapped-fragment|program FILE\n", argv[0]);
    return 2;
  }
  const std::string stage = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  const bool program = stage == "program";
  const bool vertex = stage.find("vertex") != std::string::npos;
  std::vector<std::pair<GLenum, std::string>> stages;
  if (program) stages = {{GL_VERTEX_SHADER, wrapped(text, true)}, {GL_FRAGMENT_SHADER, wrapped(text, false)}};
  else if (stage.rfind("wrapped-", 0) == 0) stages = {{vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, wrapped(text, vertex)}};
  else stages = {{vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, text}};

  if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::fprintf(stderr, "SDL: %s\n", SDL_GetError()), 2;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_Window* window = SDL_CreateWindow("probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window) return std::fprintf(stderr, "window: %s\n", SDL_GetError()), 2;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) return std::fprintf(stderr, "context: %s\n", SDL_GetError()), 2;
  auto create = reinterpret_cast<create_shader_fn>(SDL_GL_GetProcAddress("glCreateShader"));
  auto source = reinterpret_cast<shader_source_fn>(SDL_GL_GetProcAddress("glShaderSource"));
  auto compile = reinterpret_cast<compile_shader_fn>(SDL_GL_GetProcAddress("glCompileShader"));
  auto get_iv = reinterpret_cast<get_shader_iv_fn>(SDL_GL_GetProcAddress("glGetShaderiv"));
  auto get_log = reinterpret_cast<get_shader_log_fn>(SDL_GL_GetProcAddress("glGetShaderInfoLog"));
  auto create_program = reinterpret_cast<create_program_fn>(SDL_GL_GetProcAddress("glCreateProgram"));
  auto attach = reinterpret_cast<attach_shader_fn>(SDL_GL_GetProcAddress("glAttachShader"));
  auto link = reinterpret_cast<link_program_fn>(SDL_GL_GetProcAddress("glLinkProgram"));
  auto get_program_iv = reinterpret_cast<get_shader_iv_fn>(SDL_GL_GetProcAddress("glGetProgramiv"));

  const long before = peak_mb();
  const double cpu_before = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  GLint ok = 1;
  std::string said;  // the log's lines that say what is wrong, joined
  const GLuint linked = program ? create_program() : 0;
  for (const auto& [type, source_text] : stages) {
    const GLuint shader = create(type);
    const char* texts[] = {source_text.c_str()};
    source(shader, 1, texts, nullptr);
    compile(shader);
    GLint compiled = 0;
    get_iv(shader, GL_COMPILE_STATUS, &compiled);
    ok = ok && compiled;
    std::string log(4096, '\0');
    GLsizei length = 0;
    get_log(shader, GLsizei(log.size()), &length, log.data());
    log.resize(size_t(length));
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line) && said.size() < 400;)
      if (!line.empty()) said += (said.empty() ? "" : " | ") + line;
    if (program) attach(linked, shader);
  }
  GLint link_ok = 0;
  if (program && ok) {
    link(linked);
    get_program_iv(linked, GL_LINK_STATUS, &link_ok);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const char* verdict = !ok ? "refused" : !program ? "compiled" : link_ok ? "linked" : "not linked";
  std::printf("%s %.2f s of CPU, %.2f s %ld MB (%ld MB before) %s\n", verdict, cpu_seconds() - cpu_before, seconds,
              peak_mb(), before, said.c_str());
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return ok && (!program || link_ok) ? 0 : 1;
}
