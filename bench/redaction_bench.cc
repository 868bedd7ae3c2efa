// Redaction of screen text against PCRE2-JIT running the same seven passes, and the linear growth of
// the time on inputs that make backtracking engines work hard.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/redaction.h"

namespace {

// About `size` bytes of what a screen shows: prose, interface labels, mail headers, a terminal, some
// text in other scripts, and now and then an address, a number or a key.
std::string screen_text(size_t size) {
  static const char* const kPieces[] = {
      "The quarterly review is scheduled for Thursday at 10:30 in room 4B. ",
      "Please bring the updated figures and the draft of section 3.2. ",
      "File  Edit  View  History  Bookmarks  Tools  Help\n",
      "Inbox (24)  Sent  Drafts  Archive  Spam  Trash\n",
      "From: Maria Lopez <maria.lopez@example.com>\nTo: team@example.org\nSubject: Re: launch plan\n",
      "Call me on +1 415 555 0132 or at the office, (212) 555-7890. ",
      "$ git log --oneline | head -5\n3f58528 Trim and split with the shared facilities\n",
      "Order #48213 shipped on 2024-03-11; tracking 1Z999AA10123456784. ",
      "Les résultats du trimestre dépassent les prévisions de 4,5 %. ",
      "Die Straße ist wegen Bauarbeiten bis Freitag gesperrt. ",
      "東京の天気は晴れ、最高気温は十八度です。",
      "Итоги года будут опубликованы в понедельник. ",
      "export API_KEY=sk_live_51HxYzAbCdEfGhIjKlMnOpQrStUv\n",
      "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.abc\n",
      "password: hunter2   remember me   [ Sign in ]\n",
      "Card ending 4242, total $1,234.56, 3 items. ",
      "Like  Comment  Share  ·  2 h  ·  1,204 views\n",
      "README.md  CMakeLists.txt  src/  tests/  build/\n",
  };
  std::mt19937 rng(7);
  std::string out;
  while (out.size() < size) out += kPieces[rng() % std::size(kPieces)];
  return out;
}

class Pcre2Passes {
 public:
  Pcre2Passes() {
    const char* const kSources[] = {
        "[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}",
        "\\b\\d{3}-\\d{2}-\\d{4}\\b",
        "\\b(?:\\d[ -]?){13,19}\\b",
        "\\b\\+?\\d{1,3}[ .-]?\\(?\\d{3}\\)?[ .-]?\\d{3}[ .-]?\\d{4}\\b",
        "(?i)\\b(?:password|passwd|pwd|secret|token|api[_-]?key|auth)\\b\\s*[:=]\\s*\\S+",
        "(?i)\\bBearer\\s+[A-Za-z0-9._-]{8,}\\b",
        "\\b[A-Za-z0-9_-]{32,}\\b",
    };
    for (const char* source : kSources) {
      int error = 0;
      PCRE2_SIZE offset = 0;
      pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED,
                                       PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
      if (code == nullptr || pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0) {
        std::fprintf(stderr, "PCRE2 could not compile or JIT-compile %s\n", source);
        std::abort();
      }
      codes_.push_back(code);
    }
    data_ = pcre2_match_data_create(4, nullptr);
  }
  ~Pcre2Passes() {
    pcre2_match_data_free(data_);
    for (auto* code : codes_) pcre2_code_free(code);
  }

  std::string redact(const std::string& text) {
    static const char* const kMarkers[] = {"[email]",           "[ssn]",     "[card]", "[phone]", nullptr,
                                           "Bearer [redacted]", "[redacted]"};
    std::string current = text;
    for (size_t p = 0; p < codes_.size(); ++p) {
      std::string out;
      out.reserve(current.size());
      size_t pos = 0;
      uint32_t options = 0;  // the first call checks the UTF-8, the later ones need not
      while (pcre2_match(codes_[p], reinterpret_cast<PCRE2_SPTR>(current.data()), current.size(), pos,
                         options, data_, nullptr) >= 0) {
        options = PCRE2_NO_UTF_CHECK;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
        out.append(current, pos, ov[0] - pos);
        if (kMarkers[p] != nullptr) {
          out += kMarkers[p];
        } else {
          std::string_view match(current.data() + ov[0], ov[1] - ov[0]);
          out.append(match.substr(0, match.find_first_of(":=") + 1));
          out += " [redacted]";
        }
        pos = ov[1];
      }
      out.append(current, pos);
      current = std::move(out);
    }
    return current;
  }

 private:
  std::vector<pcre2_code*> codes_;
  pcre2_match_data* data_ = nullptr;
};

void BM_RedactScreenText(benchmark::State& state) {
  const std::string text = screen_text(256 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(selk::engine::redact(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RedactScreenText)->Unit(benchmark::kMicrosecond);

void BM_Pcre2JitScreenText(benchmark::State& state) {
  const std::string text = screen_text(256 * 1024);
  Pcre2Passes pcre;
  if (pcre.redact(text) != selk::engine::redact(text)) state.SkipWithError("PCRE2 and redact disagree");
  for (auto _ : state) benchmark::DoNotOptimize(pcre.redact(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Pcre2JitScreenText)->Unit(benchmark::kMicrosecond);

// Inputs of `n` bytes built to make backtracking engines work hard.
std::string adversarial(int kind, size_t n) {
  static const char* const kUnits[] = {"7", "word", "1 -.(", "-", "a.b@", "Bearer ", "password: "};
  std::string out;
  if (kind == 3) out = "a";
  while (out.size() < n) out += kUnits[kind];
  return out;
}

void BM_RedactAdversarial(benchmark::State& state) {
  const std::string text = adversarial(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(selk::engine::redact(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.SetComplexityN(state.range(1));
}
// Kinds: 0 digit run, 1 word run, 2 separators between digits, 3 one letter and a hyphen run,
// 4 many "@", 5 "Bearer " repeated, 6 "password: " repeated; 256 KiB, 512 KiB and 1 MiB each.
BENCHMARK(BM_RedactAdversarial)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {256 << 10, 512 << 10, 1 << 20}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
