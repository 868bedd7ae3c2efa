#include "domaindb/host.h"

#include <cstdint>
#include <vector>

#include "base/normalization.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace selk::domaindb {
namespace {

constexpr size_t kMaxHostBytes = 253;
constexpr size_t kMaxLabelBytes = 63;

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Punycode (RFC 3492) of one label's code points; nothing on overflow.
std::optional<std::string> punycode(const std::u32string& input) {
  constexpr uint64_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
  auto digit = [](uint64_t d) { return char(d < 26 ? 'a' + d : '0' + (d - 26)); };
  auto adapt = [&](uint64_t delta, uint64_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    uint64_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
      delta /= kBase - kTMin;
      k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
  };
  std::string out;
  for (char32_t c : input) {
    if (c < 0x80) out.push_back(char(c));
  }
  const uint64_t basic = out.size();
  uint64_t handled = basic;
  if (basic > 0) out.push_back('-');
  uint64_t n = 0x80, delta = 0, bias = 72;
  while (handled < input.size()) {
    uint64_t m = UINT64_MAX;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n) ++delta;
      if (c == n) {
        uint64_t q = delta;
        for (uint64_t k = kBase;; k += kBase) {
          const uint64_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
          if (q < t) break;
          out.push_back(digit(t + (q - t) % (kBase - t)));
          q = (q - t) / (kBase - t);
        }
        out.push_back(digit(q));
        bias = adapt(delta, handled + 1, handled == basic);
        delta = 0;
        ++handled;
      }
    }
    ++delta;
    ++n;
    // Labels are at most 63 bytes, so a delta this large means the input can never fit.
    if (delta > (uint64_t{1} << 40)) return std::nullopt;
  }
  return out;
}

bool is_label_separator(char32_t c) { return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

// Characters the IDNA mapping deletes: invisible in a name, so a name spelt with them is the name
// without them (soft hyphen, combining grapheme joiner, zero-width space, word joiner, zero-width
// no-break space, Mongolian and other variation selectors).
bool is_ignored_in_names(char32_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x200B || c == 0x2060 || c == 0xFEFF ||
         (c >= 0x180B && c <= 0x180D) || (c >= 0xFE00 && c <= 0xFE0F);
}

// The IDNA mapping of a whole host, then Normalization Form C: lower case, the full-width forms of
// ASCII as ASCII, the ignored characters gone. Composed and decomposed spellings of one name (and
// marks written in another order) come out as one sequence, so they get one ASCII form.
std::u32string mapped_and_composed(std::string_view text) {
  const std::string lower = base::to_lower(text);
  std::u32string mapped;
  for (char32_t c : base::Utf8Chars(lower)) {
    if (c >= 0xFF01 && c <= 0xFF5E) c = c - 0xFF01 + 0x21;
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    if (is_ignored_in_names(c)) continue;
    mapped.push_back(c);
  }
  return base::to_nfc(mapped);
}

// The IDNA ASCII form of a host that holds non-ASCII characters.
std::optional<std::string> to_ascii(std::string_view text) {
  if (!base::is_valid_utf8(text)) return std::nullopt;
  std::string out;
  std::u32string label;
  auto flush = [&]() -> bool {
    bool ascii = true;
    for (char32_t c : label) ascii = ascii && c < 0x80;
    if (ascii) {
      for (char32_t c : label) out.push_back(char(c));
    } else {
      auto encoded = punycode(label);
      if (!encoded) return false;
      out += "xn--";
      out += *encoded;
    }
    label.clear();
    return true;
  };
  for (char32_t c : mapped_and_composed(text)) {
    if (is_label_separator(c)) {
      if (!flush()) return std::nullopt;
      out.push_back('.');
      continue;
    }
    if (c >= 0x80 && !base::is_letter(c) && !base::is_mark(c) && !base::is_decimal_digit(c))
      return std::nullopt;
    label.push_back(c);
    if (label.size() > kMaxHostBytes) return std::nullopt;
  }
  if (!flush()) return std::nullopt;
  return out;
}

bool is_good_label(std::string_view label) {
  if (label.empty() || label.size() > kMaxLabelBytes) return false;
  bool only_hyphens = true;
  for (char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
    if (c != '-') only_hyphens = false;
  }
  return !only_hyphens;
}

std::vector<std::string_view> split_labels(std::string_view host) {
  std::vector<std::string_view> labels;
  size_t start = 0;
  while (true) {
    const size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) {
      labels.push_back(host.substr(start));
      return labels;
    }
    labels.push_back(host.substr(start, dot - start));
    start = dot + 1;
  }
}

