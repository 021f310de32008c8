#pragma once
// The lookup behind GetSetting, over a table of build values passed in, so that the fallback to
// the build can be tested with values of a test's own.

#include <span>
#include <string>
#include <string_view>

namespace kelvaro {

struct BuildSetting {
  std::string_view name;
  std::string_view value;
};

// The registry value of the name, else its entry in `build_values`, else empty.
std::string LookupSetting(std::span<const BuildSetting> build_values, std::string_view name);

}  // namespace kelvaro
