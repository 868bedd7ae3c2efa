#include "vantle/nuvel/testing/fake_hub.h"

#include <mutex>
#include <utility>

#include "base/files.h"
#include "base/path.h"

namespace selk::vantle::testing {

using base::http::LoopbackHttpServer;

LoopbackHttpServer::Reply fake_hub_reply(const std::string& folder, const LoopbackHttpServer::Seen& seen,
                                         const FakeHubBehaviour& behaviour) {
  if (behaviour.override_reply) {
    if (auto reply = behaviour.override_reply(seen)) return *reply;
  }
  LoopbackHttpServer::Reply reply;
  std::string target = seen.target.substr(0, seen.target.find('?'));
  if (target.empty() || target[0] != '/' || target.find("..") != std::string::npos ||
      target.find('\\') != std::string::npos) {
    reply.status = 404;
    return reply;
  }
  const std::string path = base::join_path(folder, target.substr(1));
  base::Result<base::os::NodeStatus> status = base::path_status(path);
  if (!status.ok() || status->kind != base::os::PathKind::kFile) {
    reply.status = 404;
    return reply;
  }
  const uint64_t size = status->size;
  uint64_t start = 0;
  for (const auto& h : seen.headers) {
    if (h.name != "range" || behaviour.ignore_range) continue;
    const std::string prefix = "bytes=";
    if (h.value.rfind(prefix, 0) != 0 || h.value.back() != '-' || h.value.size() < prefix.size() + 2) {
      reply.status = 400;
      return reply;
    }
    start = 0;
    for (size_t k = prefix.size(); k + 1 < h.value.size(); ++k) {
      if (h.value[k] < '0' || h.value[k] > '9') {
        reply.status = 400;
        return reply;
      }
      start = start * 10 + static_cast<uint64_t>(h.value[k] - '0');
    }
    if (start >= size) {
      reply.status = 416;
      return reply;
    }
    reply.status = 206;
    reply.headers.push_back({"Content-Range", "bytes " + std::to_string(start) + "-" +
                                                  std::to_string(size - 1) + "/" + std::to_string(size)});
  }
  if (behaviour.content_range) {
    reply.headers.clear();
    reply.headers.push_back({"Content-Range", *behaviour.content_range});
  }
  const uint64_t body = size - start + behaviour.extra_bytes;
  reply.stream_length = behaviour.cut_after ? std::min(*behaviour.cut_after, body) : body;
  reply.declared_length = body;
  auto file = std::make_shared<std::optional<base::StreamFile>>();
  reply.stream = [file, path, start, size](uint64_t offset, char* out, size_t n) {
    // Offsets come in order; the file is opened once and read straight on.
    if (!file->has_value()) {
      base::Result<base::StreamFile> f = base::StreamFile::open_for_reading(path);
      if (!f.ok()) return false;
      std::vector<char> skip(65536);
      for (uint64_t left = start; left > 0;) {
        base::Result<size_t> got =
            f->read(skip.data(), static_cast<size_t>(std::min<uint64_t>(left, skip.size())));
        if (!got.ok() || *got == 0) return false;
        left -= *got;
      }
      *file = std::move(*f);
    }
    size_t filled = 0;
    while (filled < n && start + offset + filled < size) {
      base::Result<size_t> got = (**file).read(
          out + filled, static_cast<size_t>(std::min<uint64_t>(n - filled, size - start - offset - filled)));
      if (!got.ok() || *got == 0) return false;
      filled += *got;
    }
    for (; filled < n; ++filled) out[filled] = 'X';  // past the end of the file
    return true;
  };
  return reply;
}

base::Result<std::unique_ptr<LoopbackHttpServer>> start_fake_hub(std::string folder,
                                                                 std::shared_ptr<FakeHubBehaviour> behaviour,
                                                                 uint16_t port) {
  if (!behaviour) behaviour = std::make_shared<FakeHubBehaviour>();
  return LoopbackHttpServer::start(
      [folder = std::move(folder), behaviour](const LoopbackHttpServer::Seen& seen) {
        return fake_hub_reply(folder, seen, *behaviour);
      },
      port);
}

}  // namespace selk::vantle::testing
