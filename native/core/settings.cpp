#include "core/settings.h"

#include "core/settings_lookup.h"

namespace kelvaro {
namespace {

// Generated at configure time from native/core/settings.cmake and the build's cache values.
constexpr BuildSetting kBuildSettings[] = {
#include "core/settings_table.inc"
};

}  // namespace

std::string GetSetting(std::string_view name) { return LookupSetting(kBuildSettings, name); }

}  // namespace kelvaro
