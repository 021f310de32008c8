// The transport's single attempt against the loopback identity service: status and body
// handling, the headers on the wire, failure modes, the bound on a silent server, and the token
// kept out of the log. Address 127.0.4.1.
#include "core/http_transport.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/encoding.h"
#include "core/winhttp_handle.h"
#include "support/identity_service_test.h"
#include "support/log_lines.h"
#include "support/loopback_service.h"

namespace kelvaro {
namespace {

using nlohmann::json;
using test::LogCursor;
using test::LoopbackService;

constexpr char kAddress[] = "127.0.4.1";
constexpr wchar_t kHost[] = L"127.0.4.1";
constexpr wchar_t kUsersMe[] = L"/trustedx-resources/openid/v1/users/me";

ProxyStrategy Direct() {
  ProxyStrategy s;
  s.access_type = WINHTTP_ACCESS_TYPE_NO_PROXY;
  s.name = "DIRECT";
  return s;
}

TEST(WinHttpErrors, NamesAndRetryableNumbers) {
  EXPECT_EQ(WinHttpErrorName(12002), "TIMEOUT");
  EXPECT_EQ(WinHttpErrorName(12007), "NAME_NOT_RESOLVED (DNS failure)");
  EXPECT_EQ(WinHttpErrorName(12180), "AUTODETECTION_FAILED (WPAD not found)");
  EXPECT_EQ(WinHttpErrorName(0), "UNKNOWN(0)");
  EXPECT_EQ(WinHttpErrorName(12157), "UNKNOWN(12157)");
  for (std::uint32_t n : {12007u, 12029u, 12030u, 12031u, 12166u, 12167u, 12180u}) {
    EXPECT_TRUE(IsRetryableWinHttpError(n)) << n;
  }
  for (std::uint32_t n : {0u, 12002u, 12038u, 12157u, 12175u, 10060u, 12005u}) {
    EXPECT_FALSE(IsRetryableWinHttpError(n)) << n;
  }
  // Milliseconds, whatever the clock's own unit (with room for a busy machine).
  const auto ms = ElapsedMs(std::chrono::steady_clock::now() - std::chrono::milliseconds(1500));
  EXPECT_GE(ms, 1500);
  EXPECT_LT(ms, 2500);
}

class TransportTest : public test::IdentityServiceTest<kAddress> {
 protected:
  std::optional<std::string> Get(std::uint32_t& error, const std::string& token = test::kDefaultToken,
                                 const std::wstring& path = kUsersMe) {
    return TryWinHttpRequest(L"GET", kHost, path, "", token, service_->Port(), Direct(), error);
  }
};

TEST_F(TransportTest, PostSendsBodyAndHeadersAndGivesTheAnswer) {
  LogCursor log;
  std::uint32_t error = 99;
  const std::string body = R"({"sign_identity_id":"nowhere","digest_value":"AA==","signature_algorithm":"rsa-sha256"})";
  const auto answer = TryWinHttpRequest(L"POST", kHost, L"/trustedx-resources/esigp/v1/signatures/server/raw",
                                        body, test::kDefaultToken, service_->Port(), Direct(), error);
  // The service refuses the unknown identity with 404: the attempt fails without a WinHTTP error.
  EXPECT_FALSE(answer);
  EXPECT_EQ(error, 0u);
  EXPECT_TRUE(log.Contains("  HTTP request failed with status: 404"));
  const json records = service_->Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["method"], "POST");
  EXPECT_EQ(records[0]["body"], body);
  EXPECT_EQ(test::RecordedHeader(records[0], "Authorization"), std::string("Bearer ") + test::kDefaultToken);
  EXPECT_EQ(test::RecordedHeader(records[0], "Content-Type"), "application/json");
  EXPECT_EQ(test::RecordedHeader(records[0], "User-Agent"), "Veltra Windows Client/1.0");
  EXPECT_EQ(test::RecordedHeader(records[0], "Content-Length"), std::to_string(body.size()));

