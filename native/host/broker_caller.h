#pragma once
// Who is on the other end of the broker's pipe. The pipe admits every AppContainer process of
// every user (the descriptor cannot name one user's sandboxes), so the broker serves a client
// only when its token's user is the broker's own user: another user's sandboxed process must
// never sign with this user's token.

#include <windows.h>

#include <vector>

namespace kelvaro {

enum class CallerCheck {
  kBrokerUser,    // the client runs as the broker's user
  kOtherUser,     // another user, or a client whose identity cannot be read
  kRevertFailed,  // the listener could not drop the client's identity again
};

// The user SID of this process's token; empty when it cannot be read (the reason is logged).
std::vector<BYTE> ProcessUserSid();

// Compares the connected client's user with `broker_user` by impersonating the client for the
// moment it takes to read its token. Call it after the first bytes of the request were read.
CallerCheck CheckPipeCaller(HANDLE pipe, const std::vector<BYTE>& broker_user);

// The client's process id for the log, 0 when Windows does not give it.
ULONG PipeClientProcessId(HANDLE pipe);

}  // namespace kelvaro
