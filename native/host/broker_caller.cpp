#include "host/broker_caller.h"

#include <string>

#include "core/logger.h"
#include "core/unique_handle.h"

namespace kelvaro {
namespace {

// The user SID held in a token, copied out; empty when it cannot be read.
std::vector<BYTE> TokenUserSid(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  if (!IsValidSid(sid)) return {};
  const auto* first = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(first, first + GetLengthSid(sid));
}

}  // namespace

std::vector<BYTE> ProcessUserSid() {
  UniqueKernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
    Logger::Error("SignBrokerService: OpenProcessToken failed err=" +
                  std::to_string(GetLastError()));
    return {};
  }
  std::vector<BYTE> sid = TokenUserSid(token.get());
  if (sid.empty()) {
    Logger::Error("SignBrokerService: reading the process user failed err=" +
                  std::to_string(GetLastError()));
  }
  return sid;
}

CallerCheck CheckPipeCaller(HANDLE pipe, const std::vector<BYTE>& broker_user) {
  if (broker_user.empty()) return CallerCheck::kOtherUser;
  // A client that allows no impersonation at all (anonymous level) cannot be identified and is
  // refused like a stranger.
  if (!ImpersonateNamedPipeClient(pipe)) return CallerCheck::kOtherUser;
  UniqueKernelHandle token;
  // Opened as the broker itself: the client's token need not grant the broker any access.
  const BOOL opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.put());
  if (!RevertToSelf()) {
    Logger::Error("SignBrokerService: RevertToSelf failed err=" + std::to_string(GetLastError()));
    return CallerCheck::kRevertFailed;
  }
  if (!opened) return CallerCheck::kOtherUser;
  const std::vector<BYTE> caller = TokenUserSid(token.get());
  if (caller.empty() || !EqualSid(const_cast<BYTE*>(caller.data()),
                                  const_cast<BYTE*>(broker_user.data()))) {
    return CallerCheck::kOtherUser;
  }
  return CallerCheck::kBrokerUser;
}

ULONG PipeClientProcessId(HANDLE pipe) {
  ULONG pid = 0;
  if (!GetNamedPipeClientProcessId(pipe, &pid)) return 0;
  return pid;
}

}  // namespace kelvaro
