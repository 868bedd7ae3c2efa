#include "vantle/store/vantle_config_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "base/codec.h"
#include "base/crypto/key_file_protection.h"
#include "base/files.h"
#include "base/testing/temp_dir.h"
#include "vantle/config/vantle_config.h"

namespace selk::vantle {
namespace {

// Seals by reversing the text behind a mark; refuses anything it did not seal.
class FakeProtection final : public base::DataProtection {
 public:
  base::Result<std::string> protect(std::string_view plain) const override {
    if (fail_protect) return base::Error("the key store is locked");
    return "fake:" + std::string(plain.rbegin(), plain.rend());
  }
  base::Result<std::string> unprotect(std::string_view sealed) const override {
    if (!sealed.starts_with("fake:")) return base::Error("not sealed here");
    sealed.remove_prefix(5);
    return std::string(sealed.rbegin(), sealed.rend());
  }
  bool fail_protect = false;
};

std::string read(const std::string& path) { return base::read_file(path).value(); }

void write(const std::string& path, std::string_view text) {
  ASSERT_TRUE(base::write_file_atomically(path, text).ok());
}

// Every secret of the record set, and every optional section present.
VantleConfig full_record() {
  VantleConfig c;
  c.setup_complete = true;
  c.intention = "focus";
  c.decider.api_key = "decider-key-1111";
  c.llm = ByokConfig{.provider = "openai", .model = "gpt-4o-mini", .api_key = "llm-key-2222"};
  c.password = PasswordRecord{"c2FsdHNhbHRzYWx0c2FsdA==", "aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g="};
  c.sentence = PasswordRecord{"c2VudHNhbHRzZW50c2FsdA==", "c2VudGhhc2hzZW50aGFzaHNlbnRoYXNoc2VudGhhc2g="};
  c.sentence_text = "the quiet pass sentence";
  c.seat = SeatConfig{"https://h.example", "seat-1", "device-token-3333", "Home"};
  c.cloud_policy = CloudPolicyMeta{};
  return c;
}

class StoreTest : public ::testing::Test {
 protected:
  std::string settings_path() const { return dir_.file("app") + "/vantle.json"; }
  std::string sibling(const char* name) const { return dir_.file("app") + "/" + name; }

