#pragma once
// One hop of a navigation: a single HTTP request over WinHTTP with automatic redirects off, so
// the browser sees (and can cancel) every redirect target before anything fetches it.

#include <windows.h>

#include <string>
#include <vector>

#include "browser/url.h"

namespace kelvaro::browser {

struct FetchRequest {
  Url url;
  std::string method = "GET";
  std::string body;
  std::string content_type;   // for a body
  std::string cookie_header;  // "" for none
};

struct FetchResult {
  DWORD error = 0;  // the WinHTTP error of the failed call; 0 when an answer was received
  int status = 0;
  std::string location;
  std::vector<std::string> set_cookies;
  std::string body;
};

FetchResult FetchPage(const FetchRequest& request);

}  // namespace kelvaro::browser
