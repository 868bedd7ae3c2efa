#include "vantle/nuvel/model_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto/sha256.h"
#include "base/files.h"
#include "base/mutex.h"
#include "base/path.h"
#include "base/testing/fake_transport.h"
#include "base/testing/temp_dir.h"
#include "vantle/nuvel/testing/fake_hub.h"

namespace selk::vantle {
namespace {

using base::testing::TempDir;
using testing::FakeHubBehaviour;

std::string content(size_t size, int seed) {
  std::string s(size, '\0');
  for (size_t k = 0; k < size; ++k)
    s[k] = static_cast<char>((k * 131 + static_cast<size_t>(seed) * 17 + k / 7) & 0xFF);
  return s;
}

TEST(NuvelCatalogTest, IdentifiersAreExactAndTheTableHoldsTogether) {
  for (const char* id : {"nuvel-1.5-0.8b", "nuvel-1.5-2b", "nuvel-1.5-4b"}) {
    base::Result<NuvelCatalogEntry> e = nuvel_model_catalog(id);
    ASSERT_TRUE(e.ok()) << id;
    EXPECT_TRUE(nuvel_model_known(id));
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(e->files[k].name, kNuvelFileNames[k]);
    EXPECT_EQ(e->files[3].size, uint64_t{248320} * e->embedding_width * 4) << id;
    EXPECT_EQ(e->files[0].size, 19'989'325u);
  }
  for (const char* id : {"Nuvel-1.5-0.8b", "nuvel-1.5-0.8B", "nuvel-1.5-0.8b ", " nuvel-1.5-2b", ""}) {
    base::Result<NuvelCatalogEntry> e = nuvel_model_catalog(id);
    ASSERT_FALSE(e.ok()) << id;
    EXPECT_EQ(e.error().message(), "Choose a supported on-device model.");
    EXPECT_FALSE(nuvel_model_known(id));
  }
  NuvelCatalog c{"https://hub.example/org", {}};
  NuvelCatalogEntry e = *nuvel_model_catalog("nuvel-1.5-2b");
  e.revision = std::string(40, 'a');
  EXPECT_EQ(nuvel_download_address(c, e, e.files[0]),
            "https://hub.example/org/Nuvel-Decision-1.5-2B-ONNX/resolve/" + std::string(40, 'a') +
                "/tokenizer.json");
  EXPECT_EQ(nuvel_download_address(c, e, e.files[3]),
            "https://hub.example/org/Nuvel-Decision-1.5-2B-ONNX/resolve/" + std::string(40, 'a') +
                "/onnx/embedding.data");
}

TEST(NuvelCatalogTest, ABuildWithoutPinsRequestsNothing) {
  auto fake = std::make_shared<base::http::FakeTransport>();
  TempDir root;
  base::Status s = install_nuvel_model(*nuvel_model_catalog("nuvel-1.5-0.8b"), root.path(), nullptr,
                                       builtin_nuvel_catalog(), {.transport = fake});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "This build has no download address for the on-device models.");
  EXPECT_TRUE(fake->requests().empty());
}

// A self-made model of four small files on a fake hub on 127.0.0.1.
class NuvelInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<size_t> sizes = {3000, 1200, 9000, 6000};
    entry_.id = "test-model";
    entry_.revision = "r1";
    entry_.size_label = "T";
    entry_.embedding_width = 4;
    for (size_t k = 0; k < 4; ++k) {
      contents_.push_back(content(sizes[k], static_cast<int>(k)));
      entry_.files[k] = {std::string(kNuvelFileNames[k]), base::hex_lower(base::sha256(contents_[k])),
                         sizes[k]};
    }
    behaviour_ = std::make_shared<FakeHubBehaviour>();
    auto hub = testing::start_fake_hub(hub_dir_.path(), behaviour_);
    ASSERT_TRUE(hub.ok()) << hub.error().message();
    hub_ = std::move(*hub);
    catalog_.hub_base = hub_->url("/org");
    catalog_.entries = {entry_};
    for (size_t k = 0; k < 4; ++k) {
      const std::string path =
          base::join_path(hub_dir_.path(), "org/Nuvel-Decision-1.5-T-ONNX/resolve/r1/" +
                                               std::string(k == 0 ? "" : "onnx/") + entry_.files[k].name);
      ASSERT_TRUE(base::write_file_atomically(path, contents_[k]).ok());
    }
  }

  base::Status install(std::vector<std::pair<uint64_t, uint64_t>>* progress = nullptr,
                       NuvelDownloader downloader = {.allow_loopback_http = true, .timeout_ms = 10'000}) {
    return install_nuvel_model(
        entry_, root_.path(),
        [progress](uint64_t done, uint64_t total) {
          if (progress) progress->push_back({done, total});
        },
        catalog_, downloader);
  }
  std::string installed(size_t k) const { return base::join_path(folder(), entry_.files[k].name); }
  std::string part(size_t k) const { return installed(k) + ".part"; }
  std::string folder() const { return base::join_path(root_.path(), "test-model"); }
  size_t requests() const { return hub_->requests().size(); }
  std::string range_of(size_t request) const {
    const auto seen = hub_->requests();
    for (const auto& h : seen[request].headers) {
      if (h.name == "range") return h.value;
    }
    return "";
  }
  void expect_installed() const {
    for (size_t k = 0; k < 4; ++k) {
      base::Result<std::string> got = base::read_file(installed(k));
      ASSERT_TRUE(got.ok()) << k;
      EXPECT_EQ(*got, contents_[k]) << k;
      EXPECT_FALSE(base::path_exists(part(k)));
    }
  }

  TempDir root_, hub_dir_;
  NuvelCatalogEntry entry_;
  NuvelCatalog catalog_;
  std::vector<std::string> contents_;
  std::shared_ptr<FakeHubBehaviour> behaviour_;
  std::unique_ptr<base::http::LoopbackHttpServer> hub_;
};

