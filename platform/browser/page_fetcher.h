#pragma once
// One hop of a navigation: a single HTTP request over WinHTTP with automatic redirects off, so
// the browser sees (and can cancel) every redirect target before anything fetches it. Every hop
// asks for a document as a browser's navigation does.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/referrer_policy.h"
#include "browser/url.h"

namespace kelvaro::browser {

struct FetchRequest {
  Url url;
  std::string method = "GET";
  std::string body;
  std::string content_type;   // for a body
  std::string cookie_header;  // "" for none
  std::string referer_header;  // "" for none
  std::string origin_header;   // "" for none
  std::optional<Initiator> initiator;  // the page that started the navigation, carried to the next hop
};

struct FetchResult {
  DWORD error = 0;  // the WinHTTP error of the failed call; 0 when an answer was received
  int status = 0;
  std::string location;
  std::vector<std::string> set_cookies;
  std::string referrer_policy;  // the Referrer-Policy header's values, joined by ", "
  std::string body;
};

FetchResult FetchPage(const FetchRequest& request);

// Why a hop failed, as the browser reports it, from the error of a failed fetch: the WinHTTP error
// or, as Wine passes some on, the socket's.
WebErrorStatus StatusForFetchError(DWORD error);

}  // namespace kelvaro::browser
