// The words an external shader's macros make where they are used, counted
// by expanding them as the driver's preprocessor does, with budgets that
// stop the expansion at the limits: the cost of the count is bounded by
// the limits themselves, whatever the text.
//
// The text is read as the preprocessor reads it (continued lines joined,
// comments made spaces) and cut into tokens once (shader_macros_read.cpp):
// a name, a number (a preprocessing number, "1.5e+3f"), or a punctuator
// ("<<=", "##", "+"). A name or a number is one word, a punctuator one
// word for each of its characters. Expansion keeps a stack of contexts, one for each macro
// being rescanned; a macro is disabled while its context stands, and a
// name of a disabled macro read then is never expanded afterwards.
//
// Drivers' preprocessors are not all C's. Where the readings part, the
// count follows the one that makes the most words, counts every reading
// (a name the driver may define, #if with or without unsigned numbers, ##
// with its arguments expanded or not), or refuses the text. Seen in Mesa's:
// it expands an argument before pasting it, gives __LINE__ other values
// than C's (over lines, after comments, after "#line 010"), works #if out
// in signed numbers only (a shift by 64 is a shift by 0), takes no "(" on a
// later line for a name a macro made, makes nothing of digraphs, and stops
// at a line it cannot parse (a directive inside a call, "#" in a body).
#include "host/shader_macros.h"

#include "host/shader_macros_read.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using namespace shader_macros_read;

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
  // The comparisons of the body's names with the parameters, which the
  // driver makes at each use.
  uint64_t search_units = 0;
};

struct context {
  std::vector<token> tokens;
  size_t at = 0;
  int32_t macro = -1;  // the macro whose expansion this is, enabled again when it ends
};

class pass;

// The arguments of one call, as written and as expanded, in buffers kept
// for the next call: most calls then cost no allocation.
struct call_args {
  std::vector<token> written;  // the arguments one after the other
  std::vector<uint32_t> ends;  // where each ends in `written`
  std::vector<token> expanded;  // the arguments expanded, in the order first used
  std::vector<uint32_t> from, to;  // each argument's expansion in `expanded`; from UINT32_MAX: not yet
  std::vector<size_t> cost;  // the steps its expansion took
  size_t size() const { return ends.size(); }
  std::span<const token> arg(size_t p) const {
    const uint32_t begin = p ? ends[p - 1] : 0;
    return {written.data() + begin, ends[p] - begin};
  }
};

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
  std::vector<std::vector<token>> spare_;  // contexts' token lists kept for reuse, as most are short-lived
  std::vector<call_args> spare_args_;     // likewise calls' arguments
  size_t open_letters_ = 0;  // of the names of the expansions on the stack, each with its place

  std::vector<token> take() {
    if (spare_.empty()) return {};
    std::vector<token> tokens = std::move(spare_.back());
    spare_.pop_back();
    tokens.clear();
    return tokens;
  }
  void unread() { --stack_.back().at; }
  void end_context();
  bool collect(size_t floor, int32_t m, token name, size_t lines, call_args* args);
  bool expand(int32_t m, call_args* args);
  void expand_arg(std::span<const token> arg, std::vector<token>* out);
  bool paste(std::vector<token>* out, const token* rhs, size_t count);
};

struct conditional {
  bool parent_active, active, taken, seen_else;
};

// The unknowns that are not names: #if in signed numbers only, an argument
// of ## pasted expanded, __LINE__ and __FILE__ not defined for #ifdef and
// "defined", and "defined" in #if worked out before the arguments of the
// calls it stands in are expanded (all four Mesa's way). An #if on several
// names the driver may define is one unknown too, known by a spelling of
// its own that starts "#": whether it holds.
constexpr uint32_t unknown_signed_if = UINT32_MAX, unknown_paste_expanded = UINT32_MAX - 1,
                   unknown_line_undefined = UINT32_MAX - 2, unknown_defined_first = UINT32_MAX - 3;

// The operators of #if: the binary ones first, with their precedence (0
// the lowest), then the others.
enum if_op : int8_t {
  o_or, o_and, o_bitor, o_xor, o_bitand, o_eq, o_ne, o_lt, o_gt, o_le, o_ge, o_shl, o_shr, o_add, o_sub, o_mul,
  o_div, o_mod, o_question, o_colon, o_not, o_compl, o_lparen, o_rparen, o_none
};
constexpr std::string_view if_ops[] = {"||", "&&", "|", "^", "&", "==", "!=", "<", ">", "<=", ">=", "<<",
                                       ">>", "+", "-", "*", "/", "%", "?", ":", "!", "~", "(", ")"};
constexpr int binary_levels[] = {0, 1, 2, 3, 4, 5, 5, 6, 6, 6, 6, 7, 7, 8, 8, 9, 9, 9};

// An #if value: C's preprocessor keeps unsigned numbers apart (a "u"
// suffix, or too large to be signed), GLSL's has signed numbers only.
struct if_value {
  uint64_t bits = 0;
  bool is_unsigned = false;
  int64_t value() const { return int64_t(bits); }
};

// One count of the source, with the unknowns that the mask says are so
// (a name the driver defines, #if in signed numbers), after counts that
// took `earlier` steps.
class pass {
 public:
  pass(lexed& lx, std::vector<uint32_t>* unknowns, uint32_t mask, size_t earlier)
      : lx_(lx), unknowns_(*unknowns), mask_(mask), earlier_(earlier) {}

  shader_macro_count run() {
    define_builtins();
    expansion code(*this, true);
    for (token t = code.get(0); t.kind != k_end; t = code.get(0)) {
      if ((t.flags & f_made) && !add_made(t)) break;
      if (!add_to_expression(t)) break;
    }
    result_.steps = earlier_ + steps_;
    return result_;
  }

