#include "host/sign_broker_service.h"

#include <sddl.h>

#include <cstdio>
#include <exception>
#include <span>
#include <utility>

#include "core/encoding.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "host/broker_caller.h"
#include "host/broker_pipe.h"
#include "core/sign_broker_protocol.h"

namespace kelvaro {
namespace {

// The pipe format's name, as the wide text the Windows interfaces take.
const wchar_t* const kPipeName = reinterpret_cast<const wchar_t*>(broker::kPipeName);

constexpr DWORD kPipeBufferSize = 4096;
constexpr DWORD kPipeDefaultTimeoutMs = 15000;
constexpr DWORD kCreateRetryMs = 1000;

// Full access for SYSTEM, the administrators and the owner; read and write for every
// application package. The low mandatory label (no write-up above low) lets sandboxed callers,
// which run at low integrity, write their request at all: without a label the pipe would be
// medium, and a low-integrity client could not open it for writing. The owner is named (the
// broker's user, put in front of this): left out, it would be the token's default owner, which
// for an elevated administrator is the administrators group, and the sign bridge refuses a pipe
// that its own user does not own.
constexpr wchar_t kPipeSddl[] =
    L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;OW)(A;;GRGW;;;AC)S:(ML;;NW;;;LW)";

constexpr std::int32_t kStatusUnexpected = static_cast<std::int32_t>(0x8000FFFFu);
constexpr std::int32_t kStatusAccessDenied = static_cast<std::int32_t>(0x80070005u);

// A failed read or write as a status for the client: never a success, so a request that did
// not arrive whole is never answered as if it had been signed.
std::int32_t StatusFromError(DWORD error) {
  if (error == ERROR_SUCCESS) return broker::kStatusFail;
  return static_cast<std::int32_t>(0x80070000u | (error & 0xFFFFu));
}

std::string Hex(std::uint32_t value, bool eight_digits) {
  char text[16];
  std::snprintf(text, sizeof text, eight_digits ? "%08X" : "%X", value);
  return text;
}

std::string Prefix(std::uint64_t connection) {
  return "SignBrokerService[" + std::to_string(connection) + "]: ";
}

}  // namespace

SignBrokerService& SignBrokerService::Instance() {
  static SignBrokerService instance;
  return instance;
}

SignBrokerService::SignBrokerService(SignBrokerConfig config) : config_(std::move(config)) {}

SignBrokerService::~SignBrokerService() {
  Stop();
  // A listener that gave up by itself left running_ false, so Stop did not join it.
  if (listener_.joinable()) listener_.join();
  UnloadBridge();
}

bool SignBrokerService::Start() {
  std::lock_guard<std::mutex> lock(lifecycle_mutex_);
  if (running_) {
    Logger::Info("SignBrokerService::Start already running, ignored");
    return true;
  }
  // A listener that ended by itself is finished; reap it before starting a new one.
  if (listener_.joinable()) listener_.join();
  stop_event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop_event_) {
    Logger::Error("SignBrokerService::Start CreateEvent failed err=" +
                  std::to_string(GetLastError()));
    return false;
  }
  running_ = true;
  try {
    listener_ = std::thread(&SignBrokerService::ListenLoop, this);
  } catch (const std::exception& e) {
    Logger::Error(std::string("SignBrokerService::Start thread launch failed: ") + e.what());
    stop_event_.reset();
    running_ = false;
    return false;
  }
  Logger::Info("SignBrokerService::Start OK, listening on \\\\.\\pipe\\Veltra_KL_Bridge");
  return true;
}

void SignBrokerService::Stop() {
  std::lock_guard<std::mutex> lock(lifecycle_mutex_);
  if (!running_.exchange(false)) return;
  SetEvent(stop_event_.get());
  {
    // Wakes a listener that waits for a client. Identification level only: should anyone else
    // hold the name, it learns nothing it could act on with this connection.
    UniqueFile wake(CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                nullptr));
  }
  if (listener_.joinable()) listener_.join();
  stop_event_.reset();
  UnloadBridge();
  Logger::Info("SignBrokerService::Stop done");
}

bool SignBrokerService::BuildSecurityDescriptor(const std::vector<BYTE>& owner,
                                                PSECURITY_DESCRIPTOR* descriptor) {
  *descriptor = nullptr;
  LPWSTR owner_text = nullptr;
  if (!ConvertSidToStringSidW(const_cast<BYTE*>(owner.data()), &owner_text)) {
    Logger::Error("SignBrokerService: ConvertSidToStringSid failed err=" +
                  std::to_string(GetLastError()));
    return false;
  }
  const UniqueLocalMemory owner_owner(owner_text);
  const std::wstring sddl = std::wstring(L"O:") + owner_text + kPipeSddl;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            descriptor, nullptr)) {
    Logger::Error("SignBrokerService: ConvertStringSD failed err=" +
                  std::to_string(GetLastError()));
    return false;
  }
  return true;
}

