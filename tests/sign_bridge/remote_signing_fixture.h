#pragma once
// What a test of a real remote signature sets up and checks: the machine's settings and the
// credentials a linking leaves behind (each put back when the test ends), the certificates of
// the loopback identity service.
// Shared by the bridge's direct-path tests and the broker's end-to-end test.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include <nlohmann/json.hpp>

#include "core/encoding.h"
#include "core/secure_storage.h"
#include "registry_test_util.h"
#include "support/signature_check.h"

namespace kelvaro::test {

inline constexpr wchar_t kKelvaroKey[] = L"SOFTWARE\\Veltra\\Kelvaro";
inline constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Veltra\\Kelvaro\\Settings";

// A machine-wide value (64-bit view, as the bridge reads it) set for the test and put back after.
class MachineValue {
 public:
  MachineValue(const wchar_t* subkey, const wchar_t* name)
      : subkey_(subkey), name_(name), saved_(subkey_, name_) {}
  bool Set(const std::string& text) { return WriteMachineText(subkey_, name_, Utf8ToWide(text)); }
  void Delete() { DeleteMachineValue(subkey_, name_); }

 private:
  std::wstring subkey_;
  std::wstring name_;
  SavedMachineValue saved_;
};

// A credential set for the test and removed after.
class StoredToken {
 public:
  StoredToken(std::string key, const std::string& value) : key_(std::move(key)) {
    EXPECT_TRUE(SecureStorage::StoreToken(key_, value)) << key_;
  }
  ~StoredToken() { SecureStorage::DeleteToken(key_); }
  void Remove() { SecureStorage::DeleteToken(key_); }

 private:
  std::string key_;
};

struct Certificate {
  std::string id;  // the service's sign identity
  Bytes der;
  std::string thumbprint;
  std::wstring thumbprint_wide;
};

// The certificate of sign identity `id` from the identity service's configuration answer.
Certificate CertificateOf(const std::string& id, const nlohmann::json& configured);

}  // namespace kelvaro::test