 private:
  friend class expansion;
  friend size_t listed_letters(const pass& p, int32_t m);
  lexed& lx_;
  std::vector<uint32_t>& unknowns_;
  uint32_t mask_;
  size_t earlier_;
  bool signed_if_ = false, paste_expanded_ = false, line_undefined_ = false, defined_first_ = false;
  std::vector<uint32_t>* gather_ = nullptr;  // while an #if is read: the names the driver may define it tests
  bool if_line_ = false;  // an #if or #elif is expanded
  bool inert_ = false;  // an inert block's condition is read: its value changes nothing
  std::vector<macro> macros_;
  std::vector<int32_t> macro_of_;  // by spelling; -1 none
  std::vector<uint8_t> touched_;   // the text undefined the name: the driver's is gone
  std::vector<uint8_t> in_gather_;  // by spelling: in *gather_
  std::vector<int8_t> op_of_;       // by spelling: -1 not yet known
  std::vector<uint32_t> param_of_;  // by spelling, while a definition is read: parameter + 1
  std::vector<conditional> conditionals_;
  size_t next_line_ = 0, steps_ = 0;
  size_t compared_ = 0;  // letters of open expansions' names compared, not yet charged as a step
  shader_macro_compares compares_;  // names compared with parameters, not yet charged
  shader_macro_expression expression_;  // the words of the expression being read
  size_t lines_read_ = 0, directives_read_ = 0;  // lines of code handed out, directive lines met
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
  bool unsure(const std::string& why) { return fail(shader_macro_verdict::read_differently, why); }
  std::string spelling(uint32_t sym) const { return std::string(lx_.syms.spelling(sym)); }

  // A word a macro made, and its letters.
  bool add_made(const token& t) {
    result_.words += t.words;
    result_.bytes += lx_.syms.spelling(t.sym).size();
    if (result_.words > SHADER_MACRO_WORDS_MAX) {
      result_.limit = SHADER_MACRO_WORDS_MAX;
      return fail(shader_macro_verdict::too_many_words, spelling(use_));
    }
    if (result_.bytes > SHADER_MACRO_BYTES_MAX) {
      result_.limit = SHADER_MACRO_BYTES_MAX;
      return fail(shader_macro_verdict::too_many_bytes, spelling(use_));
    }
    return true;
  }
  // A word of code, made or written: an expression of too many words
  // crashes the driver's compiler, or keeps it for seconds.
  bool add_to_expression(const token& t) {
    shader_macro_word kind = shader_macro_word::other;
    if (t.kind == k_name || t.kind == k_number) kind = shader_macro_word::operand;
    else if (t.sym == lx_.s_semicolon || t.sym == lx_.s_lbrace || t.sym == lx_.s_rbrace) kind = shader_macro_word::end;
    else if (t.sym == lx_.s_rparen || t.sym == lx_.s_rbracket) kind = shader_macro_word::closing;
    if (expression_.add(kind, t.words)) return true;
    result_.limit = SHADER_MACRO_EXPRESSION_WORDS_MAX;
    return fail(shader_macro_verdict::too_long_expression, "an expression");
  }
  // Names compared: the steps of whole units.
  bool compare(uint64_t units) {
    compares_.units += units;
    return step(compares_.take_steps());
  }
  bool step(size_t n) {
    steps_ += n;
    if (steps_ <= SHADER_MACRO_STEPS_MAX && earlier_ + steps_ <= SHADER_MACRO_ALL_STEPS_MAX) return !failed();
    if (!failed()) result_.limit = steps_ > SHADER_MACRO_STEPS_MAX ? SHADER_MACRO_STEPS_MAX : SHADER_MACRO_ALL_STEPS_MAX;
    return fail(shader_macro_verdict::too_many_steps, spelling(use_));
  }

  // A macro's name read while expansions whose names have `open` letters
  // stand: the driver compares it with each.
  bool compare_open(size_t open) {
    compared_ += open;
    const size_t n = compared_ / SHADER_MACRO_OPEN_LETTERS_PER_STEP;
    compared_ %= SHADER_MACRO_OPEN_LETTERS_PER_STEP;
    return step(n);
  }

  int32_t macro_of(uint32_t sym) const { return sym < macro_of_.size() ? macro_of_[sym] : -1; }
  // The #if operator a punctuator is; kept for each spelling, as an #if
  // may be worked out many times.
  if_op op_of(const token& t) {
    if (t.kind != k_punct) return o_none;
    if (t.sym >= op_of_.size()) op_of_.resize(lx_.syms.size(), -1);
    if (op_of_[t.sym] < 0) {
      const auto found = std::find(std::begin(if_ops), std::end(if_ops), lx_.syms.spelling(t.sym));
      op_of_[t.sym] = int8_t(found - std::begin(if_ops));
    }
    return if_op(op_of_[t.sym]);
  }
  void grow_tables() {
    macro_of_.resize(lx_.syms.size(), -1);
    touched_.resize(lx_.syms.size(), 0);
    in_gather_.resize(lx_.syms.size(), 0);
  }

  void add_macro(macro m) {
    grow_tables();
    macro_of_[m.name] = int32_t(macros_.size());
    macros_.push_back(std::move(m));
  }
  void add_builtin(uint32_t name, builtin kind, uint32_t value, uint8_t flags) {
    macro m;
    m.name = name;
    m.kind = kind;
    m.body.push_back({{value, k_number, flags, 1}});
    add_macro(std::move(m));
  }
  // __LINE__ and __FILE__ have values that preprocessors give differently,
  // and so has a name starting "__" that a driver defines for itself; one
  // starting "GL_" is an extension's, 1.
  void define_builtins() {
    grow_tables();
    add_builtin(lx_.s_line_macro, builtin::line, lx_.s_one, f_unsure);
    add_builtin(lx_.s_file_macro, builtin::none, lx_.s_zero, f_unsure);
    add_builtin(lx_.s_version_macro, builtin::version, lx_.s_zero, 0);
    for (size_t i = 0; i < unknowns_.size(); ++i) {
      if (!(mask_ & (1u << i))) continue;
      if (unknowns_[i] == unknown_signed_if) signed_if_ = true;
      else if (unknowns_[i] == unknown_paste_expanded) paste_expanded_ = true;
      else if (unknowns_[i] == unknown_line_undefined) line_undefined_ = true;
      else if (unknowns_[i] == unknown_defined_first) defined_first_ = true;
      else if (lx_.syms.spelling(unknowns_[i])[0] != '#') add_builtin(unknowns_[i], builtin::none, lx_.s_one, lx_.syms.spelling(unknowns_[i]).substr(0, 2) == "__" ? f_unsure : 0);
    }
  }

