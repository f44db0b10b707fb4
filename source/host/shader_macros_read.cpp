// The macro count's reading of the text: see shader_macros_read.h.
#include "host/shader_macros_read.h"

#include <cstring>
#include <utility>

namespace shader_macros_read {

namespace {

// The text as the preprocessor's lines see it: continued lines joined,
// then each comment made one space. A line break that joining took away,
// or a comment inside a directive, is put back after the line it ended in,
// so that every later line keeps its number; a comment's line breaks
// elsewhere stay where they are.
std::string logical_text(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  size_t pending = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      ++pending;
      continue;
    }
    joined += text[i];
    if (text[i] == '\n') joined.append(std::exchange(pending, 0), '\n');
  }
  std::string out;
  out.reserve(joined.size());
  bool line_start = true, directive = false;
  for (size_t i = 0; i < joined.size(); ++i) {
    const bool slash = joined[i] == '/' && i + 1 < joined.size();
    if (slash && joined[i + 1] == '/') {
      while (i + 1 < joined.size() && joined[i + 1] != '\n') ++i;
      out += ' ';
    } else if (slash && joined[i + 1] == '*') {
      size_t end = joined.find("*/", i + 2);
      end = end == std::string::npos ? joined.size() : end + 2;
      out += ' ';
      for (size_t j = i; j < end; ++j)
        if (joined[j] != '\n') continue;
        else if (directive) ++pending;
        else out += '\n';
      i = end - 1;
    } else {
      const char c = joined[i];
      out += c;
      if (c == '\n') {
        out.append(std::exchange(pending, 0), '\n');
        line_start = true, directive = false;
      } else if (line_start && !blank(c)) {
        line_start = false, directive = c == '#';
      }
    }
  }
  return out;
}

// Digraphs ("%:" is "#") and trigraphs ("??=" is "#", "??/" a backslash)
// make directives, stringizing and pasting for a C preprocessor that reads
// them, and plain punctuation for GLSL's: where a line holds one. A #pragma
// line is passed on unexpanded (its label text often holds "???", "??/" or
// "%:"), so there only a backslash that would join the next line to it
// matters: "??/" last on the line.
std::string_view c_only_spelling(std::string_view line, bool pragma) {
  if (pragma) {
    const size_t end = line.find_last_not_of(" \t\v\f\r");
    return end != std::string_view::npos && end >= 2 && line.substr(end - 2, 3) == "?\?/" ? line.substr(end - 2, 3)
                                                                                            : std::string_view();
  }
  for (size_t at = line.find('%'); at != std::string_view::npos; at = line.find('%', at + 1))
    if (at + 1 < line.size() && line[at + 1] == ':') return line.substr(at, 2);
  for (size_t at = line.find("??"); at != std::string_view::npos; at = line.find("??", at + 1))
    if (at + 2 < line.size() && std::string_view("=/'()!<>-").find(line[at + 2]) != std::string_view::npos)
      return line.substr(at, 3);
  return {};
}

constexpr std::string_view punctuators[] = {"<<=", ">>=", "...", "##", "<<", ">>", "<=", ">=", "==", "!=",
                                            "&&",  "||",  "++",  "--", "+=", "-=", "*=", "/=", "%=", "&=",
                                            "|=",  "^=",  "->"};

// A name's spelling with each run of digits made one '#': two names of one
// shape differ only in their numbers.
std::string shape(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i)
    if (!digit(name[i])) out += name[i];
    else if (i == 0 || !digit(name[i - 1])) out += '#';
  return out;
}

}  // namespace

// Cuts a line into tokens. keep: the line's text does not outlive the
// count (a pasted spelling), so new spellings are copied.
void lex(std::string_view line, symbols* syms, bool keep, std::vector<token>* out) {
  bool space = true;
  for (size_t i = 0; i < line.size();) {
    if (blank(line[i])) {
      space = true;
      ++i;
      continue;
    }
    const size_t start = i;
    token t;
    t.words = 1;
    if (name_start(line[i])) {
      t.kind = k_name;
      while (i < line.size() && name_char(line[i])) ++i;
    } else if (digit(line[i]) || (line[i] == '.' && i + 1 < line.size() && digit(line[i + 1]))) {
      t.kind = k_number;
      for (++i; i < line.size(); ++i) {
        const char c = line[i];
        const bool sign = (c == '+' || c == '-') && std::strchr("eEpP", line[i - 1]) != nullptr;
        if (!sign && !name_char(c) && c != '.') break;
      }
    } else {
      t.kind = k_punct;
      size_t length = 1;
      for (std::string_view p : punctuators)
        if (p[0] == line[i] && line.compare(i, p.size(), p) == 0) {
          length = p.size();
          break;
        }
      i += length;
      t.words = uint8_t(length);
    }
    t.sym = syms->intern(line.substr(start, i - start), keep);
    t.flags = space ? f_space : 0;
    space = false;
    out->push_back(t);
  }
}

