#include "base/tokenizer/regex.h"

#include <utility>

#include "base/unicode.h"
#include "base/utf8.h"

namespace selk::base::tokenizer {
namespace {

using Cat = GeneralCategory;

constexpr uint32_t bit(Cat c) { return 1u << static_cast<unsigned>(c); }
constexpr uint32_t kLetters = bit(Cat::kLu) | bit(Cat::kLl) | bit(Cat::kLt) | bit(Cat::kLm) | bit(Cat::kLo);
constexpr uint32_t kMarks = bit(Cat::kMn) | bit(Cat::kMc) | bit(Cat::kMe);
constexpr uint32_t kNumbers = bit(Cat::kNd) | bit(Cat::kNl) | bit(Cat::kNo);
constexpr uint32_t kPunctuation = bit(Cat::kPc) | bit(Cat::kPd) | bit(Cat::kPs) | bit(Cat::kPe) |
                                  bit(Cat::kPi) | bit(Cat::kPf) | bit(Cat::kPo);
constexpr uint32_t kSymbols = bit(Cat::kSm) | bit(Cat::kSc) | bit(Cat::kSk) | bit(Cat::kSo);
constexpr uint32_t kSeparators = bit(Cat::kZs) | bit(Cat::kZl) | bit(Cat::kZp);
constexpr uint32_t kOthers = bit(Cat::kCc) | bit(Cat::kCf) | bit(Cat::kCs) | bit(Cat::kCo) | bit(Cat::kCn);

struct CategoryName {
  std::string_view name;
  uint32_t mask;
};
constexpr CategoryName kCategoryNames[] = {
    {"L", kLetters},       {"M", kMarks},         {"N", kNumbers},       {"P", kPunctuation},
    {"S", kSymbols},       {"Z", kSeparators},    {"C", kOthers},        {"Lu", bit(Cat::kLu)},
    {"Ll", bit(Cat::kLl)}, {"Lt", bit(Cat::kLt)}, {"Lm", bit(Cat::kLm)}, {"Lo", bit(Cat::kLo)},
    {"Mn", bit(Cat::kMn)}, {"Mc", bit(Cat::kMc)}, {"Me", bit(Cat::kMe)}, {"Nd", bit(Cat::kNd)},
    {"Nl", bit(Cat::kNl)}, {"No", bit(Cat::kNo)}, {"Pc", bit(Cat::kPc)}, {"Pd", bit(Cat::kPd)},
    {"Ps", bit(Cat::kPs)}, {"Pe", bit(Cat::kPe)}, {"Pi", bit(Cat::kPi)}, {"Pf", bit(Cat::kPf)},
    {"Po", bit(Cat::kPo)}, {"Sm", bit(Cat::kSm)}, {"Sc", bit(Cat::kSc)}, {"Sk", bit(Cat::kSk)},
    {"So", bit(Cat::kSo)}, {"Zs", bit(Cat::kZs)}, {"Zl", bit(Cat::kZl)}, {"Zp", bit(Cat::kZp)},
    {"Cc", bit(Cat::kCc)}, {"Cf", bit(Cat::kCf)}, {"Cs", bit(Cat::kCs)}, {"Co", bit(Cat::kCo)},
    {"Cn", bit(Cat::kCn)},
};

// One member of a class: a range of code points, a set of categories, white space or word
// characters; each possibly negated.
struct ClassItem {
  enum Kind : uint8_t { kRange, kCategories, kSpace, kWord };
  Kind kind = kRange;
  bool negated = false;
  char32_t lo = 0, hi = 0;
  uint32_t mask = 0;

  bool matches(char32_t c) const {
    bool in = false;
    switch (kind) {
      case kRange:
        in = c >= lo && c <= hi;
        break;
      case kCategories:
        in = (mask & bit(general_category(c))) != 0;
        break;
      case kSpace:
        in = is_white_space(c);
        break;
      case kWord:
        in = is_word_char(c);
        break;
    }
    return in != negated;
  }
};

struct CharClass {
  std::vector<ClassItem> items;
  bool negated = false;
  bool fold = false;

