// Standard Base64 (RFC 4648 section 4) in its one strict form, for salts, hashes, keys and images
// held in JSON and sent to peers.
//
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/crypto/bytes.h"
#include "base/result.h"

namespace selk::base {

// The error text of every refused Base64 text.
inline constexpr std::string_view kBase64DecodeFailed = "base64 decode failed";

// With "=" padding; empty input gives empty text.
std::string to_base64(ByteView bytes);

// Strict: only the 64 alphabet characters and "=" padding, no white space or line breaks, the
// length a multiple of 4, at most two "=" and only at the end, and the unused low bits of the last
// data character zero, so that every byte string has exactly one accepted text. Anything else
// fails with "base64 decode failed". Empty text gives no bytes.
[[nodiscard]] Result<Bytes> from_base64(std::string_view text);

}  // namespace selk::base
