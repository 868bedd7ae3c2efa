// A plain accessibility tree in a vector, for the walk's fuzz target and benchmark: no lock, no
// recording, so that what is measured or explored is the walk itself. Element ids index `nodes`;
// an id out of range reads as an empty node. Optionally moves a fake clock on every node read.
#pragma once

#include <vector>

#include "app/platform/windows/uia_backend.h"
#include "base/clock.h"
#include "base/testing/fake_clock.h"

namespace selk::app::platform::testing {

struct TreeUiaNode {
  NodeInfo info;
  std::vector<std::uint32_t> children;
  std::optional<std::string> document;
};

class TreeUiaElement final : public UiaElement {
 public:
  explicit TreeUiaElement(std::uint32_t id_in) : id(id_in) {}
  std::uint32_t id;
};

class TreeUiaBackend final : public UiaBackend {
 public:
  std::vector<TreeUiaNode> nodes;
  base::FakeClock* clock = nullptr;
  std::int64_t ms_per_read = 0;

  UiaElementRef element(std::uint32_t id) const { return std::make_shared<TreeUiaElement>(id); }

  std::optional<UiaStartFailure> start(std::shared_ptr<UiaChangeState>) override { return std::nullopt; }
  bool register_focus_handler() override { return true; }
  bool has_transaction_timeout() const override { return false; }
  void set_transaction_timeout(std::uint32_t) override {}
  base::Result<UiaElementRef> element_from_window(WindowHandle) override { return element(0); }
  base::Result<UiaElementRef> build_cache(const UiaElementRef& e, UiaCache) override { return e; }
  NodeInfo read_node(const UiaElement& e) override {
    if (clock != nullptr) clock->advance_ms(ms_per_read);
    const TreeUiaNode* n = find(e);
    return n != nullptr ? n->info : NodeInfo{};
  }
  std::string automation_id(const UiaElement&) override { return {}; }
  std::string class_name(const UiaElement&) override { return {}; }
  AddressBarState address_bar_state(const UiaElement&) override { return {}; }
  std::optional<std::vector<UiaElementRef>> cached_children(const UiaElement& e) override {
    return children(e);
  }
  std::optional<std::vector<UiaElementRef>> live_children(const UiaElement& e) override {
    return children(e);
  }
  std::optional<UiaRect> current_rect(const UiaElement& e) override { return read_node(e).rect; }
  std::optional<std::string> document_text(const UiaElement& e, std::int32_t max_length) override {
    const TreeUiaNode* n = find(e);
    if (n == nullptr || !n->document) return std::nullopt;
    return n->document->substr(0, static_cast<std::size_t>(std::max(0, max_length)));
  }
  UiaWatchResult watch(const UiaElement&) override { return {true, true}; }
  void unwatch(const UiaElement&) override {}
  void remove_all_handlers() override {}
  void stop() override {}
  bool window_exists(WindowHandle) override { return true; }

 private:
  const TreeUiaNode* find(const UiaElement& e) const {
    std::uint32_t id = static_cast<const TreeUiaElement&>(e).id;
    return id < nodes.size() ? &nodes[id] : nullptr;
  }
  std::optional<std::vector<UiaElementRef>> children(const UiaElement& e) const {
    const TreeUiaNode* n = find(e);
    std::vector<UiaElementRef> out;
    if (n == nullptr) return out;
    out.reserve(n->children.size());
    for (std::uint32_t c : n->children) out.push_back(element(c));
    return out;
  }
};

}  // namespace selk::app::platform::testing