  bool matches_exactly(char32_t c) const {
    for (const ClassItem& item : items) {
      if (item.matches(c)) return true;
    }
    return false;
  }
  bool matches(char32_t c) const {
    bool in = matches_exactly(c);
    if (!in && fold) {
      for (char32_t v = next_case_variant(c); v != c && !in; v = next_case_variant(v))
        in = matches_exactly(v);
    }
    return in != negated;
  }
};

struct Node {
  enum Kind : uint8_t { kEmpty, kChar, kAny, kClass, kConcat, kAlt, kRepeat, kLook };
  Kind kind = kEmpty;
  bool fold = false;
  bool greedy = true;
  bool negate = false;
  char32_t c = 0;
  uint32_t cls = 0;
  int min = 0, max = 0;  // max -1: no bound
  std::vector<Node> kids;
};

}  // namespace

struct Regex::Program {
  enum Op : uint8_t { kChar, kAny, kClass, kSplit, kJmp, kLook, kMatch };
  struct Inst {
    Op op;
    bool fold = false;    // kChar: compare folded
    bool negate = false;  // kLook
    char32_t c = 0;
    uint32_t x = 0, y = 0;  // kSplit: try x, then y; kJmp: x; kClass: class; kLook: x continues
  };
  std::vector<Inst> code;
  std::vector<CharClass> classes;
};

namespace {

using Program = Regex::Program;

class Parser {
 public:
  Parser(std::string_view pattern, std::vector<CharClass>& classes) : classes_(classes) {
    for (size_t i = 0; i < pattern.size();) {
      const DecodedChar d = decode_utf8_at(pattern, i);
      chars_.push_back(d.value);
      i += d.length;
    }
  }

  Result<Node> parse() {
    bool fold = false;
    SELK_ASSIGN_OR_RETURN(Node n, alternation(0, fold));
    if (pos_ < chars_.size()) return fail("unbalanced `)`");
    return n;
  }