// The first words of an argument, for the log.
std::string written(const symbols& syms, std::span<const token> arg) {
  std::string text;
  for (const token& t : arg) {
    if (text.size() > 40) return text + " ...";
    text += (text.empty() ? "" : " ") + std::string(syms.spelling(t.sym));
  }
  return text;
}

lexed::lexed(std::string_view source) : text(logical_text(source)) {
  auto own = [&](std::string_view s) { return syms.intern(s, true); };
  s_define = own("define"), s_undef = own("undef"), s_if = own("if"), s_ifdef = own("ifdef");
  s_ifndef = own("ifndef"), s_elif = own("elif"), s_else = own("else"), s_endif = own("endif");
  s_line = own("line"), s_version = own("version"), s_defined = own("defined"), s_pragma = own("pragma");
  s_extension = own("extension"), s_error = own("error");
  s_lparen = own("("), s_rparen = own(")"), s_comma = own(","), s_hash = own("#"), s_hashhash = own("##");
  s_zero = own("0"), s_one = own("1");
  s_semicolon = own(";"), s_lbrace = own("{"), s_rbrace = own("}"), s_rbracket = own("]");
  s_line_macro = own("__LINE__"), s_file_macro = own("__FILE__"), s_version_macro = own("__VERSION__");
  s_gl_es = own("GL_ES");
  std::string_view all = text;
  for (size_t start = 0; start <= all.size();) {
    size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = all.substr(start, end - start);
    const auto first = uint32_t(tokens.size());
    lex(line, &syms, false, &tokens);
    const bool directive = tokens.size() > first && tokens[first].sym == s_hash;
    const bool pragma = directive && tokens.size() > first + 1 && tokens[first + 1].sym == s_pragma;
    if (c_only_line < 0 && !(c_only = c_only_spelling(line, pragma)).empty()) c_only_line = int(lines.size());
    lines.push_back({first, uint32_t(tokens.size()), directive});
    start = end + 1;
  }
  mark_inert_blocks();
}


bool lexed::shape_defined(uint32_t sym) {
  if (!shapes_made_) {
    shapes_made_ = true;
    for (const line_span& l : lines)
      if (l.directive && l.end - l.begin >= 3 && tokens[l.begin + 1].sym == s_define &&
          tokens[l.begin + 2].kind == k_name)
        shapes_.insert(shape(syms.spelling(tokens[l.begin + 2].sym)));
  }
  if (sym >= shape_of_.size()) shape_of_.resize(syms.size(), -1);
  if (shape_of_[sym] < 0) shape_of_[sym] = int8_t(shapes_.count(shape(syms.spelling(sym))) != 0);
  return shape_of_[sym] != 0;
}


uint32_t lexed::named(const line_span& l) const {
  if (!l.directive || l.end - l.begin < 3 || tokens[l.begin + 2].kind != k_name) return UINT32_MAX;
  const uint32_t d = tokens[l.begin + 1].sym;
  return d == s_define || d == s_undef ? tokens[l.begin + 2].sym : UINT32_MAX;
}


void lexed::mark_inert_blocks() {
  // Names written only where #define and #undef name them.
  std::vector<uint32_t> written(syms.size()), defined(syms.size());
  for (const token& t : tokens) ++written[t.sym];
  for (const line_span& l : lines)
    if (const uint32_t n = named(l); n != UINT32_MAX) ++defined[n];
  struct block {
    std::vector<size_t> heads;  // its #if and #elif lines
    std::vector<uint32_t> names;  // the unused names its groups define
    bool inert = true;
  };
  std::vector<block> open;
  for (size_t i = 0; i < lines.size(); ++i) {
    const line_span& l = lines[i];
    if (!l.directive) {
      if (l.end > l.begin && !open.empty()) open.back().inert = false;
      continue;
    }
    const uint32_t d = l.end - l.begin >= 2 && tokens[l.begin + 1].kind == k_name ? tokens[l.begin + 1].sym : UINT32_MAX;
    if (d == s_if || d == s_ifdef || d == s_ifndef) {
      if (!open.empty()) open.back().inert = false;
      open.push_back({{i}, {}, true});
    } else if (d == s_elif || d == s_else) {
      if (d == s_elif && !open.empty()) open.back().heads.push_back(i);
    } else if (d == s_endif) {
      if (open.empty()) continue;
      const block done = std::move(open.back());
      open.pop_back();
      if (!done.inert) continue;
      for (size_t h : done.heads) lines[h].inert = true;
      inert_names_.insert(done.names.begin(), done.names.end());
    } else if (const uint32_t n = named(l); n != UINT32_MAX && written[n] == defined[n]) {
      if (!open.empty()) open.back().names.push_back(n);
    } else if (l.end - l.begin > 1 && d != s_extension && d != s_pragma && d != s_error && !open.empty()) {
      open.back().inert = false;
    }
  }
}

}  // namespace shader_macros_read
