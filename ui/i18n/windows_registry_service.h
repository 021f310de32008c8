#pragma once
// The installer's language hand-over: the installer leaves the language the user chose in the
// current user's registry (HKCU "Software\Veltra\Kelvaro", value "InstallerLanguage"), and the
// first start of the user interface takes it once.

#include <functional>
#include <optional>
#include <string>

namespace kelvaro::ui {

class WindowsRegistryService {
 public:
  using Print = std::function<void(const std::string& line)>;

  // The value's text (UTF-8, unexpanded) when it is a string, expandable-string or link value;
  // no value (nullopt) when the key or the value is missing, the value is of another type, or the
  // registry cannot be read.
  // The value is deleted only when a text was read, so a value of another type stays for
  // whoever put it there. Never throws; what happened goes to `print` line by line. Blocking:
  // run it on a worker, not on the event loop.
  static std::optional<std::string> GetAndClearInstallerLanguage(const Print& print);
};

}  // namespace kelvaro::ui
