#include "app/platform/windows/version_resource.h"

#include <gtest/gtest.h>

#include "app/platform/windows/testing/fake_version_resources.h"

namespace selk::app::platform {
namespace {

using testing::FakeVersionBlock;
using testing::FakeVersionResources;

constexpr const char* kPath = "C:\\Program Files\\Tool\\tool.exe";

std::vector<std::uint8_t> translations(
    std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> entries) {
  std::vector<std::uint8_t> out;
  for (auto [language, code_page] : entries) {
    out.push_back(static_cast<std::uint8_t>(language & 0xFF));
    out.push_back(static_cast<std::uint8_t>(language >> 8));
    out.push_back(static_cast<std::uint8_t>(code_page & 0xFF));
    out.push_back(static_cast<std::uint8_t>(code_page >> 8));
  }
  return out;
}

std::string description_of(std::string_view locale) {
  return "\\StringFileInfo\\" + std::string(locale) + "\\FileDescription";
}

TEST(FileDescriptionTest, TriesTheTranslationsInOrderThenTheFallbacks) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> translation;  // empty: no translation table
    std::vector<std::pair<std::string, std::u16string>> texts;
    std::optional<std::string> description;
  } cases[] = {
      {"the first translation",
       translations({{0x0407, 0x04b0}, {0x0409, 0x04b0}}),
       {{"040704b0", u"Werkzeug"}, {"040904b0", u"Tool"}},
       "Werkzeug"},
      {"lower-case hexadecimal",
       translations({{0x0C0A, 0x04E4}}),
       {{"0c0a04e4", u"Herramienta\0"}},
       "Herramienta"},
      {"a one-unit candidate is skipped",
       translations({{0x0407, 0x04b0}, {0x0409, 0x04b0}}),
       {{"040704b0", u"W"}, {"040904b0", u"Tool"}},
       "Tool"},
      {"a blank candidate is skipped",
       translations({{0x0407, 0x04b0}}),
       {{"040704b0", u" \t\u3000\0"}, {"040904e4", u"Tool"}},
       "Tool"},
      {"only the first four translations",
       translations({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}),
       {{"00050005", u"Fifth"}, {"040904e4", u"Fallback"}},
       "Fallback"},
      {"the fourth translation is tried",
       translations({{1, 1}, {2, 2}, {3, 3}, {4, 4}}),
       {{"00040004", u"Fourth"}},
       "Fourth"},
      {"040904b0 before 040904e4", {}, {{"040904e4", u"Second"}, {"040904b0", u"First"}}, "First"},
      {"a short translation table is ignored", {0x07, 0x04}, {{"040904e4", u"Tool"}}, "Tool"},
      {"cut at the first NUL and trimmed", {}, {{"040904b0", std::u16string(u"  Tool \0junk", 12)}}, "Tool"},
      {"a lone surrogate is replaced",
       {},
       {{"040904b0", std::u16string(u"T") + char16_t(0xD800)}},
       "T\xEF\xBF\xBD"},
      {"no candidate", translations({{0x0407, 0x04b0}}), {{"040704b1", u"Other"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    FakeVersionResources resources;
    FakeVersionBlock& block = resources.files[kPath];
    if (!c.translation.empty()) block.byte_values["\\VarFileInfo\\Translation"] = c.translation;
    for (const auto& [locale, text] : c.texts) block.text_values[description_of(locale)] = text;
    EXPECT_EQ(file_description(resources, kPath), c.description) << c.what;
  }
}

TEST(FileDescriptionTest, AFileWithoutAVersionBlockHasNone) {
  FakeVersionResources resources;
  EXPECT_EQ(file_description(resources, kPath), std::nullopt);
  EXPECT_EQ(app_name_for(resources, kPath), "tool");
  EXPECT_EQ(app_name_for(resources, "\\"), "Unknown app");
}

TEST(FileDescriptionTest, NamesTheApplicationFromItsDescription) {
  FakeVersionResources resources;
  resources.files[kPath].text_values[description_of("040904b0")] = u"Tool Deluxe";
  resources.files["C:\\x\\generic.exe"].text_values[description_of("040904b0")] = u"Application";
  EXPECT_EQ(app_name_for(resources, kPath), "Tool Deluxe");
  EXPECT_EQ(app_name_for(resources, "C:\\x\\generic.exe"), "generic");
}

}  // namespace
}  // namespace selk::app::platform
