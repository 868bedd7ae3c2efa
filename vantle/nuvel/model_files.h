// The on-device decision model's files: the catalogue of the three models, the install that
// downloads a model's four files into <root>/<id> with resumable partial files, their verification
// by size and SHA-256, and the file stamps that tell a loaded model its files changed.
//
// The hub address, the revisions and the digests belong to published model files. A build names
// them with CMake cache variables (SELK_NUVEL_HUB_BASE, SELK_NUVEL_TOKENIZER_SHA256 and, per size
// 0_8B, 2B and 4B, SELK_NUVEL_<size>_REVISION and SELK_NUVEL_<size>_SHA256S: the three digests of the
// graph, its data and the embedding table, separated by commas); they are empty by default. Without
// them the built-in catalogue installs nothing ("This build has no download address for the on-device
// models.", before any request) and a file with an empty digest never verifies. Every function takes
// the catalogue to use, so tests and the development program install files of their own.
//
// The install runs on the caller's thread and holds no state between calls; the progress callback
// is called on that thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/http.h"
#include "base/result.h"

namespace selk::vantle {

struct NuvelModelFile {
  std::string name;    // inside the model folder
  std::string sha256;  // 64 lower-case hexadecimal digits; empty: never verifies
  uint64_t size = 0;
};

struct NuvelCatalogEntry {
  std::string id;
  std::string revision;    // the hub revision; empty: nothing to download
  std::string size_label;  // "0.8B", "2B", "4B"
  // Always tokenizer.json, decision-q8-mlp.onnx, decision-q8-mlp.onnx.data, embedding.data.
  std::array<NuvelModelFile, 4> files;
  uint32_t embedding_width = 0;
};

struct NuvelCatalog {
  // The model hub's address with the publishing organisation ("https://hub.example/org"); empty:
  // nothing to download.
  std::string hub_base;
  std::vector<NuvelCatalogEntry> entries;
};

// The catalogue compiled into the program, with the build's pins.
const NuvelCatalog& builtin_nuvel_catalog();

// The file names in catalogue order.
inline constexpr std::array<std::string_view, 4> kNuvelFileNames = {
    "tokenizer.json", "decision-q8-mlp.onnx", "decision-q8-mlp.onnx.data", "embedding.data"};

// Last-write time (see base/os/file_ops.h NodeStatus) and size of one model file.
struct NuvelFileStamp {
  int64_t modified = 0;
  uint64_t size = 0;
  friend bool operator==(const NuvelFileStamp&, const NuvelFileStamp&) = default;
};
using NuvelFileStamps = std::vector<NuvelFileStamp>;

// The entry whose id is exactly `id` (case-sensitive, nothing trimmed), or "Choose a supported
// on-device model.".
base::Result<NuvelCatalogEntry> nuvel_model_catalog(std::string_view id,
                                                    const NuvelCatalog& catalog = builtin_nuvel_catalog());
bool nuvel_model_known(std::string_view id, const NuvelCatalog& catalog = builtin_nuvel_catalog());

// <hub base>/Nuvel-Decision-1.5-<size label>-ONNX/resolve/<revision>/<path>: onnx/<name> but for
// tokenizer.json.
std::string nuvel_download_address(const NuvelCatalog& catalog, const NuvelCatalogEntry& entry,
                                   const NuvelModelFile& file);

// How the install reaches the hub.
struct NuvelDownloader {
  std::shared_ptr<base::http::Transport> transport;  // null: the system's
  bool allow_loopback_http = false;                  // the fake hub of tests and development only
  int64_t timeout_ms = 7'200'000;                    // per file: connection, answer and body together
  // A hub that sends fewer than this many bytes a second over a whole window ends the install
  // (kNuvelDownloadStalled) instead of holding it until the file's time limit.
  uint64_t min_bytes_per_second = 1024;
  int64_t low_speed_window_ms = 60'000;
  // Set from another thread to end the install (kNuvelDownloadCancelled); null: none.
  const std::atomic<bool>* cancel = nullptr;
};

// done and total in bytes over the four files.
using NuvelProgress = std::function<void(uint64_t done, uint64_t total)>;

// The sentences of the model files, as the person sees them.
inline constexpr std::string_view kNuvelUnknownModel = "Choose a supported on-device model.";
inline constexpr std::string_view kNuvelNoDownloadAddress =
    "This build has no download address for the on-device models.";
inline constexpr std::string_view kNuvelSaveFailed =
    "Could not save the model. Check free storage and retry.";
inline constexpr std::string_view kNuvelDownloadInterrupted =
    "Download interrupted. Check your connection and resume the download.";
inline constexpr std::string_view kNuvelDownloadStalled =
    "The download stalled: the model hub sent almost nothing for a minute. Check your connection and resume "
    "the "
    "download.";
inline constexpr std::string_view kNuvelDownloadCancelled = "The download was cancelled.";
inline constexpr std::string_view kNuvelVerificationFailed =
    "Model verification failed. Resume the download in Settings \xE2\x86\x92 Decision model.";
inline constexpr std::string_view kNuvelCheckFailed =
    "Selk could not check this page. Verify the model in Settings \xE2\x86\x92 Decision model.";

// Installs the model's files into <root>/<id>, file by file in catalogue order: a file that verifies
// is kept and not requested; a partial file <name>.part is resumed from its length with `Range`
// (a 200 answer starts it over; a 206 must name exactly the missing bytes); the body goes through a
// 131,072-byte buffer, at most one byte past the file; progress comes at least every 2,097,152
// bytes; the finished file is flushed, verified and renamed. A partial file longer than the file
// cannot be the start of it and is deleted and fetched again; one that is a folder or a link is left
// alone and fails. The final address must be https (plain http only to loopback where the
// downloader allows it). A transfer slower than the downloader's least speed over its window, and
// a cancel, end it (the partial file is kept for a resume). Fails with one of the sentences above;
// the first failing file ends it.
base::Status install_nuvel_model(const NuvelCatalogEntry& entry, const std::string& root,
                                 const NuvelProgress& progress,
                                 const NuvelCatalog& catalog = builtin_nuvel_catalog(),
                                 const NuvelDownloader& downloader = {});

// The file at `path` is a regular file (no link) of exactly file.size bytes whose SHA-256 is
// file.sha256, read in 262,144-byte chunks and never more than size + 1 bytes; else
// kNuvelVerificationFailed.
base::Status verify_nuvel_file(const NuvelModelFile& file, const std::string& path);

// <root>/<id> is a folder (no link) whose four files verify, in order; its path, or
// kNuvelVerificationFailed.
base::Result<std::string> verify_nuvel_model(const NuvelCatalogEntry& entry, const std::string& root);

// The four files' paths and stamps in catalogue order, reading metadata only; a missing file, a
// folder or a link gives kNuvelCheckFailed.
struct NuvelModelFiles {
  std::array<std::string, 4> paths;
  NuvelFileStamps stamps;
};
base::Result<NuvelModelFiles> model_file_paths(const std::string& folder);
base::Result<NuvelFileStamps> check_model_files(const std::string& folder);

}  // namespace selk::vantle
