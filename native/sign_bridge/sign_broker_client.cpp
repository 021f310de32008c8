/*
 * Sends one signing request over the sign broker's named pipe and collects the signature.
 * SignBrokerClient checks its arguments, waits for and opens the pipe, and refuses a server not
 * running as the current user. It then writes the request header and the hash, reads and checks
 * the response header, and finally reads the signature into a COM task block. ReadExact and
 * WriteExact loop synchronous ReadFile and WriteFile through broker::TransferExact; the atomic
 * request-id counter is the only shared state, and the pipe handle closes on every return.
 */
#include "sign_bridge/sign_broker_client.h"

#include <aclapi.h>
#include <objbase.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/logger.h"
#include "core/wine_detection.h"
#include "core/unique_handle.h"
#include "core/sign_broker_protocol.h"
#include "sign_bridge/hex_text.h"

namespace kelvaro::bridge {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");
// The static_assert above is what makes this cast sound: the broker's UTF-16 name is reused as a
// wide string without conversion.
const wchar_t* const kPipeName = reinterpret_cast<const wchar_t*>(broker::kPipeName);
// How long WaitNamedPipeW waits for a free pipe instance before the call fails.
constexpr DWORD kPipeWaitMs = 5000;

// Process-wide request ids, starting at 1 when the library is loaded.
std::atomic<std::uint64_t> g_next_request_id{1};

HRESULT FromWin32(DWORD error) { return HRESULT_FROM_WIN32(error); }

// The sid of the user this process runs as, or empty.
std::vector<std::uint8_t> CurrentUserSid() {
  UniqueKernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
  DWORD size = 0;
  // Called with no buffer only to learn the needed size; its failure here is expected.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return {};
  }
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  const auto* first = static_cast<const std::uint8_t*>(sid);
  // The sid lies inside buffer, which is gone on return, so its GetLengthSid bytes are copied out.
  return std::vector<std::uint8_t>(first, first + GetLengthSid(sid));
}

// The hash and its signature must only ever reach the user's own broker: a pipe of that name
// created by anyone else (another user squatting the name before the program starts) is
// refused. The pipe's owner is the creating process's user; it is read from the pipe handle
// itself, which works from inside an AppContainer, where the broker's process cannot be opened.
bool PipeServerIsCurrentUser(HANDLE pipe) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                      nullptr, nullptr, nullptr, &descriptor);
  // owner points into descriptor, so it stays valid only while descriptor_owner holds the block,
  // which is until this function returns.
  UniqueLocalMemory descriptor_owner(descriptor);
  if (error == ERROR_SUCCESS && owner == nullptr && IsRunningUnderWine()) {
    // Wine keeps no security descriptor on pipes, so there is no owner to compare; Windows
    // always has one, and there the check below decides.
    Logger::Warning("SignBrokerClient: pipe owner not available under Wine, peer check skipped");
    return true;
  }
  if (error != ERROR_SUCCESS || owner == nullptr) {
    Logger::Warning("SignBrokerClient: cannot read the pipe owner err=" + std::to_string(error));
    return false;
  }
  std::vector<std::uint8_t> user = CurrentUserSid();
  // An empty sid, from a failed token query, also ends in refusal rather than acceptance.
  if (!user.empty() && EqualSid(owner, user.data())) return true;
  Logger::Warning("SignBrokerClient: pipe server is not running as the current user, refused");
  return false;
}

}  // namespace

HRESULT ReadExact(HANDLE handle, void* buffer, DWORD count) {
  return broker::TransferExact(
      static_cast<std::uint8_t*>(buffer), count,
      [handle](std::uint8_t* at, size_t want, size_t& moved) -> std::int32_t {
        DWORD n = 0;
        // want is narrowed to DWORD for ReadFile; n reports how much actually arrived, which may
        // be less than asked.
        const BOOL ok = ReadFile(handle, at, static_cast<DWORD>(want), &n, nullptr);
        moved = n;
        // A failure without an error number still moved nothing, which ends as E_FAIL.
        return ok ? S_OK : FromWin32(GetLastError());
      });
}

HRESULT WriteExact(HANDLE handle, const void* buffer, DWORD count) {
  return broker::TransferExact(
      static_cast<const std::uint8_t*>(buffer), count,
      [handle](const std::uint8_t* at, size_t want, size_t& moved) -> std::int32_t {
        DWORD n = 0;
        const BOOL ok = WriteFile(handle, at, static_cast<DWORD>(want), &n, nullptr);
        moved = n;
        return ok ? S_OK : FromWin32(GetLastError());
      });
}