void SignBrokerService::ListenLoop() {
  Logger::Info("SignBrokerService thread started");
  broker_user_ = ProcessUserSid();
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  // Without its own user the broker could neither own its pipe nor tell callers apart.
  if (broker_user_.empty() || !BuildSecurityDescriptor(broker_user_, &raw_descriptor)) {
    Logger::Error("SignBrokerService thread: SD build failed, aborting listener");
    running_ = false;
    return;
  }
  UniqueLocalMemory descriptor(raw_descriptor);
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};

  BrokerPipe pipe(stop_event_.get());
  std::uint64_t connection = 0;
  while (running_) {
    if (!pipe.IsOpen() &&
        !pipe.Create(kPipeName, &security, kPipeBufferSize, kPipeDefaultTimeoutMs)) {
      Logger::Error("SignBrokerService: CreateNamedPipe failed err=" +
                    std::to_string(GetLastError()));
      if (WaitForSingleObject(stop_event_.get(), kCreateRetryMs) == WAIT_OBJECT_0) break;
      continue;
    }
    const DWORD error = pipe.WaitForClient();
    if (!running_) break;
    if (error == ERROR_SUCCESS) {
      ++connection;
      if (!ServeClient(pipe, connection)) {
        running_ = false;
        break;
      }
      // Stopping: closing the instance without disconnecting leaves an answer that was just
      // written readable by its client, where disconnecting would discard it.
      if (!running_) break;
      // The instance is kept for the next client, so the name is never free in between.
      if (!pipe.Disconnect()) pipe.Close();
      continue;
    }
    Logger::Warning("SignBrokerService: ConnectNamedPipe fail err=" + std::to_string(error));
    // A client that came and went before the wait (ERROR_NO_DATA) leaves the instance to be
    // disconnected and reused; anything else gets a fresh instance.
    if (error != ERROR_NO_DATA || !pipe.Disconnect()) pipe.Close();
  }
  pipe.Close();
  Logger::Info("SignBrokerService thread exit");
}