  base::testing::TempDir dir_;
  FakeProtection protection_;
};

TEST_F(StoreTest, NoFileGivesDefaultsAndTheFirstSaveCreatesIt) {
  VantleConfigStore store(settings_path(), protection_);
  EXPECT_EQ(store.load(), VantleConfig{});
  EXPECT_FALSE(store.load_error().has_value());
  EXPECT_FALSE(base::path_exists(dir_.file("app")));
  VantleConfig c;
  c.intention = "x";
  ASSERT_TRUE(store.save(c).ok());
  EXPECT_EQ(VantleConfigStore(settings_path(), protection_).load(), c);
}

TEST_F(StoreTest, FirstLoadCachesAndLaterLoadsTouchNoFile) {
  VantleConfig first;
  first.intention = "first";
  ASSERT_TRUE(write_vantle_config(settings_path(), first, protection_).ok());
  VantleConfigStore store(settings_path(), protection_);
  EXPECT_EQ(store.load(), first);

  VantleConfig edited;
  edited.intention = "edited on disk";
  ASSERT_TRUE(write_vantle_config(settings_path(), edited, protection_).ok());
  EXPECT_EQ(store.load().intention, "first");
  ASSERT_TRUE(base::remove_file(settings_path()).ok());
  EXPECT_EQ(store.load().intention, "first");

  VantleConfig next = store.load();
  next.setup_complete = true;
  ASSERT_TRUE(store.save(next).ok());
  EXPECT_EQ(VantleConfigStore(settings_path(), protection_).load(), next);
}

TEST_F(StoreTest, SavedTextLayout) {
  VantleConfigStore store(settings_path(), protection_);
  for (uint32_t version : {0u, 7u}) {
    VantleConfig c;
    c.version = version;
    ASSERT_TRUE(store.save(c).ok());
    EXPECT_EQ(store.load().version, 1u);
    std::string text = read(settings_path());
    EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n")) << text;
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(text.find("null"), std::string::npos);
    base::json::Value v = base::json::parse(text).value();
    EXPECT_EQ(v.as_object().size(), 17u);
    EXPECT_EQ(VantleConfigStore(settings_path(), protection_).load().version, 1u);
  }
}

TEST_F(StoreTest, FailedSaveKeepsTheSettingsFromBefore) {
  write(dir_.file("app"), "a file where the folder should be");
  VantleConfigStore store(settings_path(), protection_);
  VantleConfig c;
  c.intention = "lost?";
  EXPECT_FALSE(store.save(c).ok());
  EXPECT_EQ(store.load(), VantleConfig{});
  EXPECT_FALSE(store
                   .update([](VantleConfig& x) {
                     x.setup_complete = true;
                     return base::ok_status();
                   })
                   .ok());
  EXPECT_EQ(store.load(), VantleConfig{});
}

struct Unusable {
  const char* name;
  std::string text;
  std::string error;  // after "{path}: "
};

class UnusableFileTest : public StoreTest, public ::testing::WithParamInterface<Unusable> {};

TEST_P(UnusableFileTest, GivesDefaultsAndIsSetAsideNotOverwritten) {
  const Unusable& u = GetParam();
  write(settings_path(), u.text);
  VantleConfigStore store(settings_path(), protection_);
  EXPECT_EQ(store.load(), VantleConfig{});
  ASSERT_TRUE(store.load_error().has_value());
  EXPECT_EQ(store.load_error()->message(), settings_path() + ": " + u.error);
  EXPECT_EQ(read(settings_path()), u.text);  // loading changes nothing

  VantleConfig c;
  c.intention = "after";
  ASSERT_TRUE(store.save(c).ok());
  EXPECT_EQ(read(sibling("vantle.json.unreadable")), u.text);
  EXPECT_EQ(VantleConfigStore(settings_path(), protection_).load(), c);
  // Only the file the first load found is set aside, once.
  ASSERT_TRUE(store.save(c).ok());
  EXPECT_FALSE(base::path_exists(sibling("vantle.json.unreadable-2")));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnusableFileTest,
    ::testing::Values(
        Unusable{"empty", "", "EOF while parsing a value at line 1 column 1"},
        Unusable{"byte_order_mark", "\xEF\xBB\xBF{\"version\":1}", "expected value at line 1 column 1"},
        Unusable{"text_after_the_value", "{\"version\":1} x", "trailing characters at line 1 column 15"},
        Unusable{"not_utf8", "{\"version\":1,\"intention\":\"\xff\"}",
                 "invalid unicode code point at line 1 column 27"},
        Unusable{
            "cadence_is_text",
            "{\"version\":1,\"intention\":\"keep me\",\"password\":{\"salt_b64\":\"s\",\"hash_b64\":\"h\"},"
            "\"cadence\":\"fast\"}",
            "invalid type: string \"fast\", expected struct Cadence"}),
    [](const auto& info) { return std::string(info.param.name); });

// A value that is no object migrates to the defaults; once vantle.json.v0 holds an earlier file,
// nothing would keep it, so it is set aside like an unreadable one.
TEST_F(StoreTest, SettingsThatAreNoObjectAreNeverLost) {
  for (const char* text : {"[1,2]", "42"}) {
    for (const char* name : {"vantle.json", "vantle.json.unreadable"})
      ASSERT_TRUE(base::remove_file(sibling(name)).ok());
    write(sibling("vantle.json.v0"), "the first migration's copy");
    write(settings_path(), text);
    VantleConfigStore store(settings_path(), protection_);
    EXPECT_EQ(store.load(), VantleConfig{});
    ASSERT_TRUE(store.load_error().has_value()) << text;
    EXPECT_EQ(store.load_error()->message(), settings_path() + ": the settings are not a JSON object");
    ASSERT_TRUE(store.save(VantleConfig{}).ok());
    EXPECT_EQ(read(sibling("vantle.json.unreadable")), text);
    EXPECT_EQ(read(sibling("vantle.json.v0")), "the first migration's copy");
  }
}

TEST_F(StoreTest, AnEarlierSetAsideFileIsNeverReplaced) {
  write(sibling("vantle.json.unreadable"), "older");
  write(sibling("vantle.json.unreadable-2"), "old");
  write(settings_path(), "{broken");
  VantleConfigStore store(settings_path(), protection_);
  ASSERT_TRUE(store.update([](VantleConfig&) { return base::ok_status(); }).ok());
  EXPECT_EQ(read(sibling("vantle.json.unreadable")), "older");
  EXPECT_EQ(read(sibling("vantle.json.unreadable-2")), "old");
  EXPECT_EQ(read(sibling("vantle.json.unreadable-3")), "{broken");
}

TEST_F(StoreTest, SecretsAreProtectedAtRest) {
  base::KeyFileProtection real(dir_.file("user-data.key"));
  VantleConfigStore store(settings_path(), real);
  VantleConfig c = full_record();
  ASSERT_TRUE(store.save(c).ok());
  std::string text = read(settings_path());
  for (const char* secret : {"decider-key-1111", "llm-key-2222", "device-token-3333"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  base::json::Value v = base::json::parse(text).value();
  EXPECT_TRUE(v.pointer("/decider/api_key")->as_string().starts_with("protected:"));
  EXPECT_TRUE(v.pointer("/llm/api_key")->as_string().starts_with("protected:"));
  EXPECT_TRUE(v.pointer("/seat/device_token")->as_string().starts_with("protected:"));
  VantleConfigStore fresh(settings_path(), real);
  EXPECT_EQ(fresh.load(), c);
  EXPECT_FALSE(fresh.load_error().has_value());

  // Another user's key opens nothing: the secrets come back empty and the file is kept aside.
  base::KeyFileProtection other(dir_.file("other.key"));
  ASSERT_TRUE(other.protect("make the key").ok());
  VantleConfigStore foreign(settings_path(), other);
  VantleConfig got = foreign.load();
  EXPECT_EQ(got.decider.api_key, "");
  EXPECT_EQ(got.llm->api_key, "");
  EXPECT_EQ(got.seat->device_token, "");
  EXPECT_EQ(got.intention, "focus");
  ASSERT_TRUE(foreign.load_error().has_value());
  EXPECT_EQ(
      foreign.load_error()->message(),
      settings_path() +
          ": the decision-model API key cannot be unprotected: the protected data was not sealed with this "
          "user's key or was altered");
  ASSERT_TRUE(foreign.save(got).ok());
  EXPECT_EQ(read(sibling("vantle.json.unreadable")), text);
}

TEST_F(StoreTest, EmptySecretsStayEmptyAndPlainOnesAreProtectedOnTheNextSave) {
  std::string plain = base::json::to_pretty_text(full_record());
  write(settings_path(), plain);
  VantleConfigStore store(settings_path(), protection_);
  EXPECT_EQ(store.load(), full_record());
  EXPECT_FALSE(store.load_error().has_value());
  ASSERT_TRUE(store
                  .update([](VantleConfig& c) {
                    c.decider.api_key.clear();
                    return base::ok_status();
                  })
                  .ok());
  base::json::Value v = base::json::parse(read(settings_path())).value();
  EXPECT_EQ(v.pointer("/decider/api_key")->as_string(), "");
  EXPECT_EQ(v.pointer("/llm/api_key")->as_string(), "protected:" + std::string("ZmFrZToyMjIyLXllay1tbGw="));
  EXPECT_EQ(VantleConfigStore(settings_path(), protection_).load().seat->device_token, "device-token-3333");
}

TEST_F(StoreTest, ASecretThatCannotBeProtectedIsNeverWrittenPlain) {
  VantleConfig before;
  before.intention = "before";
  ASSERT_TRUE(write_vantle_config(settings_path(), before, protection_).ok());
  protection_.fail_protect = true;
  VantleConfigStore store(settings_path(), protection_);
  base::Status st = store.save(full_record());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "protecting the decision-model API key: the key store is locked");
  EXPECT_EQ(store.load(), before);
  EXPECT_EQ(read(settings_path()).find("decider-key-1111"), std::string::npos);
}

TEST_F(StoreTest, ConcurrentUpdatesOfDifferentSettingsBothLand) {
  VantleConfigStore store(settings_path(), protection_);
  constexpr int kRounds = 40;
  auto worker = [&](bool cadence) {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_TRUE(store
                      .update([&](VantleConfig& c) {
                        if (cadence) {
                          c.cadence.text_check_ms += 1;
                        } else {
                          c.ladder.lock_base_secs += 1;
                        }
                        return base::ok_status();
                      })
                      .ok());
    }
  };
  std::thread a(worker, true);
  std::thread b(worker, false);
  a.join();
  b.join();
  for (VantleConfig c : {store.load(), VantleConfigStore(settings_path(), protection_).load()}) {
    EXPECT_EQ(c.cadence.text_check_ms, 1000u + kRounds);
    EXPECT_EQ(c.ladder.lock_base_secs, 30u + kRounds);
  }
}

TEST_F(StoreTest, ARefusedChangeSavesNothing) {
  VantleConfigStore store(settings_path(), protection_);
  base::Result<VantleConfig> r = store.update([](VantleConfig& c) {
    c.intention = "half done";
    return base::Status(base::Error("locked_out", "the gate is locked"));
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "the gate is locked");
  EXPECT_EQ(store.load().intention, "");
  EXPECT_FALSE(base::path_exists(settings_path()));
}

TEST_F(StoreTest, GateFileIsItsPrettyText) {
  GateFile gate{"a2V5", 1700000000000, 2, std::nullopt};
  std::string path = sibling("gate.json");
  ASSERT_TRUE(write_gate_file(path, gate).ok());
  EXPECT_EQ(read(path),
            "{\n  \"key_b64\": \"a2V5\",\n  \"delayed_requested_at_ms\": 1700000000000,\n  \"failures\": 2,\n"
            "  \"locked_out_until_ms\": null\n}");
  EXPECT_EQ(base::json::from_text<GateFile>(read(path)).value(), gate);
}

}  // namespace
}  // namespace selk::vantle
