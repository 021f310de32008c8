#pragma once
// A POST to an HTTPS service that answers with a status of its own meaning (the mail service,
// the error-reporting service): extra request headers, the status with its reason phrase and
// the body, tried over the proxy strategies until one gets any HTTP answer.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http_transport.h"

namespace kelvaro {

struct HttpPostAnswer {
  bool answered = false;   // an HTTP answer came (whatever its status)
  std::uint32_t status = 0;
  std::string reason;      // the reason phrase of the status line, e.g. "Unauthorized"
  std::string body;
  std::uint32_t error = 0; // the WinHTTP error of the last attempt when nothing answered
};

// Request headers as name and value; a value holding CR, LF or NUL refuses the whole request
// before anything is sent. Values are never logged.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// POSTs `body` to https://host:port/path with `headers`, strategy after strategy while the
// failure is one another route may avoid. `tag` names the caller in the transport's log lines.
HttpPostAnswer PostOverProxyStrategies(const std::wstring& host, std::uint16_t port,
                                       const std::wstring& path, const HttpHeaders& headers,
                                       const std::string& body, std::string_view tag,
                                       const HttpTimeouts& timeouts = kHttpTimeouts);

}  // namespace kelvaro