  // Notes what the words depend on and the count cannot know, for the
  // passes to come: this pass takes it as its mask says (one new to it as
  // not so).
  void note_unknown(uint32_t what) {
    if (std::find(unknowns_.begin(), unknowns_.end(), what) != unknowns_.end()) return;
    unknowns_.push_back(what);
    if (unknowns_.size() <= size_t(SHADER_MACRO_UNKNOWNS_MAX)) return;
    std::string list;
    for (uint32_t u : unknowns_)
      list += (list.empty() ? "" : ", ") + (u == unknown_signed_if        ? std::string("#if with or without unsigned numbers")
                                            : u == unknown_paste_expanded ? std::string("## with arguments expanded or not")
                                            : u == unknown_line_undefined ? std::string("__LINE__ and __FILE__ defined for #ifdef or not")
                                            : u == unknown_defined_first  ? std::string("\"defined\" in an argument worked out first or not")
                                                                          : spelling(u));
    fail(shader_macro_verdict::too_many_unknowns, list);
  }
  // A name the graphics driver may define for itself, which the text has
  // not defined or undefined. While an #if is read, one not yet counted
  // both ways is gathered for the #if to weigh.
  bool note_driver_name(uint32_t sym) {
    const std::string_view s = lx_.syms.spelling(sym);
    if ((s[0] != '_' && s[0] != 'G') || (sym < touched_.size() && touched_[sym])) return false;
    if (sym == lx_.s_gl_es || (s.substr(0, 3) != "GL_" && s.substr(0, 2) != "__")) return false;
    const bool counted = std::find(unknowns_.begin(), unknowns_.end(), sym) != unknowns_.end();
    if (gather_ && !counted) {
      grow_tables();
      if (!in_gather_[sym]) gather_->push_back(sym);
      in_gather_[sym] = 1;
    } else if (inert_ && !counted) {
      return true;
    } else {
      note_unknown(sym);
    }
    return true;
  }
  bool gathered(uint32_t sym) const {
    return gather_ && sym < in_gather_.size() && in_gather_[sym];
  }
  // C's preprocessors take __LINE__ and __FILE__ as defined, Mesa's not,
  // though it expands them.
  bool is_defined(uint32_t sym) {
    if (sym == lx_.s_line_macro || sym == lx_.s_file_macro) {
      if (!inert_) note_unknown(unknown_line_undefined);
      return !line_undefined_;
    }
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
      if (int(index) == lx_.c_only_line) {
        unsure("\"" + lx_.c_only + "\" is a digraph or trigraph, another character to a C preprocessor and none to GLSL's");
        return false;
      }
      if (span.directive) {
        ++directives_read_;
        directive(span);
      } else if (active() && span.end > span.begin) {
        into->assign(lx_.tokens.begin() + span.begin, lx_.tokens.begin() + span.end);
        ++lines_read_;
        return true;
      }
    }
    return false;
  }

  // __LINE__ and __FILE__ defined by the text: GLSL's preprocessors keep
  // their own, C's take the text's.
  bool own_builtin(uint32_t sym) {
    if (sym != lx_.s_line_macro && sym != lx_.s_file_macro) return false;
    return !unsure("the text defines or undefines " + spelling(sym) + ", which C preprocessors follow and GLSL's do not");
  }

  void directive(line_span span) {
    inert_ = span.inert;
    directive_of(span);
    inert_ = false;
  }

  void directive_of(line_span span) {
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
      if (own_builtin(rest[0].sym)) return;
      grow_tables();
      macro_of_[rest[0].sym] = -1;
      touched_[rest[0].sym] = 1;
    } else if (d == lx_.s_line) {
      const std::vector<token> expanded = expand_directive(rest);
      if (!expanded.empty() && expanded[0].kind == k_number) {
        const std::string_view s = lx_.syms.spelling(expanded[0].sym);
        if_value number;
        if (parse_number(s, &number) == number_read::ok && number.bits > 0 && number.bits < (uint64_t(1) << 30))
          line_offset_ = int(number.bits) - int(next_line_);
      }
    } else if (d == lx_.s_version) {
      // GLSL's preprocessors refuse a #version after other lines, and C's
      // know no #version.
      if (next_line_ != 1)
        return void(refuse("#version must be the file's first line (only blank lines and comments may come before it)"));
      if (rest.empty() || rest[0].kind != k_number) return;
      if_value number;
      if (parse_number(lx_.syms.spelling(rest[0].sym), &number) == number_read::ok && number.bits > 0 &&
          number.bits < 100000)
        version_ = int(number.bits);
    }
  }

  void define(const std::vector<token>& t) {
    if (t.empty() || t[0].kind != k_name) return void(refuse("#define without a name"));
    if (t[0].sym == lx_.s_defined) return void(refuse("#define of \"defined\""));
    if (own_builtin(t[0].sym)) return;
    macro m;
    m.name = t[0].sym;
    size_t i = 1;
    param_of_.resize(lx_.syms.size(), 0);
    std::vector<uint32_t> names;
    shader_macro_params params;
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
          params.add(lx_.syms.spelling(t[i].sym).size());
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
    // The driver looks for a parameter named twice, comparing each with
    // every other.
    if (!compare(params.units)) return clear_params();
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
      // C's preprocessors make a string of "# x", or refuse the definition
      // when no parameter follows; Mesa's stops at it.
      if (m.function_like && t[i].sym == lx_.s_hash) {
        clear_params();
        return void(unsure("# in the body of " + spelling(m.name) + ", a string to a C preprocessor and no GLSL"));
      }
      body_token b{t[i]};
      b.paste = std::exchange(paste, false);
      if (m.function_like && t[i].kind == k_name && param_of_[t[i].sym]) b.param = int32_t(param_of_[t[i].sym] - 1);
      if (m.function_like && t[i].kind == k_name)
        m.search_units += shader_macros_compare_units(lx_.syms.spelling(t[i].sym).size(), params.count, params.longest);
      m.body.push_back(b);
    }
    clear_params();
    add_macro(std::move(m));
  }

  // A directive's tokens fully expanded; "defined NAME" and
  // "defined ( NAME )" are 1 or 0 where with_defined.
  std::vector<token> expand_directive(const std::vector<token>& tokens, bool with_defined = false) {
    expansion e(*this, false);
    e.bottom() = with_defined && defined_first_ ? defined_worked_out(tokens) : tokens;
    std::vector<token> out;
    if (failed()) return out;
    for (token t = e.get(0); t.kind != k_end; t = e.get(0)) {
      if ((t.flags & f_made) && !add_made(t)) break;
      if (with_defined && t.kind == k_name && t.sym == lx_.s_defined) {
        token name = e.next(0);
        const bool parenthesis = name.sym == lx_.s_lparen;
        if (parenthesis) name = e.next(0);
        if (name.kind != k_name || (parenthesis && e.next(0).sym != lx_.s_rparen)) {
          refuse("\"defined\" without a name");
          break;
        }
        out.push_back(defined_value(name));
        continue;
      }
      out.push_back(t);
    }
    return out;
  }

  // "defined NAME": 1 or 0, or the name itself where the driver may define
  // it and the #if weighs both.
  token defined_value(const token& name) {
    const bool defined = is_defined(name.sym);
    if (!defined && gathered(name.sym)) return {name.sym, k_defined, 0, 1};
    return {defined ? lx_.s_one : lx_.s_zero, k_number, uint8_t(name.flags & f_unsure), 1};
  }

  // Mesa's reading of an #if: every "defined" the line writes is worked out
  // before any macro is expanded, in the arguments of calls too, where C's
  // expands the name first.
  std::vector<token> defined_worked_out(const std::vector<token>& tokens) {
    std::vector<token> out;
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i].sym != lx_.s_defined) {
        out.push_back(tokens[i]);
        continue;
      }
      const bool parenthesis = i + 1 < tokens.size() && tokens[i + 1].sym == lx_.s_lparen;
      const size_t at = i + 1 + size_t(parenthesis);
      if (at >= tokens.size() || tokens[at].kind != k_name ||
          (parenthesis && (at + 1 >= tokens.size() || tokens[at + 1].sym != lx_.s_rparen))) {
        refuse("\"defined\" without a name");
        return {};
      }
      out.push_back(defined_value(tokens[at]));
      i = at + size_t(parenthesis);
    }
    return out;
  }

  // The #if expression worked out as C does and as GLSL does: where the two
  // part, each is a reading of its own. Names the driver may define that
  // it tests are weighed every way: where the value depends on none, none
  // is an unknown; on one, that name is; on several, whether it holds.
  bool condition(const std::vector<token>& tokens) {
    std::vector<uint32_t> names;
    gather_ = &names;
    if_line_ = true;
    const size_t words = result_.words, bytes = result_.bytes;
    const std::vector<token> e = expand_directive(tokens, true);
    gather_ = nullptr;
    for (uint32_t n : names) in_gather_[n] = 0;
    // The line expanded again with the driver's names it tests defined:
    // whatever its value, pastes and calls may make other words of them.
    std::vector<token> by_driver;
    if (!names.empty() && !failed()) {
      const size_t made_words = result_.words - words, made_bytes = result_.bytes - bytes;
      result_.words = words, result_.bytes = bytes;
      for (uint32_t n : names) add_builtin(n, builtin::none, lx_.s_one, lx_.syms.spelling(n).substr(0, 2) == "__" ? f_unsure : 0);
      by_driver = expand_directive(tokens, true);
      for (uint32_t n : names) macro_of_[n] = -1;
      macros_.resize(macros_.size() - names.size());
      result_.words = std::max(result_.words, words + made_words);
      result_.bytes = std::max(result_.bytes, bytes + made_bytes);
    }
    if_line_ = false;
    if (failed()) return false;
    if (inert_) {
      if (!step(2 * weight(e))) return false;
      return evaluate(e, {}, 0) > 0;
    }
    if (names.size() > size_t(SHADER_MACRO_IF_NAMES_MAX))
      return fail(shader_macro_verdict::too_many_unknowns, "an #if on " + std::to_string(names.size()) +
                                                               " names the driver may define: " + listed(names));
    bool seen[2] = {}, first = false;
    for (uint32_t defined = 0; defined < (1u << names.size()); ++defined) {
      // Working it out both ways costs about a step a token each, and a
      // number's letters.
      if (!step(2 * weight(e))) return false;
      const int value = evaluate(e, names, defined);
      if (value < 0) return false;
      seen[value] = true;
      if (!defined) first = value != 0;
    }
    if (!names.empty()) {
      if (!step(2 * weight(by_driver))) return false;
      const int value = evaluate(by_driver, {}, 0);
      if (value < 0) return false;
      seen[value] = true;
    }
    if (!seen[0] || !seen[1]) return first;
    if (names.size() == 1) {
      note_unknown(names[0]);
      return first;
    }
    std::string key = "#if";
    for (const token& t : e) {
      key += t.kind == k_defined ? " defined(" + spelling(t.sym) + ")" : " " + spelling(t.sym);
      if (key.size() > 200) break;
    }
    if (key.size() > 200) key = "#if on line " + std::to_string(line_) + " (" + listed(names) + ")";
    const uint32_t sym = lx_.syms.intern(key, true);
    grow_tables();
    note_unknown(sym);
    const auto index = size_t(std::find(unknowns_.begin(), unknowns_.end(), sym) - unknowns_.begin());
    return first != (index < 32 && (mask_ >> index) & 1);
  }

  size_t weight(const std::vector<token>& e) const {
    size_t letters = e.size();
    for (const token& t : e)
      if (t.kind == k_number) letters += lx_.syms.spelling(t.sym).size();
    return letters;
  }

  std::string listed(const std::vector<uint32_t>& names) const {
    std::string list;
    for (uint32_t n : names) list += (list.empty() ? "" : ", ") + spelling(n);
    return list;
  }

  // The value of an expanded #if expression, with the names of `names`
  // whose bits are set in `defined` taken as the driver's; -1 where the
  // count stops.
  int evaluate(const std::vector<token>& e, const std::vector<uint32_t>& names, uint32_t defined) {
    // Where a value is unsure, so is whether the rest can be evaluated.
    evaluator c(*this, e, true, names, defined);
    const bool c_value = c.ternary().bits != 0;
    if (c.ok && c.at != e.size()) c.ok = false;
    evaluator g(*this, e, false, names, defined);
    const bool g_value = g.ternary().bits != 0;
    if (!c.unsure.empty() || !g.unsure.empty()) {
      unsure(c.unsure.empty() ? g.unsure : c.unsure);
      return -1;
    }
    if (!c.ok && !names.empty()) {
      unsure("the #if or #elif cannot be evaluated for every choice the driver may make of " + listed(names));
      return -1;
    }
    if (!c.ok) {
      refuse("an #if or #elif expression cannot be evaluated");
      return -1;
    }
    // A text GLSL's cannot parse (an "l" suffix) stops Mesa's: C's reading
    // makes the most words.
    if (!g.ok || g.at != e.size()) return c_value;
    if (c_value != g_value) note_unknown(unknown_signed_if);
    if (failed()) return -1;
    return signed_if_ ? g_value : c_value;
  }

  enum class number_read { ok, bad, too_large };

  // An integer as C reads it in #if: decimal, octal or hexadecimal, with
  // "u" and "l" suffixes. A "u", or a value too large to be signed, makes
  // it unsigned.
  static number_read parse_number(std::string_view s, if_value* out, bool* long_suffix = nullptr) {
    bool u = false, l = false;
    while (!s.empty() && std::strchr("uUlL", s.back())) {
      (s.back() == 'u' || s.back() == 'U' ? u : l) = true;
      s.remove_suffix(1);
    }
    if (long_suffix) *long_suffix = l;
    if (s.empty()) return number_read::bad;
    unsigned base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      base = 16;
      s.remove_prefix(2);
    } else if (s.size() > 1 && s[0] == '0') {
      base = 8;
      s.remove_prefix(1);
    }
    uint64_t v = 0;
    bool too_large = false;
    for (char c : s) {
      unsigned d = digit(c) ? unsigned(c - '0') : std::isxdigit(static_cast<unsigned char>(c)) ? unsigned(std::tolower(c) - 'a' + 10) : 99;
      if (d >= base) return number_read::bad;
      if (v > (std::numeric_limits<uint64_t>::max() - d) / base) too_large = true;
      v = v * base + d;
    }
    out->bits = v;
    out->is_unsigned = u || v > uint64_t(std::numeric_limits<int64_t>::max());
    return too_large ? number_read::too_large : number_read::ok;
  }

  // The #if expression: C's operators on 64-bit integers, names that are
  // left 0, division by zero refused where it is evaluated. With c_rules,
  // C's unsigned numbers; without, GLSL's signed ones, and what GLSL's
  // preprocessors work out as their machine does is unsure.
  struct evaluator {
    evaluator(pass& owner, const std::vector<token>& tokens, bool c, const std::vector<uint32_t>& names, uint32_t defined)
        : p(owner), t(tokens), c_rules(c), driver_names(names), driver_defined(defined) {}
    pass& p;
    const std::vector<token>& t;
    bool c_rules;
    const std::vector<uint32_t>& driver_names;  // names the driver may define: the bits of driver_defined say which it does
    uint32_t driver_defined;
    size_t at = 0;
    bool ok = true;
    int depth = 0, skip = 0;
    std::string unsure;  // why the value is not the same for every preprocessor

    if_op next_op() { return at < t.size() ? p.op_of(t[at]) : o_none; }
    bool is(if_op op) {
      if (next_op() == op) {
        ++at;
        return true;
      }
      return false;
    }
    void not_sure(std::string why) {
      if (unsure.empty()) unsure = std::move(why);
    }
    static if_value of(bool b) { return {uint64_t(b), false}; }
    static if_value of(uint64_t bits, bool is_unsigned) { return {bits, is_unsigned}; }

    if_value ternary() {
      if (++depth > SHADER_MACRO_NESTING_MAX) ok = false;
      if (!ok) return {};
      const if_value c = binary(0);
      if_value value = c;
      if (is(o_question)) {
        skip += c.bits == 0;
        const if_value a = ternary();
        skip -= c.bits == 0;
        if (!is(o_colon)) ok = false;
        skip += c.bits != 0;
        const if_value b = ternary();
        skip -= c.bits != 0;
        value = of(c.bits ? a.bits : b.bits, c_rules && (a.is_unsigned || b.is_unsigned));
      }
      --depth;
      return value;
    }

    // The binary operators with the operators of at least this precedence
    // on their right (0 the lowest), worked out left to right.
    if_value binary(int level) {
      if_value a = unary();
      for (;;) {
        const if_op op = next_op();
        if (op >= o_question || binary_levels[op] < level || !ok) return a;
        ++at;
        const bool short_circuit = (op == o_or && a.bits) || (op == o_and && !a.bits);
        skip += short_circuit;
        const if_value b = binary(binary_levels[op] + 1);
        skip -= short_circuit;
        a = apply(op, a, b);
      }
    }

    // A count out of 0..63: C's preprocessor gives what the bits would be,
    // GLSL's what their machine's shift gives (Mesa's on x86: a shift by
    // the count's low 6 bits).
    if_value shift(bool left, if_value a, if_value b) {
      if (b.bits >= 64) {
        if (!skip) not_sure("a shift by " + std::to_string(b.value()) + " in #if, which preprocessors work out differently");
        return a;
      }
      if (left) return of(a.bits << b.bits, a.is_unsigned);
      return of(a.is_unsigned ? a.bits >> b.bits : uint64_t(a.value() >> b.bits), a.is_unsigned);
    }

    if_value apply(if_op op, if_value a, if_value b) {
      if (op == o_or) return of(a.bits || b.bits);
      if (op == o_and) return of(a.bits && b.bits);
      if (op == o_shl || op == o_shr) return shift(op == o_shl, a, b);
      const bool u = a.is_unsigned || b.is_unsigned;
      if (op == o_bitor) return of(a.bits | b.bits, u);
      if (op == o_xor) return of(a.bits ^ b.bits, u);
      if (op == o_bitand) return of(a.bits & b.bits, u);
      if (op == o_eq) return of(a.bits == b.bits);
      if (op == o_ne) return of(a.bits != b.bits);
      if (op == o_lt) return of(u ? a.bits < b.bits : a.value() < b.value());
      if (op == o_gt) return of(u ? a.bits > b.bits : a.value() > b.value());
      if (op == o_le) return of(u ? a.bits <= b.bits : a.value() <= b.value());
      if (op == o_ge) return of(u ? a.bits >= b.bits : a.value() >= b.value());
      if (op == o_add) return of(a.bits + b.bits, u);
      if (op == o_sub) return of(a.bits - b.bits, u);
      if (op == o_mul) return of(a.bits * b.bits, u);
      if (b.bits == 0) {
        if (!skip) ok = false;
        return a;
      }
      if (u) return of(op == o_div ? a.bits / b.bits : a.bits % b.bits, true);
      if (b.value() == -1) {
        // The smallest number divided by -1 traps on the machine of a
        // preprocessor that works it out, even where it is not evaluated.
        if (!c_rules && a.value() == std::numeric_limits<int64_t>::min())
          not_sure("the smallest number divided by -1 in #if, which stops some preprocessors");
        return of(op == o_div ? uint64_t(0) - a.bits : 0, false);
      }
      return of(uint64_t(op == o_div ? a.value() / b.value() : a.value() % b.value()), false);
    }

    if_value unary() {
      if (++depth > SHADER_MACRO_NESTING_MAX) ok = false;
      const if_value v = ok ? operand() : if_value{};
      --depth;
      return v;
    }

    if_value operand() {
      if (is(o_add)) return unary();
      if (is(o_sub)) {
        const if_value v = unary();
        return of(uint64_t(0) - v.bits, v.is_unsigned);
      }
      if (is(o_compl)) {
        const if_value v = unary();
        return of(~v.bits, v.is_unsigned);
      }
      if (is(o_not)) return of(unary().bits == 0);
      if (at >= t.size()) {
        ok = false;
        return {};
      }
      const token& x = t[at];
      if (x.sym == p.lx_.s_lparen) {
        ++at;
        const if_value v = ternary();
        if (!is(o_rparen)) ok = false;
        return v;
      }
      ++at;
      if ((x.flags & f_unsure) && !skip)
        not_sure("the #if or #elif tests " + p.spelling(x.sym) +
                 ", a value of __LINE__, __FILE__ or the driver's that preprocessors give differently");
      if_value v;
      if (x.kind == k_number) {
        const std::string_view s = p.lx_.syms.spelling(x.sym);
        bool long_suffix = false;
        const number_read read = parse_number(s, &v, &long_suffix);
        if (read == number_read::bad) ok = false;
        if (c_rules) return v;
        // GLSL's preprocessors have no "l" suffix (Mesa's stops at it),
        // and read a number too large for a signed one each their way.
        if (long_suffix) ok = false;
        if ((read == number_read::too_large || v.value() < 0) && !skip)
          not_sure(std::string(s) + " in #if, too large for a signed 64-bit number, which preprocessors read differently");
        v.is_unsigned = false;
      } else if (x.kind == k_name || x.kind == k_defined) {
        // A name no macro has is 0, an extension the driver defines 1; the
        // value of a "__" name the driver defines is its own.
        const auto i = size_t(std::find(driver_names.begin(), driver_names.end(), x.sym) - driver_names.begin());
        const bool by_driver = i < driver_names.size() && (driver_defined >> i) & 1;
        if (by_driver && x.kind == k_name && p.lx_.syms.spelling(x.sym).substr(0, 2) == "__" && !skip)
          not_sure("the #if or #elif tests " + p.spelling(x.sym) + ", a value the driver gives as it likes");
        v = of(by_driver);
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

// The letters a stacked expansion of macro m adds to the driver's list of
// names it compares each macro's name with.
size_t listed_letters(const pass& p, int32_t m);

void expansion::end_context() {
  if (stack_.back().macro >= 0) {
    p_.macros_[size_t(stack_.back().macro)].disabled = false;
    open_letters_ -= listed_letters(p_, stack_.back().macro);
  }
  spare_.push_back(std::move(stack_.back().tokens));
  stack_.pop_back();
}

token expansion::get(size_t floor) {
  for (;;) {
    token t = next(floor);
    if (t.flags & f_met) {
      t.flags &= ~f_met;
      if (!p_.step(p_.lx_.syms.spelling(t.sym).size() / SHADER_MACRO_NAME_LETTERS_PER_STEP)) return {};
    }
    if (t.kind != k_name || (t.flags & f_painted)) return t;
    // A name spelled from a value that preprocessors give differently may
    // be a macro's in another's reading.
    if ((t.flags & f_unsure) &&
        (p_.macro_of(t.sym) >= 0 || p_.lx_.shape_defined(t.sym))) {
      p_.unsure(p_.spelling(t.sym) + ", a name pasted from __LINE__, __FILE__ or a value of the driver's, " +
                "may be a macro's for another preprocessor");
      return {};
    }
    const int32_t m = p_.macro_of(t.sym);
    if (m < 0) {
      // A name the driver may define makes a word where it does (C's
      // __COUNTER__), and one that a paste may take afterwards.
      p_.note_driver_name(t.sym);
      return t;
    }
    if (!p_.compare_open(open_letters_)) return {};
    if (p_.macros_[size_t(m)].disabled) {
      // The driver copies the name to keep it from expanding again.
      if (!p_.step(p_.lx_.syms.spelling(t.sym).size() / SHADER_MACRO_NAME_LETTERS_PER_STEP)) return {};
      t.flags |= f_painted;
      return t;
    }
    if (!p_.macros_[size_t(m)].function_like) {
      if (stack_.size() == 1) p_.use_ = t.sym;
      if (!expand(m, nullptr)) return {};
      continue;
    }
    const size_t lines = p_.lines_read_, directives = p_.directives_read_;
    const token open = next(floor);
    // A directive line before the parenthesis: no call, as for C's
    // preprocessor (Mesa's stops at such a line).
    if (open.sym != p_.lx_.s_lparen || p_.directives_read_ != directives) {
      if (open.kind != k_end) unread();
      return t;
    }
    call_args args;
    if (!spare_args_.empty()) {
      args = std::move(spare_args_.back());
      spare_args_.pop_back();
    }
    bool done = collect(floor, m, t, lines, &args);
    if (done && stack_.size() == 1) p_.use_ = t.sym;
    done = done && expand(m, &args);
    spare_args_.push_back(std::move(args));
    if (!done) return {};
  }
}

// The arguments of a call, up to its closing parenthesis, as they are
// written: each is expanded only where its parameter is used. A call of a
// name that a macro made takes no line after its own for Mesa's
// preprocessor, and all for C's.
bool expansion::collect(size_t floor, int32_t m, token name, size_t lines, call_args* args) {
  const uint32_t spelling = p_.macros_[size_t(m)].name;
  args->written.clear();
  args->ends.clear();
  int depth = 0;
  for (;;) {
    if ((name.flags & f_made) && p_.lines_read_ != lines)
      return p_.unsure("a call of " + p_.spelling(spelling) +
                       ", a name a macro made, goes on to a later line: a call to C preprocessors, none to Mesa's");
    // Reading the call costs the driver a step a token.
    token a = next(floor);
    if (a.kind == k_end) return p_.refuse("a call of " + p_.spelling(spelling) + " is not closed");
    if (!p_.step(1)) return false;
    if (a.kind == k_name && !(a.flags & f_painted)) {
      const int32_t am = p_.macro_of(a.sym);
      if (am >= 0 && p_.macros_[size_t(am)].disabled) a.flags |= f_painted | f_met;
    }
    // C's preprocessor expands the name after "defined" here, Mesa's works
    // "defined" out first.
    if (a.sym == p_.lx_.s_defined && p_.if_line_) {
      p_.note_unknown(unknown_defined_first);
      if (p_.failed()) return false;
    }
    if (a.sym == p_.lx_.s_lparen) {
      ++depth;
    } else if (a.sym == p_.lx_.s_rparen) {
      if (depth-- == 0) break;
    } else if (a.sym == p_.lx_.s_comma && depth == 0) {
      args->ends.push_back(uint32_t(args->written.size()));
      continue;
    }
    args->written.push_back(a);
  }
  args->ends.push_back(uint32_t(args->written.size()));
  const macro& mac = p_.macros_[size_t(m)];
  const bool none = args->size() == 1 && args->written.empty();
  if (mac.params == 0 ? none : args->size() == mac.params) return true;
  return p_.refuse(p_.spelling(spelling) + " is called with " + std::to_string(none ? 0 : args->size()) +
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
  } else if (left.kind == k_defined || right.kind == k_defined) {
    return p_.unsure("a \"defined\" of " + p_.spelling(left.kind == k_defined ? left.sym : right.sym) +
                     " is pasted, whose value the driver gives");
  } else {
    std::string joined(p_.lx_.syms.spelling(left.sym));
    joined += p_.lx_.syms.spelling(right.sym);
    if (!p_.step(joined.size())) return false;
    std::vector<token> made;
    lex(joined, &p_.lx_.syms, true, &made);
    p_.grow_tables();
    // C's preprocessor refuses it or keeps both tokens; Mesa's keeps the
    // left one, or makes one token of both.
    if (made.size() != 1)
      return p_.unsure("pasting " + p_.spelling(left.sym) + " and " + p_.spelling(right.sym) +
                       " makes no one token, which preprocessors take each their way");
    if (made[0].kind == k_name && p_.lx_.inert_name(made[0].sym))
      return p_.unsure("pasting makes " + p_.spelling(made[0].sym) +
                       ", defined in a block whose groups the driver chooses and used nowhere else");
    made[0].flags = (left.flags | right.flags) & f_unsure;
    out->push_back(made[0]);
  }
  if (count > 1) out->insert(out->end(), rhs + 1, rhs + count);
  return p_.step(std::max<size_t>(count, 1));
}

// Replaces a use of macro m: its body with the arguments put in, pasted,
// then rescanned in a context of its own with m disabled.
bool expansion::expand(int32_t m, call_args* args) {
  const size_t name_letters = p_.lx_.syms.spelling(p_.macros_[size_t(m)].name).size();
  if (!p_.step(1 + name_letters / SHADER_MACRO_NAME_LETTERS_PER_STEP)) return false;
  if (!p_.compare(p_.macros_[size_t(m)].search_units)) return false;
  std::vector<token> out = take();
  if (args) {
    args->expanded.clear();
    args->from.assign(args->size(), UINT32_MAX);
    args->to.assign(args->size(), 0);
    // The driver expands an argument anew at every use of its parameter:
    // the steps of its expansion are charged again at each.
    args->cost.assign(args->size(), 0);
  }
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
      if (args->from[p] == UINT32_MAX) {
        const size_t before = p_.steps_;
        args->from[p] = uint32_t(args->expanded.size());
        expand_arg(args->arg(p), &args->expanded);
        args->to[p] = uint32_t(args->expanded.size());
        if (p_.failed()) return false;
        args->cost[p] = p_.steps_ - before;
      } else if (!p_.step(args->cost[p])) {
        return false;
      }
      const std::span<const token> as_written = args->arg(p);
      const std::span<const token> expanded(args->expanded.data() + args->from[p], args->to[p] - args->from[p]);
      // Mesa's preprocessor pastes an argument expanded, C's as written:
      // where the two differ, each is a reading. One that expands to
      // nothing leaves Mesa's a ## of its own.
      if (pasted && !std::equal(as_written.begin(), as_written.end(), expanded.begin(), expanded.end(),
                                [](const token& x, const token& y) { return x.sym == y.sym; })) {
        if (expanded.empty())
          return p_.unsure("the argument " + written(p_.lx_.syms, as_written) + " of ## in " + p_.spelling(mac.name) +
                           " expands to nothing, which Mesa's preprocessor pastes as no other does");
        p_.note_unknown(unknown_paste_expanded);
        if (p_.failed()) return false;
      }
      const std::span<const token> arg = pasted && !p_.paste_expanded_ ? as_written : expanded;
      from = arg.data(), count = arg.size();
    }
    // An empty argument still costs the driver a placeholder.
    if (b.paste) {
      if (!paste(&out, from, count)) return false;
    } else if (count == 0 && pasted) {
      out.push_back({UINT32_MAX, k_mark});
      if (!p_.step(1)) return false;
    } else {
      out.insert(out.end(), from, from + count);
      if (!p_.step(std::max<size_t>(count, 1))) return false;
    }
  }
  std::erase_if(out, [](const token& t) { return t.kind == k_mark; });
  for (token& t : out) t.flags |= f_made;
  p_.macros_[size_t(m)].disabled = true;
  stack_.push_back({std::move(out), 0, m});
  open_letters_ += listed_letters(p_, m);
  return true;
}

size_t listed_letters(const pass& p, int32_t m) {
  return p.lx_.syms.spelling(p.macros_[size_t(m)].name).size() + SHADER_MACRO_NAME_LETTERS_PER_STEP;
}

// An argument fully expanded on its own, as the preprocessor does before
// putting it in (here once; the caller charges the steps again at every
// further use of its parameter).
void expansion::expand_arg(std::span<const token> arg, std::vector<token>* out) {
  if (++p_.depth_ > SHADER_MACRO_NESTING_MAX) {
    p_.refuse("macro calls are nested more than " + std::to_string(SHADER_MACRO_NESTING_MAX) + " deep");
    return;
  }
  if (!p_.step(arg.size())) return;
  std::vector<token> tokens = take();
  tokens.assign(arg.begin(), arg.end());
  stack_.push_back({std::move(tokens), 0, -1});
  const size_t floor = stack_.size() - 1;
  for (token t = get(floor); t.kind != k_end; t = get(floor)) {
    out->push_back(t);
    if (!p_.step(1)) return;
  }
  if (p_.failed()) return;
  end_context();
  --p_.depth_;
}

}  // namespace

