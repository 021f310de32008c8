// The caller check on a pipe of the test's own: Wine runs every process as one user and ignores
// a client's impersonation level, so the broker's own pipe only ever sees its own user. Here
// the same check is made against the connected client's real token, compared once with this
// process's user and once with another account's.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <string>

#include "core/unique_handle.h"
#include "host/broker_caller.h"

namespace kelvaro {
namespace {

std::vector<BYTE> SidFromText(const wchar_t* text) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(text, &sid)) return {};
  UniqueLocalMemory owner(sid);
  const auto* first = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(first, first + GetLengthSid(sid));
}

TEST(BrokerCallerTest, AcceptsOnlyAClientOfTheGivenUser) {
  const std::wstring name =
      L"\\\\.\\pipe\\kelvaro-caller-test-" + std::to_wstring(GetCurrentProcessId());
  UniqueFile server(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                     4096, 4096, 0, nullptr));
  ASSERT_TRUE(server);
  UniqueFile client(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(client);
  // Impersonation needs something read from the client first.
  DWORD moved = 0;
  char byte = 'x';
  ASSERT_TRUE(WriteFile(client.get(), &byte, 1, &moved, nullptr));
  ASSERT_TRUE(ReadFile(server.get(), &byte, 1, &moved, nullptr));

  const std::vector<BYTE> own = ProcessUserSid();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(CheckPipeCaller(server.get(), own), CallerCheck::kBrokerUser);
  EXPECT_EQ(CheckPipeCaller(server.get(), SidFromText(L"S-1-5-18")), CallerCheck::kOtherUser);
  EXPECT_EQ(CheckPipeCaller(server.get(), {}), CallerCheck::kOtherUser);
  EXPECT_EQ(PipeClientProcessId(server.get()), GetCurrentProcessId());

  // The listener is itself again afterwards.
  UniqueKernelHandle thread_token;
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, thread_token.put()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_TOKEN));
}

}  // namespace
}  // namespace kelvaro
