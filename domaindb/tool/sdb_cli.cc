#include "domaindb/tool/sdb_cli.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "base/crypto/base64.h"
#include "base/files.h"
#include "domaindb/db_writer.h"
#include "domaindb/domain_db.h"
#include "domaindb/tool/domain_list.h"
#include "domaindb/tool/ed25519_signer.h"

namespace selk::domaindb {

const char kSdbUsage[] =
    "usage: selk-sdb build LIST OUT [--tier TEXT] [--built-at TEXT]\n"
    "                [--source KEY,NAME,LICENSE,HOMEPAGE]... [--sign KEYFILE]\n"
    "       selk-sdb inspect FILE [--public-key BASE64] [--lookup ADDRESS]...\n"
    "       selk-sdb keygen KEYFILE\n"
    "       selk-sdb public-key KEYFILE\n"
    "\n"
    "build       writes OUT from the list LIST, signed with the key in KEYFILE when --sign is given\n"
    "            (tier \"custom\" and the current time unless given)\n"
    "inspect     prints the header and counts of FILE, checks its signature against the public key\n"
    "            when given, and looks each ADDRESS up\n"
    "keygen      writes a new signing key to KEYFILE (which must not exist) and prints its public key\n"
    "public-key  prints the public key of the signing key in KEYFILE, as the settings pin it\n"
    "\n"
    "The list has one entry a line; blank lines and lines starting with \"#\" are skipped:\n"
    "  HOST CATEGORIES        HOST and every host below it hold CATEGORIES\n"
    "  HOST/PATH CATEGORIES   on HOST and below it, CATEGORIES hold at PATH and below it\n"
    "  HOST/ CATEGORIES       on HOST and below it, CATEGORIES hold at every path\n"
    "CATEGORIES are category slugs joined by \",\" (adult,social), or \"-\" for none.\n"
    "A key file holds the Base64 of a 32-byte Ed25519 secret seed.\n";

namespace {

constexpr size_t kMaxListBytes = size_t{1} << 30;

int usage(std::string& err, std::string_view problem) {
  err += "selk-sdb: ";
  err += problem;
  err += "\n";
  err += kSdbUsage;
  return 2;
}

int fail(std::string& err, std::string_view problem) {
  err += "selk-sdb: ";
  err += problem;
  err += "\n";
  return 1;
}

// Splits "KEY,NAME,LICENSE,HOMEPAGE" at its first three commas.
std::optional<SourceNote> parse_source(std::string_view text) {
  std::string_view parts[4];
  for (int i = 0; i < 3; ++i) {
    size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    parts[i] = text.substr(0, comma);
    text.remove_prefix(comma + 1);
  }
  parts[3] = text;
  return SourceNote{std::string(parts[0]), std::string(parts[1]), std::string(parts[2]),
                    std::string(parts[3])};
}

int build(const std::vector<std::string>& args, std::string& out, std::string& err,
          const base::Clock& clock) {
  std::vector<std::string> positional;
  DbMeta meta;
  meta.tier = "custom";
  std::optional<std::string> built_at;
  std::optional<std::string> key_file;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takes_value = a == "--tier" || a == "--built-at" || a == "--source" || a == "--sign";
    if (!takes_value) {
      if (a.rfind("--", 0) == 0) return usage(err, "unknown option " + a);
      positional.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) return usage(err, a + " needs a value");
    const std::string& value = args[++i];
    if (a == "--tier") {
      meta.tier = value;
    } else if (a == "--built-at") {
      built_at = value;
    } else if (a == "--sign") {
      key_file = value;
    } else {
      std::optional<SourceNote> source = parse_source(value);
      if (!source) return usage(err, "--source needs KEY,NAME,LICENSE,HOMEPAGE");
      meta.sources.push_back(std::move(*source));
    }
  }
  if (positional.size() != 2) return usage(err, "build needs a list and an output file");
  meta.built_at = built_at ? *built_at : utc_timestamp(clock.now_ms());

  std::optional<Ed25519Signer> signer;
  if (key_file) {
    auto loaded = Ed25519Signer::from_key_file(*key_file);
    if (!loaded.ok()) return fail(err, loaded.error().message());
    signer = std::move(*loaded);
  }
  auto list = base::read_file(positional[0], kMaxListBytes);
  if (!list.ok()) return fail(err, list.error().message());
  DbBuilder builder;
  if (base::Status st = read_domain_list(*list, builder); !st.ok()) {
    return fail(err, positional[0] + ": " + st.error().message());
  }
  auto image = builder.build(meta);
  if (!image.ok()) return fail(err, image.error().message());
  if (signer) {
    auto signature = signer->sign(*image);
    if (!signature.ok()) return fail(err, signature.error().message());
    append_signature_trailer(*image, *signature);
  }
  std::string_view bytes(reinterpret_cast<const char*>(image->data()), image->size());
  if (base::Status st = base::write_file_atomically(positional[1], bytes); !st.ok()) {
    return fail(err, st.error().message());
  }
  out += "wrote " + positional[1] + ": " + std::to_string(builder.domain_count()) + " domains, " +
         std::to_string(builder.path_row_count()) + " path rows, " + std::to_string(image->size()) +
         " bytes, " + (signer ? "signed" : "unsigned") + "\n";
  return 0;
}

std::string join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& s : items) {
    if (!text.empty()) text += ",";
    text += s;
  }
  return text;
}

