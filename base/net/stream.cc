#include "base/net/stream.h"

namespace selk::base::net {

Status read_exact(Stream& stream, std::span<uint8_t> data) {
  while (!data.empty()) {
    SELK_ASSIGN_OR_RETURN(size_t n, stream.read(data));
    if (n == 0) return Error("connection closed");
    data = data.subspan(n);
  }
  return ok_status();
}

Status write_all(Stream& stream, std::span<const uint8_t> data) {
  while (!data.empty()) {
    SELK_ASSIGN_OR_RETURN(size_t n, stream.write(data));
    if (n == 0) return Error("connection closed");
    data = data.subspan(n);
  }
  return ok_status();
}

}  // namespace selk::base::net
