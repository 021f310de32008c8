/*
 * Registers "getCookiesInfo". The handler looks up the sign-in window's WebView and asks it for
 * its cookies asynchronously. The reply is moved into a DeferredReply that the completion captures
 * by value, and AnswerCookies builds a map with count, cookie list and message. Every cookie value
 * is replaced by a fixed marker. A missing WebView is answered as success with count 0; a request
 * that cannot start, or a completion that reports failure, is answered with GET_COOKIES_FAILED.
 */
#include "host/cookie_query.h"

#include <string>
#include <vector>

#include "browser/browser.h"
#include "core/logger.h"
#include "core/settings.h"
#include "engine/encodable_value.h"
#include "host/auth_webview_window.h"
#include "host/deferred_reply.h"

namespace kelvaro {
namespace {

using engine::EncodableList;
using engine::EncodableMap;

constexpr char kGetCookiesFailed[] = "GET_COOKIES_FAILED";
constexpr char kGetCookiesFailedMessage[] = "Failed to retrieve cookies";

// The identity service's session cookies sign the user in without a second factor, and any
// client of the channel may ask: their values never leave the program.
constexpr char kRedactedValue[] = "[REDACTED]";

// The expiry, secure and httpOnly fields are passed through as the browser layer gives them. Only
// the value is replaced.
EncodableMap CookieMap(const browser::Cookie& cookie) {
  return {{"name", cookie.name},         {"value", kRedactedValue},  {"domain", cookie.domain},
          {"path", cookie.path},         {"expiresAt", cookie.expires}, {"secure", cookie.secure},
          {"httpOnly", cookie.http_only}};
}

EncodableMap CookieAnswer(std::int32_t count, EncodableList cookies, std::string message) {
  return {{"count", count}, {"cookies", std::move(cookies)}, {"message", std::move(message)}};
}

void AnswerCookies(const channels::DeferredReply& reply, HRESULT result, const std::vector<browser::Cookie>& cookies) {
  // On a failed result the cookie list is not read, and the caller gets the same error as when the
  // request could not start.
  if (FAILED(result)) {
    Logger::Error("Failed to get cookies");
    reply.Error(kGetCookiesFailed, kGetCookiesFailedMessage);
    return;
  }
  const std::string host = GetSetting(kCitizenHostProd);
  // The count is narrowed to int32 to match the answer's number kind used elsewhere on the
  // channel.
  const auto count = static_cast<std::int32_t>(cookies.size());
  Logger::Info("\xE2\x9C\x85 Found " + std::to_string(count) + " cookies from " + host);
  EncodableList list;
  for (const browser::Cookie& cookie : cookies) list.emplace_back(CookieMap(cookie));
  // The message depends only on the count. For example, 3 cookies give "Successfully retrieved 3
  // cookies", and 0 gives the no-cookies text naming the production citizen host.
  std::string message = count != 0 ? "\xE2\x9C\x85 Successfully retrieved " + std::to_string(count) + " cookies"
                                   : "\xE2\x9A\xA0\xEF\xB8\x8F No cookies found from " + host;
  reply.Success(CookieAnswer(count, std::move(list), std::move(message)));
}

void GetCookiesInfo(HostServices& host, std::unique_ptr<engine::MethodResult>& reply) {
  Logger::Info("\xF0\x9F\x8D\xAA [POC] Getting cookies from WebView2...");
  const auto& window = host.auth_window();
  // Both a missing window and a window without a WebView end in the same success answer below.
  const std::shared_ptr<browser::WebView> webview = window ? window->WebView() : nullptr;
  if (!webview) {
    Logger::Warning("OAuth WebView not available - please login first");
    // This case is answered as success with count 0 and an empty list, not as an error, so the
    // caller can show the message.
    reply->Success(CookieAnswer(0, {},
                                "\xE2\x9A\xA0\xEF\xB8\x8F OAuth WebView not available. Please login first to create "
                                "a session."));
    return;
  }
  Logger::Info("Using OAuth WebView for cookie access...");
  // The browser layer gives every browser its profile's cookies, so there is no separate
  // interface or cookie manager that could be missing here.
  Logger::Info("\xE2\x9C\x85 CookieManager obtained from OAuth WebView");
  // After the move the handler's unique_ptr is empty, so from here only pending may answer.
  channels::DeferredReply pending(std::move(reply));
  // The completion holds its own copy of pending, which keeps the shared reply alive until the
  // callback runs.
  const HRESULT hr = webview->GetCookies(L"", [pending](HRESULT result, std::vector<browser::Cookie> cookies) {
    AnswerCookies(pending, result, cookies);
  });
  if (FAILED(hr)) {
    // The handler will never run: the caller still gets its one answer.
    Logger::Error("Failed to call GetCookies");
    pending.Error(kGetCookiesFailed, kGetCookiesFailedMessage);
    return;
  }
  Logger::Info("GetCookies call initiated (async)...");
}

}  // namespace

void AddCookieQueryOperation(channels::MethodDispatcher& dispatcher, HostServices& host) {
  // host is captured by reference, so the HostServices must outlive the dispatcher's handler.
  dispatcher.Add("getCookiesInfo", [&host](const engine::MethodCall&, std::unique_ptr<engine::MethodResult>& reply) {
    GetCookiesInfo(host, reply);
  });
}

}  // namespace kelvaro
