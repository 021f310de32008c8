#pragma once
// What the problem report tells the support team about the machine and the program: the Windows
// product name and build number from the registry, the application's version and build number
// from the running executable's version information ("<version>+<build>").

#include <optional>
#include <string>

namespace kelvaro::ui {

struct WindowsProduct {
  std::string product_name;  // "Windows 10 Pro"
  std::string build_number;  // "19045"
};
// Nothing when either value cannot be read.
std::optional<WindowsProduct> ReadWindowsProduct();

struct ApplicationVersion {
  std::string version;       // "1.0.0"
  std::string build_number;  // what follows the "+" of the product version, may be empty
};
// The product version as the executable's version information holds it; nothing without one.
std::optional<ApplicationVersion> ReadApplicationVersion();
// "1.0.0+7" as version "1.0.0" and build "7"; nothing for an empty version.
std::optional<ApplicationVersion> ApplicationVersionOf(const std::string& product_version);

}  // namespace kelvaro::ui