 private:
  Error fail(std::string reason) const { return Error(std::move(reason)); }
  bool at_end() const { return pos_ >= chars_.size(); }
  char32_t peek(size_t ahead = 0) const { return pos_ + ahead < chars_.size() ? chars_[pos_ + ahead] : 0; }
  bool eat(char32_t c) {
    if (!at_end() && chars_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  Result<Node> alternation(int depth, bool& fold) {
    if (depth > Regex::kMaxNesting) return fail("groups nested too deeply");
    Node alt;
    alt.kind = Node::kAlt;
    SELK_ASSIGN_OR_RETURN(Node first, concatenation(depth, fold));
    alt.kids.push_back(std::move(first));
    while (eat('|')) {
      SELK_ASSIGN_OR_RETURN(Node next, concatenation(depth, fold));
      alt.kids.push_back(std::move(next));
    }
    if (alt.kids.size() == 1) return std::move(alt.kids[0]);
    return alt;
  }

  Result<Node> concatenation(int depth, bool& fold) {
    Node seq;
    seq.kind = Node::kConcat;
    while (!at_end() && peek() != '|' && peek() != ')') {
      if (peek() == '(' && peek(1) == '?' && peek(2) == 'i' && peek(3) == ')') {
        pos_ += 4;
        fold = true;
        continue;
      }
      SELK_ASSIGN_OR_RETURN(Node atom, this->atom(depth, fold));
      SELK_ASSIGN_OR_RETURN(Node repeated, quantified(std::move(atom)));
      seq.kids.push_back(std::move(repeated));
    }
    if (seq.kids.size() == 1) return std::move(seq.kids[0]);
    return seq;
  }

  Result<Node> quantified(Node atom) {
    for (;;) {
      int min = 0, max = 0;
      const char32_t c = peek();
      if (c == '?') {
        min = 0, max = 1;
        ++pos_;
      } else if (c == '*') {
        min = 0, max = -1;
        ++pos_;
      } else if (c == '+') {
        min = 1, max = -1;
        ++pos_;
      } else if (c == '{' && counted_follows()) {
        ++pos_;
        min = number();
        max = min;
        if (eat(',')) max = peek() == '}' ? -1 : number();
        eat('}');
        if (min > 1000 || max > 1000) return fail("a repetition count above 1000");
        if (max != -1 && max < min) return fail("a repetition `{m,n}` with n below m");
      } else {
        return atom;
      }
      bool greedy = true;
      if (eat('?')) greedy = false;
      if (peek() == '+') return fail("possessive quantifiers");
      if (atom.kind == Node::kEmpty || atom.kind == Node::kLook)
        return fail("a quantifier without something to repeat");
      if (max != 1 && nullable(atom)) return fail("a repeated part that can match the empty text");
      Node r;
      r.kind = Node::kRepeat;
      r.min = min;
      r.max = max;
      r.greedy = greedy;
      r.kids.push_back(std::move(atom));
      atom = std::move(r);
    }
  }

  // `{` starts a counted repetition only as {n}, {n,} or {n,m}; else it is a literal.
  bool counted_follows() const {
    size_t i = pos_ + 1;
    size_t digits = 0;
    while (i < chars_.size() && chars_[i] >= '0' && chars_[i] <= '9') ++i, ++digits;
    if (digits == 0) return false;
    if (i < chars_.size() && chars_[i] == ',') {
      ++i;
      while (i < chars_.size() && chars_[i] >= '0' && chars_[i] <= '9') ++i;
    }
    return i < chars_.size() && chars_[i] == '}';
  }
  int number() {
    int n = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      if (n < 100000) n = n * 10 + static_cast<int>(peek() - '0');
      ++pos_;
    }
    return n;
  }

  static bool nullable(const Node& n) {
    switch (n.kind) {
      case Node::kEmpty:
      case Node::kLook:
        return true;
      case Node::kChar:
      case Node::kAny:
      case Node::kClass:
        return false;
      case Node::kConcat:
        for (const Node& k : n.kids) {
          if (!nullable(k)) return false;
        }
        return true;
      case Node::kAlt:
        for (const Node& k : n.kids) {
          if (nullable(k)) return true;
        }
        return false;
      case Node::kRepeat:
        return n.min == 0 || nullable(n.kids[0]);
    }
    return true;
  }

  Result<Node> atom(int depth, bool fold) {
    const char32_t c = peek();
    if (c == '(') return group(depth, fold);
    if (c == '[') return char_class(fold);
    if (c == '*' || c == '+' || c == '?') return fail("a quantifier without something to repeat");
    if (c == '^' || c == '$') return fail("anchors");
    ++pos_;
    if (c == '.') {
      Node n;
      n.kind = Node::kAny;
      return n;
    }
    if (c == '\\') return escape(fold);
    return literal(c, fold);
  }

  static Node literal(char32_t c, bool fold) {
    Node n;
    n.kind = Node::kChar;
    n.fold = fold && next_case_variant(c) != c;
    n.c = n.fold ? simple_case_fold(c) : c;
    return n;
  }

  Result<Node> group(int depth, bool fold) {
    ++pos_;  // (
    Node look;
    bool is_look = false;
    bool inner_fold = fold;
    if (eat('?')) {
      if (eat(':')) {
      } else if (eat('=')) {
        is_look = true;
      } else if (eat('!')) {
        is_look = true;
        look.negate = true;
      } else if (peek() == 'i' && peek(1) == ':') {
        pos_ += 2;
        inner_fold = true;
      } else if (peek() == '<') {
        return fail("lookbehind or named groups");
      } else {
        return fail("the group syntax after `(?`");
      }
    }
    SELK_ASSIGN_OR_RETURN(Node body, alternation(depth + 1, inner_fold));
    if (!eat(')')) return fail("a group without its `)`");
    if (!is_look) return body;
    look.kind = Node::kLook;
    look.kids.push_back(std::move(body));
    return look;
  }

  Result<char32_t> hex_digits(size_t min, size_t max) {
    char32_t v = 0;
    size_t n = 0;
    while (n < max && !at_end()) {
      const char32_t h = peek();
      int d = -1;
      if (h >= '0' && h <= '9') d = static_cast<int>(h - '0');
      if (h >= 'a' && h <= 'f') d = static_cast<int>(h - 'a' + 10);
      if (h >= 'A' && h <= 'F') d = static_cast<int>(h - 'A' + 10);
      if (d < 0) break;
      v = v * 16 + static_cast<char32_t>(d);
      ++n;
      ++pos_;
    }
    if (n < min || !is_scalar_value(v)) return fail("a bad hexadecimal escape");
    return v;
  }

  // After a backslash: a single character (as `char32_t`) or a class item.
  struct Escaped {
    bool is_item = false;
    char32_t c = 0;
    ClassItem item;
  };
  Result<Escaped> escaped() {
    if (at_end()) return fail("a pattern ending in a backslash");
    const char32_t c = chars_[pos_++];
    Escaped e;
    auto item = [&](ClassItem::Kind kind, bool negated, uint32_t mask = 0) {
      e.is_item = true;
      e.item.kind = kind;
      e.item.negated = negated;
      e.item.mask = mask;
    };
    switch (c) {
      case 't':
        e.c = '\t';
        return e;
      case 'n':
        e.c = '\n';
        return e;
      case 'r':
        e.c = '\r';
        return e;
      case 'f':
        e.c = '\f';
        return e;
      case 'v':
        e.c = '\v';
        return e;
      case 'e':
        e.c = 0x1B;
        return e;
      case '0':
        e.c = 0;
        return e;
      case 's':
        item(ClassItem::kSpace, false);
        return e;
      case 'S':
        item(ClassItem::kSpace, true);
        return e;
      case 'w':
        item(ClassItem::kWord, false);
        return e;
      case 'W':
        item(ClassItem::kWord, true);
        return e;
      case 'd':
        item(ClassItem::kCategories, false, bit(Cat::kNd));
        return e;
      case 'D':
        item(ClassItem::kCategories, true, bit(Cat::kNd));
        return e;
      case 'x': {
        const bool braced = eat('{');
        SELK_ASSIGN_OR_RETURN(e.c, braced ? hex_digits(1, 6) : hex_digits(2, 2));
        if (braced && !eat('}')) return fail("a bad hexadecimal escape");
        return e;
      }
      case 'u': {
        SELK_ASSIGN_OR_RETURN(e.c, hex_digits(4, 4));
        return e;
      }
      case 'p':
      case 'P': {
        std::string name;
        if (eat('{')) {
          bool negated = c == 'P';
          if (eat('^')) negated = !negated;
          while (!at_end() && peek() != '}' && name.size() < 16)
            name.push_back(static_cast<char>(chars_[pos_++] & 0x7F));
          if (!eat('}')) return fail("a `\\p{` without its `}`");
          for (const CategoryName& n : kCategoryNames) {
            if (n.name == name) {
              item(ClassItem::kCategories, negated, n.mask);
              return e;
            }
          }
          return fail("the property `" + name + "`");
        }
        if (!at_end()) name.push_back(static_cast<char>(chars_[pos_++] & 0x7F));
        for (const CategoryName& n : kCategoryNames) {
          if (n.name == name) {
            item(ClassItem::kCategories, c == 'P', n.mask);
            return e;
          }
        }
        return fail("the property `" + name + "`");
      }
      default:
        break;
    }
    if (c < 0x80 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '1' && c <= '9'))) {
      std::string s = "the escape `\\";
      s.push_back(static_cast<char>(c));
      return fail(s + "`");
    }
    e.c = c;
    return e;
  }

