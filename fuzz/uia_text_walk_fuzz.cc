// The text walk over another program's accessibility tree: the input describes a tree (any
// names, values, rectangles and child lists, cycles included), the limits and a document text.
// Both walks and the document step run; the reply must keep within `max_chars`, no piece may be
// longer than its cap plus the ellipsis, no piece may appear twice, and the walk must stop within
// its node limit.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "app/platform/windows/testing/tree_uia_backend.h"
#include "app/platform/windows/uia_text_walk.h"
#include "base/testing/fake_clock.h"
#include "base/utf8.h"

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return v;
  }
  std::string text() {
    std::size_t n = byte();
    n = n > 200 ? (n - 200) * 40 : n;  // now and then a long one
    std::string out;
    for (std::size_t i = 0; i < n && !empty(); ++i) out.push_back(static_cast<char>(byte()));
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace selk::app::platform;
  Input in(data, size);
  TextReadLimits limits;
  limits.max_chars = 256 + in.u32() % 2000;
  limits.max_nodes = 20 + in.byte() % 200;
  limits.budget_ms = 40 + in.byte() * 4;
  const BrowserFamily family = in.byte() % 2 == 0 ? BrowserFamily::kChrome : BrowserFamily::kNotBrowser;
  const bool live = in.byte() % 2 == 0;

  selk::base::FakeClock clock;
  testing::TreeUiaBackend backend;
  backend.clock = &clock;
  backend.ms_per_read = in.byte() % 3;
  const std::size_t count = 1 + in.byte() % 64;
  for (std::size_t i = 0; i < count && !in.empty(); ++i) {
    testing::TreeUiaNode node;
    node.info.control_type = static_cast<std::int32_t>(49990 + in.byte() % 60);
    std::uint8_t flags = in.byte();
    node.info.is_password = (flags & 1) != 0;
    node.info.is_offscreen = (flags & 2) != 0;
    node.info.name = in.text();
    if (flags & 4) node.info.value = in.text();
    if (flags & 8) node.document = in.text();
    if (flags & 16) {
      node.info.rect = UiaRect{static_cast<std::int32_t>(in.u32()), static_cast<std::int32_t>(in.u32()),
                               static_cast<std::int32_t>(in.u32()), static_cast<std::int32_t>(in.u32())};
    }
    std::size_t children = in.byte() % 8;
    for (std::size_t c = 0; c < children; ++c) node.children.push_back(in.byte() % (count + 1));
    backend.nodes.push_back(std::move(node));
  }
  if (backend.nodes.empty()) return 0;

  WalkState state(clock, limits);
  UiaElementRef root = backend.element(0);
  state.window_rect = backend.read_node(*root).rect;
  if (live) {
    walk_live(backend, root, state);
  } else {
    walk_cached(backend, root, 0, 0, state);
  }
  if (state.collector.nodes > limits.max_nodes) std::abort();
  read_document_text(backend, state);
  WindowTextReply reply = finish_window_text(state, family);

  std::uint64_t used = 0, chars = 0;
  std::set<std::string> pieces;
  for (const auto* list : {&reply.text.visible, &reply.text.offscreen}) {
    for (const std::string& piece : *list) {
      std::size_t n = selk::base::char_count(piece);
      if (n < 2 || n > 600 + 1) std::abort();
      if (!pieces.insert(piece).second) std::abort();
      used += n + 1;
      chars += n;
    }
  }
  if (used > limits.max_chars || chars != reply.text.chars) std::abort();
  if (family == BrowserFamily::kNotBrowser && reply.text.url) std::abort();
  return 0;
}
