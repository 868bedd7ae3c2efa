// One screen-text read as the monitor asks for it (6,000 characters, 400 nodes) over a tree of
// 20,000 elements with a document of 262,144 characters, beside the same backend calls made
// without the walk's logic: the difference is what the walk itself costs per read.
#include <benchmark/benchmark.h>

#include <string>

#include "app/platform/windows/testing/tree_uia_backend.h"
#include "app/platform/windows/uia_text_walk.h"
#include "base/testing/fake_clock.h"

namespace {

using namespace selk::app::platform;

testing::TreeUiaBackend make_tree() {
  testing::TreeUiaBackend b;
  testing::TreeUiaNode root;
  root.info.control_type = uia_type::kWindow;
  root.info.name = "Example Domain - Browser";
  root.info.rect = UiaRect{0, 0, 1920, 1080};
  b.nodes.push_back(root);
  testing::TreeUiaNode doc;
  doc.info.control_type = uia_type::kDocument;
  doc.info.value = "https://example.org/articles/long-page";
  doc.info.rect = UiaRect{0, 80, 1920, 1080};
  std::string text;
  for (int line = 0; text.size() < 262'144; ++line)
    text += "Paragraph line " + std::to_string(line) + " of the long article, with some more words.\n";
  text.resize(262'144);
  doc.document = text;
  b.nodes.push_back(doc);
  b.nodes[0].children.push_back(1);
  // 200 groups of 99 labelled elements under the document: 20,000 elements in all.
  for (int g = 0; g < 200; ++g) {
    testing::TreeUiaNode group;
    group.info.control_type = uia_type::kGroup;
    group.info.rect = UiaRect{0, 80 + g * 40, 1920, 120 + g * 40};
    std::uint32_t gid = static_cast<std::uint32_t>(b.nodes.size());
    b.nodes.push_back(group);
    b.nodes[1].children.push_back(gid);
    for (int i = 0; i < 99; ++i) {
      testing::TreeUiaNode label;
      label.info.control_type = i % 3 == 0 ? uia_type::kHyperlink : uia_type::kText;
      label.info.name = "Item " + std::to_string(g) + "." + std::to_string(i) + " of the listing";
      label.info.rect = UiaRect{i * 10, 80 + g * 40, i * 10 + 200, 100 + g * 40};
      b.nodes[gid].children.push_back(static_cast<std::uint32_t>(b.nodes.size()));
      b.nodes.push_back(label);
    }
  }
  return b;
}

const TextReadLimits kMonitorLimits{6000, 400, 400};

void BM_UiaRead(benchmark::State& state) {
  testing::TreeUiaBackend backend = make_tree();
  selk::base::FakeClock clock;
  for (auto _ : state) {
    WalkState walk(clock, kMonitorLimits);
    UiaElementRef root = backend.element(0);
    walk.window_rect = backend.read_node(*root).rect;
    walk_cached(backend, root, 0, 0, walk);
    read_document_text(backend, walk);
    WindowTextReply reply = finish_window_text(walk, BrowserFamily::kChrome);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_UiaRead);

// The backend's own share: the same 400 node reads and child lists in the walk's order, and the
// document text of the size the read asks for.
void BM_UiaBackendOnly(benchmark::State& state) {
  testing::TreeUiaBackend backend = make_tree();
  for (auto _ : state) {
    std::uint32_t visited = 0;
    std::vector<UiaElementRef> stack{backend.element(0)};
    while (!stack.empty() && visited < kMonitorLimits.max_nodes) {
      UiaElementRef e = stack.back();
      stack.pop_back();
      benchmark::DoNotOptimize(backend.read_node(*e));
      ++visited;
      auto children = backend.cached_children(*e);
      for (auto it = children->rbegin(); it != children->rend(); ++it) stack.push_back(*it);
    }
    benchmark::DoNotOptimize(backend.document_text(*backend.element(1), 2 * 3000));
  }
}
BENCHMARK(BM_UiaBackendOnly);

}  // namespace
