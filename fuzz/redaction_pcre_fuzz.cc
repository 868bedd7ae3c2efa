// The redaction matchers against PCRE2 running the patterns with this system's classes spelt out, on
// every well-formed UTF-8 input: any difference stops the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/utf8.h"
#include "engine/redaction.h"
#include "engine/testing/redaction_pcre_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto reference = selk::engine::testing::spelt_out_reference();
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!selk::base::is_valid_utf8(text)) return 0;
  const struct {
    const char* name;
    std::string ours, theirs;
  } steps[] = {
      {"redact_pii", selk::engine::redact_pii(text), reference->pii(text)},
      {"redact_passwords", selk::engine::redact_passwords(text), reference->passwords(text)},
      {"redact_sensitive_patterns", selk::engine::redact_sensitive_patterns(text),
       reference->sensitive(text)},
      {"redact", selk::engine::redact(text), reference->all(text)},
  };
  for (const auto& step : steps) {
    if (step.ours != step.theirs) {
      std::fprintf(stderr, "%s differs from PCRE2:\n  ours   [%s]\n  PCRE2  [%s]\n", step.name,
                   step.ours.c_str(), step.theirs.c_str());
      std::abort();
    }
  }
  return 0;
}