TEST_F(NuvelInstallTest, AFreshInstallFetchesEveryFileAndProgressEndsAtTheTotal) {
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  ASSERT_TRUE(install(&progress).ok());
  expect_installed();
  EXPECT_EQ(requests(), 4u);
  ASSERT_FALSE(progress.empty());
  for (size_t k = 1; k < progress.size(); ++k) EXPECT_GE(progress[k].first, progress[k - 1].first);
  EXPECT_EQ(progress.back().first, 19200u);
  EXPECT_EQ(progress.back().second, 19200u);
  EXPECT_TRUE(verify_nuvel_model(entry_, root_.path()).ok());
}

TEST_F(NuvelInstallTest, CompleteFilesAreNotRequestedAgain) {
  ASSERT_TRUE(base::write_file_atomically(installed(0), contents_[0]).ok());
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  ASSERT_TRUE(install(&progress).ok());
  EXPECT_EQ(requests(), 3u);
  EXPECT_EQ(progress.front().first, 3000u);  // its whole size at once
  ASSERT_TRUE(install().ok());
  EXPECT_EQ(requests(), 3u);
}

TEST_F(NuvelInstallTest, APartialFileOfTheExactSizeIsVerifiedWithoutARequest) {
  ASSERT_TRUE(base::write_file_atomically(part(1), contents_[1]).ok());
  ASSERT_TRUE(install().ok());
  expect_installed();
  EXPECT_EQ(requests(), 3u);

  TempDir other;
  std::string wrong = contents_[1];
  wrong[5] ^= 1;
  ASSERT_TRUE(base::write_file_atomically(
                  base::join_path(other.path(), "test-model/decision-q8-mlp.onnx.part"), wrong)
                  .ok());
  base::Status s =
      install_nuvel_model(entry_, other.path(), nullptr, catalog_, {.allow_loopback_http = true});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(),
            "Model verification failed. Resume the download in Settings → Decision model.");
  EXPECT_FALSE(base::path_exists(base::join_path(other.path(), "test-model/decision-q8-mlp.onnx.part")));
}

TEST_F(NuvelInstallTest, APartialFileIsResumedWithARange) {
  ASSERT_TRUE(base::write_file_atomically(part(2), contents_[2].substr(0, 4000)).ok());
  ASSERT_TRUE(install().ok());
  expect_installed();
  EXPECT_EQ(range_of(2), "bytes=4000-");
  EXPECT_EQ(range_of(0), "");
}

TEST_F(NuvelInstallTest, AServerIgnoringTheRangeStartsTheFileOver) {
  behaviour_->ignore_range = true;
  ASSERT_TRUE(base::write_file_atomically(part(2), contents_[2].substr(0, 4000)).ok());
  ASSERT_TRUE(install().ok());
  expect_installed();
}

