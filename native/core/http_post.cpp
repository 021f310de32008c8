/*
 * Sends a POST with caller headers and keeps the status, reason phrase and body, whatever the
 * status. PostOverProxyStrategies builds one header block, then runs PostAttempt over each proxy
 * strategy, which opens an attempt with OpenHttpAttempt, adds the headers, sends with
 * SendHttpAttempt and reads the answer. The loop ends at the first HTTP answer or at an error
 * IsRetryableWinHttpError rejects; an exception becomes an internal error with no answer.
 */
#include "core/http_post.h"

#include <exception>

#include "core/encoding.h"
#include "core/logger.h"
#include "core/proxy_strategy.h"
#include "core/winhttp_errors.h"

namespace kelvaro {
namespace {

// The first query, with no buffer, reports the size needed in bytes; the second fills a buffer of
// that many bytes.
std::wstring StatusText(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                      &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX,
                           text.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  // The size the call reports back is in bytes, halved here into UTF-16 units.
  text.resize(size / sizeof(wchar_t));
  return text;
}

HttpPostAnswer PostAttempt(const std::wstring& host, std::uint16_t port, const std::wstring& path,
                           const std::wstring& headers, const std::string& body,
                           std::string_view tag, const HttpTimeouts& timeouts,
                           const ProxyStrategy& strategy) {
  HttpPostAnswer answer;
  HttpAttempt attempt;
  if (!OpenHttpAttempt(attempt, L"POST", host, port, path, strategy, tag, timeouts,
                       answer.error)) {
    return answer;
  }
  HINTERNET request = attempt.request.get();
  if (!headers.empty()) {
    // A length of -1 lets WinHTTP measure the block up to its terminating zero; REPLACE makes a
    // caller header override one of the same name.
    WinHttpAddRequestHeaders(request, headers.c_str(), static_cast<DWORD>(-1L),
                             WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
  }
  const std::optional<DWORD> status = SendHttpAttempt(attempt, body, tag, true, answer.error);
  if (!status) return answer;
  // Marked answered once a status exists, even 4xx or 5xx, which stops the strategy loop.
  answer.answered = true;
  answer.status = *status;
  answer.reason = WideToUtf8(StatusText(request));
  // Reads until no data remains or a read fails; a failure only ends the body early, with no error
  // recorded.
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available) || available == 0) break;
    std::string chunk(available, '\0');
    DWORD read = 0;
    if (!WinHttpReadData(request, chunk.data(), available, &read) || read == 0) break;
    answer.body.append(chunk.data(), read);
  }
  return answer;
}

}  // namespace

HttpPostAnswer PostOverProxyStrategies(const std::wstring& host, std::uint16_t port,
                                       const std::wstring& path, const HttpHeaders& headers,
                                       const std::string& body, std::string_view tag,
                                       const HttpTimeouts& timeouts) {
  HttpPostAnswer answer;
  std::wstring header_block;
  for (const auto& [name, value] : headers) {
    // A credential or address read from the installation must not be able to add headers.
    if (!IsSafeHeaderValue(name) || !IsSafeHeaderValue(value)) {
      Logger::Error("  [" + std::string(tag) + "] Header holds CR, LF or NUL - request refused");
      answer.error = ERROR_WINHTTP_INVALID_HEADER;
      return answer;
    }
    header_block += Utf8ToWide(name) + L": " + Utf8ToWide(value) + L"\r\n";
  }
  try {
    for (const ProxyStrategy& strategy : BuildProxyStrategies()) {
      Logger::Info("  [" + std::string(tag) + "] Attempting POST with proxy strategy: " +
                   strategy.name);
      // Each attempt replaces the answer, so the result returned is the last strategy's.
      answer = PostAttempt(host, port, path, header_block, body, tag, timeouts, strategy);
      if (answer.answered || !IsRetryableWinHttpError(answer.error)) break;
    }
  } catch (const std::exception& e) {
    Logger::Error("  [" + std::string(tag) + "] Exception in POST: " + e.what());
    // Reset so a partly filled answer from the failed attempt is not returned.
    answer = HttpPostAnswer{};
    answer.error = ERROR_WINHTTP_INTERNAL_ERROR;
  }
  return answer;
}

}  // namespace kelvaro
