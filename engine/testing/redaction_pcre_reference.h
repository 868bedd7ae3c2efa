// The redaction patterns run by PCRE2 (UTF and UCP), as the reference the redaction matchers are
// compared with in tests and fuzzing. Linux only: Debian has no PCRE2 for mingw.
//
// Two forms: the seven patterns as written (PCRE2 10.42's \w is letters, all numbers and "_" only, and
// its \s adds U+180E, so this form agrees with the matchers only on texts without marks, connector
// punctuation other than "_", other numbers and U+180E), and the patterns with \b, \d, \s and \S
// spelt out as the classes redaction defines (word = L, M, Nd, Pc; white space = White_Space).
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace selk::engine::testing {

class Pattern {
 public:
  explicit Pattern(const std::string& source) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), PCRE2_UTF | PCRE2_UCP,
                          &error, &offset, nullptr);
    if (code_ == nullptr) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(error, message, sizeof message);
      std::fprintf(stderr, "PCRE2 refuses %s at %zu: %s\n", source.c_str(), static_cast<size_t>(offset),
                   reinterpret_cast<const char*>(message));
      std::abort();
    }
    data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  }
  ~Pattern() {
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // Every match replaced, left to right, resuming after each.
  std::string replace(const std::string& text,
                      const std::function<std::string(std::string_view)>& with) const {
    std::string out;
    size_t pos = 0;
    while (pos <= text.size()) {
      int rc =
          pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), pos, 0, data_, nullptr);
      if (rc < 0) break;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
      out.append(text, pos, ov[0] - pos);
      out += with(std::string_view(text).substr(ov[0], ov[1] - ov[0]));
      pos = ov[1];
    }
    if (pos < text.size()) out.append(text, pos);
    return out;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

inline std::function<std::string(std::string_view)> fixed(std::string marker) {
  return [marker](std::string_view) { return marker; };
}

inline std::string password_replacement(std::string_view match) {
  const size_t separator = match.find_first_of(":=");
  return std::string(match.substr(0, separator + 1)) + " [redacted]";
}

struct Reference {
  Pattern email, ssn, card, phone, password, bearer, long_secret;

  std::string pii(const std::string& t) const {
    return phone.replace(
        card.replace(ssn.replace(email.replace(t, fixed("[email]")), fixed("[ssn]")), fixed("[card]")),
        fixed("[phone]"));
  }
  std::string passwords(const std::string& t) const {
    return bearer.replace(password.replace(t, password_replacement), fixed("Bearer [redacted]"));
  }
  std::string sensitive(const std::string& t) const { return long_secret.replace(t, fixed("[redacted]")); }
  std::string all(const std::string& t) const { return sensitive(passwords(pii(t))); }
};

// The sources with \b, \d, \s and \S as written, or replaced by `b`, `d`, `s`, `S`.
inline std::vector<std::string> sources(const std::string& b, const std::string& d, const std::string& s,
                                        const std::string& S) {
  return {
      "[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}",
      b + d + "{3}-" + d + "{2}-" + d + "{4}" + b,
      b + "(?:" + d + "[ -]?){13,19}" + b,
      b + "\\+?" + d + "{1,3}[ .-]?\\(?" + d + "{3}\\)?[ .-]?" + d + "{3}[ .-]?" + d + "{4}" + b,
      "(?i)" + b + "(?:password|passwd|pwd|secret|token|api[_-]?key|auth)" + b + s + "*[:=]" + s + "*" + S +
          "+",
      "(?i)" + b + "Bearer" + s + "+[A-Za-z0-9._-]{8,}" + b,
      b + "[A-Za-z0-9_-]{32,}" + b,
  };
}

inline std::unique_ptr<Reference> make_reference(const std::vector<std::string>& src) {
  return std::unique_ptr<Reference>(new Reference{Pattern(src[0]), Pattern(src[1]), Pattern(src[2]),
                                                  Pattern(src[3]), Pattern(src[4]), Pattern(src[5]),
                                                  Pattern(src[6])});
}

inline constexpr const char* kWordClass = "[\\p{L}\\p{M}\\p{Nd}\\p{Pc}]";
inline constexpr const char* kSpaceClass =
    "[\\t-\\r\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]";
inline constexpr const char* kNonSpaceClass =
    "[^\\t-\\r\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
    "]";

inline std::unique_ptr<Reference> spelt_out_reference() {
  const std::string w = kWordClass;
  const std::string b = "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
  return make_reference(sources(b, "\\p{Nd}", kSpaceClass, kNonSpaceClass));
}

// The seven patterns exactly as written.
inline std::unique_ptr<Reference> as_written_reference() {
  return make_reference(sources("\\b", "\\d", "\\s", "\\S"));
}

}  // namespace selk::engine::testing
