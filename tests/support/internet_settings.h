#pragma once
// The current user's Internet Options proxy settings, written for a test and put back after it.
// They live under a fixed name in the prefix's registry: tests that use this take the
// "internet_settings" lock.

#include <optional>
#include <string>
#include <vector>

namespace kelvaro::test {

struct InternetProxySettings {
  std::string proxy = {};  // manual proxy list, empty for none
  std::string bypass = {}; // bypass list of the manual proxy
  std::string pac_url = {};// automatic configuration script address, empty for none
  bool auto_detect = false;
};

class InternetSettingsOverride {
 public:
  explicit InternetSettingsOverride(const InternetProxySettings& settings);
  ~InternetSettingsOverride();
  InternetSettingsOverride(const InternetSettingsOverride&) = delete;
  InternetSettingsOverride& operator=(const InternetSettingsOverride&) = delete;

  bool Applied() const { return applied_; }

 private:
  std::optional<std::vector<unsigned char>> previous_;
  bool applied_ = false;
};

}  // namespace kelvaro::test
