// Parse -> read -> write round trips of the JSON layer over arbitrary bytes. Any crash, sanitizer
// report or broken round trip aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/codec.h"
#include "base/json.h"
#include "vantle/records/intervention.h"
#include "vantle/records/local_gate_file.h"
#include "vantle/records/tamper_kind.h"

namespace {

namespace json = selk::base::json;

struct Inner {
  std::string name;
  std::map<std::string, double> weights;
  std::optional<selk::vantle::TamperKind> tamper;
};
constexpr auto json_record(json::Tag<Inner>) {
  return json::record<Inner>("Inner", json::required("name", &Inner::name),
                             json::defaulted("weights", &Inner::weights),
                             json::optional_omitted("tamper", &Inner::tamper));
}

struct Rich {
  uint8_t small = 0;
  int64_t big = 0;
  bool flag = true;
  std::vector<std::string> list;
  std::optional<double> cost;
  std::vector<Inner> inners;
  json::Value extra;
  std::optional<selk::vantle::Intervention> showing;
  std::pair<std::string, uint64_t> spent;
};
constexpr auto json_record(json::Tag<Rich>) {
  return json::record<Rich>("Rich", json::defaulted("small", &Rich::small),
                            json::defaulted("big", &Rich::big), json::defaulted("flag", &Rich::flag),
                            json::omit_empty("list", &Rich::list), json::optional_null("cost", &Rich::cost),
                            json::defaulted("inners", &Rich::inners), json::defaulted("extra", &Rich::extra),
                            json::optional_omitted("showing", &Rich::showing),
                            json::defaulted("spent", &Rich::spent));
}

void check(bool ok) {
  if (!ok) std::abort();
}

// A record read either way writes text that reads back as the same value.
template <typename T>
void round_trip_record(std::string_view text, const selk::base::Result<json::Value>& parsed) {
  auto direct = json::from_text<T>(text);
  if (direct.ok()) {
    json::Value v = json::to_value(*direct);
    for (const std::string& again : {json::to_compact_text(*direct), json::to_pretty_text(*direct)}) {
      auto back = json::from_text<T>(again);
      check(back.ok());
      check(json::to_value(*back) == v);
    }
    auto from_v = json::from_value<T>(v);
    check(from_v.ok());
    check(json::to_value(*from_v) == v);
  }
  if (parsed.ok()) {
    auto via_value = json::from_value<T>(*parsed);
    // Without repeated keys both readers agree on success.
    if (direct.ok()) check(via_value.ok());
    if (via_value.ok()) {
      auto back = json::from_text<T>(json::to_compact_text(*via_value));
      check(back.ok());
      check(json::to_value(*back) == json::to_value(*via_value));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse(text);
  if (parsed.ok()) {
    for (const std::string& written : {json::to_compact_text(*parsed), json::to_pretty_text(*parsed)}) {
      auto again = json::parse(written);
      check(again.ok());
      check(*again == *parsed);
    }
  }
  round_trip_record<Rich>(text, parsed);
  round_trip_record<selk::vantle::GateFile>(text, parsed);
  round_trip_record<selk::vantle::Intervention>(text, parsed);
  return 0;
}
