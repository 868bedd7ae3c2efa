#include "vantle/runtime/observation.h"

#include <gtest/gtest.h>

namespace selk::vantle {
namespace {

FocusContext focus(std::string app, std::optional<std::string> title, std::optional<std::string> url = {}) {
  FocusContext f;
  f.app = std::move(app);
  f.title = std::move(title);
  f.url = std::move(url);
  return f;
}

TEST(Observation, JsonLeavesAbsentFieldsOut) {
  engine::SignalDto o = focus_change_event(focus("Firefox", "News", "https://news.example/"), 1700000000123);
  EXPECT_EQ(
      base::json::to_compact_text(observation_json(o)),
      R"({"app":"Firefox","timestamp":1700000000123,"title":"News","type":"focus_change","url":"https://news.example/"})");
  o.category = "news";
  EXPECT_EQ(observation_json(o).as_object().find("category")->as_string(), "news");

  engine::SignalDto bare = focus_change_event(focus("Notepad", std::nullopt), 5);
  EXPECT_EQ(base::json::to_compact_text(observation_json(bare)),
            R"({"app":"Notepad","timestamp":5,"type":"focus_change"})");
}

TEST(FocusMemory, ChangesOnlyWhenAppOrTitleChange) {
  struct Tick {
    std::optional<FocusContext> focus;
    bool changed;
  } ticks[] = {
      {focus("Mail", "Inbox"), true},
      {focus("Mail", "Inbox"), false},  // however far apart the ticks are
      {focus("Mail", "Inbox", "https://mail.example/2"), false},
      {focus("Mail", "Sent"), true},
      {focus("Mail", std::nullopt), true},
      {focus("Mail", std::nullopt), false},  // two absent titles are equal
      {std::nullopt, false},
      {focus("Mail", std::nullopt), true},  // the memory was told to forget
      {focus("Mail", std::nullopt), false},
      {focus("Editor", std::nullopt), true},
  };
  FocusMemory memory;
  for (std::size_t i = 0; i < std::size(ticks); ++i) {
    EXPECT_EQ(focus_changed(memory, ticks[i].focus), ticks[i].changed) << "tick " << i;
  }
  EXPECT_TRUE(memory.remembered);
  EXPECT_EQ(memory.last_app, "Editor");
}

TEST(FocusKey, SeesAnAddressChangeUnderTheSameTitle) {
  struct Tick {
    FocusContext focus;
    bool changed;
  } ticks[] = {
      {focus("Browser", "Page", "https://a.example/"), true},
      {focus("Browser", "Other title", "https://a.example/"), false},  // the key has no title
      {focus("Browser", "Page", "https://b.example/"), true},
      {focus("Browser", "Page"), true},
      {focus("Browser", "Page", ""), false},  // no address and an empty one are the same key
      {focus("Browser\n", "Page"), true},
  };
  std::optional<std::uint64_t> kept;
  for (std::size_t i = 0; i < std::size(ticks); ++i) {
    EXPECT_EQ(focus_key_changed(kept, ticks[i].focus), ticks[i].changed) << "tick " << i;
  }
}

}  // namespace
}  // namespace selk::vantle
