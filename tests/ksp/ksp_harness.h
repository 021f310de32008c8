#pragma once
// What the provider's tests share. Wine's CNG never loads a third-party provider, so the tests
// play the CNG router themselves: load veltra_ksp.dll, ask GetKeyStorageInterface for the table
// and drive its entries. Certificates are linked in the current user's "MY" store the way the
// program installs them, and a bridge DLL of the test's choice is put into the system folder.

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ksp/ksp_interface.h"

namespace kelvaro::test {

// The provider library, loaded from where it is built, and its table.
class KspLibrary {
 public:
  KspLibrary();
  ~KspLibrary();
  KspLibrary(const KspLibrary&) = delete;
  KspLibrary& operator=(const KspLibrary&) = delete;

  HMODULE module() const { return module_; }
  GetKeyStorageInterfaceFn entry() const { return entry_; }
  const NCRYPT_KEY_STORAGE_FUNCTION_TABLE* table() const { return table_; }

 private:
  HMODULE module_ = nullptr;
  GetKeyStorageInterfaceFn entry_ = nullptr;
  NCRYPT_KEY_STORAGE_FUNCTION_TABLE* table_ = nullptr;
};

// A test with the table and an open provider handle; keys opened through OpenKey are freed at
// the end.
class KspTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  SECURITY_STATUS OpenKey(const std::wstring& name, NCRYPT_KEY_HANDLE* key);
  // The key's property as bytes; status through the out parameter.
  std::vector<BYTE> KeyProperty(NCRYPT_KEY_HANDLE key, const wchar_t* property, SECURITY_STATUS* status);
  DWORD KeyDword(NCRYPT_KEY_HANDLE key, const wchar_t* property);

  KspLibrary library_;
  const NCRYPT_KEY_STORAGE_FUNCTION_TABLE* t_ = nullptr;
  NCRYPT_PROV_HANDLE provider_ = 0;
  std::vector<NCRYPT_KEY_HANDLE> keys_;
};

// The provider's debug log of this test process: what was appended since the mark.
class KspLog {
 public:
  KspLog();
  std::string Since() const;
  static std::wstring Path();

 private:
  size_t mark_ = 0;
};

// A test key made at build time: its certificate (DER) and the Windows path of its private key
// blob (for the fake bridge).
struct TestKey {
  std::vector<BYTE> der;
  std::wstring thumbprint;  // 40 upper-case hexadecimal characters
  std::string blob_path;
  std::wstring common_name;
};
TestKey LoadTestKey(const char* name);

// Windows form of a Unix path (Wine maps / to drive Z:).
std::wstring WindowsPath(const std::string& unix_path);

// One certificate in "MY", removed again at the end. By default it carries what the program
// writes: friendly name "Veltra - " + common name and key provider information naming
// "Veltra KSP" with the thumbprint as container.
struct LinkOptions {
  std::wstring friendly_name;  // empty: "Veltra - " + common name; "-": none
  std::wstring container;      // empty: the thumbprint; "-": no key provider information
};
class ScopedLinkedCertificate {
 public:
  ScopedLinkedCertificate(const TestKey& key, const LinkOptions& options = {});
  ~ScopedLinkedCertificate();
  ScopedLinkedCertificate(const ScopedLinkedCertificate&) = delete;
  ScopedLinkedCertificate& operator=(const ScopedLinkedCertificate&) = delete;
  bool ok() const { return ok_; }

 private:
  std::vector<BYTE> der_;
  bool ok_ = false;
};
// Removes every certificate whose friendly name contains "Veltra" (what earlier runs left).
void RemoveVeltraCertificates();
bool RemoveCertificate(const std::vector<BYTE>& der);

// The libraries the tests load, as Windows paths.
std::wstring KspDllPath();
std::wstring FakeBridgePath();
std::wstring BridgeWithoutExportsPath();

// Puts a library into the system folder as veltra_sign_bridge.dll (or removes the bridge there,
// for an empty source path) and restores what was there at the end. Tests using it take the
// lock system_bridge.
class ScopedSystemBridge {
 public:
  explicit ScopedSystemBridge(const std::wstring& source_path);
  ~ScopedSystemBridge();
  ScopedSystemBridge(const ScopedSystemBridge&) = delete;
  ScopedSystemBridge& operator=(const ScopedSystemBridge&) = delete;
  bool ok() const { return ok_; }
  static std::wstring InstalledPath();

 private:
  std::wstring saved_;
  bool ok_ = false;
};

// Number of open handles of this process (Wine's GetProcessHandleCount always answers 0, so
// the handle values are probed).
int CountProcessHandles();
// Bytes in use on the process heap, where the provider's and crypt32's blocks live.
size_t ProcessHeapInUse();

// Public key of a certificate as a BCrypt key, and verification with it.
bool VerifyWithCertificate(const std::vector<BYTE>& der, const std::vector<BYTE>& hash,
                           const std::vector<BYTE>& signature, bool pss);
bool VerifyWithBlob(const std::vector<BYTE>& rsa_public_blob, const std::vector<BYTE>& hash,
                    const std::vector<BYTE>& signature, bool pss);

std::vector<BYTE> Sha(const wchar_t* algorithm, const std::string& data);

}  // namespace kelvaro::test
