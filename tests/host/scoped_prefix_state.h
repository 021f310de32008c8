#pragma once
// Prefix state that the OAuth tests set for themselves and put back afterwards: an
// installation setting (HKLM "SOFTWARE\Veltra\Kelvaro\Settings", 64-bit view) and a credential
// of the store. Tests using them take the locks service_settings and profile_credentials.

#include <optional>
#include <string>

#include "registry_test_util.h"

namespace kelvaro::test {

// Writes the setting as REG_SZ, or deletes it for an absent value.
class ScopedSetting {
 public:
  ScopedSetting(const std::string& name, const std::optional<std::string>& value);

 private:
  SavedMachineValue saved_;
};

// Stores the credential, or deletes it for an absent value; puts back what it held when the test
// ends (a credential that could not be read first fails the test and is left as the test left it).
class ScopedCredential {
 public:
  ScopedCredential(std::string key, const std::optional<std::string>& value);
  ~ScopedCredential();
  ScopedCredential(const ScopedCredential&) = delete;
  ScopedCredential& operator=(const ScopedCredential&) = delete;

 private:
  std::string key_;
  std::optional<std::string> saved_;
  bool saved_unreadable_ = false;
};

}  // namespace kelvaro::test
