#pragma once
// The client side of the broker's pipe as the tests need it: whole requests, requests cut short
// or shaped byte by byte, and clients that misbehave. Every wait is bounded, so a broker that
// does not answer fails the test instead of hanging it.

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/encoding.h"
#include "core/unique_handle.h"
#include "core/sign_broker_protocol.h"

namespace kelvaro::test {

inline constexpr char kTestThumbprint[] = "0123456789ABCDEF0123456789ABCDEF01234567";

// A request header plus its hash, as a well-behaved client sends it.
Bytes SignRequestBytes(std::uint64_t request_id, const std::string& thumbprint,
                       const Bytes& hash, std::uint32_t flags);
// The signature the fake bridge hands out for a size.
Bytes FakeSignature(std::size_t size);

// Waits for the pipe (up to wait_ms) and opens it; an empty handle when that fails.
UniqueFile ConnectToBroker(DWORD wait_ms = 5000,
                           DWORD flags = SECURITY_SQOS_PRESENT | SECURITY_IMPERSONATION);
bool WriteToPipe(HANDLE pipe, const void* data, std::size_t size, DWORD timeout_ms = 5000);

struct BrokerAnswer {
  bool received = false;  // a whole header (and its signature) arrived
  broker::ResponseHeader header;
  Bytes signature;
};
// Reads one answer (header, then sig_size bytes), within timeout_ms.
BrokerAnswer ReadAnswer(HANDLE pipe, DWORD timeout_ms = 10000);
// Connect, send `request`, read the answer, close.
BrokerAnswer Exchange(const Bytes& request);

// This process's environment block, where the fake bridge reads its script and writes what it
// saw (the C runtime's copy of the environment does not see those writes).
std::wstring WindowsEnv(const wchar_t* name);
long long WindowsEnvNumber(const wchar_t* name);
void SetWindowsEnv(const wchar_t* name, const std::wstring& value);
// Clears the fake bridge's script and records.
void ResetFakeBridge();
// Full path of the fake bridge next to this test executable.
std::wstring FakeBridgePath();

}  // namespace kelvaro::test
