#pragma once
// Prefix state that the OAuth tests set for themselves and put back afterwards: an
// installation setting (HKLM "SOFTWARE\Veltra\Kelvaro\Settings", 64-bit view) and a credential
// of the store. Tests using them take the locks service_settings and profile_credentials.

#include <optional>
#include <string>

namespace kelvaro::test {

class ScopedSetting {
 public:
  // Writes the value as REG_SZ; an absent value deletes it.
  ScopedSetting(std::string name, const std::optional<std::string>& value);
  ~ScopedSetting();
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

  static bool Write(const std::string& name, const std::optional<std::string>& value);

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

class ScopedCredential {
 public:
  // Stores the value under the key; an absent value deletes the entry.
  ScopedCredential(std::string key, const std::optional<std::string>& value);
  ~ScopedCredential();
  ScopedCredential(const ScopedCredential&) = delete;
  ScopedCredential& operator=(const ScopedCredential&) = delete;

  static bool Write(const std::string& key, const std::optional<std::string>& value);

 private:
  std::string key_;
  std::optional<std::string> saved_;
};

}  // namespace kelvaro::test
