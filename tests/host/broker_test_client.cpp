/*
 * Client-side helpers for the broker tests. They build sign requests, open the broker's pipe, move
 * bytes with bounded overlapped I/O, and read back an answer header and its signature. They also
 * read and clear the process environment that the fake bridge uses for its script and records. A
 * test connects with ConnectToBroker, sends with WriteToPipe, then calls ReadAnswer; Exchange does
 * those three steps in that order. ConnectToBroker always adds FILE_FLAG_OVERLAPPED, because
 * Transfer issues every read and write with an OVERLAPPED.
 */
#include "broker_test_client.h"

#include <algorithm>
#include <span>

#include "support/test_env.h"

namespace kelvaro::test {
namespace {

// CreateFileW and WaitNamedPipeW need the protocol's pipe name as a wchar_t pointer.
const wchar_t* PipeName() { return reinterpret_cast<const wchar_t*>(broker::kPipeName); }

// One overlapped transfer on a client handle, bounded in time; the bytes moved, or -1.
long long Transfer(HANDLE pipe, bool write, void* data, DWORD size, DWORD timeout_ms) {
  UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  const BOOL started = write ? WriteFile(pipe, data, size, nullptr, &overlapped)
                             : ReadFile(pipe, data, size, nullptr, &overlapped);
  // A TRUE return means the transfer finished at once; the event is signaled then too, so the wait
  // below returns straight away.
  if (!started && GetLastError() != ERROR_IO_PENDING) return -1;
  // On timeout the I/O is cancelled, and GetOverlappedResult with bWait TRUE then waits for the
  // cancellation to finish. That keeps overlapped and the buffer alive while the kernel may still
  // touch them, and the aborted transfer comes back as -1.
  if (WaitForSingleObject(event.get(), timeout_ms) != WAIT_OBJECT_0) {
    CancelIoEx(pipe, &overlapped);
  }
  DWORD moved = 0;
  if (!GetOverlappedResult(pipe, &overlapped, &moved, TRUE)) return -1;
  return moved;
}

bool TransferAll(HANDLE pipe, bool write, std::uint8_t* data, std::size_t size,
                 DWORD timeout_ms) {
  // One deadline covers every partial transfer. For example, with 5000 ms, if the first piece
  // takes 1200 ms the next may take at most 3800.
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  std::size_t done = 0;
  while (done < size) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    const long long moved = Transfer(pipe, write, data + done, static_cast<DWORD>(size - done),
                                     static_cast<DWORD>(deadline - now));
    // Zero bytes counts as failure, so a closed pipe cannot make this loop spin.
    if (moved <= 0) return false;
    done += static_cast<std::size_t>(moved);
  }
  return true;
}

}  // namespace

Bytes SignRequestBytes(std::uint64_t request_id, const std::string& thumbprint,
                       const Bytes& hash, std::uint32_t flags) {
  broker::WireThumbprint wire{};
  // A longer thumbprint is cut to the wire field's size; a shorter one leaves the rest of the
  // field zero from the value-initialisation above.
  std::copy_n(thumbprint.begin(), std::min(thumbprint.size(), wire.size()), wire.begin());
  const auto header = broker::EncodeRequestHeader(broker::MakeSignRequest(
      request_id, wire, static_cast<std::uint32_t>(hash.size()), flags));
  // The hash bytes follow the header directly, and the header carries their count as sig_size's
  // request counterpart.
  Bytes bytes(header.size() + hash.size());
  std::copy(header.begin(), header.end(), bytes.begin());
  std::copy(hash.begin(), hash.end(), bytes.begin() + static_cast<std::ptrdiff_t>(header.size()));
  return bytes;
}

Bytes FakeSignature(std::size_t size) {
  Bytes bytes(size);
  // For example, i = 0 gives 3, i = 1 gives 10, and i = 40 gives 283 & 0xFF = 27.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
  return bytes;
}

