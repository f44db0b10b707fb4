// Ordinary shaders as players share them: the scanline file of the window
// tests with one line changed in ways that drivers build (trigraph and
// digraph spellings, extension tests, an old Mac editor's line ends).
#pragma once

#include <string>
#include <vector>

struct shader_variant {
  const char* what;
  std::string text;  // empty when the scanline file no longer holds the line changed
};

inline std::string lone_returns(std::string text) {
  for (char& c : text)
    if (c == '\n') c = '\r';
  return text;
}

inline std::vector<shader_variant> scanline_variants(const std::string& scanline) {
  auto changed = [&](const std::string& from, const std::string& to) {
    std::string text = scanline;
    const size_t at = text.find(from);
    return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
  };
  const std::string extension_if =
      "#elif defined(FRAGMENT)\n#if defined(GL_ARB_gpu_shader5) || defined(GL_ARB_texture_gather) || "
      "defined(GL_EXT_gpu_shader4) || defined(GL_ARB_shader_texture_lod)\n#define FAST 1\n#endif\n";
  return {
      // No preprocessor expands the label of a #pragma line.
      {"a trigraph's spelling in a parameter's label", changed("\"Grid Strength\"", "\"Grid Strength (?\?\?)\"")},
      {"a digraph's spelling in a parameter's label", changed("\"Grid Strength\"", "\"Grid %: 15 = default\"")},
      // C's "??/" is a backslash, and joins no line where more follows it.
      {"a trigraph's backslash inside a parameter's label", changed("\"Grid Strength\"", "\"Grid ?\?/ Strength\"")},
      {"an #if on four extension names that makes no words", changed("#elif defined(FRAGMENT)\n", extension_if)},
      {"the same where the group's macro is used",
       changed("#elif defined(FRAGMENT)\n", extension_if + "#ifdef FAST\n#define SPEED pi\n#endif\n")},
      {"four extensions, each enabled where the driver has it",
       changed("#elif defined(FRAGMENT)\n",
               "#elif defined(FRAGMENT)\n#ifdef GL_ARB_gpu_shader5\n#extension GL_ARB_gpu_shader5 : enable\n#endif\n"
               "#ifdef GL_ARB_texture_gather\n#extension GL_ARB_texture_gather : enable\n#endif\n"
               "#ifdef GL_EXT_gpu_shader4\n#extension GL_EXT_gpu_shader4 : enable\n#endif\n"
               "#ifdef GL_ARB_shader_texture_lod\n#extension GL_ARB_shader_texture_lod : enable\n#endif\n")},
      {"four extensions, each noted in a macro the file never uses",
       changed("#elif defined(FRAGMENT)\n",
               "#elif defined(FRAGMENT)\n#ifdef GL_ARB_gpu_shader5\n#define HAS_GPU_SHADER5 1\n#endif\n"
               "#ifdef GL_ARB_texture_gather\n#define HAS_TEXTURE_GATHER 1\n#endif\n"
               "#ifdef GL_EXT_gpu_shader4\n#define HAS_GPU_SHADER4 1\n#else\n#define HAS_GPU_SHADER4 0\n#endif\n"
               "#ifdef GL_ARB_shader_texture_lod\n#define HAS_TEXTURE_LOD(x) x\n#endif\n")},
      {"four extensions, each noted in a macro the file uses",
       changed("#elif defined(FRAGMENT)\n",
               "#elif defined(FRAGMENT)\n#ifdef GL_ARB_gpu_shader5\n#define HAS_GPU_SHADER5 1\n#else\n"
               "#define HAS_GPU_SHADER5 0\n#endif\n#ifdef GL_ARB_texture_gather\n#define HAS_TEXTURE_GATHER 1\n"
               "#else\n#define HAS_TEXTURE_GATHER 0\n#endif\n#ifdef GL_EXT_gpu_shader4\n#define HAS_GPU_SHADER4 1\n"
               "#else\n#define HAS_GPU_SHADER4 0\n#endif\n#ifdef GL_ARB_shader_texture_lod\n"
               "#define HAS_TEXTURE_LOD 1\n#else\n#define HAS_TEXTURE_LOD 0\n#endif\n"
               "const int FEATURES = HAS_GPU_SHADER5 + HAS_TEXTURE_GATHER + HAS_GPU_SHADER4 + HAS_TEXTURE_LOD;\n")},
      // An old Mac editor's line ends: the comment on the first line ends there.
      {"lone carriage returns as line ends", lone_returns(scanline)},
  };
}
