#pragma once
// What the authorization address tells the identity service about this program: its product
// version (from the executable's version resource), platform and architecture.

#include <string>
#include <string_view>

namespace kelvaro {

struct AppInfo {
  std::string version = "unknown";
  std::string platform = "windows";
  std::string arch = "x64";
};

// Reads the version resource of the running executable. Never fails: whatever cannot be read
// leaves "unknown", without a log line.
AppInfo ReadAppInfo();
// The same for any file (an executable or a library with a version resource).
AppInfo ReadAppInfoFromFile(const std::wstring& path);

// The version that the address carries for a "ProductVersion" text: what stands before the
// first "+" (build metadata stays out), "unknown" when that is empty.
std::string AppVersionFromProductVersion(std::wstring_view productVersion);

// The process's one record, read at the first call and kept until the process ends; safe
// against concurrent first calls. A version resource changed on disk later is not seen.
const AppInfo& ProcessAppInfo();

}  // namespace kelvaro
