// The normal form in which hosts are compared: the person's block and allow lists, the keys of the
// domain database and every address looked up are brought into it first.
//
// A normal host is 1 to 253 bytes of ASCII labels joined by single "."; each label has 1 to 63
// bytes of a–z, 0–9, "-" and "_" and is not only "-". It has no trailing ".", does not start with
// "www." followed by at least two labels, and the blog service's country domains are folded into
// its ".com" domain ("me.blogspot.co.uk" is "me.blogspot.com").
//
// Hosts with non-ASCII characters are carried in their IDNA ASCII form. The mapping applied is a
// subset of UTS #46 non-transitional processing (the one current browsers use, so "ß" stays "ß"
// and becomes "xn--zca"): the ideographic and full-width full stops separate labels, full-width
// forms of ASCII become ASCII, every character is lower-cased with the full Unicode mapping, and
// each label that then holds non-ASCII characters is Punycode-encoded behind "xn--". Other
// compatibility (NFKC) mappings are not applied, and a non-ASCII character that is not a letter,
// mark or decimal digit, or ill-formed UTF-8, makes the host unusable rather than guessing at it.
//
// Nothing here fails with an error: a text that cannot be made a normal host gives nothing. All
// functions are pure and may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace selk::domaindb {

// The label of the blog-hosting service whose country domains are folded into its ".com" domain.
inline constexpr std::string_view kBlogServiceLabel = "blogspot";

struct UrlParts {
  std::string host;  // a normal host
  // The path in lower case without the "/" after the host, without query, fragment and trailing
  // "/"; empty when the address has none.
  std::string path;
  friend bool operator==(const UrlParts&, const UrlParts&) = default;
};

// The normal form of a bare host: white space around it and trailing "." are dropped, letters
// lower-cased (non-ASCII hosts through IDNA), "www." and the blog service folded.
std::optional<std::string> normalize_host(std::string_view text);

// The host and path of an address as a browser shows it, with or without scheme, user info,
// port, path, query and fragment. Only a scheme at the very start ("letters, digits, '+', '-', '.'
// followed by '://'") is dropped: a "://" later in the text, in a path or query, is part of them.
// Nothing when the host part cannot be normalised (an IPv6 literal, for example).
std::optional<UrlParts> normalize_url(std::string_view text);

// The host of one entry of the person's block or allow list: leading "*." (any number) dropped,
// then the host of the entry read as an address, or else as a bare host. Nothing when rejected.
std::optional<std::string> normalize_host_pattern(std::string_view text);

// The labels of `host` in reverse order, joined by "." ("www.example.com" gives
// "com.example.www"): the key form under which the domain database stores hosts. Applying it twice
// gives the text back.
std::string reverse_labels(std::string_view host);

}  // namespace selk::domaindb