TEST_F(NuvelInstallTest, AContentRangeNamingOtherBytesFailsAndKeepsThePartialFile) {
  const char* wrong[] = {"bytes 3999-8999/9000",  "bytes 4000-8998/9000",  "bytes 4000-8999/9001",
                         "bytes 04000-8999/9000", "bytes +4000-8999/9000", "bytes */9000"};
  for (const char* range : wrong) {
    behaviour_->content_range = range;
    ASSERT_TRUE(base::write_file_atomically(part(2), contents_[2].substr(0, 4000)).ok());
    base::Status s = install();
    ASSERT_FALSE(s.ok()) << range;
    EXPECT_EQ(s.error().message(), "Download interrupted. Check your connection and resume the download.")
        << range;
    EXPECT_EQ(*base::read_file(part(2)), contents_[2].substr(0, 4000)) << range;
  }
}

TEST_F(NuvelInstallTest, ABodyPastTheSizeDeletesThePartialFile) {
  behaviour_->extra_bytes = 10;
  base::Status s = install();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(),
            "Model verification failed. Resume the download in Settings → Decision model.");
  EXPECT_FALSE(base::path_exists(part(0)));
}

TEST_F(NuvelInstallTest, APartialFileLongerThanTheFileIsFetchedAgain) {
  ASSERT_TRUE(base::write_file_atomically(part(1), contents_[1] + "extra").ok());
  ASSERT_TRUE(install().ok());
  expect_installed();
  EXPECT_EQ(range_of(1), "");
}

TEST_F(NuvelInstallTest, ACutTransferResumesAtTheNextInstallAfterTheEarlierFilesVerify) {
  behaviour_->override_reply = [this](const base::http::LoopbackHttpServer::Seen& seen)
      -> std::optional<base::http::LoopbackHttpServer::Reply> {
    if (seen.target.find("embedding.data") == std::string::npos) return std::nullopt;
    FakeHubBehaviour cut;
    cut.cut_after = 2500;
    return testing::fake_hub_reply(hub_dir_.path(), seen, cut);
  };
  base::Status s = install();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "Download interrupted. Check your connection and resume the download.");
  base::Result<uint64_t> kept = base::file_size(part(3));
  ASSERT_TRUE(kept.ok());
  EXPECT_GT(*kept, 0u);
  EXPECT_LE(*kept, 2500u);
  behaviour_->override_reply = nullptr;
  const size_t before = requests();
  ASSERT_TRUE(install().ok());
  expect_installed();
  ASSERT_EQ(requests(), before + 1);  // only embedding.data
  EXPECT_EQ(range_of(before), "bytes=" + std::to_string(*kept) + "-");
}

// A hub that sends the last file's head and then nothing, until the test lets it go. The hub's
// thread holds it as long as it waits in it.
struct StalledLastFile {
  base::Mutex mu;
  std::condition_variable cv;
  bool released GUARDED_BY(mu) = false;

  static void install_into(const std::shared_ptr<StalledLastFile>& self, FakeHubBehaviour& behaviour,
                           uint64_t size) {
    behaviour.override_reply = [self, size](const base::http::LoopbackHttpServer::Seen& seen)
        -> std::optional<base::http::LoopbackHttpServer::Reply> {
      if (seen.target.find("embedding.data") == std::string::npos) return std::nullopt;
      base::http::LoopbackHttpServer::Reply r;
      r.stream_length = size;
      r.stream = [self](uint64_t, char*, size_t) {
        base::MutexLock lock(self->mu);
        lock.wait_for(self->cv, std::chrono::seconds(60),
                      [&]() REQUIRES(self->mu) { return self->released; });
        return false;
      };
      return r;
    };
  }
  void release() {
    base::MutexLock lock(mu);
    released = true;
    cv.notify_all();
  }
};

