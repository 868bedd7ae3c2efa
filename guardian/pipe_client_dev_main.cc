// selk-pipe-client PIPE (or --help): a pipe client in a process of its own, for tests. Each line of standard
// input is written to the pipe, and the answer lines that follow are printed until one carries the
// request's number ("id"); tamper pushes (id 0) are printed as they come. Ends with 0 after the
// last answer, 1 when the pipe cannot be opened, 2 when it closes or stays silent for 5 s.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "base/crypto/bytes.h"
#include "base/os/local_pipe.h"

namespace {

using std::chrono::milliseconds;

// The digits after the first "id": of a line (blanks skipped), or "".
std::string id_of(const std::string& line) {
  size_t at = line.find("\"id\":");
  if (at == std::string::npos) return "";
  at += 5;
  while (at < line.size() && line[at] == ' ') ++at;
  size_t end = at;
  while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
  return line.substr(at, end - at);
}

}  // namespace

constexpr char kUsage[] =
    "usage: selk-pipe-client PIPE\n"
    "  Writes each line of standard input to the guardian's pipe PIPE (a development run names its\n"
    "  socket in pipe-name.txt) and prints the answer lines until the one with the request's \"id\".\n"
    "  Exit code 0 after the last answer, 1 when the pipe cannot be opened, 2 when it closes or stays\n"
    "  silent for 5 s.\n";

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (argc != 2) {
    std::cerr << kUsage;
    return 1;
  }
  selk::base::Result<selk::base::LocalPipe> opened = selk::base::Error("not tried");
  for (int attempt = 0; attempt < 50 && !opened.ok(); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(milliseconds(100));
    opened = selk::base::LocalPipe::connect(argv[1], milliseconds(1000));
  }
  if (!opened.ok()) {
    std::cerr << "selk-pipe-client: " << opened.error().message() << "\n";
    return 1;
  }
  selk::base::LocalPipe& pipe = *opened;
  std::string pending;
  std::string request;
  while (std::getline(std::cin, request)) {
    if (!request.empty() && request.back() == '\r') request.pop_back();
    if (request.empty()) continue;
    const std::string id = id_of(request);
    if (!pipe.write_all(selk::base::as_bytes(request + "\n"), milliseconds(5000)).ok()) return 2;
    bool answered = false;
    while (!answered) {
      size_t newline;
      while ((newline = pending.find('\n')) == std::string::npos) {
        uint8_t buffer[4096];
        selk::base::Result<size_t> got = pipe.read(buffer, milliseconds(5000));
        if (!got.ok() || *got == 0) return 2;
        pending.append(reinterpret_cast<const char*>(buffer), *got);
      }
      const std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      std::cout << line << "\n" << std::flush;
      answered = id_of(line) == id;
    }
  }
  return 0;
}