int inspect(const std::vector<std::string>& args, std::string& out, std::string& err) {
  std::vector<std::string> positional;
  std::optional<std::string> public_key;
  std::vector<std::string> lookups;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--public-key" || a == "--lookup") {
      if (i + 1 >= args.size()) return usage(err, a + " needs a value");
      (a == "--lookup" ? lookups.emplace_back() : public_key.emplace()) = args[++i];
    } else if (a.rfind("--", 0) == 0) {
      return usage(err, "unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 1) return usage(err, "inspect needs one file");
  std::optional<base::Ed25519PublicKey> key;
  if (public_key) {
    auto raw = base::from_base64(*public_key);
    if (!raw.ok()) return fail(err, "the public key is not base64");
    auto parsed = base::Ed25519PublicKey::from_bytes(*raw);
    if (!parsed.ok()) return fail(err, "the public key: " + parsed.error().message());
    key = *parsed;
  }
  auto db = DomainDb::open(positional[0], key);
  if (!db.ok()) return fail(err, positional[0] + ": " + db.error().message());
  const Header& h = (*db)->header();
  out += "file: " + positional[0] + "\n";
  out += "format: " + std::to_string(h.format) + "\n";
  out += "built_at: " + h.built_at + "\n";
  out += "tier: " + h.tier + "\n";
  out += "header domains: " + std::to_string(h.domains) + "\n";
  out += "header path rows: " + std::to_string(h.path_rows) + "\n";
  out += "categories: " + join(h.categories) + "\n";
  for (const SourceNote& s : h.sources) {
    out += "source: " + s.key + " (" + s.name + ", " + s.license + ", " + s.homepage + ")\n";
  }
  out += "map keys: " + std::to_string((*db)->len()) + "\n";
  out += "path rows: " + std::to_string((*db)->path_row_count()) + "\n";
  if ((*db)->verified()) {
    out += "signature: verified with the given key\n";
  } else {
    out += (*db)->is_signed() ? "signature: present, not checked\n" : "signature: none\n";
  }
  for (const std::string& address : lookups) {
    std::optional<DbMatch> match = (*db)->lookup(address);
    if (!match) {
      out += "lookup " + address + ": not held\n";
      continue;
    }
    out += "lookup " + address + ": domain " + match->domain;
    if (match->path) out += ", path " + *match->path;
    const std::string slugs = mask_slug_text(match->categories);
    out += ", categories " + (slugs.empty() ? std::string("-") : slugs) + "\n";
  }
  return 0;
}

int keygen(const std::vector<std::string>& args, std::string& out, std::string& err) {
  if (args.size() != 2) return usage(err, "keygen needs one key file");
  if (base::path_exists(args[1])) return fail(err, args[1] + " already exists");
  auto signer = Ed25519Signer::generate();
  if (!signer.ok()) return fail(err, signer.error().message());
  base::WriteOptions options;
  options.private_file = true;
  if (base::Status st = base::write_file_atomically(args[1], signer->key_file_text(), options); !st.ok()) {
    return fail(err, st.error().message());
  }
  out += base::to_base64(signer->public_key()) + "\n";
  return 0;
}

int public_key(const std::vector<std::string>& args, std::string& out, std::string& err) {
  if (args.size() != 2) return usage(err, "public-key needs one key file");
  auto signer = Ed25519Signer::from_key_file(args[1]);
  if (!signer.ok()) return fail(err, signer.error().message());
  out += base::to_base64(signer->public_key()) + "\n";
  return 0;
}

}  // namespace

int run_sdb(const std::vector<std::string>& args, std::string& out, std::string& err,
            const base::Clock& clock) {
  if (args.empty()) return usage(err, "no command given");
  const std::string& command = args[0];
  if (command == "build") return build(args, out, err, clock);
  if (command == "inspect") return inspect(args, out, err);
  if (command == "keygen") return keygen(args, out, err);
  if (command == "public-key") return public_key(args, out, err);
  if (command == "--help" || command == "-h" || command == "help") {
    out += kSdbUsage;
    return 0;
  }
  return usage(err, "unknown command " + command);
}

}  // namespace selk::domaindb