TEST_F(NuvelInstallTest, AStalledHubEndsTheInstallAndACancelEndsItAtOnce) {
  struct Case {
    const char* name;
    uint64_t min_bytes_per_second;
    bool cancel;
    std::string_view sentence;
  } cases[] = {
      {"below the least speed for a whole window", 1024, false, kNuvelDownloadStalled},
      {"cancelled while the hub says nothing", 0, true, kNuvelDownloadCancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stalled = std::make_shared<StalledLastFile>();
    StalledLastFile::install_into(stalled, *behaviour_, entry_.files[3].size);
    struct Release {
      std::shared_ptr<StalledLastFile> stalled;
      ~Release() { stalled->release(); }
    } release{stalled};
    std::atomic<bool> cancel{false};
    std::jthread canceller;
    if (c.cancel) {
      canceller = std::jthread([&] {
        // Once the last file is asked for, cancel (bounded: the install fails either way).
        for (int k = 0; k < 2000 && requests() < 4; ++k)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cancel = true;
      });
    }
    const auto started = std::chrono::steady_clock::now();
    base::Status s = install(nullptr, {.allow_loopback_http = true,
                                       .timeout_ms = 60'000,
                                       .min_bytes_per_second = c.min_bytes_per_second,
                                       .low_speed_window_ms = 1000,
                                       .cancel = &cancel});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), c.sentence);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30))
        << "not the file's time limit";
    for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(base::path_exists(installed(k))) << k;
  }
  // Cancelled before the first file: nothing is asked for.
  behaviour_->override_reply = nullptr;
  const size_t before = requests();
  std::atomic<bool> cancelled{true};
  TempDir other;
  base::Status s =
      install_nuvel_model(entry_, other.path(), {}, catalog_,
                          {.allow_loopback_http = true, .timeout_ms = 10'000, .cancel = &cancelled});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), kNuvelDownloadCancelled);
  EXPECT_EQ(requests(), before);
}

TEST_F(NuvelInstallTest, ErrorStatusesAndMissingAnswersAreInterruptions) {
  behaviour_->override_reply = [](const base::http::LoopbackHttpServer::Seen&)
      -> std::optional<base::http::LoopbackHttpServer::Reply> {
    base::http::LoopbackHttpServer::Reply r;
    r.status = 404;
    return r;
  };
  base::Status s = install();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "Download interrupted. Check your connection and resume the download.");
  hub_.reset();
  s = install();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "Download interrupted. Check your connection and resume the download.");
}

TEST_F(NuvelInstallTest, AFinalAddressOnPlainHttpIsAnInterruption) {
  // A secure hub whose redirect ends on plain http, through the fake transport.
  auto fake = std::make_shared<base::http::FakeTransport>();
  fake->push(302, "", {{"location", "http://cdn.example/file"}});
  NuvelCatalog secure{"https://hub.example/org", {entry_}};
  base::Status s = install_nuvel_model(entry_, root_.path(), nullptr, secure, {.transport = fake});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "Download interrupted. Check your connection and resume the download.");
  EXPECT_FALSE(base::path_exists(part(0)));
  // A redirect to another https host is followed.
  fake->push(302, "", {{"location", "https://cdn.example/file"}});
  fake->push(200, contents_[0]);
  fake->push(base::Error("connection reset"));
  s = install_nuvel_model(entry_, root_.path(), nullptr, secure, {.transport = fake});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(*base::read_file(installed(0)), contents_[0]);
  EXPECT_EQ(fake->requests()[2].url, "https://cdn.example:443/file");
}

TEST_F(NuvelInstallTest, StampsTellWhenAFileChanged) {
  ASSERT_TRUE(install().ok());
  base::Result<NuvelFileStamps> first = check_model_files(folder());
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first->size(), 4u);
  EXPECT_EQ((*first)[2].size, 9000u);
  EXPECT_EQ(*check_model_files(folder()), *first);
  ASSERT_TRUE(base::write_file_atomically(installed(1), contents_[1] + "x").ok());
  EXPECT_NE(*check_model_files(folder()), *first);
  ASSERT_TRUE(base::remove_file(installed(3)).ok());
  base::Result<NuvelFileStamps> missing = check_model_files(folder());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(),
            "Selk could not check this page. Verify the model in Settings → Decision model.");
  base::Result<std::string> verified = verify_nuvel_model(entry_, root_.path());
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error().message(),
            "Model verification failed. Resume the download in Settings → Decision model.");
}

TEST(NuvelVerifyTest, RefusesWhatIsNotTheFile) {
  TempDir dir;
  const std::string body = content(1000, 9);
  const NuvelModelFile file{"f", base::hex_lower(base::sha256(body)), 1000};
  ASSERT_TRUE(base::write_file_atomically(dir.file("good"), body).ok());
  ASSERT_TRUE(base::write_file_atomically(dir.file("short"), body.substr(0, 999)).ok());
  std::string flipped = body;
  flipped[999] ^= 1;
  ASSERT_TRUE(base::write_file_atomically(dir.file("flipped"), flipped).ok());
  ASSERT_TRUE(base::create_directories(dir.file("folder")).ok());
  EXPECT_TRUE(verify_nuvel_file(file, dir.file("good")).ok());
  for (const char* name : {"short", "flipped", "folder", "missing"}) {
    base::Status s = verify_nuvel_file(file, dir.file(name));
    ASSERT_FALSE(s.ok()) << name;
    EXPECT_EQ(s.error().message(),
              "Model verification failed. Resume the download in Settings → Decision model.");
  }
  NuvelModelFile unpinned = file;
  unpinned.sha256.clear();
  EXPECT_FALSE(verify_nuvel_file(unpinned, dir.file("good")).ok());
}

}  // namespace
}  // namespace selk::vantle