  error = 99;
  const auto me = Get(error);
  ASSERT_TRUE(me);
  EXPECT_EQ(error, 0u);
  EXPECT_NE(me->find("\"Ane Etxeberria\""), std::string::npos);
  EXPECT_EQ(service_->Records()[1]["method"], "GET");
  EXPECT_EQ(test::RecordedHeader(service_->Records()[1], "Content-Type"), "");
}

// What a status and body give; the mode table of the service stands in for the server.
TEST_F(TransportTest, StatusAndBodyHandling) {
  struct Case {
    json mode;
    bool success;
    std::string body;
    const char* line;
  } cases[] = {
      {{{"mode", "respond"}, {"status", 200}, {"body", "plain text"}}, true, "plain text", "  Response Length: 10 bytes"},
      {{{"mode", "empty"}}, true, "", "  Response Length: 0 bytes"},
      {{{"mode", "respond"}, {"status", 201}, {"body", "made"}}, false, "", "  HTTP request failed with status: 201"},
      {{{"mode", "respond"}, {"status", 204}, {"body", ""}}, false, "", "  HTTP request failed with status: 204"},
      {{{"mode", "respond"}, {"status", 401}, {"body", "{\"error\":\"invalid_token\"}"}}, false, "",
       "  Response body: {\"error\":\"invalid_token\"}"},
      {{{"mode", "respond"}, {"status", 500}, {"body", "boom"}}, false, "", "  HTTP request failed with status: 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode.dump());
    ASSERT_TRUE(service_->SetModes(json::array({c.mode})));
    LogCursor log;
    std::uint32_t error = 99;
    const auto answer = Get(error);
    EXPECT_EQ(answer.has_value(), c.success);
    if (answer) {
      EXPECT_EQ(*answer, c.body);
    }
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
  }
}

// A body cut off by the server is not an answer, and not one to ask for again; a reset
// connection is a connection error.
TEST_F(TransportTest, TruncatedBodyAndResetConnectionFail) {
  ASSERT_TRUE(service_->SetModes(json::array({{{"mode", "truncated"}, {"body", "0123456789"}}})));
  LogCursor log;
  std::uint32_t error = 0;
  EXPECT_FALSE(Get(error));
  EXPECT_EQ(error, static_cast<std::uint32_t>(ERROR_WINHTTP_INVALID_SERVER_RESPONSE));
  EXPECT_FALSE(IsRetryableWinHttpError(error));
  EXPECT_TRUE(log.Contains("  Response body incomplete [+")) << log.Text();
  EXPECT_FALSE(log.Contains("  Response Length: 10 bytes"));

  ASSERT_TRUE(service_->SetModes(json::array({{{"mode", "reset"}}})));
  LogCursor reset_log;
  error = 0;
  EXPECT_FALSE(Get(error));
  // Windows reports 12030 (retryable); Wine passes the socket's 10054 on, which is not, and
  // under load it sometimes reads the reset as an invalid answer (12152).
  EXPECT_TRUE(error == 12030 || error == 12031 || error == 10054 || error == 12152) << error;
  EXPECT_TRUE(reset_log.Contains(" failed [+")) << reset_log.Text();
}

// The system's time-outs are set on the session and, as receive options, on every request.
TEST_F(TransportTest, ConventionTimeoutsAreSetOnSessionAndRequest) {
  EXPECT_EQ(kHttpTimeouts.resolve_ms, 30000);
  EXPECT_EQ(kHttpTimeouts.connect_ms, 30000);
  EXPECT_EQ(kHttpTimeouts.send_ms, 60000);
  EXPECT_EQ(kHttpTimeouts.receive_ms, 90000);
  UniqueInternet session(OpenWinHttpSession(Direct()));
  ASSERT_TRUE(session);
  UniqueInternet connection(WinHttpConnect(session.get(), kHost, service_->Port(), 0));
  ASSERT_TRUE(connection);
  UniqueInternet request(WinHttpOpenRequest(connection.get(), L"GET", kUsersMe, nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  ASSERT_TRUE(request);
  ASSERT_TRUE(ApplyHttpTimeouts(session.get(), request.get(), kHttpTimeouts));
  auto option = [](HINTERNET h, DWORD which) {
    DWORD value = 0;
    DWORD size = sizeof value;
    return WinHttpQueryOption(h, which, &value, &size) ? static_cast<int>(value) : -1;
  };
  EXPECT_EQ(option(session.get(), WINHTTP_OPTION_CONNECT_TIMEOUT), 30000);
  EXPECT_EQ(option(session.get(), WINHTTP_OPTION_SEND_TIMEOUT), 60000);
  EXPECT_EQ(option(session.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT), 90000);
  EXPECT_EQ(option(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT), 90000);
  EXPECT_EQ(option(request.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT), 90000);
}

// The same attempt with a short receive bound ends against a server that never answers.
TEST_F(TransportTest, SilentServerEndsWithinTheReceiveBound) {
  ASSERT_TRUE(service_->SetModes(json::array({{{"mode", "silent"}, {"seconds", 20}}})));
  LogCursor log;
  std::uint32_t error = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto answer = TryWinHttpRequest(L"GET", kHost, kUsersMe, "", test::kDefaultToken, service_->Port(),
                                        Direct(), error, HttpTimeouts{5000, 5000, 5000, 1500});
  const auto elapsed = ElapsedMs(start);
  EXPECT_FALSE(answer);
  EXPECT_GE(elapsed, 1400);
  EXPECT_LT(elapsed, 8000);
  // Windows reports 12002; Wine the socket's 10060. Neither moves on to another strategy.
  EXPECT_TRUE(error == 12002 || error == 10060) << error;
  EXPECT_FALSE(IsRetryableWinHttpError(error));
  EXPECT_TRUE(log.Contains("  WinHttpReceiveResponse failed [+")) << log.Text();
}

TEST_F(TransportTest, TokenNeverReachesTheLog) {
  const std::string token = "secret-token-" + std::to_string(GetTickCount64());
  ASSERT_TRUE(service_->Configure({{"users", {{{"token", token}, {"name", "Miren"}, {"identities", json::array()}}}}}));
  LogCursor log;
  std::uint32_t error = 0;
  const auto answer = Get(error, token);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(log.Contains("with proxy strategy: DIRECT (token=[REDACTED])"));
  EXPECT_EQ(log.Text().find(token), std::string::npos);
  EXPECT_EQ(test::RecordedHeader(service_->Records().back(), "Authorization"), "Bearer " + token);

  LogCursor empty_log;
  EXPECT_FALSE(Get(error, ""));
  EXPECT_TRUE(empty_log.Contains("(token=<empty>)"));
  ASSERT_TRUE(service_->Configure({{"defaults", true}}));
}

// A token or path with a line break could add headers: nothing is sent.
TEST_F(TransportTest, LineBreaksInTokenOrPathAreRefused) {
  struct Case {
    std::string token;
    std::wstring path;
  } cases[] = {
      {std::string(test::kDefaultToken) + "\r\nX-Injected: 1", kUsersMe},
      {"abc\ndef", kUsersMe},
      {test::kDefaultToken, L"/trustedx-resources/esigp/v1/sign_identities/x\r\nX-Injected: 1"},
  };
  for (const auto& c : cases) {
    LogCursor log;
    std::uint32_t error = 99;
    EXPECT_FALSE(Get(error, c.token, c.path));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(log.Contains("request refused"));
  }
  EXPECT_EQ(service_->Records().size(), 0u);
}

// Resolution of the per-request proxy: the address given to the script, and failures that
// always let the caller move on.
TEST(ProxyResolution, AddressGivenToTheScriptAndFailureNumbers) {
  LoopbackService pac({.kind = "pac", .address = kAddress});
  ASSERT_TRUE(pac.Ready());
  ASSERT_TRUE(pac.Configure({{"script",
                              "function FindProxyForURL(url, host) {"
                              " if (url == \"https://example.test/p/q\") return \"PROXY 127.0.4.91:443\";"
                              " if (url == \"https://example.test:8082/p/q\") return \"PROXY 127.0.4.92:8082\";"
                              " return \"DIRECT\"; }"}}));
  UniqueInternet session(OpenWinHttpSession(Direct()));
  ASSERT_TRUE(session);
  UniqueInternet connection(WinHttpConnect(session.get(), L"example.test", 443, 0));
  UniqueInternet request(WinHttpOpenRequest(connection.get(), L"GET", L"/p/q", nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  ASSERT_TRUE(request);
  ProxyStrategy strategy;
  strategy.access_type = WINHTTP_ACCESS_TYPE_NO_PROXY;
  strategy.resolve_per_request = true;
  strategy.pac_url = Utf8ToWide(pac.BaseUrl() + "/proxy.pac");
  strategy.name = "USER_PAC";

  struct Case {
    std::uint16_t port;
    const char* line;
  } cases[] = {{443, "  [Proxy] PAC resolved proxy: 127.0.4.91:443"},
               {8082, "  [Proxy] PAC resolved proxy: 127.0.4.92:8082"},
               {8443, "  [Proxy] PAC resolved: DIRECT for this URL"}};
  for (const auto& c : cases) {
    LogCursor log;
    std::uint32_t error = 0;
    EXPECT_TRUE(ApplyProxyForRequest(session.get(), request.get(), strategy, L"example.test", c.port, L"/p/q", error));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
  }

  // A strategy without per-request resolution is left alone.
  std::uint32_t error = 0;
  EXPECT_TRUE(ApplyProxyForRequest(session.get(), request.get(), Direct(), L"example.test", 443, L"/", error));

  // A script that cannot be downloaded, a script address WinHTTP refuses (12006, not retryable,
  // so reported as 12167), and automatic detection that finds nothing.
  struct Failure {
    std::wstring pac_url;
    std::uint32_t reported;
  } failures[] = {{Utf8ToWide(pac.BaseUrl() + "/missing.pac"), 12167},
                  {L"not an address", 12167},
                  {L"", 12180}};
  for (const auto& f : failures) {
    strategy.pac_url = f.pac_url;
    LogCursor log;
    error = 0;
    EXPECT_FALSE(ApplyProxyForRequest(session.get(), request.get(), strategy, L"example.test", 443, L"/p/q", error));
    EXPECT_EQ(error, f.reported);
    EXPECT_TRUE(log.Contains("  [Proxy] PAC resolution failed: ")) << log.Text();

  }
}

// A proxy's 407 over plain HTTP, answered once per attempt with the logged-on user's
// credentials. Through an HTTPS tunnel Wine reports a 407 as 12157, so plain HTTP shows it; the
// proxy lives on its own address, since Wine sends a server on the proxy's host straight there.
TEST(ProxyAuthentication, Answers407OnceWithNegotiateOrNtlm) {
  LoopbackService target({.kind = "pac", .address = kAddress});
  LoopbackService proxy({.kind = "proxy", .address = "127.0.4.101"});
  ASSERT_TRUE(target.Ready());
  ASSERT_TRUE(proxy.Ready());
  ProxyStrategy strategy;
  strategy.access_type = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  strategy.proxy = L"127.0.4.101:" + std::to_wstring(proxy.Port());
  strategy.name = "USER_MANUAL_PROXY";

  auto send = [&](HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request, nullptr) ||
        !WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      return -static_cast<int>(GetLastError());
    }
    return static_cast<int>(status);
  };
  struct Case {
    json challenge;
    bool answered;
    const char* line;
  } cases[] = {
      {{"Negotiate", "NTLM"}, true, "  [Proxy] 407 -> retrying with NEGOTIATE and default credentials"},
      {{"NTLM"}, true, "  [Proxy] 407 -> retrying with NTLM and default credentials"},
      {{"Basic realm=\"corp\""}, false,
       "  [Proxy] 407 with unsupported schemes (mask=0x1) - only NTLM/Negotiate auto-auth supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.challenge.dump());
    ASSERT_TRUE(proxy.Configure({{"challenge", c.challenge}}));
    UniqueInternet session(OpenWinHttpSession(strategy));
    ASSERT_TRUE(session);
    UniqueInternet connection(WinHttpConnect(session.get(), kHost, target.Port(), 0));
    UniqueInternet request(WinHttpOpenRequest(connection.get(), L"GET", L"/proxy.pac", nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    ASSERT_TRUE(request);
    ASSERT_EQ(send(request.get()), 407);
    LogCursor log;
    std::int32_t attempts = 0;
    EXPECT_EQ(HandleProxyAuthRequired(request.get(), attempts), c.answered);
    EXPECT_EQ(attempts, c.answered ? 1 : 0);
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    if (!c.answered) continue;
    // The proxy refuses again: the second 407 is not answered.
    send(request.get());
    LogCursor second;
    EXPECT_FALSE(HandleProxyAuthRequired(request.get(), attempts));
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(second.Contains("  [Proxy] 407 persists after auth attempt - proxy rejected credentials"));
  }

  // Without a challenge the proxy passes a plain request on to its absolute address.
  ASSERT_TRUE(proxy.Configure({{"challenge", json::array()}}));
  ASSERT_TRUE(proxy.ClearRecords());
  UniqueInternet session(OpenWinHttpSession(strategy));
  UniqueInternet connection(WinHttpConnect(session.get(), kHost, target.Port(), 0));
  UniqueInternet request(WinHttpOpenRequest(connection.get(), L"GET", L"/proxy.pac", nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
  EXPECT_EQ(send(request.get()), 200);
  const json records = proxy.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["target"], "http://127.0.4.1:" + std::to_string(target.Port()) + "/proxy.pac");
}

// Through an HTTPS tunnel the whole attempt fails at once (Wine: 12157; Windows: the 407 is
// answered as above).
TEST(ProxyAuthentication, Refused407ThroughTunnelEndsTheAttempt) {
  LoopbackService service({.kind = "identity", .address = kAddress});
  LoopbackService proxy({.kind = "proxy", .address = "127.0.4.101"});
  ASSERT_TRUE(service.Ready());
  ASSERT_TRUE(proxy.Ready());
  ASSERT_TRUE(proxy.Configure({{"challenge", {"Basic realm=\"corp\""}}}));
  ProxyStrategy strategy;
  strategy.access_type = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  strategy.proxy = L"127.0.4.101:" + std::to_wstring(proxy.Port());
  strategy.name = "USER_MANUAL_PROXY";
  std::uint32_t error = 0;
  EXPECT_FALSE(TryWinHttpRequest(L"GET", kHost, kUsersMe, "", test::kDefaultToken, service.Port(), strategy, error));
  EXPECT_FALSE(IsRetryableWinHttpError(error)) << error;
  EXPECT_EQ(service.Records().size(), 0u);
  EXPECT_EQ(proxy.Records().at(0)["method"], "CONNECT");
}

}  // namespace
}  // namespace kelvaro
