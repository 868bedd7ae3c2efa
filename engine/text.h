// The engine's text primitives: trimming, full lower-casing and the capitalised first character.
//
// SEAM: these stand in for base's Unicode text until it is available and are to be replaced by it.
// Until then they handle ASCII only (ASCII white space; A–Z and a–z case mapping) and copy every
// other byte unchanged. Any thread may call them.
#pragma once

#include <string>
#include <string_view>

namespace selk::engine {

// `text` without white space at either end.
std::string trim_white_space(std::string_view text);

// `text` with every character lower-cased by the full mapping.
std::string lower_full(std::string_view text);

// `text` with its first character upper-cased by the full mapping; the rest unchanged.
std::string upper_first(std::string_view text);

}  // namespace selk::engine
