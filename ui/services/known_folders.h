#pragma once
// The folders the user interface keeps its local data in.

#include <filesystem>
#include <optional>
#include <string>

namespace kelvaro::ui {

// The user's documents folder; empty when Windows cannot name it.
std::filesystem::path DocumentsFolder();
// The application's own folder under the user's roaming application data:
// "%APPDATA%\Veltra\Kelvaro"; empty when Windows cannot name it.
std::filesystem::path ApplicationSupportFolder();
// An environment variable of this process; null when unset.
std::optional<std::wstring> EnvironmentValue(const wchar_t* name);

}  // namespace kelvaro::ui
