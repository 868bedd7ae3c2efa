#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/crypto/sha256.h"
#include "base/files.h"
#include "base/path.h"
#include "base/testing/fake_transport.h"
#include "base/testing/temp_dir.h"
#include "vantle/nuvel/model_files.h"

namespace selk::vantle {
namespace {

using base::testing::TempDir;

TEST(NuvelLinksTest, LinksAreRefusedAndLeftAlone) {
  TempDir root, elsewhere;
  NuvelCatalogEntry e;
  e.id = "m";
  e.revision = "r";
  e.size_label = "T";
  for (size_t k = 0; k < 4; ++k)
    e.files[k] = {std::string(kNuvelFileNames[k]), base::hex_lower(base::sha256("x")), 1};
  NuvelCatalog catalog{"https://hub.example/org", {e}};
  auto fake = std::make_shared<base::http::FakeTransport>();

  // A partial file that is a link.
  ASSERT_TRUE(base::write_file_atomically(elsewhere.file("target"), "").ok());
  ASSERT_TRUE(base::create_directories(base::join_path(root.path(), "m")).ok());
  const std::string part = base::join_path(root.path(), "m/tokenizer.json.part");
  ASSERT_EQ(::symlink(elsewhere.file("target").c_str(), part.c_str()), 0);
  base::Status s = install_nuvel_model(e, root.path(), nullptr, catalog, {.transport = fake});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "Could not save the model. Check free storage and retry.");
  EXPECT_TRUE(base::path_status(part)->link);
  EXPECT_TRUE(fake->requests().empty());

  // A finished file that is a link to the right content does not verify.
  ASSERT_TRUE(base::write_file_atomically(elsewhere.file("x"), "x").ok());
  ASSERT_EQ(::symlink(elsewhere.file("x").c_str(), elsewhere.file("link").c_str()), 0);
  EXPECT_TRUE(verify_nuvel_file(e.files[0], elsewhere.file("x")).ok());
  EXPECT_FALSE(verify_nuvel_file(e.files[0], elsewhere.file("link")).ok());

  // A model folder that is a link.
  TempDir other;
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), base::join_path(other.path(), "m").c_str()), 0);
  s = install_nuvel_model(e, other.path(), nullptr, catalog, {.transport = fake});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "Could not save the model. Check free storage and retry.");
}

}  // namespace
}  // namespace selk::vantle