HRESULT SignBrokerClient(LPCWSTR thumbprint, const BYTE* hash, DWORD cbHash, DWORD dwFlags,
                         BYTE** ppSig, DWORD* pcbSig) {
  // The argument checks come before the outputs are cleared, so on E_INVALIDARG the caller's
  // *ppSig and *pcbSig are untouched.
  if (thumbprint == nullptr || hash == nullptr || ppSig == nullptr || pcbSig == nullptr ||
      cbHash < broker::kMinHashSize || cbHash > broker::kMaxHashSize) {
    return E_INVALIDARG;
  }
  *ppSig = nullptr;
  *pcbSig = 0;
  // fetch_add returns the old value, so concurrent calls each get a distinct id (1, 2, 3 and so
  // on), which the response must echo.
  const std::uint64_t id = g_next_request_id.fetch_add(1);
  const std::string tag = "SignBrokerClient[" + std::to_string(id) + "]";
  Logger::Info(tag + ": SignHash hashSize=" + std::to_string(cbHash) + " flags=0x" +
               HexText(dwFlags));

  const auto wire_thumbprint = broker::ThumbprintToWire(thumbprint);
  if (!wire_thumbprint) {
    Logger::Warning("SignBrokerClient: thumbprint invalido (no 40 hex chars null-term)");
    return E_INVALIDARG;
  }

  // Fails when no instance of the pipe exists (the broker is not listening) or none becomes free
  // within kPipeWaitMs.
  if (!WaitNamedPipeW(kPipeName, kPipeWaitMs)) {
    const DWORD error = GetLastError();
    Logger::Warning("SignBrokerClient: WaitNamedPipe fallo err=" + std::to_string(error) +
                    " \xE2\x80\x94 Kelvaro no corriendo?");
    return FromWin32(error);
  }
  // Identification level only: the broker may learn who is asking, never act as this caller.
  UniqueFile pipe(CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!pipe) {
    const DWORD error = GetLastError();
    Logger::Warning("SignBrokerClient: CreateFile fallo err=" + std::to_string(error));
    return FromWin32(error);
  }
  // The owner check comes after connecting but before any byte is written, so a refused server
  // never sees the thumbprint or the hash.
  if (!PipeServerIsCurrentUser(pipe.get())) return E_ACCESSDENIED;

  const broker::RequestHeaderBytes request =
      broker::EncodeRequestHeader(broker::MakeSignRequest(id, *wire_thumbprint, cbHash, dwFlags));
  // The hash follows the header as a separate write of exactly cbHash bytes; the header carries
  // cbHash so the broker knows how many bytes to read.
  HRESULT hr = WriteExact(pipe.get(), request.data(), static_cast<DWORD>(request.size()));
  if (FAILED(hr)) {
    Logger::Warning("SignBrokerClient: WriteExact header fallo hr=0x" + HexText(hr));
    return hr;
  }
  hr = WriteExact(pipe.get(), hash, cbHash);
  if (FAILED(hr)) {
    Logger::Warning("SignBrokerClient: WriteExact hash fallo hr=0x" + HexText(hr));
    return hr;
  }

  broker::ResponseHeaderBytes response_bytes{};
  hr = ReadExact(pipe.get(), response_bytes.data(), static_cast<DWORD>(response_bytes.size()));
  if (FAILED(hr)) {
    Logger::Warning("SignBrokerClient: ReadExact resp header fallo hr=0x" + HexText(hr));
    return hr;
  }
  const broker::ResponseHeader response = broker::DecodeResponseHeader(response_bytes);
  const broker::ResponseFault fault = broker::CheckResponseHeader(response, id);
  // The switch only logs; the HRESULT returned for each fault comes from StatusForFault below.
  switch (fault) {
    case broker::ResponseFault::kNone:
      break;
    case broker::ResponseFault::kBadMagic:
      Logger::Warning("SignBrokerClient: response magic invalido");
      break;
    case broker::ResponseFault::kVersionMismatch:
      Logger::Warning("SignBrokerClient: response version mismatch " +
                      std::to_string(response.version));
      break;
    case broker::ResponseFault::kUnexpectedMsgType:
      Logger::Warning("SignBrokerClient: response msg_type inesperado " +
                      std::to_string(response.msg_type));
      break;
    case broker::ResponseFault::kRequestIdMismatch:
      Logger::Warning("SignBrokerClient: request_id no coincide (esperado " + std::to_string(id) +
                      ", recibido " + std::to_string(response.request_id) + ")");
      break;
    case broker::ResponseFault::kServerError:
      Logger::Warning(tag + ": server devolvio error hr=0x" +
                      HexText(static_cast<std::uint32_t>(response.status)));
      break;
    case broker::ResponseFault::kSigSizeOutOfBounds:
      Logger::Warning("SignBrokerClient: sig_size out of bounds " +
                      std::to_string(response.sig_size));
      break;
  }
  if (fault != broker::ResponseFault::kNone) return broker::StatusForFault(fault, response);

  // sig_size reaches here only after CheckResponseHeader reported no fault, and its faults include
  // the sig_size bounds case, so the allocation uses a checked size.
  auto* signature = static_cast<BYTE*>(CoTaskMemAlloc(response.sig_size));
  if (signature == nullptr) return E_OUTOFMEMORY;
  hr = ReadExact(pipe.get(), signature, response.sig_size);
  if (FAILED(hr)) {
    // Freeing the partial signature leaves *ppSig null and *pcbSig 0, as set before the request,
    // so a failure never hands out memory.
    CoTaskMemFree(signature);
    Logger::Warning("SignBrokerClient: ReadExact sig fallo hr=0x" + HexText(hr));
    return hr;
  }
  *ppSig = signature;
  *pcbSig = response.sig_size;
  Logger::Info(tag + ": firma recibida OK, " + std::to_string(response.sig_size) + " bytes");
  return S_OK;
}

}  // namespace kelvaro::bridge