UniqueFile ConnectToBroker(DWORD wait_ms, DWORD flags) {
  const ULONGLONG deadline = GetTickCount64() + wait_ms;
  for (;;) {
    UniqueFile pipe(CreateFileW(PipeName(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED | flags, nullptr));
    if (pipe) return pipe;
    const DWORD error = GetLastError();
    const ULONGLONG now = GetTickCount64();
    // The deadline is checked only after a failed open, so even wait_ms 0 makes one attempt.
    if (now >= deadline) return {};
    // Busy: wait for the instance; not there yet: the listener is still creating it.
    if (error == ERROR_PIPE_BUSY) {
      // The result is ignored; the loop simply tries to open again until the deadline.
      WaitNamedPipeW(PipeName(), static_cast<DWORD>(deadline - now));
    } else {
      Sleep(20);
    }
  }
}

bool WriteToPipe(HANDLE pipe, const void* data, std::size_t size, DWORD timeout_ms) {
  // The bytes are copied because TransferAll takes a writable pointer, shared with reads.
  Bytes copy(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  return TransferAll(pipe, true, copy.data(), copy.size(), timeout_ms);
}

BrokerAnswer ReadAnswer(HANDLE pipe, DWORD timeout_ms) {
  BrokerAnswer answer;
  broker::ResponseHeaderBytes raw{};
  // A partial header leaves received false and the header default-constructed.
  if (!TransferAll(pipe, false, raw.data(), raw.size(), timeout_ms)) return answer;
  answer.header = broker::DecodeResponseHeader(raw);
  // With sig_size 0 no second read happens and the answer still counts as received.
  answer.signature.resize(answer.header.sig_size);
  if (!answer.signature.empty() &&
      !TransferAll(pipe, false, answer.signature.data(), answer.signature.size(), timeout_ms)) {
    return answer;
  }
  answer.received = true;
  return answer;
}

BrokerAnswer Exchange(const Bytes& request) {
  UniqueFile pipe = ConnectToBroker();
  // Any failure gives a default answer with received false; the pipe closes when it goes out of
  // scope.
  if (!pipe || !WriteToPipe(pipe.get(), request.data(), request.size())) return {};
  return ReadAnswer(pipe.get());
}

std::wstring WindowsEnv(const wchar_t* name) {
  wchar_t value[4096] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, 4096);
  // The call returns 0 when the variable is absent and the needed size (4096 or more) when it does
  // not fit; both cases give an empty string.
  return n < 4096 ? std::wstring(value, n) : std::wstring();
}

long long WindowsEnvNumber(const wchar_t* name) {
  const std::wstring value = WindowsEnv(name);
  // Base 0 accepts a "0x" prefix and reads a leading 0 as octal; text that is not a number gives
  // 0.
  return value.empty() ? 0 : std::wcstoll(value.c_str(), nullptr, 0);
}

void SetWindowsEnv(const wchar_t* name, const std::wstring& value) {
  // An empty value deletes the variable, so an empty string is never stored.
  SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

void ResetFakeBridge() {
  for (const wchar_t* name :
       {L"FAKE_BRIDGE_RESULT", L"FAKE_BRIDGE_SIG_SIZE", L"FAKE_BRIDGE_DELAY_MS",
        L"FAKE_BRIDGE_LOADS", L"FAKE_BRIDGE_UNLOADS", L"FAKE_BRIDGE_CALLS", L"FAKE_BRIDGE_FREED", L"FAKE_BRIDGE_BLOCKS",
        L"FAKE_BRIDGE_THUMBPRINT", L"FAKE_BRIDGE_HASH", L"FAKE_BRIDGE_FLAGS",
        L"FAKE_BRIDGE_THREAD"}) {
    SetEnvironmentVariableW(name, nullptr);
  }
}

std::wstring FakeBridgePath() {
  const std::wstring self = SelfPath();
  // If there is no backslash, npos + 1 wraps to 0 and only the file name remains.
  return self.substr(0, self.find_last_of(L'\\') + 1) + L"fake_sign_bridge.dll";
}

}  // namespace kelvaro::test
