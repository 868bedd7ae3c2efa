#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "base/crypto/bytes.h"
#include "base/os/local_pipe.h"
#include "base/testing/temp_dir.h"

namespace selk::base {
namespace {

using std::chrono::milliseconds;

TEST(LocalPipePosix, ConnectsReadsWritesAndNamesBothEnds) {
  testing::TempDir dir;
  ::chmod(dir.path().c_str(), 0700);
  const std::string endpoint = dir.path() + "/g.sock";
  auto server = LocalPipeServer::listen(endpoint);
  ASSERT_TRUE(server.ok()) << server.error().message();
  struct stat st {};
  ASSERT_EQ(::stat(endpoint.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto client = LocalPipe::connect(endpoint, milliseconds(1000));
  ASSERT_TRUE(client.ok()) << client.error().message();
  auto accepted = server->accept(milliseconds(1000));
  ASSERT_TRUE(accepted.ok()) << accepted.error().message();

  ASSERT_TRUE(client->write_all(as_bytes("hello\n"), milliseconds(1000)).ok());
  uint8_t buffer[16];
  auto n = accepted->read(buffer, milliseconds(1000));
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), *n), "hello\n");

  // Nothing more: a time-out with its code word; then the end of the stream once the client closes.
  auto quiet = accepted->read(buffer, milliseconds(50));
  ASSERT_FALSE(quiet.ok());
  EXPECT_TRUE(is_timed_out(quiet.error()));
  EXPECT_EQ(quiet.error().message(), "read: timed out");

  for (const LocalPipe* end : {&*client, &*accepted}) {
    auto facts = end->peer();
    ASSERT_TRUE(facts.ok()) << facts.error().message();
    EXPECT_EQ(facts->pid, static_cast<uint32_t>(::getpid()));
    EXPECT_EQ(facts->user, current_pipe_user());
    EXPECT_EQ(facts->system, ::getuid() == 0);
    EXPECT_EQ(facts->program, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_FALSE(facts->session.has_value());
  }
  EXPECT_TRUE(client->peer()->endpoint_private);
  client->close();
  auto end = accepted->read(buffer, milliseconds(1000));
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(*end, 0u);
}

TEST(LocalPipePosix, ASharedFolderIsNotPrivate) {
  testing::TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const std::string endpoint = dir.path() + "/g.sock";
  auto server = LocalPipeServer::listen(endpoint);
  ASSERT_TRUE(server.ok());
  auto client = LocalPipe::connect(endpoint, milliseconds(1000));
  ASSERT_TRUE(client.ok());
  EXPECT_FALSE(client->peer()->endpoint_private);
}

TEST(LocalPipePosix, StaleSocketsGoTakenOnesStayLongPathsAreRefused) {
  testing::TempDir dir;
  const std::string endpoint = dir.path() + "/g.sock";
  {
    // A socket file left by a server that is gone.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, endpoint.c_str(), endpoint.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
  }
  auto server = LocalPipeServer::listen(endpoint);
  ASSERT_TRUE(server.ok()) << server.error().message();
  auto second = LocalPipeServer::listen(endpoint);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), "listen: " + endpoint + " is already taken");
  EXPECT_TRUE(is_name_taken(second.error())) << second.error().code();
  server->close();
  EXPECT_FALSE(std::filesystem::exists(endpoint));

  const std::string long_path = "/tmp/" + std::string(103, 'x');
  auto too_long = LocalPipeServer::listen(long_path);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().message(),
            "listen: the socket path " + long_path + " is 108 bytes long, more than 107");
  auto nobody = LocalPipe::connect(dir.path() + "/none.sock", milliseconds(100));
  ASSERT_FALSE(nobody.ok());
  EXPECT_EQ(nobody.error().message(), "connect: No such file or directory (os error 2)");
}

TEST(LocalPipePosix, AWriteNobodyReadsTimesOut) {
  testing::TempDir dir;
  const std::string endpoint = dir.path() + "/g.sock";
  auto server = LocalPipeServer::listen(endpoint);
  auto client = LocalPipe::connect(endpoint, milliseconds(1000));
  auto accepted = server->accept(milliseconds(1000));
  ASSERT_TRUE(accepted.ok());
  const std::string big(8 * 1024 * 1024, 'b');
  auto written = client->write_all(as_bytes(big), milliseconds(200));
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(is_timed_out(written.error()));
}

}  // namespace
}  // namespace selk::base
