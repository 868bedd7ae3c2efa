#include "domaindb/domain_db.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/crypto/test_hex.h"
#include "base/files.h"
#include "base/testing/temp_dir.h"
#include "domaindb/db_writer.h"
#include "domaindb/tool/domain_list.h"
#include "domaindb/tool/ed25519_signer.h"

namespace selk::domaindb {
namespace {

using Bytes = std::vector<uint8_t>;

// RFC 8032 section 7.1, test 1.
const Bytes kSeed =
    base::testing::from_hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");

const Ed25519Signer& signer() {
  static const Ed25519Signer s = *Ed25519Signer::from_seed(kSeed);
  return s;
}

base::Ed25519PublicKey pinned() { return *base::Ed25519PublicKey::from_bytes(signer().public_key()); }

base::Ed25519PublicKey other_key() {
  auto s = *Ed25519Signer::from_seed(Bytes(32, 7));
  return *base::Ed25519PublicKey::from_bytes(s.public_key());
}

DbMeta meta() {
  return DbMeta{"2026-01-02T03:04:05Z", "test", {{"t", "Test", "CC0", "https://example.org/"}}};
}

// An unsigned image from a list as selk-sdb reads it.
Bytes build(std::string_view list) {
  DbBuilder builder;
  base::Status st = read_domain_list(list, builder);
  EXPECT_TRUE(st.ok()) << st.error().message();
  auto image = builder.build(meta());
  EXPECT_TRUE(image.ok());
  return *image;
}

Bytes sign(Bytes image) {
  auto signature = signer().sign(image);
  EXPECT_TRUE(signature.ok());
  append_signature_trailer(image, *signature);
  return image;
}

base::Result<std::shared_ptr<const DomainDb>> open_image(
    Bytes image, const std::optional<base::Ed25519PublicKey>& key = {}) {
  return DomainDb::from_bytes(SharedBytes::of(std::move(image)), key);
}

std::string error_of(Bytes image, const std::optional<base::Ed25519PublicKey>& key = {}) {
  auto db = open_image(std::move(image), key);
  return db.ok() ? std::string("opened") : db.error().message();
}

uint32_t header_length(const Bytes& image) {
  uint32_t h = 0;
  std::memcpy(&h, image.data() + 8, 4);
  return h;
}

// Offsets of the parts of an image.
struct Layout {
  size_t header_end, map_start, map_end, rows_start, rows_end;
};
Layout layout_of(const Bytes& image) {
  Layout l{};
  l.header_end = 12 + header_length(image);
  uint64_t m = 0;
  std::memcpy(&m, image.data() + l.header_end, 8);
  l.map_start = l.header_end + 8;
  l.map_end = l.map_start + m;
  uint64_t p = 0;
  std::memcpy(&p, image.data() + l.map_end, 8);
  l.rows_start = l.map_end + 8;
  l.rows_end = l.rows_start + p;
  return l;
}

Bytes map_of(std::vector<FstEntry> entries, FstVersion version = FstVersion::k3) {
  auto map = build_fst_map(entries, version);
  EXPECT_TRUE(map.ok());
  return *map;
}

std::string global_header(std::string_view extra = "") {
  return std::string(R"({"format":1,"built_at":"b","tier":"t","domains":1,"path_rows":0,"categories":[)") +
         R"("adult","mixed_adult","gambling","violence","drugs","dating","circumvention",)" +
         R"("unfiltered_search","popup_ads","piracy","suggestive","anime","filehosting","social","chat",)" +
         R"("video","games","forums","ai","shopping","news","sex_education"],"sources":[])" +
         std::string(extra) + "}";
}

Bytes image_with(std::string_view header, std::string_view rows, const Bytes& map = {}) {
  Bytes section = map.empty() ? map_of({{"com.example", 1}}) : map;
  return assemble_image(header, section, rows);
}

Bytes with_rows(std::string_view rows) { return image_with(global_header(), rows); }

const std::string kBase = "example.com adult\n";

struct ErrorCase {
  const char* name;
  std::function<Bytes()> image;
  std::string want;
};

TEST(DomainDbOpen, EveryFaultHasItsSentence) {
  const Bytes good = build(kBase);
  const Layout l = layout_of(good);
  auto cut = [&](size_t n) { return [&good, n] { return Bytes(good.begin(), good.begin() + long(n)); }; };
  auto changed = [&](std::function<void(Bytes&)> f) {
    return [&good, f] {
      Bytes b = good;
      f(b);
      return b;
    };
  };
  auto set_u64 = [](Bytes& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); };
  const std::string format = "not a usable device file: ";
  const ErrorCase cases[] = {
      {"empty", cut(0), format + "the magic is cut short"},
      {"seven bytes", cut(7), format + "the magic is cut short"},
      {"wrong magic", changed([](Bytes& b) { b[7] = '2'; }), format + "wrong magic"},
      {"magic alone", cut(8), format + "the header length is cut short"},
      {"eleven bytes", cut(11), format + "the header length is cut short"},
      {"header cut", cut(l.header_end - 1), format + "the header is cut short"},
      {"header length too large", changed([](Bytes& b) { b[11] = 0x7f; }),
       format + "the header is cut short"},
      {"map length cut", cut(l.header_end + 7), format + "the map length is cut short"},
      {"map cut", cut(l.map_end - 1), format + "the map is cut short"},
      {"map length beyond every size", changed([&](Bytes& b) { set_u64(b, l.header_end, ~uint64_t{0}); }),
       format + "the map is cut short"},
      {"path rows length cut", cut(l.map_end + 4), format + "the path rows length is cut short"},
      {"path rows cut",
       [] {
         Bytes b = with_rows("example.com\t\t1\n");
         b.pop_back();
         return b;
       },
       format + "the path rows is cut short"},
      {"path rows length beyond every size",
       changed([&](Bytes& b) { set_u64(b, l.map_end, ~uint64_t{0} - 3); }),
       format + "the path rows is cut short"},
      {"format 2",
       [] {
         return image_with(
             R"({"format":2,"built_at":"","tier":"","domains":0,"path_rows":0,"categories":[],"sources":[]})",
             "");
       },
       format + "format 2 (this reader knows 1)"},
      {"missing sources",
       [] {
         return image_with(
             R"({"format":1,"built_at":"","tier":"","domains":0,"path_rows":0,"categories":[]})", "");
       },
       format + "header: missing field `sources` at line 1 column 78"},
      {"wrong type",
       [] {
         return image_with(
             R"({"format":"1","built_at":"","tier":"","domains":0,"path_rows":0,"categories":[],"sources":[]})",
             "");
       },
       format + "header: invalid type: string \"1\", expected u32 at line 1 column 11"},
      {"trailing characters", [] { return image_with(global_header() + " x", ""); },
       format + "header: trailing characters at line 1 column " + std::to_string(global_header().size() + 2)},
      {"syntax", [] { return image_with("{\"format\":1,\n\"tier\" 2}", ""); },
       format + "header: expected `:` at line 2 column 8"},
      {"empty map", [] { return image_with(global_header(), "", Bytes{}); }, "opened"},
      {"map length 0", [] { return assemble_image(global_header(), {}, ""); }, format + "map: FST error"},
      {"map version 4",
       [] {
         Bytes map = map_of({{"com.example", 1}});
         map[0] = 4;
         return image_with(global_header(), "", map);
       },
       format + "map: FST error"},
      {"path rows not UTF-8", [] { return with_rows("example.com\t\t1\n\xff\n"); },
       format + "path rows are not UTF-8"},
      {"one trailing byte", changed([](Bytes& b) { b.push_back(0); }),
       format + "trailing bytes after the path rows"},
      {"71 trailing bytes", changed([](Bytes& b) { b.resize(b.size() + 71, 'x'); }),
       format + "trailing bytes after the path rows"},
      {"73 trailing bytes",
       [&] {
         Bytes b = sign(good);
         b.push_back(0);
         return b;
       },
       format + "trailing bytes after the path rows"},
      {"72 bytes without the trailer magic",
       [&] {
         Bytes b = sign(good);
         b.back() = '2';
         return b;
       },
       format + "trailing bytes after the path rows"},
      {"bad path row", [] { return with_rows("example.com\tx\n"); },
       format + "bad path row `example.com\tx`"},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(error_of(c.image()), c.want) << c.name;
}

TEST(DomainDbOpen, FormatErrorsCarryTheirKind) {
  auto db = open_image(Bytes{'S'});
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().code(), kDbFormatCode);
  auto unsigned_with_key = open_image(build(kBase), pinned());
  ASSERT_FALSE(unsigned_with_key.ok());
  EXPECT_EQ(unsigned_with_key.error().code(), kDbSignatureCode);
}

TEST(DomainDbOpen, HeaderFormsThatLoad) {
  const std::string array_form =
      R"(["1" ,"b","t",1,0,["adult"],[{"key":"k","name":"n","license":"l","homepage":"h"}]])";
  struct Case {
    const char* name;
    std::string header;
  } const cases[] = {
      {"extra key", global_header(R"(,"extra":{"x":[1,2]})")},
      {"white space after the object", global_header() + " \t\r\n"},
      {"array form", R"([1,"b","t",1,0,["adult"],[{"key":"k","name":"n","license":"l","homepage":"h"}]])"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(image_with(c.header, "")), "opened") << c.name;
  EXPECT_NE(error_of(image_with(array_form, "")), "opened");

  auto db = open_image(build(kBase));
  ASSERT_TRUE(db.ok());
  EXPECT_EQ((*db)->header().built_at, "2026-01-02T03:04:05Z");
  EXPECT_EQ((*db)->header().tier, "test");
  EXPECT_EQ((*db)->header().domains, 1u);
  EXPECT_EQ((*db)->header().sources, (std::vector<SourceNote>{{"t", "Test", "CC0", "https://example.org/"}}));
  EXPECT_EQ((*db)->len(), 1u);
  EXPECT_FALSE((*db)->is_signed());
  EXPECT_FALSE((*db)->verified());
}

TEST(DomainDbOpen, PathRowSyntax) {
  struct Case {
    const char* rows;
    std::string want;
  } const cases[] = {
      {"", "opened"},
      {"a.com\tx\t1\n", "opened"},
      {"a.com\tx\t1", "opened"},
      {"a.com\tx\t1\r\nb.com\t\t+2\r\n", "opened"},
      {"a.com\tx\t1\tfourth field\tand fifth\n", "opened"},
      {"a.com\tx\t18446744073709551615\n", "opened"},
      {"a.com\tx\t1\n\n", "not a usable device file: bad path row ``"},
      {"\n", "not a usable device file: bad path row ``"},
      {"a.com\tx\n", "not a usable device file: bad path row `a.com\tx`"},
      {"a.com\tx\t-1\n", "not a usable device file: bad path row `a.com\tx\t-1`"},
      {"a.com\tx\t1a\n", "not a usable device file: bad path row `a.com\tx\t1a`"},
      {"a.com\tx\t\n", "not a usable device file: bad path row `a.com\tx\t`"},
      {"a.com\tx\t+\n", "not a usable device file: bad path row `a.com\tx\t+`"},
      {"a.com\tx\t 1\n", "not a usable device file: bad path row `a.com\tx\t 1`"},
      {"a.com\tx\t18446744073709551616\n",
       "not a usable device file: bad path row `a.com\tx\t18446744073709551616`"},
      {"a.com\tx\t1\r\nb.com\ty\r\n", "not a usable device file: bad path row `b.com\ty`"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(with_rows(c.rows)), c.want) << c.rows;
}

TEST(DomainDbSignature, SignedFileVerifiesAndEveryChangedByteFails) {
  const Bytes good = sign(build("example.com adult\nsub.example.com social\ntube.test/watch adult\n"));
  auto db = open_image(good, pinned());
  ASSERT_TRUE(db.ok()) << db.error().message();
  EXPECT_TRUE((*db)->is_signed());
  EXPECT_TRUE((*db)->verified());

  EXPECT_EQ(error_of(good, other_key()), "signature: does not match the pinned key");
  const Layout l = layout_of(good);
  for (size_t i = 0; i < l.rows_end; ++i) {
    Bytes b = good;
    b[i] ^= 0x20;
    auto changed = open_image(std::move(b), pinned());
    ASSERT_FALSE(changed.ok()) << "byte " << i;
    // Changes that keep the image well-formed up to the signature check are caught by it.
    if (i >= 12 && i < l.rows_end && changed.error().code() != kDbFormatCode) {
      EXPECT_EQ(changed.error().message(), "signature: does not match the pinned key") << "byte " << i;
    }
  }
  // A byte of the map and one of the header text, both well-formed afterwards.
  for (size_t at : {l.map_start + 20, size_t(12 + 30)}) {
    Bytes b = good;
    b[at] ^= 0x01;
    EXPECT_EQ(error_of(b), "opened") << at;
    EXPECT_EQ(error_of(b, pinned()), "signature: does not match the pinned key") << at;
  }
  Bytes bad_signature = good;
  bad_signature[l.rows_end] ^= 1;
  auto unchecked = open_image(bad_signature);
  ASSERT_TRUE(unchecked.ok());
  EXPECT_TRUE((*unchecked)->is_signed());
  EXPECT_FALSE((*unchecked)->verified());
  EXPECT_EQ(error_of(bad_signature, pinned()), "signature: does not match the pinned key");
}

TEST(DomainDbSignature, PinnedKeyNeedsATrailer) {
  const Bytes unsigned_image = with_rows("");
  EXPECT_EQ(error_of(unsigned_image), "opened");
  EXPECT_EQ(error_of(unsigned_image, pinned()), "signature: the file is not signed");
}

TEST(DomainDbFile, OpensAMappedFile) {
  base::testing::TempDir dir;
  const Bytes image = sign(build(kBase));
  ASSERT_TRUE(base::write_file_atomically(dir.file("db.sdb"), std::string(image.begin(), image.end())).ok());
  auto db = DomainDb::open(dir.file("db.sdb"), pinned());
  ASSERT_TRUE(db.ok()) << db.error().message();
  EXPECT_TRUE((*db)->verified());
  ASSERT_TRUE((*db)->lookup("www.example.com"));
  EXPECT_EQ((*db)->lookup("www.example.com")->categories, Category(Category::kAdult).bit());

  auto missing = DomainDb::open(dir.file("absent.sdb"), std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code(), kDbIoCode);
  EXPECT_NE(missing.error().message().find("(os error "), std::string::npos) << missing.error().message();
}

const CategoryMask kAdultBit = Category(Category::kAdult).bit();
const CategoryMask kMixedBit = Category(Category::kMixedAdult).bit();
const CategoryMask kSocialBit = Category(Category::kSocial).bit();
const CategoryMask kNewsBit = Category(Category::kNews).bit();

struct LookupCase {
  const char* address;
  std::optional<DbMatch> want;
};

void expect_lookups(const DomainDb& db, std::initializer_list<LookupCase> cases) {
  for (const LookupCase& c : cases) EXPECT_EQ(db.lookup(c.address), c.want) << c.address;
}

TEST(DomainDbLookup, MostSpecificWholeLabelDomain) {
  auto db = open_image(build("example.com adult\nsub.example.com social\nplain.test -\n"));
  ASSERT_TRUE(db.ok());
  expect_lookups(**db, {
                           {"a.b.sub.example.com", DbMatch{"sub.example.com", std::nullopt, kSocialBit}},
                           {"https://user@SUB.example.com:8080/x?y",
                            DbMatch{"sub.example.com", std::nullopt, kSocialBit}},
                           {"other.example.com", DbMatch{"example.com", std::nullopt, kAdultBit}},
                           {"example.com", DbMatch{"example.com", std::nullopt, kAdultBit}},
                           {"notexample.com", std::nullopt},
                           {"xsub.example.com", DbMatch{"example.com", std::nullopt, kAdultBit}},
                           {"com", std::nullopt},
                           {"plain.test", DbMatch{"plain.test", std::nullopt, 0}},
                           {"[::1]:80", std::nullopt},
                           {"", std::nullopt},
                       });
}

TEST(DomainDbLookup, PathRows) {
  auto db =
      open_image(build("tube.test mixed_adult\n"
                       "tube.test/Watch/Adult/ adult\n"
                       "multi.test/a news\n"
                       "multi.test/a/b social\n"
                       "parent.test/ news\n"
                       "kid.parent.test/x social\n"));
  ASSERT_TRUE(db.ok());
  expect_lookups(**db, {
                           {"tube.test/watch/adult/clip", DbMatch{"tube.test", "watch/adult", kAdultBit}},
                           {"tube.test/watch/adult", DbMatch{"tube.test", "watch/adult", kAdultBit}},
                           {"tube.test/watch/adultish", DbMatch{"tube.test", std::nullopt, kMixedBit}},
                           {"tube.test", DbMatch{"tube.test", std::nullopt, kMixedBit}},
                           {"multi.test/a/b/c", DbMatch{"multi.test", "a/b", kNewsBit | kSocialBit}},
                           {"multi.test/a/bc", DbMatch{"multi.test", "a", kNewsBit}},
                           {"multi.test/b", std::nullopt},
                           {"kid.parent.test/x", DbMatch{"kid.parent.test", "x", kNewsBit | kSocialBit}},
                           {"kid.parent.test/y", DbMatch{"parent.test", "", kNewsBit}},
                       });
}

TEST(DomainDbLookup, CategoryNumbering) {
  const Bytes map = map_of({{"com.example", (uint64_t{1} << 40) | 0b1011}});
  struct Case {
    const char* name;
    std::string categories;
    CategoryMask want;
  } const cases[] = {
      {"global numbering drops bits above 21", "",
       kAdultBit | kMixedBit | Category(Category::kViolence).bit()},
      {"own numbering", R"("news","adult")", kNewsBit | kAdultBit},
      {"unknown slug at position 3", R"("adult","mixed_adult","gambling","nonsense")", kAdultBit | kMixedBit},
      {"empty list", "", 0},
  };
  for (const Case& c : cases) {
    std::string header =
        c.categories.empty() && c.want != 0
            ? global_header()
            : R"({"format":1,"built_at":"","tier":"","domains":1,"path_rows":1,"categories":[)" +
                  c.categories + R"(],"sources":[]})";
    auto db = open_image(image_with(header, "row.example.com\t\t2\n", map));
    ASSERT_TRUE(db.ok()) << c.name;
    auto got = (*db)->lookup("example.com");
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->categories, c.want) << c.name;
  }
  auto own = open_image(image_with(
      R"({"format":1,"built_at":"","tier":"","domains":1,"path_rows":1,"categories":["news","adult"],"sources":[]})",
      "row.example.com\t\t2\n", map));
  ASSERT_TRUE(own.ok());
  EXPECT_EQ((*own)->lookup("row.example.com")->categories, kNewsBit | kAdultBit);
}

TEST(DomainDbLookup, EmptyMapFindsNothing) {
  auto db = open_image(image_with(global_header(), "", map_of({})));
  ASSERT_TRUE(db.ok()) << db.error().message();
  EXPECT_EQ((*db)->len(), 0u);
  EXPECT_EQ((*db)->lookup("example.com"), std::nullopt);
}

}  // namespace
}  // namespace selk::domaindb
