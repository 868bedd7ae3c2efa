#include "base/os/local_pipe_win.h"

#include <windows.h>
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>
#include <thread>

#include "base/crypto/bytes.h"
#include "base/os/error.h"
#include "base/os/handle_win.h"
#include "base/os/local_pipe.h"
#include "base/os/wide_win.h"

namespace selk::base {
namespace {

using std::chrono::milliseconds;

std::string unique_name(const char* what) {
  return "\\\\.\\pipe\\selk-test-" + std::string(what) + "-" + std::to_string(GetCurrentProcessId());
}

// The DACL of the pipe `name` as SDDL, read through a client's handle.
std::string dacl_of(const std::string& name) {
  win::UniqueHandle client(CreateFileW(win::to_wide(name)->c_str(), READ_CONTROL | GENERIC_READ, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
  if (!client.valid()) return "open failed " + std::to_string(GetLastError());
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetSecurityInfo(client.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                      nullptr, &raw) != ERROR_SUCCESS) {
    return "read failed";
  }
  win::LocalPtr<PSECURITY_DESCRIPTOR> descriptor;
  *descriptor.out() = raw;
  win::LocalPtr<wchar_t*> text;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(raw, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                            text.out(), nullptr)) {
    return "convert failed";
  }
  return win::from_wide(text.get()).value_or("");
}

TEST(LocalPipeWin, InstancesCarryTheGivenDescriptor) {
  const std::string name = unique_name("sddl");
  const std::string sddl = "D:P(D;;GA;;;NU)(A;;GA;;;SY)(A;;0x0012018b;;;BA)(A;;0x0012018b;;;IU)(A;;GA;;;OW)";
  auto server = LocalPipeServer::listen(name, PipeSecurity{sddl});
  ASSERT_TRUE(server.ok()) << server.error().message();
  const std::string dacl = dacl_of(name);
  // The system may spell the rights and the owner its own way; the protection and the trustees
  // with their entries' kinds stay.
  EXPECT_EQ(dacl.rfind("D:P", 0), 0u) << dacl;
  for (const char* entry : {"(D;;", ";;;NU)", ";;;SY)", ";;;BA)", ";;;IU)"}) {
    EXPECT_NE(dacl.find(entry), std::string::npos) << entry << " in " << dacl;
  }
  EXPECT_NE(dacl.find("0x12018b;;;BA)"), std::string::npos) << dacl;
}

TEST(LocalPipeWin, AnUnbuildableDescriptorServesNothing) {
  const std::string name = unique_name("bad-sddl");
  auto server = LocalPipeServer::listen(name, PipeSecurity{"D:P(this is not SDDL"});
  ASSERT_FALSE(server.ok());
  EXPECT_EQ(server.error().code(), kBadSecurityCode);
  EXPECT_EQ(server.error().message().rfind("security descriptor: ", 0), 0u) << server.error().message();
  EXPECT_FALSE(LocalPipe::connect(name, milliseconds(100)).ok());
}

// Windows refuses the first instance of a name another server serves with access denied; only
// that code means the name is taken.
TEST(LocalPipeWin, OnlyARefusedFirstInstanceIsATakenName) {
  const std::string name = "\\\\.\\pipe\\selk-guardian";
  struct Case {
    DWORD code;
    bool taken;
    std::string message;
  };
  const Case cases[] = {
      {ERROR_ACCESS_DENIED, true, "listen: " + name + " is already taken"},
      {ERROR_PIPE_BUSY, false, "listen: " + os_error_text(ERROR_PIPE_BUSY)},
      {ERROR_INVALID_NAME, false, "listen: " + os_error_text(ERROR_INVALID_NAME)},
  };
  for (const Case& c : cases) {
    const Error error = win::first_instance_error(name, c.code);
    EXPECT_EQ(is_name_taken(error), c.taken) << c.code;
    EXPECT_EQ(error.message(), c.message) << c.code;
  }
}

TEST(LocalPipeWin, ANameAnotherServerHoldsIsTakenUntilItIsFreed) {
  const std::string name = unique_name("taken");
  auto first = LocalPipeServer::listen(name);
  ASSERT_TRUE(first.ok()) << first.error().message();
  auto second = LocalPipeServer::listen(name);
  // Wine creates a second first instance of a name; Windows refuses it.
  if (second.ok()) GTEST_SKIP() << "this system lets a second first instance of " << name << " through";
  EXPECT_TRUE(is_name_taken(second.error())) << second.error().code();
  EXPECT_EQ(second.error().message(), "listen: " + name + " is already taken");
  first->close();
  auto again = LocalPipeServer::listen(name);
  EXPECT_TRUE(again.ok()) << again.error().message();
}

TEST(LocalPipeWin, AcceptedClientIsAnsweredAndKnown) {
  const std::string name = unique_name("echo");
  auto server = LocalPipeServer::listen(name);
  ASSERT_TRUE(server.ok()) << server.error().message();
  std::thread client([&] {
    auto pipe = LocalPipe::connect(name, milliseconds(2000));
    ASSERT_TRUE(pipe.ok()) << pipe.error().message();
    ASSERT_TRUE(pipe->write_all(as_bytes(std::string_view("ping\n")), milliseconds(2000)).ok());
    uint8_t buffer[16];
    auto n = pipe->read(buffer, milliseconds(2000));
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), *n), "pong\n");
  });
  auto accepted = server->accept(milliseconds(2000));
  ASSERT_TRUE(accepted.ok()) << accepted.error().message();
  auto facts = accepted->peer();
  ASSERT_TRUE(facts.ok()) << facts.error().message();
  EXPECT_EQ(facts->pid, GetCurrentProcessId());
  EXPECT_EQ(facts->user, current_pipe_user());
  uint8_t buffer[16];
  auto n = accepted->read(buffer, milliseconds(2000));
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), *n), "ping\n");
  ASSERT_TRUE(accepted->write_all(as_bytes(std::string_view("pong\n")), milliseconds(2000)).ok());
  client.join();
}

// A client that opens the waiting instance and leaves before the server's connect fails that one
// accept; the next client is served as usual.
TEST(LocalPipeWin, AClientThatLeavesBeforeTheConnectCostsOneAcceptOnly) {
  const std::string name = unique_name("gone");
  auto server = LocalPipeServer::listen(name);
  ASSERT_TRUE(server.ok()) << server.error().message();
  {
    win::UniqueHandle gone(CreateFileW(win::to_wide(name)->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(gone.valid()) << GetLastError();
  }
  (void)server->accept(milliseconds(500));  // "accept: ..." for the client that left, or that client
  std::string answer;
  std::thread client([&] {
    auto pipe = LocalPipe::connect(name, milliseconds(3000));
    if (!pipe.ok() || !pipe->write_all(as_bytes(std::string_view("ping\n")), milliseconds(2000)).ok()) return;
    uint8_t buffer[16];
    auto n = pipe->read(buffer, milliseconds(3000));
    if (n.ok()) answer.assign(reinterpret_cast<char*>(buffer), *n);
  });
  auto accepted = server->accept(milliseconds(3000));
  if (accepted.ok()) {
    uint8_t buffer[16];
    auto n = accepted->read(buffer, milliseconds(2000));
    if (n.ok() && std::string(reinterpret_cast<char*>(buffer), *n) == "ping\n") {
      (void)accepted->write_all(as_bytes(std::string_view("pong\n")), milliseconds(2000));
    }
  }
  client.join();
  ASSERT_TRUE(accepted.ok()) << accepted.error().message();
  EXPECT_EQ(answer, "pong\n");
}

}  // namespace
}  // namespace selk::base