// "name.blogspot.de" and "name.blogspot.co.uk" become "name.blogspot.com".
std::optional<std::string> fold_blog_service(std::string host) {
  const std::vector<std::string_view> labels = split_labels(host);
  size_t i = 0;
  while (i < labels.size() && labels[i] != kBlogServiceLabel) ++i;
  if (i == 0 || i == labels.size()) return host;
  const size_t following = labels.size() - i - 1;
  if (following < 1 || following > 2) return host;
  for (size_t j = i + 1; j < labels.size(); ++j) {
    if (labels[j].size() > 3) return host;
  }
  if (following == 1 && labels[i + 1] == "com") return host;
  std::string folded;
  for (size_t j = 0; j < i; ++j) {
    folded.append(labels[j]);
    folded.push_back('.');
  }
  folded.append(kBlogServiceLabel);
  folded.append(".com");
  // ".de" to ".com" adds a byte; a host already at the limit cannot take it.
  if (folded.size() > kMaxHostBytes) return std::nullopt;
  return folded;
}

bool is_scheme(std::string_view text) {
  if (text.empty()) return true;  // "://host" has an empty scheme
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(text[0])) return false;
  for (char c : text) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> normalize_host(std::string_view text) {
  std::string_view trimmed = base::trim_white_space(text);
  while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
  std::string host;
  if (is_ascii(trimmed)) {
    if (trimmed.empty()) return std::nullopt;
    host = base::to_ascii_lower(trimmed);
  } else {
    auto ascii = to_ascii(trimmed);
    if (!ascii) return std::nullopt;
    host = std::move(*ascii);
  }
  if (host.empty() || host.size() > kMaxHostBytes) return std::nullopt;
  for (std::string_view label : split_labels(host)) {
    if (!is_good_label(label)) return std::nullopt;
  }
  if (host.size() >= 4 && host.compare(0, 4, "www.") == 0 && host.find('.', 4) != std::string::npos) {
    host.erase(0, 4);
  }
  return fold_blog_service(std::move(host));
}

std::optional<UrlParts> normalize_url(std::string_view text) {
  std::string_view rest = base::trim_white_space(text);
  const size_t scheme_end = rest.find("://");
  if (scheme_end != std::string_view::npos && is_scheme(rest.substr(0, scheme_end))) {
    rest.remove_prefix(scheme_end + 3);
  }
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view raw_path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  authority = authority.substr(0, authority.find(':'));
  auto host = normalize_host(authority);
  if (!host) return std::nullopt;
  raw_path = raw_path.substr(0, raw_path.find_first_of("?#"));
  while (!raw_path.empty() && raw_path.back() == '/') raw_path.remove_suffix(1);
  return UrlParts{std::move(*host), base::to_lower(raw_path)};
}

std::optional<std::string> normalize_host_pattern(std::string_view text) {
  std::string_view rest = base::trim_white_space(text);
  while (rest.size() >= 2 && rest[0] == '*' && rest[1] == '.') rest.remove_prefix(2);
  if (auto url = normalize_url(rest)) return std::move(url->host);
  return normalize_host(rest);
}

std::string reverse_labels(std::string_view host) {
  std::string out;
  out.reserve(host.size());
  size_t end = host.size();
  while (true) {
    const size_t dot = host.rfind('.', end == 0 ? std::string_view::npos : end - 1);
    if (end == 0 || dot == std::string_view::npos) {
      out.append(host.substr(0, end));
      return out;
    }
    out.append(host.substr(dot + 1, end - dot - 1));
    out.push_back('.');
    end = dot;
  }
}

}  // namespace selk::domaindb