shader_macro_count shader_macros_count(std::string_view source) {
  lexed lx(source);
  // Grows while the first passes find what the words depend on; a pass
  // refuses a fourth.
  std::vector<uint32_t> unknowns;
  shader_macro_count most;
  size_t steps = 0;
  for (uint32_t mask = 0; mask < (1u << unknowns.size()); ++mask) {
    shader_macro_count count = pass(lx, &unknowns, mask, steps).run();
    if (count.verdict != shader_macro_verdict::fits) return count;
    steps = count.steps;
    if (count.words >= most.words) most = count;
  }
  most.steps = steps;
  most.unknowns = int(unknowns.size());
  return most;
}

std::string shader_macros_why(const shader_macro_count& count) {
  const std::string at = " (line " + std::to_string(count.line) + ", in a use of " + count.what + ")";
  switch (count.verdict) {
    case shader_macro_verdict::fits:
      return {};
    case shader_macro_verdict::too_many_words:
      return "its macros make more than " + std::to_string(count.limit) + " words" + at;
    case shader_macro_verdict::too_many_bytes:
      return "its macros make words of more than " + std::to_string(count.limit) + " bytes in all" + at;
    case shader_macro_verdict::too_many_steps:
      return "its macros take more than " + std::to_string(count.limit) + " steps to expand" +
             (count.limit == SHADER_MACRO_ALL_STEPS_MAX ? " in all the ways it is counted" : "") + at;
    case shader_macro_verdict::too_long_expression:
      return "line " + std::to_string(count.line) + " holds an expression of more than " + std::to_string(count.limit) +
             " words";
    case shader_macro_verdict::not_followed:
      return "line " + std::to_string(count.line) + " cannot be preprocessed: " + count.what;
    case shader_macro_verdict::too_many_unknowns:
      return "its words depend on more than " + std::to_string(SHADER_MACRO_UNKNOWNS_MAX) +
             " things the graphics driver may do either way (" + count.what + ")";
    case shader_macro_verdict::read_differently:
      return "line " + std::to_string(count.line) + " is read differently by different preprocessors, so its words " +
             "cannot be counted for every driver: " + count.what;
  }
  return {};
}
