#pragma once
// The sign broker: a pipe server inside the running program that signs for sandboxed callers.
// A process in an AppContainer cannot read the user's credential store, so the sign bridge in
// such a process sends its request over "\\.\pipe\Veltra_KL_Bridge"; the broker calls the sign
// bridge loaded into this (unsandboxed) process and writes the answer back. One listener
// thread serves one connection at a time, one request per connection.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_handle.h"
#include "sign_bridge/veltra_sign_bridge.h"

namespace kelvaro {

class BrokerPipe;

struct SignBrokerConfig {
  // Full path of the sign bridge. Empty: "veltra_sign_bridge.dll" in the system folder, where
  // the installer puts it and where the key storage provider loads it from.
  std::wstring bridge_path;
  // How long one client may take to send its whole request, from the moment it connects.
  DWORD request_timeout_ms = 2000;
  // How long writing the answer and the client's taking it (closing its end) may take.
  DWORD response_timeout_ms = 2000;
};

class SignBrokerService {
 public:
  // The program's broker, with the shipped configuration; made at first use, stopped when it
  // is destroyed at process exit.
  static SignBrokerService& Instance();

  explicit SignBrokerService(SignBrokerConfig config = {});
  ~SignBrokerService();
  SignBrokerService(const SignBrokerService&) = delete;
  SignBrokerService& operator=(const SignBrokerService&) = delete;

  // True when the listener runs (or already ran). The pipe is created by the listener; a
  // failure there is only logged.
  bool Start();
  // Stops and joins the listener and unloads the bridge; does nothing when not running.
  void Stop();

 private:
  void ListenLoop();
  // Serves one connection; false when the listener must end (it could not drop the client's
  // identity after checking it).
  bool ServeClient(BrokerPipe& pipe, std::uint64_t connection);
  bool EnsureBridgeLoaded();
  void UnloadBridge();
  // The pipe's descriptor with `owner` as its owner, to be released with LocalFree; false when
  // it cannot be built.
  static bool BuildSecurityDescriptor(const std::vector<BYTE>& owner,
                                      PSECURITY_DESCRIPTOR* descriptor);

  std::atomic<bool> running_{false};
  std::thread listener_;
  UniqueKernelHandle stop_event_;
  UniqueModule bridge_module_;
  // The bridge's exports, bound by name.
  VeltraSignHashRemoteFn sign_hash_remote_ = nullptr;
  VeltraFreeSigFn free_sig_ = nullptr;

  const SignBrokerConfig config_;
  // The broker's own user (the pipe's owner, the only user served), read by the listener.
  std::vector<BYTE> broker_user_;
  // Start and Stop may be reached from two threads (the entry point and the exit-time
  // destruction); they run one at a time.
  std::mutex lifecycle_mutex_;
};

}  // namespace kelvaro