bool SignBrokerService::ServeClient(BrokerPipe& pipe, std::uint64_t connection) {
  const std::string prefix = Prefix(connection);
  Logger::Info(prefix + "cliente conectado");
  broker::ResponseHeader response = broker::MakeSignResponse();
  BYTE* signature = nullptr;
  DWORD signature_size = 0;
  bool keep_listening = true;

  // Everything up to the answer; each early return leaves the status to send.
  [&] {
    const Deadline request_deadline = DeadlineAfter(config_.request_timeout_ms);
    broker::RequestHeaderBytes raw{};
    DWORD error = pipe.ReadExact(raw.data(), raw.size(), request_deadline);
    if (error != ERROR_SUCCESS) {
      Logger::Warning(prefix + "ReadFile header failed err=" + std::to_string(error));
      response.status = StatusFromError(error);
      return;
    }
    // The client's identity can be read once it has written to the pipe.
    switch (CheckPipeCaller(pipe.Handle(), broker_user_)) {
      case CallerCheck::kBrokerUser:
        break;
      case CallerCheck::kRevertFailed:
        keep_listening = false;
        response.status = kStatusAccessDenied;
        return;
      case CallerCheck::kOtherUser:
        Logger::Warning(prefix + "caller pid=" +
                        std::to_string(PipeClientProcessId(pipe.Handle())) +
                        " refused: not running as the broker's user");
        response.status = kStatusAccessDenied;
        return;
    }
    const broker::RequestHeader request = broker::DecodeRequestHeader(raw);
    const broker::RequestFault fault = broker::CheckRequestHeader(request);
    switch (fault) {
      case broker::RequestFault::kNone:
        break;
      case broker::RequestFault::kBadMagic:
        Logger::Warning("SignBrokerService: bad magic in request");
        break;
      case broker::RequestFault::kVersionMismatch:
        Logger::Warning("SignBrokerService: version mismatch req=" +
                        std::to_string(request.version));
        break;
      case broker::RequestFault::kUnsupportedMsgType:
        Logger::Warning("SignBrokerService: unsupported msg_type " +
                        std::to_string(request.msg_type));
        break;
      case broker::RequestFault::kHashSizeOutOfBounds:
        Logger::Warning("SignBrokerService: hash_size out of bounds " +
                        std::to_string(request.hash_size));
        break;
    }
    if (fault != broker::RequestFault::kNone) {
      response.status = broker::StatusForFault(fault);
      return;
    }
    response.request_id = request.request_id;

    Bytes hash(request.hash_size, 0);
    error = pipe.ReadExact(hash.data(), hash.size(), request_deadline);
    if (error != ERROR_SUCCESS) {
      Logger::Warning("SignBrokerService: ReadFile hash failed err=" + std::to_string(error));
      response.status = StatusFromError(error);
      return;
    }
    if (!EnsureBridgeLoaded()) {
      Logger::Warning("SignBrokerService: bridge no disponible");
      response.status = kStatusUnexpected;
      return;
    }
    const std::wstring thumbprint = broker::ThumbprintFromWire<wchar_t>(request.thumbprint);
    Logger::Info(prefix + "signing tp=" + PrintableForLog(thumbprint) +
                 " hashSize=" + std::to_string(request.hash_size) +
                 " flags=0x" + Hex(request.flags, false));
    const HRESULT result = sign_hash_remote_(thumbprint.c_str(), hash.data(), request.hash_size,
                                             request.flags, &signature, &signature_size);
    if (result >= 0 && signature != nullptr && signature_size >= broker::kMinSignatureSize &&
        signature_size <= broker::kMaxSignatureSize) {
      response.status = result;
      response.sig_size = signature_size;
      Logger::Info(prefix + "firma OK, " + std::to_string(signature_size) + " bytes");
      return;
    }
    Logger::Warning(prefix + "firma fallo hr=0x" + Hex(static_cast<std::uint32_t>(result), true));
    // A "success" without a usable signature is answered as the failure it is.
    response.status = result < 0 ? result : broker::kStatusFail;
  }();

  const Deadline response_deadline = DeadlineAfter(config_.response_timeout_ms);
  const broker::ResponseHeaderBytes header = broker::EncodeResponseHeader(response);
  DWORD error = pipe.WriteAll(header.data(), header.size(), response_deadline);
  if (error != ERROR_SUCCESS) {
    Logger::Warning("SignBrokerService: WriteFile response header failed err=" +
                    std::to_string(error));
  } else if (response.sig_size != 0) {
    error = pipe.WriteAll(signature, response.sig_size, response_deadline);
    if (error != ERROR_SUCCESS) {
      Logger::Warning("SignBrokerService: WriteFile sig bytes failed err=" +
                      std::to_string(error));
    }
  }
  if (signature != nullptr) free_sig_(signature);
  if (error == ERROR_SUCCESS) {
    error = pipe.WaitForClientClose(response_deadline);
    if (error != ERROR_SUCCESS && error != ERROR_OPERATION_ABORTED) {
      Logger::Warning(prefix + "client did not take the answer, dropped err=" +
                      std::to_string(error));
    }
  }
  return keep_listening;
}

bool SignBrokerService::EnsureBridgeLoaded() {
  if (sign_hash_remote_ != nullptr) return true;
  std::wstring path = config_.bridge_path;
  if (path.empty()) {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
      Logger::Error("SignBrokerService: GetSystemDirectory failed");
      return false;
    }
    path.assign(folder, length);
    path += L"\\veltra_sign_bridge.dll";
  }
  UniqueModule module(LoadLibraryW(path.c_str()));
  if (!module) {
    Logger::Warning("SignBrokerService: LoadLibrary veltra_sign_bridge.dll failed err=" +
                    std::to_string(GetLastError()) + " (bridge no instalado?)");
    return false;
  }
  const auto sign_hash_remote =
      reinterpret_cast<VeltraSignHashRemoteFn>(GetProcAddress(module.get(), "VeltraSignHashRemote"));
  const auto free_sig = reinterpret_cast<VeltraFreeSigFn>(GetProcAddress(module.get(), "VeltraFreeSig"));
  if (sign_hash_remote == nullptr || free_sig == nullptr) {
    Logger::Error("SignBrokerService: GetProcAddress fallo (VeltraSignHashRemote/VeltraFreeSig)");
    return false;  // the library is unloaded with `module`
  }
  bridge_module_ = std::move(module);
  sign_hash_remote_ = sign_hash_remote;
  free_sig_ = free_sig;
  Logger::Info("SignBrokerService: bridge cargado desde " + WideToUtf8(path));
  return true;
}

void SignBrokerService::UnloadBridge() {
  sign_hash_remote_ = nullptr;
  free_sig_ = nullptr;
  bridge_module_.reset();
}

}  // namespace kelvaro