  Result<Node> escape(bool fold) {
    SELK_ASSIGN_OR_RETURN(Escaped e, escaped());
    if (!e.is_item) return literal(e.c, fold);
    CharClass cls;
    cls.items.push_back(e.item);
    return class_node(std::move(cls));
  }

  Node class_node(CharClass cls) {
    Node n;
    n.kind = Node::kClass;
    n.cls = static_cast<uint32_t>(classes_.size());
    classes_.push_back(std::move(cls));
    return n;
  }

  Result<Node> char_class(bool fold) {
    ++pos_;  // [
    CharClass cls;
    cls.fold = fold;
    if (eat('^')) cls.negated = true;
    bool first = true;
    for (;;) {
      if (at_end()) return fail("a class without its `]`");
      char32_t c = chars_[pos_];
      if (c == ']' && !first) {
        ++pos_;
        break;
      }
      if (c == '[' && (peek(1) == ':' || peek(1) == '=' || peek(1) == '.')) return fail("POSIX classes");
      first = false;
      ++pos_;
      char32_t lo = c;
      if (c == '\\') {
        SELK_ASSIGN_OR_RETURN(Escaped e, escaped());
        if (e.is_item) {
          cls.items.push_back(e.item);
          continue;
        }
        lo = e.c;
      }
      char32_t hi = lo;
      if (peek() == '-' && peek(1) != ']' && pos_ + 1 < chars_.size()) {
        ++pos_;
        char32_t h = chars_[pos_++];
        if (h == '\\') {
          SELK_ASSIGN_OR_RETURN(Escaped e, escaped());
          if (e.is_item) return fail("a range ending in a class");
          h = e.c;
        }
        if (h < lo) return fail("a range out of order");
        hi = h;
      }
      ClassItem item;
      item.lo = lo;
      item.hi = hi;
      cls.items.push_back(item);
    }
    return class_node(std::move(cls));
  }

