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
#include "tests/ksp/ksp_client.h"

namespace kelvaro::test {

// The provider's statuses.
inline constexpr SECURITY_STATUS kBadKeyset = static_cast<SECURITY_STATUS>(0x80090016);
inline constexpr SECURITY_STATUS kNotFound = static_cast<SECURITY_STATUS>(0x80090011);
inline constexpr SECURITY_STATUS kInvalidHandle = static_cast<SECURITY_STATUS>(0x80090026);
inline constexpr SECURITY_STATUS kInvalidParameter = static_cast<SECURITY_STATUS>(0x80090027);
inline constexpr SECURITY_STATUS kBufferTooSmall = static_cast<SECURITY_STATUS>(0x80090028);
inline constexpr SECURITY_STATUS kNotSupported = static_cast<SECURITY_STATUS>(0x80090029);
inline constexpr SECURITY_STATUS kNoMoreItems = static_cast<SECURITY_STATUS>(0x8009002A);
inline constexpr SECURITY_STATUS kInternalError = static_cast<SECURITY_STATUS>(0x8009002D);

// The libraries the tests load, as Windows paths.
std::wstring KspDllPath();
std::wstring FakeBridgePath();
std::wstring BridgeWithoutExportsPath();
std::wstring SignBridgePath();  // the real bridge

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

  KspLibrary library_{KspDllPath()};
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

}  // namespace kelvaro::test
