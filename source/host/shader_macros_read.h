// External shader files, the macro count's first stage: the text read as
// a preprocessor reads it (continued lines joined, comments made spaces)
// and cut into tokens once, each spelling kept once and known by its
// number, with the lines that are directives and the #if blocks whose
// groups make no words. Shared by the counts of one text
// (shader_macros.cpp).
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace shader_macros_read {

inline bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
inline bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
inline bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
inline bool digit(char c) { return c >= '0' && c <= '9'; }

// k_mark: an empty argument pasted. k_defined: "defined NAME" in #if, of a
// name the driver may define, whose value each reading gives.
enum kind : uint8_t { k_name, k_number, k_punct, k_end, k_mark, k_defined };
// f_space: white space before it. f_unsure: its spelling comes from a
// value that preprocessors give differently (__LINE__, __FILE__, a name
// the driver defines as it likes). f_met: a name painted as a call's
// arguments were read, which the driver meets as its macro's name again
// where the argument is expanded or rescanned, and copies.
enum : uint8_t { f_made = 1, f_painted = 2, f_space = 4, f_unsure = 8, f_met = 16 };

struct token {
  uint32_t sym = UINT32_MAX;  // the spelling's number
  uint8_t kind = k_end;
  uint8_t flags = 0;
  uint8_t words = 0;
};

// Spellings, each kept once and known by its number.
class symbols {
 public:
  uint32_t intern(std::string_view s, bool keep) {
    auto found = ids_.find(s);
    if (found != ids_.end()) return found->second;
    if (keep) s = made_.emplace_back(s);
    const auto id = uint32_t(spellings_.size());
    spellings_.push_back(s);
    ids_.emplace(s, id);
    return id;
  }
  std::string_view spelling(uint32_t id) const { return spellings_[id]; }
  size_t size() const { return spellings_.size(); }

 private:
  std::unordered_map<std::string_view, uint32_t> ids_;
  std::vector<std::string_view> spellings_;
  std::deque<std::string> made_;  // spellings that pasting made
};

// Cuts a line into tokens. keep: the line's text does not outlive the
// count (a pasted spelling), so new spellings are copied.
void lex(std::string_view line, symbols* syms, bool keep, std::vector<token>* out);

// The first words of an argument, for the log.
std::string written(const symbols& syms, std::span<const token> arg);

struct line_span {
  uint32_t begin, end;
  bool directive;
  // An #if, #ifdef, #ifndef or #elif line whose block's groups hold only
  // blank lines, #extension, #pragma and #error lines, and definitions of
  // names the text uses nowhere: whichever group is taken, the same words
  // are made.
  bool inert = false;
};

// The source cut into lines of tokens, with the spellings the count looks
// for. Shared by the passes over one source.
struct lexed {
  std::string text;
  symbols syms;
  std::vector<token> tokens;
  std::vector<line_span> lines;
  uint32_t s_define, s_undef, s_if, s_ifdef, s_ifndef, s_elif, s_else, s_endif, s_line, s_version, s_defined, s_pragma, s_extension, s_error;
  uint32_t s_lparen, s_rparen, s_comma, s_hash, s_hashhash, s_zero, s_one;
  uint32_t s_semicolon, s_lbrace, s_rbrace, s_rbracket;
  uint32_t s_line_macro, s_file_macro, s_version_macro, s_gl_es;
  int c_only_line = -1;  // the first line with a digraph or a trigraph, and that spelling
  std::string c_only;

  explicit lexed(std::string_view source);

  // Whether a name of this spelling's shape is defined anywhere in the
  // text, in a group taken or not. Kept for each spelling, as a long one
  // may be read many times.
  bool shape_defined(uint32_t sym);

  // Whether a name is one that a block of an inert #if defines, and that
  // the text writes nowhere else: only a paste can make it.
  bool inert_name(uint32_t sym) const { return inert_names_.count(sym) != 0; }

 private:
  bool shapes_made_ = false;

  // The name a #define or #undef line names, or UINT32_MAX.
  uint32_t named(const line_span& l) const;
  void mark_inert_blocks();
  std::unordered_set<std::string> shapes_;
  std::vector<int8_t> shape_of_;  // by spelling: -1 not yet known
  std::unordered_set<uint32_t> inert_names_;
};

}  // namespace shader_macros_read