  std::vector<char32_t> chars_;
  size_t pos_ = 0;
  std::vector<CharClass>& classes_;
};

class Compiler {
 public:
  explicit Compiler(Program& p) : p_(p) {}

  Status emit(const Node& n) {
    if (p_.code.size() > Regex::kMaxProgram) return Error("more than 20000 steps once compiled");
    switch (n.kind) {
      case Node::kEmpty:
        return ok_status();
      case Node::kChar:
        push({Program::kChar, n.fold, false, n.c});
        return ok_status();
      case Node::kAny:
        push({Program::kAny});
        return ok_status();
      case Node::kClass: {
        Program::Inst i{Program::kClass};
        i.x = n.cls;
        push(i);
        return ok_status();
      }
      case Node::kConcat:
        for (const Node& k : n.kids) SELK_TRY(emit(k));
        return ok_status();
      case Node::kAlt: {
        std::vector<size_t> jumps;
        for (size_t k = 0; k < n.kids.size(); ++k) {
          size_t split = 0;
          if (k + 1 < n.kids.size()) {
            split = push({Program::kSplit});
            p_.code[split].x = here();
          }
          SELK_TRY(emit(n.kids[k]));
          if (k + 1 < n.kids.size()) {
            jumps.push_back(push({Program::kJmp}));
            p_.code[split].y = here();
          }
        }
        for (size_t j : jumps) p_.code[j].x = here();
        return ok_status();
      }
      case Node::kRepeat: {
        const Node& body = n.kids[0];
        for (int k = 0; k < n.min; ++k) SELK_TRY(emit(body));
        if (n.max == -1) {
          const size_t split = push({Program::kSplit});
          SELK_TRY(emit(body));
          Program::Inst back{Program::kJmp};
          back.x = static_cast<uint32_t>(split);
          push(back);
          set_split(split, split + 1, here(), n.greedy);
          return ok_status();
        }
        std::vector<size_t> splits;
        for (int k = n.min; k < n.max; ++k) {
          splits.push_back(push({Program::kSplit}));
          SELK_TRY(emit(body));
        }
        for (size_t s : splits) set_split(s, s + 1, here(), n.greedy);
        return ok_status();
      }
      case Node::kLook: {
        const size_t look = push({Program::kLook, false, n.negate});
        SELK_TRY(emit(n.kids[0]));
        push({Program::kMatch});
        p_.code[look].x = here();
        return ok_status();
      }
    }
    return ok_status();
  }

  size_t push(Program::Inst i) {
    p_.code.push_back(i);
    return p_.code.size() - 1;
  }
  uint32_t here() const { return static_cast<uint32_t>(p_.code.size()); }
  void set_split(size_t s, size_t body, size_t exit, bool greedy) {
    p_.code[s].x = static_cast<uint32_t>(greedy ? body : exit);
    p_.code[s].y = static_cast<uint32_t>(greedy ? exit : body);
  }

