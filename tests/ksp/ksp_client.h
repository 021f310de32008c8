#pragma once
// A Windows program's side of "Veltra KSP", without GoogleTest, for the tests, the main-job
// driver and the benchmark. Wine's CNG never loads a third-party provider, so this plays the CNG
// router: it loads veltra_ksp.dll, asks GetKeyStorageInterface for the table and calls the
// entries the way NCrypt would for NCryptOpenKey, NCryptSignHash and NCryptExportKey.

#include <windows.h>
#include <wincrypt.h>

#include <functional>
#include <string>
#include <vector>

#include "ksp/ksp_interface.h"
#include "support/signature_check.h"

namespace kelvaro::test {

// The provider library and its table.
class KspLibrary {
 public:
  explicit KspLibrary(const std::wstring& dll_path);
  ~KspLibrary();
  KspLibrary(const KspLibrary&) = delete;
  KspLibrary& operator=(const KspLibrary&) = delete;

  // Empty when the library is loaded and has handed out its table, else what went wrong.
  const std::string& error() const { return error_; }
  HMODULE module() const { return module_; }
  GetKeyStorageInterfaceFn entry() const { return entry_; }
  const NCRYPT_KEY_STORAGE_FUNCTION_TABLE* table() const { return table_; }

 private:
  HMODULE module_ = nullptr;
  GetKeyStorageInterfaceFn entry_ = nullptr;
  NCRYPT_KEY_STORAGE_FUNCTION_TABLE* table_ = nullptr;
  std::string error_;
};

// A size query first, then the signature, as CNG's callers do (PSS with a salt as long as the
// hash, else PKCS #1 v1.5; the hash algorithm follows the hash length).
SECURITY_STATUS SignWithKey(const NCRYPT_KEY_STORAGE_FUNCTION_TABLE* table, NCRYPT_PROV_HANDLE provider,
                            NCRYPT_KEY_HANDLE key, const std::vector<BYTE>& hash, bool pss,
                            std::vector<BYTE>* signature);
// The key's BCRYPT_RSAPUBLIC_BLOB, size query first.
SECURITY_STATUS ExportPublicKey(const NCRYPT_KEY_STORAGE_FUNCTION_TABLE* table, NCRYPT_PROV_HANDLE provider,
                                NCRYPT_KEY_HANDLE key, std::vector<BYTE>* blob);

// Puts a library into the system folder as veltra_sign_bridge.dll (or takes the bridge there
// away, for an empty source path) and restores what was there at the end. Tests using it take
// the lock system_bridge.
class ScopedSystemBridge {
 public:
  explicit ScopedSystemBridge(const std::wstring& source_path);
  ~ScopedSystemBridge();
  ScopedSystemBridge(const ScopedSystemBridge&) = delete;
  ScopedSystemBridge& operator=(const ScopedSystemBridge&) = delete;
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  static std::wstring InstalledPath();

 private:
  std::wstring saved_;
  std::string error_;
};

// Runs sign_one(thread, index) per_thread times on each of the threads at once; answers how many
// of the calls answered true.
int SignOnThreads(int threads, int per_thread, const std::function<bool(int thread, int index)>& sign_one);

// Number of open handles of this process (Wine's GetProcessHandleCount always answers 0, so
// the handle values are probed).
int CountProcessHandles();
// Bytes in use on the process heap, where the provider's and crypt32's blocks live.
size_t ProcessHeapInUse();

}  // namespace kelvaro::test
