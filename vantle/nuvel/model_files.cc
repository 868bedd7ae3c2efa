#include "vantle/nuvel/model_files.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/crypto/sha256.h"
#include "base/files.h"
#include "base/path.h"

namespace selk::vantle {
namespace {

namespace http = base::http;

constexpr size_t kCopyBufferBytes = 131072;
constexpr size_t kHashChunkBytes = 262144;
constexpr uint64_t kProgressStepBytes = 2097152;

// The code word of the install's own failures inside a transfer, so they are told apart from the
// transport's.
constexpr std::string_view kOwnFailure = "nuvel_install";

base::Error fail(std::string_view sentence) { return base::Error(std::string(sentence)); }

std::vector<std::string> split_commas(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    out.emplace_back(
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

NuvelCatalogEntry entry(std::string id, std::string revision, std::string label, uint32_t width,
                        const std::string& tokenizer_sha256, std::string_view digests,
                        std::array<uint64_t, 4> sizes) {
  const std::vector<std::string> d = split_commas(digests);
  auto digest = [&](size_t k) { return k < d.size() ? d[k] : std::string(); };
  NuvelCatalogEntry e;
  e.id = std::move(id);
  e.revision = std::move(revision);
  e.size_label = std::move(label);
  e.embedding_width = width;
  e.files = {NuvelModelFile{std::string(kNuvelFileNames[0]), tokenizer_sha256, sizes[0]},
             NuvelModelFile{std::string(kNuvelFileNames[1]), digest(0), sizes[1]},
             NuvelModelFile{std::string(kNuvelFileNames[2]), digest(1), sizes[2]},
             NuvelModelFile{std::string(kNuvelFileNames[3]), digest(2), sizes[3]}};
  return e;
}

// Reads the partial file's body into place and checks its head first.
class PartWriter final : public http::BodyReceiver {
 public:
  PartWriter(const NuvelModelFile& file, std::string part, uint64_t offset, bool allow_plain_http,
             std::function<void(uint64_t)> report)
      : file_(file),
        part_(std::move(part)),
        offset_(offset),
        allow_plain_http_(allow_plain_http),
        report_(std::move(report)) {}

  base::Result<bool> begin(const http::Response& head) override {
    const bool secure = head.url.rfind("https://", 0) == 0;
    const bool allowed_plain = allow_plain_http_ && head.url.rfind("http://", 0) == 0;
    if (!secure && !allowed_plain)
      return base::Error(std::string(kOwnFailure), std::string(kNuvelDownloadInterrupted));
    if (head.status == 200) {
      offset_ = 0;
    } else if (head.status == 206) {
      const std::string expected = "bytes " + std::to_string(offset_) + "-" + std::to_string(file_.size - 1) +
                                   "/" + std::to_string(file_.size);
      if (head.header("content-range") != expected) {
        return base::Error(std::string(kOwnFailure), std::string(kNuvelDownloadInterrupted));
      }
    } else {
      return base::Error(std::string(kOwnFailure), std::string(kNuvelDownloadInterrupted));
    }
    base::Result<base::StreamFile> out = base::StreamFile::open_for_writing(part_, /*append=*/offset_ > 0);
    if (!out.ok()) return base::Error(std::string(kOwnFailure), std::string(kNuvelSaveFailed));
    out_ = std::move(*out);
    last_report_ = offset_;
    return true;
  }

  base::Status chunk(std::string_view bytes) override {
    // The transport hands over at most one buffer at a time; copying it whole keeps to the
    // buffer's size and notices the first byte past the file.
    for (size_t at = 0; at < bytes.size(); at += kCopyBufferBytes) {
      const std::string_view piece = bytes.substr(at, kCopyBufferBytes);
      offset_ += piece.size();
      if (offset_ > file_.size) {
        (void)out_->close();
        out_.reset();
        (void)base::remove_file(part_);
        return base::Error(std::string(kOwnFailure), std::string(kNuvelVerificationFailed));
      }
      if (!out_->write(piece).ok())
        return base::Error(std::string(kOwnFailure), std::string(kNuvelSaveFailed));
      if (offset_ - last_report_ >= kProgressStepBytes) {
        last_report_ = offset_;
        report_(offset_);
      }
    }
    return base::ok_status();
  }

  // After the body: the whole file is there and on the disk.
  base::Status finish() {
    if (!out_) return fail(kNuvelDownloadInterrupted);
    if (offset_ != file_.size) return fail(kNuvelDownloadInterrupted);
    if (!out_->sync().ok() || !out_->close().ok()) return fail(kNuvelSaveFailed);
    out_.reset();
    return base::ok_status();
  }

 private:
  const NuvelModelFile& file_;
  std::string part_;
  uint64_t offset_;
  bool allow_plain_http_;
  std::function<void(uint64_t)> report_;
  std::optional<base::StreamFile> out_;
  uint64_t last_report_ = 0;
};

base::Status download(const http::Client& client, const std::string& url, const NuvelModelFile& file,
                      const std::string& part, uint64_t offset, const NuvelDownloader& downloader,
                      const std::function<void(uint64_t)>& report) {
  PartWriter writer(file, part, offset, downloader.allow_loopback_http, report);
  std::vector<http::Header> headers;
  if (offset > 0) headers.push_back({"Range", "bytes=" + std::to_string(offset) + "-"});
  const http::StreamOptions stream{.allow_other_origin = true,
                                   .watch = {.min_bytes_per_second = downloader.min_bytes_per_second,
                                             .window_ms = downloader.low_speed_window_ms,
                                             .cancel = downloader.cancel}};
  base::Result<http::Response> answer = client.get_streamed(url, std::move(headers), writer, stream);
  if (!answer.ok()) {
    if (answer.error().code() == kOwnFailure) return fail(answer.error().message());
    if (http::is_cancelled(answer.error())) return fail(kNuvelDownloadCancelled);
    if (http::is_stalled(answer.error())) return fail(kNuvelDownloadStalled);
    return fail(kNuvelDownloadInterrupted);
  }
  return writer.finish();
}

}  // namespace

const NuvelCatalog& builtin_nuvel_catalog() {
  static const NuvelCatalog catalog = [] {
    NuvelCatalog c;
    c.hub_base = SELK_NUVEL_HUB_BASE;
    const std::string tokenizer = SELK_NUVEL_TOKENIZER_SHA256;
    c.entries = {
        entry("nuvel-1.5-0.8b", SELK_NUVEL_0_8B_REVISION, "0.8B", 1024, tokenizer, SELK_NUVEL_0_8B_SHA256S,
              {19'989'325, 377'839, 1'305'581'568, 1'017'118'720}),
        entry("nuvel-1.5-2b", SELK_NUVEL_2B_REVISION, "2B", 2048, tokenizer, SELK_NUVEL_2B_SHA256S,
              {19'989'325, 378'217, 2'962'282'496, 2'034'237'440}),
        entry("nuvel-1.5-4b", SELK_NUVEL_4B_REVISION, "4B", 2560, tokenizer, SELK_NUVEL_4B_SHA256S,
              {19'989'325, 500'559, 7'843'301'376, 2'542'796'800}),
    };
    return c;
  }();
  return catalog;
}

base::Result<NuvelCatalogEntry> nuvel_model_catalog(std::string_view id, const NuvelCatalog& catalog) {
  for (const NuvelCatalogEntry& e : catalog.entries) {
    if (e.id == id) return e;
  }
  return fail(kNuvelUnknownModel);
}

bool nuvel_model_known(std::string_view id, const NuvelCatalog& catalog) {
  return nuvel_model_catalog(id, catalog).ok();
}

std::string nuvel_download_address(const NuvelCatalog& catalog, const NuvelCatalogEntry& entry,
                                   const NuvelModelFile& file) {
  const std::string path = file.name == kNuvelFileNames[0] ? file.name : "onnx/" + file.name;
  return catalog.hub_base + "/Nuvel-Decision-1.5-" + entry.size_label + "-ONNX/resolve/" + entry.revision +
         "/" + path;
}

base::Status install_nuvel_model(const NuvelCatalogEntry& entry, const std::string& root,
                                 const NuvelProgress& progress, const NuvelCatalog& catalog,
                                 const NuvelDownloader& downloader) {
  if (catalog.hub_base.empty() || entry.revision.empty()) return fail(kNuvelNoDownloadAddress);
  const std::string folder = base::join_path(root, entry.id);
  if (!base::create_directories(folder).ok()) return fail(kNuvelSaveFailed);
  base::Result<base::os::NodeStatus> folder_status = base::path_status(folder);
  if (!folder_status.ok() || folder_status->kind != base::os::PathKind::kDirectory || folder_status->link) {
    return fail(kNuvelSaveFailed);
  }
  uint64_t total = 0;
  for (const NuvelModelFile& f : entry.files) total += f.size;
  uint64_t done = 0;
  auto report = [&](uint64_t value) {
    if (progress) progress(value, total);
  };
  const http::Client client({.timeout_ms = downloader.timeout_ms,
                             .max_body_bytes = SIZE_MAX,
                             .allow_loopback_http = downloader.allow_loopback_http},
                            downloader.transport);
  for (const NuvelModelFile& file : entry.files) {
    if (downloader.cancel != nullptr && downloader.cancel->load()) return fail(kNuvelDownloadCancelled);
    const std::string dest = base::join_path(folder, file.name);
    if (verify_nuvel_file(file, dest).ok()) {
      report(done + file.size);
      done += file.size;
      continue;
    }
    const std::string part = dest + ".part";
    uint64_t offset = 0;
    if (base::Result<base::os::NodeStatus> s = base::path_status(part); s.ok()) {
      if (s->link || s->kind == base::os::PathKind::kDirectory || s->kind == base::os::PathKind::kOther) {
        return fail(kNuvelSaveFailed);
      }
      if (s->kind == base::os::PathKind::kFile) {
        if (s->size > file.size) {
          // Longer than the file, so not the start of it: nothing valid is lost by starting over.
          if (!base::remove_file(part).ok()) return fail(kNuvelSaveFailed);
        } else {
          offset = s->size;
        }
      }
    }
    if (offset != file.size) {
      SELK_TRY(download(client, nuvel_download_address(catalog, entry, file), file, part, offset, downloader,
                        [&](uint64_t at) { report(done + at); }));
    }
    if (!verify_nuvel_file(file, part).ok()) {
      (void)base::remove_file(part);
      return fail(kNuvelVerificationFailed);
    }
    if (!base::rename_file(part, dest).ok()) return fail(kNuvelSaveFailed);
    report(done + file.size);
    done += file.size;
  }
  return base::ok_status();
}

base::Status verify_nuvel_file(const NuvelModelFile& file, const std::string& path) {
  base::Result<base::os::NodeStatus> s = base::path_status(path);
  if (!s.ok() || s->kind != base::os::PathKind::kFile || s->link || s->size != file.size ||
      file.sha256.size() != 64) {
    return fail(kNuvelVerificationFailed);
  }
  base::Result<base::StreamFile> in = base::StreamFile::open_for_reading(path);
  if (!in.ok()) return fail(kNuvelVerificationFailed);
  std::vector<char> buffer(kHashChunkBytes);
  base::Sha256 hash;
  uint64_t read = 0;
  for (;;) {
    const uint64_t room = file.size + 1 - read;
    base::Result<size_t> n =
        in->read(buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), room)));
    if (!n.ok()) return fail(kNuvelVerificationFailed);
    if (*n == 0) break;
    read += *n;
    if (read > file.size) return fail(kNuvelVerificationFailed);
    hash.update(std::string_view(buffer.data(), *n));
  }
  if (read != file.size) return fail(kNuvelVerificationFailed);
  const base::Sha256Digest digest = hash.finish();
  if (base::hex_lower(digest) != file.sha256) return fail(kNuvelVerificationFailed);
  return base::ok_status();
}

base::Result<std::string> verify_nuvel_model(const NuvelCatalogEntry& entry, const std::string& root) {
  const std::string folder = base::join_path(root, entry.id);
  base::Result<base::os::NodeStatus> s = base::path_status(folder);
  if (!s.ok() || s->kind != base::os::PathKind::kDirectory || s->link) return fail(kNuvelVerificationFailed);
  for (const NuvelModelFile& file : entry.files)
    SELK_TRY(verify_nuvel_file(file, base::join_path(folder, file.name)));
  return folder;
}

base::Result<NuvelModelFiles> model_file_paths(const std::string& folder) {
  NuvelModelFiles out;
  for (size_t k = 0; k < kNuvelFileNames.size(); ++k) {
    out.paths[k] = base::join_path(folder, kNuvelFileNames[k]);
    base::Result<base::os::NodeStatus> s = base::path_status(out.paths[k]);
    if (!s.ok() || s->kind != base::os::PathKind::kFile || s->link) return fail(kNuvelCheckFailed);
    out.stamps.push_back({s->modified, s->size});
  }
  return out;
}

base::Result<NuvelFileStamps> check_model_files(const std::string& folder) {
  SELK_ASSIGN_OR_RETURN(NuvelModelFiles files, model_file_paths(folder));
  return std::move(files.stamps);
}

}  // namespace selk::vantle
