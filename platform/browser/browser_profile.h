#pragma once
// The profile of a user-data folder: its cookie jar, loaded from and saved to the folder, shared
// by every environment of that folder in the process for as long as the process runs. Its session
// cookies (no Expires, no Max-Age) live only there: a browser drops them when it closes, so the
// folder keeps only the persistent ones, and the next start of the program begins without them.
// Main thread only.

#include <memory>
#include <string>

#include "browser/cookie_jar.h"

namespace kelvaro::browser {

class BrowserProfile {
 public:
  // The folder's profile of this process: read from the folder the first time (Load), the same
  // one after that. The folder is created when missing; null when it cannot be.
  static std::shared_ptr<BrowserProfile> Open(const std::wstring& user_data_folder);
  // The folder's profile as a new start of the program reads it: persistent cookies that have
  // not expired only, also from a file an earlier version wrote with session or expired cookies
  // in it.
  static std::shared_ptr<BrowserProfile> Load(const std::wstring& user_data_folder);

  CookieJar& Jar() { return jar_; }
  // Writes the jar's persistent cookies to the folder (after every change: they outlast the
  // program), those expired by then left out, sealed to the current Windows user; a file that
  // does not unseal opens as an empty jar.
  void Save() const;

 private:
  std::wstring file_;
  CookieJar jar_;
};

double NowUnixSeconds();

}  // namespace kelvaro::browser