 private:
  Program& p_;
};

// Runs the program from `pc` at `pos` until a match step; the match's end, or none.
class Machine {
 public:
  Machine(const Program& p, std::u32string_view text, uint64_t budget)
      : p_(p), text_(text), budget_(budget) {}

  Result<std::optional<size_t>> run(uint32_t start_pc, size_t start_pos) {
    const size_t base = stack_.size();
    stack_.push_back({start_pc, start_pos});
    while (stack_.size() > base) {
      auto [pc, pos] = stack_.back();
      stack_.pop_back();
      for (;;) {
        if (budget_ == 0) {
          stack_.resize(base);
          return Error("needs too much work on this text");
        }
        --budget_;
        const Program::Inst& in = p_.code[pc];
        bool alive = true;
        switch (in.op) {
          case Program::kChar:
            if (pos < text_.size() && (in.fold ? simple_case_fold(text_[pos]) : text_[pos]) == in.c) {
              ++pos;
              ++pc;
            } else {
              alive = false;
            }
            break;
          case Program::kAny:
            if (pos < text_.size() && text_[pos] != '\n') {
              ++pos;
              ++pc;
            } else {
              alive = false;
            }
            break;
          case Program::kClass:
            if (pos < text_.size() && p_.classes[in.x].matches(text_[pos])) {
              ++pos;
              ++pc;
            } else {
              alive = false;
            }
            break;
          case Program::kSplit:
            stack_.push_back({in.y, pos});
            pc = in.x;
            break;
          case Program::kJmp:
            pc = in.x;
            break;
          case Program::kLook: {
            SELK_ASSIGN_OR_RETURN(std::optional<size_t> inner, run(pc + 1, pos));
            if (inner.has_value() != in.negate) {
              pc = in.x;
            } else {
              alive = false;
            }
            break;
          }
          case Program::kMatch:
            stack_.resize(base);
            return std::optional<size_t>(pos);
        }
        if (!alive) break;
      }
    }
    return std::optional<size_t>();
  }

 private:
  struct Thread {
    uint32_t pc;
    size_t pos;
  };
  const Program& p_;
  std::u32string_view text_;
  uint64_t budget_;
  std::vector<Thread> stack_;
};

uint64_t budget_for(size_t length) { return 1'000'000 + 200 * static_cast<uint64_t>(length); }

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern) {
  auto program = std::make_shared<Program>();
  Parser parser(pattern, program->classes);
  auto refuse = [&](const Error& e) {
    return Error("unsupported regular expression `" + std::string(pattern) + "`: " + e.message());
  };
  Result<Node> tree = parser.parse();
  if (!tree.ok()) return refuse(tree.error());
  Compiler compiler(*program);
  if (Status s = compiler.emit(*tree); !s.ok()) return refuse(s.error());
  if (program->code.size() > kMaxProgram) return refuse(Error("more than 20000 steps once compiled"));
  program->code.push_back({Program::kMatch});
  Regex r;
  r.pattern_ = std::string(pattern);
  r.program_ = std::move(program);
  return r;
}

Result<std::optional<Regex::Match>> Regex::find(std::u32string_view text, size_t from) const {
  Machine m(*program_, text, budget_for(text.size() - std::min(from, text.size())));
  for (size_t start = from; start <= text.size(); ++start) {
    Result<std::optional<size_t>> end = m.run(0, start);
    if (!end.ok()) return Error("the regular expression `" + pattern_ + "` " + end.error().message());
    if (end->has_value()) return std::optional<Match>(Match{start, **end});
  }
  return std::optional<Match>();
}

Result<std::vector<Regex::Match>> Regex::find_all(std::u32string_view text) const {
  std::vector<Match> out;
  Machine m(*program_, text, budget_for(text.size()));
  size_t start = 0;
  while (start <= text.size()) {
    Result<std::optional<size_t>> end = m.run(0, start);
    if (!end.ok()) return Error("the regular expression `" + pattern_ + "` " + end.error().message());
    if (!end->has_value()) {
      ++start;
      continue;
    }
    out.push_back({start, **end});
    start = **end > start ? **end : start + 1;
  }
  return out;
}

}  // namespace selk::base::tokenizer
