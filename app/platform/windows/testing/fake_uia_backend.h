// A scripted accessibility tree for the reader's and the walk's tests. Elements are numbered nodes
// of a FakeUiaTree; the tree, its failures and its delays are set before the reader starts, and the
// calls the reader made are read back under the tree's lock. The backend may run on the reader
// thread while the test thread inspects the tree.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "app/platform/windows/uia_backend.h"

namespace selk::app::platform::testing {

struct FakeUiaNode {
  NodeInfo info;
  std::string automation_id;
  std::string class_name;
  std::vector<int> children;
  bool children_fail = false;           // both child queries fail
  std::optional<std::string> document;  // the document text, for a Document node
  AddressBarState address_bar;          // what a refresh of this field reads
  bool refresh_fails = false;           // an address-bar refresh fails
};

struct FakeUiaElement final : UiaElement {
  explicit FakeUiaElement(int id_in) : id(id_in) {}
  int id;
};

inline int fake_id(const UiaElement& e) { return static_cast<const FakeUiaElement&>(e).id; }

struct FakeUiaTree {
  std::mutex mu;  // guards every field below (std::mutex)
  std::map<int, FakeUiaNode> nodes;
  std::map<WindowHandle, int> roots;  // a window without a root has no element
  std::set<WindowHandle> closed_windows;
  std::set<UiaCache> failing_caches;
  std::optional<UiaStartFailure> start_failure;
  bool focus_handler_fails = false;
  bool transaction_timeouts = true;
  UiaWatchResult watch_result{true, true};
  // Called (without the lock) at start, and before every build_cache; a test blocks or moves a clock here.
  std::function<void()> on_start;
  std::function<void(UiaCache)> on_build_cache;

  // What the reader did.
  std::vector<std::uint32_t> transaction_timeouts_set;
  std::vector<int> watched;
  std::vector<int> unwatched;
  std::vector<std::int32_t> document_lengths;
  bool removed_all = false;
  bool stopped = false;

  int add(FakeUiaNode node, std::vector<int> children = {}) {
    std::lock_guard lock(mu);
    int id = static_cast<int>(nodes.size()) + 1;
    node.children = std::move(children);
    nodes[id] = std::move(node);
    return id;
  }
};

class FakeUiaBackend final : public UiaBackend {
 public:
  explicit FakeUiaBackend(std::shared_ptr<FakeUiaTree> tree) : tree_(std::move(tree)) {}

  std::optional<UiaStartFailure> start(std::shared_ptr<UiaChangeState>) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(tree_->mu);
      hook = tree_->on_start;
    }
    if (hook) hook();
    return locked()->start_failure;
  }
  bool register_focus_handler() override { return !locked()->focus_handler_fails; }
  bool has_transaction_timeout() const override {
    std::lock_guard lock(tree_->mu);
    return tree_->transaction_timeouts;
  }
  void set_transaction_timeout(std::uint32_t ms) override {
    locked()->transaction_timeouts_set.push_back(ms);
  }

  base::Result<UiaElementRef> element_from_window(WindowHandle window) override {
    auto t = locked();
    auto it = t->roots.find(window);
    if (it == t->roots.end()) return base::Error(com_error_text(0x80070578, "Invalid window handle."));
    return element(it->second);
  }
  base::Result<UiaElementRef> build_cache(const UiaElementRef& e, UiaCache cache) override {
    std::function<void(UiaCache)> hook;
    {
      std::lock_guard lock(tree_->mu);
      hook = tree_->on_build_cache;
    }
    if (hook) hook(cache);
    auto t = locked();
    if (t->failing_caches.count(cache) != 0)
      return base::Error(com_error_text(0x80131505, "Operation timed out."));
    const FakeUiaNode& n = t->nodes[fake_id(*e)];
    if (cache == UiaCache::kAddressBar && n.refresh_fails)
      return base::Error(com_error_text(0x80040201, "An event was unable to invoke any of the subscribers"));
    return element(fake_id(*e));
  }

  NodeInfo read_node(const UiaElement& e) override { return node(e).info; }
  std::string automation_id(const UiaElement& e) override { return node(e).automation_id; }
  std::string class_name(const UiaElement& e) override { return node(e).class_name; }
  AddressBarState address_bar_state(const UiaElement& e) override { return node(e).address_bar; }
  std::optional<std::vector<UiaElementRef>> cached_children(const UiaElement& e) override {
    return children(e);
  }
  std::optional<std::vector<UiaElementRef>> live_children(const UiaElement& e) override {
    return children(e);
  }
  std::optional<UiaRect> current_rect(const UiaElement& e) override { return node(e).info.rect; }
  std::optional<std::string> document_text(const UiaElement& e, std::int32_t max_length) override {
    FakeUiaNode n = node(e);
    locked()->document_lengths.push_back(max_length);
    if (!n.document) return std::nullopt;
    // The system counts UTF-16 units; the tests' texts are ASCII, so bytes serve.
    return n.document->substr(0, static_cast<std::size_t>(std::max(0, max_length)));
  }

  UiaWatchResult watch(const UiaElement& e) override {
    auto t = locked();
    t->watched.push_back(fake_id(e));
    return t->watch_result;
  }
  void unwatch(const UiaElement& e) override { locked()->unwatched.push_back(fake_id(e)); }
  void remove_all_handlers() override { locked()->removed_all = true; }
  void stop() override { locked()->stopped = true; }
  bool window_exists(WindowHandle window) override { return locked()->closed_windows.count(window) == 0; }

 private:
  struct Locked {
    std::unique_lock<std::mutex> lock;
    FakeUiaTree* tree;
    FakeUiaTree* operator->() { return tree; }
  };
  Locked locked() const { return {std::unique_lock(tree_->mu), tree_.get()}; }

  FakeUiaNode node(const UiaElement& e) const {
    auto t = locked();
    return t->nodes[fake_id(e)];
  }
  std::optional<std::vector<UiaElementRef>> children(const UiaElement& e) {
    std::vector<int> ids;
    {
      auto t = locked();
      const FakeUiaNode& n = t->nodes[fake_id(e)];
      if (n.children_fail) return std::nullopt;
      ids = n.children;
    }
    std::vector<UiaElementRef> out;
    out.reserve(ids.size());
    for (int id : ids) out.push_back(element(id));
    return out;
  }
  UiaElementRef element(int id) const { return std::make_shared<FakeUiaElement>(id); }

  std::shared_ptr<FakeUiaTree> tree_;
};

}  // namespace selk::app::platform::testing
