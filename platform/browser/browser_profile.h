#pragma once
// The profile of a user-data folder: its cookie jar, loaded from and saved to the folder, shared
// by every environment of that folder in the process. Main thread only.

#include <memory>
#include <string>

#include "browser/cookie_jar.h"

namespace kelvaro::browser {

class BrowserProfile {
 public:
  // The folder is created when missing; null when it cannot be.
  static std::shared_ptr<BrowserProfile> Open(const std::wstring& user_data_folder);

  CookieJar& Jar() { return jar_; }
  // Writes the jar to the folder (after every change: a sign-in session outlasts the program),
  // sealed to the current Windows user; a file that does not unseal opens as an empty jar.
  void Save() const;

 private:
  std::wstring file_;
  CookieJar jar_;
};

double NowUnixSeconds();

}  // namespace kelvaro::browser
