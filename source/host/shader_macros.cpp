// The words an external shader's macros make where they are used, counted
// by expanding them as the driver's preprocessor does, with budgets that
// stop the expansion at the limits: the cost of the count is bounded by
// the limits themselves, whatever the text.
//
// The text is read as the preprocessor reads it (continued lines joined,
// comments made spaces) and cut into tokens once: a name, a number (a
// preprocessing number, "1.5e+3f"), or a punctuator ("<<=", "##", "+"). A
// name or a number is one word, a punctuator one word for each of its
// characters. Expansion keeps a stack of contexts, one for each macro
// being rescanned; a macro is disabled while its context stands, and a
// name of a disabled macro read then is never expanded afterwards.
#include "host/shader_macros.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
bool name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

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
    if (joined.compare(i, 2, "//") == 0) {
      while (i + 1 < joined.size() && joined[i + 1] != '\n') ++i;
      out += ' ';
    } else if (joined.compare(i, 2, "/*") == 0) {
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

enum kind : uint8_t { k_name, k_number, k_punct, k_end, k_mark };  // k_mark: an empty argument pasted
enum : uint8_t { f_made = 1, f_painted = 2, f_space = 4 };          // f_space: white space before it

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

constexpr std::string_view punctuators[] = {"<<=", ">>=", "...", "##", "<<", ">>", "<=", ">=", "==", "!=",
                                            "&&",  "||",  "++",  "--", "+=", "-=", "*=", "/=", "%=", "&=",
                                            "|=",  "^=",  "->"};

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
        if (line.compare(i, p.size(), p) == 0) {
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

struct line_span {
  uint32_t begin, end;
  bool directive;
};

// The source cut into lines of tokens, with the spellings the count looks
// for. Shared by the passes over one source.
struct lexed {
  std::string text;
  symbols syms;
  std::vector<token> tokens;
  std::vector<line_span> lines;
  uint32_t s_define, s_undef, s_if, s_ifdef, s_ifndef, s_elif, s_else, s_endif, s_line, s_version, s_defined;
  uint32_t s_lparen, s_rparen, s_comma, s_hash, s_hashhash, s_zero, s_one;
  uint32_t s_line_macro, s_file_macro, s_version_macro, s_gl_es;

  explicit lexed(std::string_view source) : text(logical_text(source)) {
    auto own = [&](std::string_view s) { return syms.intern(s, true); };
    s_define = own("define"), s_undef = own("undef"), s_if = own("if"), s_ifdef = own("ifdef");
    s_ifndef = own("ifndef"), s_elif = own("elif"), s_else = own("else"), s_endif = own("endif");
    s_line = own("line"), s_version = own("version"), s_defined = own("defined");
    s_lparen = own("("), s_rparen = own(")"), s_comma = own(","), s_hash = own("#"), s_hashhash = own("##");
    s_zero = own("0"), s_one = own("1");
    s_line_macro = own("__LINE__"), s_file_macro = own("__FILE__"), s_version_macro = own("__VERSION__");
    s_gl_es = own("GL_ES");
    std::string_view all = text;
    for (size_t start = 0; start <= all.size();) {
      size_t end = all.find('\n', start);
      if (end == std::string_view::npos) end = all.size();
      const auto first = uint32_t(tokens.size());
      lex(all.substr(start, end - start), &syms, false, &tokens);
      const bool directive = tokens.size() > first && tokens[first].sym == s_hash;
      lines.push_back({first, uint32_t(tokens.size()), directive});
      start = end + 1;
    }
  }
};

struct body_token {
  token t;
  int32_t param = -1;  // the parameter it names, or -1
  bool paste = false;  // a ## joins it to the token before
};

enum class builtin : uint8_t { none, line, version };

struct macro {
  uint32_t name = 0;
  bool function_like = false;
  bool disabled = false;
  builtin kind = builtin::none;
  uint32_t params = 0;
  std::vector<body_token> body;
};

struct context {
  std::vector<token> tokens;
  size_t at = 0;
  int32_t macro = -1;  // the macro whose expansion this is, enabled again when it ends
};

class pass;

// One expansion: of the source's lines of code, or of a directive's tokens.
class expansion {
 public:
  expansion(pass& p, bool from_source) : p_(p), from_source_(from_source) { stack_.emplace_back(); }
  std::vector<token>& bottom() { return stack_[0].tokens; }
  token get(size_t floor);
  token next(size_t floor);

 private:
  pass& p_;
  bool from_source_;
  std::vector<context> stack_;

  void unread() { --stack_.back().at; }
  void end_context();
  bool collect(size_t floor, int32_t m, std::vector<std::vector<token>>* args);
  bool expand(int32_t m, const std::vector<std::vector<token>>& args);
  std::vector<token> expand_arg(const std::vector<token>& arg);
  bool paste(std::vector<token>* out, const token* rhs, size_t count);
};

struct conditional {
  bool parent_active, active, taken, seen_else;
};

// One count of the source, with the driver's names that the mask says
// are defined.
class pass {
 public:
  pass(lexed& lx, std::vector<uint32_t>* driver_names, uint32_t mask, size_t steps_max)
      : lx_(lx), driver_names_(*driver_names), mask_(mask), steps_max_(steps_max) {}

  shader_macro_count run() {
    define_builtins();
    expansion code(*this, true);
    for (token t = code.get(0); t.kind != k_end; t = code.get(0))
      if ((t.flags & f_made) && !add_words(t.words)) break;
    result_.steps = steps_;
    return result_;
  }

 private:
  friend class expansion;
  lexed& lx_;
  std::vector<uint32_t>& driver_names_;
  uint32_t mask_;
  size_t steps_max_;
  std::vector<macro> macros_;
  std::vector<int32_t> macro_of_;  // by spelling; -1 none
  std::vector<uint8_t> touched_;   // the text defined or undefined the name
  std::vector<uint32_t> param_of_;  // by spelling, while a definition is read: parameter + 1
  std::vector<conditional> conditionals_;
  size_t next_line_ = 0, steps_ = 0;
  int line_ = 0, line_offset_ = 1, version_ = 110, depth_ = 0;
  uint32_t use_ = 0;
  shader_macro_count result_;

  bool failed() const { return result_.verdict != shader_macro_verdict::fits; }

  bool fail(shader_macro_verdict verdict, std::string what) {
    if (failed()) return false;
    result_.verdict = verdict;
    result_.what = std::move(what);
    result_.line = line_;
    return false;
  }
  bool refuse(const std::string& why) { return fail(shader_macro_verdict::not_followed, why); }
  std::string spelling(uint32_t sym) const { return std::string(lx_.syms.spelling(sym)); }

  bool add_words(size_t n) {
    result_.words += n;
    if (result_.words <= SHADER_MACRO_WORDS_MAX) return true;
    result_.limit = SHADER_MACRO_WORDS_MAX;
    return fail(shader_macro_verdict::too_many_words, spelling(use_));
  }
  bool step(size_t n) {
    steps_ += n;
    if (steps_ <= steps_max_) return !failed();
    if (!failed()) result_.limit = steps_max_;
    return fail(shader_macro_verdict::too_many_steps, spelling(use_));
  }

  int32_t macro_of(uint32_t sym) const { return sym < macro_of_.size() ? macro_of_[sym] : -1; }
  void grow_tables() {
    macro_of_.resize(lx_.syms.size(), -1);
    touched_.resize(lx_.syms.size(), 0);
  }

  void add_macro(macro m) {
    grow_tables();
    macro_of_[m.name] = int32_t(macros_.size());
    macros_.push_back(std::move(m));
  }
  void add_builtin(uint32_t name, builtin kind, uint32_t value) {
    macro m;
    m.name = name;
    m.kind = kind;
    m.body.push_back({{value, k_number, 0, 1}});
    add_macro(std::move(m));
  }
  void define_builtins() {
    grow_tables();
    add_builtin(lx_.s_line_macro, builtin::line, lx_.s_one);
    add_builtin(lx_.s_file_macro, builtin::none, lx_.s_zero);
    add_builtin(lx_.s_version_macro, builtin::version, lx_.s_zero);
    for (size_t i = 0; i < driver_names_.size(); ++i)
      if (mask_ & (1u << i)) add_builtin(driver_names_[i], builtin::none, lx_.s_one);
  }

  // Notes a name the graphics driver may define for itself, which the text
  // has not defined or undefined, for the passes to come: this pass counts
  // it as its mask says (a name new to it as not defined).
  void note_driver_name(uint32_t sym) {
    if (sym < touched_.size() && touched_[sym]) return;
    const std::string_view s = lx_.syms.spelling(sym);
    if (sym == lx_.s_gl_es || (s.substr(0, 3) != "GL_" && s.substr(0, 2) != "__")) return;
    if (std::find(driver_names_.begin(), driver_names_.end(), sym) == driver_names_.end()) driver_names_.push_back(sym);
  }
  bool is_defined(uint32_t sym) {
    if (macro_of(sym) >= 0) return true;
    note_driver_name(sym);
    return false;
  }

  bool active() const { return conditionals_.empty() || conditionals_.back().active; }

  // The next line of code in an active group into *into, directives on the
  // way carried out. False at the end of the text or on a failure.
  bool next_code_line(std::vector<token>* into) {
    while (!failed() && next_line_ < lx_.lines.size()) {
      const size_t index = next_line_++;
      const line_span span = lx_.lines[index];
      line_ = int(index) + line_offset_;
      if (span.directive) {
        directive(span);
      } else if (active() && span.end > span.begin) {
        into->assign(lx_.tokens.begin() + span.begin, lx_.tokens.begin() + span.end);
        return true;
      }
    }
    return false;
  }

  void directive(line_span span) {
    const token* t = lx_.tokens.data() + span.begin;
    const size_t n = span.end - span.begin;
    if (n < 2 || t[1].kind != k_name) return;
    const uint32_t d = t[1].sym;
    const std::vector<token> rest(t + 2, t + n);
    if (d == lx_.s_if || d == lx_.s_ifdef || d == lx_.s_ifndef) {
      conditional c{active(), false, false, false};
      if (c.parent_active) {
        if (d == lx_.s_if) {
          c.active = condition(rest);
        } else if (rest.empty() || rest[0].kind != k_name) {
          refuse("#ifdef or #ifndef without a name");
        } else {
          c.active = is_defined(rest[0].sym) == (d == lx_.s_ifdef);
        }
      }
      c.taken = c.active || !c.parent_active;
      conditionals_.push_back(c);
    } else if (d == lx_.s_elif || d == lx_.s_else) {
      if (conditionals_.empty() || conditionals_.back().seen_else)
        return void(refuse("#" + spelling(d) + " without its #if"));
      conditional& c = conditionals_.back();
      c.active = false;
      if (!c.taken) c.active = d == lx_.s_else || condition(rest);
      c.taken = c.taken || c.active;
      c.seen_else = d == lx_.s_else;
    } else if (d == lx_.s_endif) {
      if (conditionals_.empty()) return void(refuse("#endif without its #if"));
      conditionals_.pop_back();
    } else if (!active()) {
      return;
    } else if (d == lx_.s_define) {
      define(rest);
    } else if (d == lx_.s_undef) {
      if (rest.empty() || rest[0].kind != k_name) return void(refuse("#undef without a name"));
      grow_tables();
      macro_of_[rest[0].sym] = -1;
      touched_[rest[0].sym] = 1;
    } else if (d == lx_.s_line) {
      const std::vector<token> expanded = expand_directive(rest);
      if (!expanded.empty() && expanded[0].kind == k_number) {
        const std::string_view s = lx_.syms.spelling(expanded[0].sym);
        int64_t number = 0;
        if (parse_number(s, &number) && number > 0 && number < (int64_t(1) << 30))
          line_offset_ = int(number) - int(next_line_);
      }
    } else if (d == lx_.s_version && !rest.empty() && rest[0].kind == k_number) {
      int64_t number = 0;
      if (parse_number(lx_.syms.spelling(rest[0].sym), &number) && number > 0 && number < 100000)
        version_ = int(number);
    }
  }

  void define(const std::vector<token>& t) {
    if (t.empty() || t[0].kind != k_name) return void(refuse("#define without a name"));
    if (t[0].sym == lx_.s_defined) return void(refuse("#define of \"defined\""));
    macro m;
    m.name = t[0].sym;
    size_t i = 1;
    param_of_.resize(lx_.syms.size(), 0);
    std::vector<uint32_t> names;
    auto clear_params = [&] {
      for (uint32_t s : names) param_of_[s] = 0;
    };
    if (i < t.size() && t[i].sym == lx_.s_lparen && !(t[i].flags & f_space)) {
      m.function_like = true;
      ++i;
      if (i < t.size() && t[i].sym == lx_.s_rparen) {
        ++i;
      } else {
        for (;;) {
          if (i >= t.size() || t[i].kind != k_name || param_of_[t[i].sym]) {
            clear_params();
            return void(refuse("the parameters of " + spelling(m.name) + " cannot be read"));
          }
          names.push_back(t[i].sym);
          param_of_[t[i].sym] = ++m.params;
          ++i;
          if (i < t.size() && t[i].sym == lx_.s_comma) {
            ++i;
          } else if (i < t.size() && t[i].sym == lx_.s_rparen) {
            ++i;
            break;
          } else {
            clear_params();
            return void(refuse("the parameters of " + spelling(m.name) + " cannot be read"));
          }
        }
      }
    }
    bool paste = false;
    for (; i < t.size(); ++i) {
      if (t[i].sym == lx_.s_hashhash) {
        if (m.body.empty() || i + 1 == t.size()) {
          clear_params();
          return void(refuse("## at an end of " + spelling(m.name)));
        }
        paste = true;
        continue;
      }
      body_token b{t[i]};
      b.paste = std::exchange(paste, false);
      if (m.function_like && t[i].kind == k_name && param_of_[t[i].sym]) b.param = int32_t(param_of_[t[i].sym] - 1);
      m.body.push_back(b);
    }
    clear_params();
    const uint32_t name = m.name;
    add_macro(std::move(m));
    touched_[name] = 1;
  }

  // A directive's tokens fully expanded; "defined NAME" and
  // "defined ( NAME )" are 1 or 0 where with_defined.
  std::vector<token> expand_directive(const std::vector<token>& tokens, bool with_defined = false) {
    expansion e(*this, false);
    e.bottom() = tokens;
    std::vector<token> out;
    for (token t = e.get(0); t.kind != k_end; t = e.get(0)) {
      if ((t.flags & f_made) && !add_words(t.words)) break;
      if (with_defined && t.kind == k_name && t.sym == lx_.s_defined) {
        token name = e.next(0);
        const bool parenthesis = name.sym == lx_.s_lparen;
        if (parenthesis) name = e.next(0);
        if (name.kind != k_name || (parenthesis && e.next(0).sym != lx_.s_rparen)) {
          refuse("\"defined\" without a name");
          break;
        }
        out.push_back({is_defined(name.sym) ? lx_.s_one : lx_.s_zero, k_number, 0, 1});
        continue;
      }
      out.push_back(t);
    }
    return out;
  }

  bool condition(const std::vector<token>& tokens) {
    const std::vector<token> e = expand_directive(tokens, true);
    if (failed()) return false;
    evaluator v{*this, e};
    const int64_t value = v.ternary();
    if (v.ok && v.at != e.size()) v.ok = false;
    if (!v.ok) refuse("an #if or #elif expression cannot be evaluated");
    return value != 0;
  }

  static bool parse_number(std::string_view s, int64_t* value) {
    while (!s.empty() && std::strchr("uUlL", s.back())) s.remove_suffix(1);
    if (s.empty()) return false;
    unsigned base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      base = 16;
      s.remove_prefix(2);
    } else if (s.size() > 1 && s[0] == '0') {
      base = 8;
      s.remove_prefix(1);
    }
    uint64_t v = 0;
    for (char c : s) {
      unsigned d = digit(c) ? unsigned(c - '0') : std::isxdigit(static_cast<unsigned char>(c)) ? unsigned(std::tolower(c) - 'a' + 10) : 99;
      if (d >= base) return false;
      v = v * base + d;
    }
    *value = int64_t(v);
    return true;
  }

  // The #if expression: C's operators on 64-bit integers, names that are
  // left 0, division by zero refused where it is evaluated.
  struct evaluator {
    pass& p;
    const std::vector<token>& t;
    size_t at = 0;
    bool ok = true;
    int depth = 0, skip = 0;

    bool is(std::string_view op) {
      if (at < t.size() && t[at].kind == k_punct && p.lx_.syms.spelling(t[at].sym) == op) {
        ++at;
        return true;
      }
      return false;
    }
    static int64_t wrap(uint64_t v) { return int64_t(v); }

    int64_t ternary() {
      if (++depth > SHADER_MACRO_NESTING_MAX) ok = false;
      if (!ok) return 0;
      const int64_t c = binary(0);
      int64_t value = c;
      if (is("?")) {
        skip += c == 0;
        const int64_t a = ternary();
        skip -= c == 0;
        if (!is(":")) ok = false;
        skip += c != 0;
        const int64_t b = ternary();
        skip -= c != 0;
        value = c ? a : b;
      }
      --depth;
      return value;
    }

    // Binary operators by precedence, lowest first.
    static constexpr std::string_view levels[][4] = {
        {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="}, {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
    static constexpr int level_count = int(std::size(levels));

    int64_t binary(int level) {
      if (level == level_count) return unary();
      int64_t a = binary(level + 1);
      for (;;) {
        std::string_view op;
        for (std::string_view o : levels[level])
          if (!o.empty() && is(o)) {
            op = o;
            break;
          }
        if (op.empty() || !ok) return a;
        const bool short_circuit = (op == "||" && a) || (op == "&&" && !a);
        skip += short_circuit;
        const int64_t b = binary(level + 1);
        skip -= short_circuit;
        a = apply(op, a, b);
      }
    }

    int64_t apply(std::string_view op, int64_t a, int64_t b) {
      const auto ua = uint64_t(a), ub = uint64_t(b);
      if (op == "||") return a || b;
      if (op == "&&") return a && b;
      if (op == "|") return wrap(ua | ub);
      if (op == "^") return wrap(ua ^ ub);
      if (op == "&") return wrap(ua & ub);
      if (op == "==") return a == b;
      if (op == "!=") return a != b;
      if (op == "<") return a < b;
      if (op == ">") return a > b;
      if (op == "<=") return a <= b;
      if (op == ">=") return a >= b;
      if (op == "<<" || op == ">>") {
        const bool left = (op == "<<") == (b >= 0);
        const uint64_t n = b >= 0 ? ub : uint64_t(0) - ub;
        if (n >= 64) return left || a >= 0 ? 0 : -1;
        return left ? wrap(ua << n) : a >> n;
      }
      if (op == "+") return wrap(ua + ub);
      if (op == "-") return wrap(ua - ub);
      if (op == "*") return wrap(ua * ub);
      if (b == 0) {
        if (!skip) ok = false;
        return 0;
      }
      if (b == -1) return op == "/" ? wrap(uint64_t(0) - ua) : 0;
      return op == "/" ? a / b : a % b;
    }

    int64_t unary() {
      if (++depth > SHADER_MACRO_NESTING_MAX) ok = false;
      const int64_t v = ok ? operand() : 0;
      --depth;
      return v;
    }

    int64_t operand() {
      if (is("+")) return unary();
      if (is("-")) return wrap(uint64_t(0) - uint64_t(unary()));
      if (is("~")) return wrap(~uint64_t(unary()));
      if (is("!")) return !unary();
      if (at >= t.size()) {
        ok = false;
        return 0;
      }
      const token& x = t[at];
      if (x.sym == p.lx_.s_lparen) {
        ++at;
        const int64_t v = ternary();
        if (!is(")")) ok = false;
        return v;
      }
      ++at;
      int64_t v = 0;
      if (x.kind == k_number) {
        if (!parse_number(p.lx_.syms.spelling(x.sym), &v)) ok = false;
      } else if (x.kind == k_name) {
        p.note_driver_name(x.sym);
      } else {
        ok = false;
      }
      return v;
    }
  };
};

token expansion::next(size_t floor) {
  for (;;) {
    if (p_.failed()) return {};
    context& top = stack_.back();
    if (top.at < top.tokens.size()) return top.tokens[top.at++];
    if (stack_.size() == 1) {
      top.at = 0;
      if (from_source_ && p_.next_code_line(&top.tokens)) continue;
      top.tokens.clear();
      return {};
    }
    if (stack_.size() - 1 == floor) return {};
    end_context();
  }
}

void expansion::end_context() {
  if (stack_.back().macro >= 0) p_.macros_[size_t(stack_.back().macro)].disabled = false;
  stack_.pop_back();
}

token expansion::get(size_t floor) {
  for (;;) {
    token t = next(floor);
    if (t.kind != k_name || (t.flags & f_painted)) return t;
    const int32_t m = p_.macro_of(t.sym);
    if (m < 0) return t;
    if (p_.macros_[size_t(m)].disabled) {
      t.flags |= f_painted;
      return t;
    }
    std::vector<std::vector<token>> args;
    if (p_.macros_[size_t(m)].function_like) {
      const token open = next(floor);
      if (open.sym != p_.lx_.s_lparen) {
        if (open.kind != k_end) unread();
        return t;
      }
      if (!collect(floor, m, &args)) return {};
    }
    if (stack_.size() == 1) p_.use_ = t.sym;
    if (!expand(m, args)) return {};
  }
}

// The arguments of a call, up to its closing parenthesis, as they are
// written: each is expanded only where its parameter is used.
bool expansion::collect(size_t floor, int32_t m, std::vector<std::vector<token>>* args) {
  const uint32_t name = p_.macros_[size_t(m)].name;
  args->assign(1, {});
  int depth = 0;
  for (;;) {
    token a = next(floor);
    if (a.kind == k_end) return p_.refuse("a call of " + p_.spelling(name) + " is not closed");
    if (a.kind == k_name && !(a.flags & f_painted)) {
      const int32_t am = p_.macro_of(a.sym);
      if (am >= 0 && p_.macros_[size_t(am)].disabled) a.flags |= f_painted;
    }
    if (a.sym == p_.lx_.s_lparen) {
      ++depth;
    } else if (a.sym == p_.lx_.s_rparen) {
      if (depth-- == 0) break;
    } else if (a.sym == p_.lx_.s_comma && depth == 0) {
      args->emplace_back();
      continue;
    }
    args->back().push_back(a);
  }
  const macro& mac = p_.macros_[size_t(m)];
  const bool none = args->size() == 1 && args->front().empty();
  if (mac.params == 0 ? none : args->size() == mac.params) return true;
  return p_.refuse(p_.spelling(name) + " is called with " + std::to_string(none ? 0 : args->size()) +
                   " arguments and takes " + std::to_string(mac.params));
}

// Pastes the last token of *out and the first of rhs (an empty argument's
// side leaves the other as it is), then appends the rest of rhs.
bool expansion::paste(std::vector<token>* out, const token* rhs, size_t count) {
  const token left = out->back();
  out->pop_back();
  const token right = count ? rhs[0] : token{UINT32_MAX, k_mark};
  if (left.kind == k_mark) {
    out->push_back(right);
  } else if (right.kind == k_mark) {
    out->push_back(left);
  } else {
    std::string joined(p_.lx_.syms.spelling(left.sym));
    joined += p_.lx_.syms.spelling(right.sym);
    if (!p_.step(joined.size())) return false;
    std::vector<token> made;
    lex(joined, &p_.lx_.syms, true, &made);
    p_.grow_tables();
    for (token& t : made) t.flags = 0;
    out->insert(out->end(), made.begin(), made.end());
  }
  if (count > 1) out->insert(out->end(), rhs + 1, rhs + count);
  return p_.step(count);
}

// Replaces a use of macro m: its body with the arguments put in, pasted,
// then rescanned in a context of its own with m disabled.
bool expansion::expand(int32_t m, const std::vector<std::vector<token>>& args) {
  if (!p_.step(1)) return false;
  std::vector<token> out;
  std::vector<std::vector<token>> expanded(args.size());
  std::vector<bool> done(args.size());
  const size_t length = p_.macros_[size_t(m)].body.size();
  for (size_t i = 0; i < length; ++i) {
    const macro& mac = p_.macros_[size_t(m)];
    body_token b = mac.body[i];
    if (mac.kind == builtin::line || mac.kind == builtin::version) {
      const std::string value = std::to_string(mac.kind == builtin::line ? p_.line_ : p_.version_);
      b.t.sym = p_.lx_.syms.intern(value, true);
      p_.grow_tables();
    }
    const bool pasted = b.paste || (i + 1 < length && mac.body[i + 1].paste);
    const token* from = &b.t;
    size_t count = 1;
    if (b.param >= 0) {
      const auto p = size_t(b.param);
      if (pasted) {
        from = args[p].data(), count = args[p].size();
      } else {
        if (!done[p]) {
          expanded[p] = expand_arg(args[p]);
          done[p] = true;
          if (p_.failed()) return false;
        }
        from = expanded[p].data(), count = expanded[p].size();
      }
    }
    if (b.paste) {
      if (!paste(&out, from, count)) return false;
    } else if (count == 0 && pasted) {
      out.push_back({UINT32_MAX, k_mark});
    } else {
      out.insert(out.end(), from, from + count);
      if (!p_.step(count)) return false;
    }
  }
  std::erase_if(out, [](const token& t) { return t.kind == k_mark; });
  for (token& t : out) t.flags |= f_made;
  p_.macros_[size_t(m)].disabled = true;
  stack_.push_back({std::move(out), 0, m});
  return true;
}

// An argument fully expanded on its own, as the preprocessor does before
// putting it in (once, however often its parameter stands in the body).
std::vector<token> expansion::expand_arg(const std::vector<token>& arg) {
  std::vector<token> out;
  if (++p_.depth_ > SHADER_MACRO_NESTING_MAX) {
    p_.refuse("macro calls are nested more than " + std::to_string(SHADER_MACRO_NESTING_MAX) + " deep");
    return out;
  }
  if (!p_.step(arg.size())) return out;
  stack_.push_back({arg, 0, -1});
  const size_t floor = stack_.size() - 1;
  for (token t = get(floor); t.kind != k_end; t = get(floor)) {
    out.push_back(t);
    if (!p_.step(1)) return out;
  }
  if (p_.failed()) return out;
  stack_.pop_back();
  --p_.depth_;
  return out;
}

}  // namespace

shader_macro_count shader_macros_count(std::string_view source) {
  lexed lx(source);
  std::vector<uint32_t> driver_names;
  shader_macro_count most;
  size_t steps_left = 2 * SHADER_MACRO_STEPS_MAX;
  for (uint32_t mask = 0; mask < (1u << driver_names.size()); ++mask) {
    shader_macro_count count = pass(lx, &driver_names, mask, std::min(steps_left, SHADER_MACRO_STEPS_MAX)).run();
    if (count.verdict != shader_macro_verdict::fits) return count;
    steps_left -= count.steps;
    if (driver_names.size() > size_t(SHADER_MACRO_DRIVER_NAMES_MAX)) {
      count.verdict = shader_macro_verdict::too_many_driver_names;
      count.what.clear();
      for (uint32_t name : driver_names) count.what += (count.what.empty() ? "" : ", ") + std::string(lx.syms.spelling(name));
      return count;
    }
    if (count.words >= most.words) most = count;
  }
  return most;
}

std::string shader_macros_why(const shader_macro_count& count) {
  const std::string at = " (line " + std::to_string(count.line) + ", in a use of " + count.what + ")";
  switch (count.verdict) {
    case shader_macro_verdict::fits:
      return {};
    case shader_macro_verdict::too_many_words:
      return "its macros make more than " + std::to_string(count.limit) + " words" + at;
    case shader_macro_verdict::too_many_steps:
      return "its macros take more than " + std::to_string(count.limit) + " steps to expand" + at;
    case shader_macro_verdict::not_followed:
      return "line " + std::to_string(count.line) + " cannot be preprocessed: " + count.what;
    case shader_macro_verdict::too_many_driver_names:
      return "its conditions test more than " + std::to_string(SHADER_MACRO_DRIVER_NAMES_MAX) +
             " names the graphics driver may define (" + count.what + ")";
  }
  return {};
}
