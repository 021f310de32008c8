// The code exchange and the renewal against the loopback identity service: what the token
// endpoint received, the record built from each answer shape, an absent record for each
// failure, and never a token, code or client secret in the log file.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "host/oauth_manager.h"
#include "oauth_log_lines.h"
#include "scoped_prefix_state.h"
#include "support/loopback_service.h"

namespace kelvaro {
namespace {

using nlohmann::json;
using test::LogHasLine;
using test::LogText;
using test::LoopbackService;
using test::ScopedCredential;
using test::ScopedSetting;

constexpr char kAddress[] = "127.0.9.1";
constexpr std::uint16_t kDevelopmentPort = 8082;
constexpr char kClientId[] = "kelvtst";
constexpr char kSecret[] = "kelv_Secret_42";
constexpr char kRedirect[] = "kelvaro-test://oauth/callback";
constexpr char kEncodedRedirect[] = "kelvaro-test%3a%2f%2foauth%2fcallback";
constexpr char kTokenPath[] = "/trustedx-authserver/oauth/veltra/token";

// The value of a query parameter of an address, decoded as a form value ("+" is a space).
std::optional<std::string> QueryParameter(const std::string& url, const std::string& name) {
  const size_t question = url.find('?');
  if (question == std::string::npos) return std::nullopt;
  const std::string query = url.substr(question + 1);
  size_t start = 0;
  // The "<=" lets a query ending in "&" reach one last, empty pair. When start passes the size,
  // the loop ends.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    if (pair.rfind(name + "=", 0) == 0) {
      std::string value;
      for (size_t i = name.size() + 1; i < pair.size(); ++i) {
        if (pair[i] == '+') {
          value += ' ';
        } else if (pair[i] == '%' && i + 2 < pair.size()) {
          value += static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          value += pair[i];
        }
      }
      return value;
    }
    // Steps past the "&" to the next pair.
    start = end + 1;
  }
  return std::nullopt;
}

// The part of an address after its host and port.
std::string Target(const std::string& url) {
  const size_t host = url.find("://");
  const size_t slash = host == std::string::npos ? host : url.find('/', host + 3);
  return slash == std::string::npos ? "/" : url.substr(slash);
}

// FILETIME counts 100 ns ticks since 1601, so subtracting the offset gives 100 ns ticks since the
// Unix epoch. The token's obtained_at is compared against this value.
std::int64_t NowIn100ns() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // The two 32-bit halves are joined into one 64-bit count. The low half is unsigned, so OR-ing it
  // does not sign-extend.
  const auto ticks = (static_cast<std::int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return ticks - 116444736000000000LL;  // 1601 to 1970
}

// The development service of both profiles on this executable's loopback address, with the
// client registration the tests' manager uses.
class OAuthServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test needs the loopback service to be up. It is registered with the same client id,
    // secret and redirect that manager_ is built with, so that the token endpoint accepts them.
    ASSERT_TRUE(service_.Ready());
    ASSERT_TRUE(service_.Configure({{"oauth",
                                     {{"client_id", kClientId},
                                      {"client_secret", kSecret},
                                      {"redirect_uri", kRedirect}}}}));
  }

  // Signs in through the authorization endpoint as the sign-in window does; the decoded code.
  std::string SignIn(UserType type) {
    // The locale "es" and the login hint are sent. The service's redirect must echo the state the
    // manager put into the address.
    const std::string url = manager_.BuildAuthorizationUrl(type, kRedirect, "es", "12345678Z");
    const test::ServiceAnswer answer = Authorize(url);
    EXPECT_EQ(answer.status, 302u) << answer.body;
    EXPECT_EQ(QueryParameter(answer.location, "state"), QueryParameter(url, "state"));
    const std::optional<std::string> code = QueryParameter(answer.location, "code");
    EXPECT_TRUE(code.has_value()) << answer.location;
    // Records the code, or an empty string if none came back, so that ExpectNoSecretInLog later
    // searches the log for it.
    used_codes_.push_back(code.value_or(""));
    return code.value_or("");
  }

  // What a browser gets for the authorization address, without following the redirect.
  test::ServiceAnswer Authorize(const std::string& url) {
    // Target keeps only the path and query, so the address must point at this service for the
    // request to mean the same thing.
    EXPECT_EQ(url.rfind(service_.BaseUrl() + "/", 0), 0u) << url;
    // Sends the request straight to the service and returns its answer, so a 302 comes back with
    // its Location rather than being followed.
    return service_.Request("GET", Target(url));
  }

  json TokenRequests() {
    json requests = json::array();
    for (const auto& record : service_.Records()) {
      // A record with no "path" counts as "", so only requests to the token endpoint are kept.
      if (record.value("path", "") == kTokenPath) requests.push_back(record);
    }
    return requests;
  }

  // Nothing secret in the log: the client secret, the codes given out, every token issued.
  void ExpectNoSecretInLog() {
    const std::string log = LogText();
    // Configure with an empty object changes nothing; its answer lists every code and token the
    // service has issued so far.
    const auto issued = service_.Configure(json::object());
    ASSERT_TRUE(issued.has_value());
    std::vector<std::string> secrets = {kSecret};
    for (const auto& code : used_codes_) {
      secrets.push_back(code);
      secrets.push_back(OAuthManager::UrlEncode(code));
      // A code is "c/", 16 random characters, then "+x y=&%z". Characters 2 through 17 are
      // therefore the part that would still appear if the code were logged in some other encoding.
      secrets.push_back(code.substr(2, 16));  // its random part
    }
    for (const char* list : {"access_tokens", "refresh_tokens", "codes"}) {
      for (const auto& value : (*issued)["oauth"][list]) secrets.push_back(value.get<std::string>());
    }
    for (const auto& secret : secrets) {
      // find("") matches at position 0, so an empty value would always count as found.
      if (secret.empty()) continue;
      EXPECT_EQ(log.find(secret), std::string::npos) << "in the log: " << secret;
    }
  }

  ScopedSetting citizen_host_{"CitizenHostDev", kAddress};
  ScopedSetting professional_host_{"ProfessionalHostDev", kAddress};
  ScopedCredential environment_{"veltra_environment", std::nullopt};
  LoopbackService service_{{.kind = "identity", .address = kAddress, .port = kDevelopmentPort}};
  // Its client id and secret match the registration made in SetUp.
  OAuthManager manager_{"", kClientId, kSecret};
  std::vector<std::string> used_codes_;
};

TEST_F(OAuthServiceTest, SignInExchangesTheCodeAndRenewsWithItsRefreshToken) {
  // Both profiles must work against the same development service, and SCOPED_TRACE names the
  // profile in any failure.
  for (const UserType type : {UserType::ciudadano, UserType::profesional}) {
    SCOPED_TRACE(std::string(UserTypeName(type)));
    const std::string code = SignIn(type);
    // The service's codes carry characters that only survive percent-encoding.
    ASSERT_EQ(code.substr(0, 2), "c/");
    ASSERT_EQ(code.substr(18), "+x y=&%z");

    // Clears what the service recorded during sign-in, so that TokenRequests below sees only the
    // exchange.
    ASSERT_TRUE(service_.ClearRecords());
    const std::int64_t before = NowIn100ns();
    const auto token = manager_.ExchangeCode(code, kRedirect, type);
    ASSERT_TRUE(token.has_value());
    json requests = TokenRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(test::RecordedHeader(requests[0], "Content-Type"), "application/x-www-form-urlencoded");
    // The code is percent-encoded in lower case: "c/" becomes "c%2f", and "+x y=&%z" becomes
    // "%2bx%20y%3d%26%25z". The 16 random characters pass unchanged, so the expected body copies
    // them from code.
    EXPECT_EQ(requests[0]["body"], "grant_type=authorization_code&code=c%2f" + code.substr(2, 16) +
                                       "%2bx%20y%3d%26%25z&redirect_uri=" + kEncodedRedirect +
                                       "&client_id=kelvtst&client_secret=kelv_Secret_42");
    EXPECT_EQ(token->access_token.substr(0, 3), "at-");
    EXPECT_EQ(token->refresh_token.substr(0, 3), "rt-");
    EXPECT_EQ(token->token_type, "Bearer");
    EXPECT_EQ(token->expires_in, 3600);
    // Bracketing the call with two readings of NowIn100ns shows that obtained_at is stamped during
    // the exchange, in the same units.
    EXPECT_GE(token->obtained_at, before);
    EXPECT_LE(token->obtained_at, NowIn100ns());

    ASSERT_TRUE(service_.ClearRecords());
    const auto renewed = manager_.Refresh(token->refresh_token, type);
    ASSERT_TRUE(renewed.has_value());
    requests = TokenRequests();
    ASSERT_EQ(requests.size(), 1u);
    // The service's refresh tokens hold only characters that pass unencoded.
    EXPECT_EQ(requests[0]["body"], "grant_type=refresh_token&refresh_token=" +
                                       token->refresh_token +
                                       "&client_id=kelvtst&client_secret=kelv_Secret_42");
    EXPECT_NE(renewed->access_token, token->access_token);
    EXPECT_NE(renewed->refresh_token, token->refresh_token);  // the service rotates it
  }
  EXPECT_TRUE(LogHasLine("[INFO] Using DEVELOPMENT token endpoint (ciudadano)"));
  EXPECT_TRUE(LogHasLine("[INFO] Using DEVELOPMENT token endpoint (profesional)"));
  EXPECT_TRUE(LogHasLine(std::string("[INFO] Making HTTP POST request to ") + kAddress +
                         ":8082/trustedx-authserver/oauth/veltra/token"));
  // In the logged body the code and client secret are hidden, while grant_type, redirect_uri and
  // client_id stay readable.
  EXPECT_TRUE(LogHasLine(std::string("[INFO] Request body: grant_type=authorization_code") +
                         "&code=[REDACTED]&redirect_uri=" + kEncodedRedirect +
                         "&client_id=kelvtst&client_secret=[REDACTED]"));
  EXPECT_TRUE(LogHasLine("[INFO] Request body: grant_type=refresh_token&refresh_token=[REDACTED]"
                         "&client_id=kelvtst&client_secret=[REDACTED]"));
  EXPECT_TRUE(LogHasLine("[INFO] ✅ Successfully parsed OAuth token"));
  EXPECT_TRUE(LogHasLine("[INFO] ✅ Successfully refreshed OAuth token"));
  // 3600 seconds is 60 whole minutes.
  EXPECT_TRUE(LogHasLine("[INFO]    Token expires in: 3600 seconds (60 minutes)"));
  EXPECT_TRUE(LogHasLine("[INFO]    ✅ Refresh token received: [REDACTED]"));
  EXPECT_TRUE(LogHasLine("[INFO]    ✅ Refresh token maintained: [REDACTED]"));
  // Runs after both profiles, so every code and token from both rounds is checked.
  ExpectNoSecretInLog();
}

TEST_F(OAuthServiceTest, RecordFromEachAnswerShape) {
  // Contains "/" and a space, so the renewal body must show it as "rt-seeded%2frefresh%20token".
  const std::string kSeeded = "rt-seeded/refresh token";
  const struct {
    const char* what;
    bool renewal;
    json mode;
    // The answer's refresh token must equal this text. A null pointer only requires the "rt-"
    // prefix of a token the service minted.
    const char* refresh;  // nullptr: the one the service issued
    const char* token_type;
    std::int32_t expires_in;
    const char* line;
  } cases[] = {
      {"no refresh token", false, {{"mode", "no_refresh_token"}}, "", "Bearer", 3600,
       "[WARNING]    ⚠️ No refresh token in response (offline_access may not be supported)"},
      {"renewal without refresh token keeps the sent one", true, {{"mode", "no_refresh_token"}},
       "rt-seeded/refresh token", "Bearer", 3600, "[INFO]    ✅ Refresh token maintained: [REDACTED]"},
      {"renewal with an empty refresh token", true,
       {{"mode", "token_answer"}, {"set", {{"refresh_token", ""}}}}, "", "Bearer", 3600,
       "[WARNING]    ⚠️ No refresh token in refresh response"},
      {"no type and no lifetime", false,
       {{"mode", "token_answer"}, {"drop", {"token_type", "expires_in"}}}, nullptr, "Bearer", 3600,
       "[INFO]    Token expires in: 3600 seconds (60 minutes)"},
      {"empty type stays empty", false, {{"mode", "token_answer"}, {"set", {{"token_type", ""}}}},
       nullptr, "", 3600, "[INFO] ✅ Successfully parsed OAuth token"},
      {"fractional lifetime", true, {{"mode", "token_answer"}, {"set", {{"expires_in", 3599.9}}}},
       nullptr, "Bearer", 3599, "[INFO]    Token expires in: 3599 seconds (59 minutes)"},
      {"lifetime past 32 bits", false,
       {{"mode", "token_answer"}, {"set", {{"expires_in", 4294967296000LL}}}}, nullptr, "Bearer",
       2147483647, "[INFO]    Token expires in: 2147483647 seconds (35791394 minutes)"},
  };
  // The seeded refresh token is registered again on each pass, so every renewal case can send it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json mode = c.mode;
    mode["count"] = 1;
    ASSERT_TRUE(service_.Configure({{"oauth", {{"refresh_tokens", {kSeeded}}}}}));
    ASSERT_TRUE(service_.SetModes(json::array({mode})));
    // Sign-in runs before ClearRecords so that the checked request is the token request alone.
    // Renewals need no code.
    const std::string code = c.renewal ? "" : SignIn(UserType::profesional);
    ASSERT_TRUE(service_.ClearRecords());
    const auto token = c.renewal ? manager_.Refresh(kSeeded, UserType::ciudadano)
                                 : manager_.ExchangeCode(code, kRedirect, UserType::profesional);
    ASSERT_TRUE(token.has_value());
    if (c.renewal) {
      const json requests = TokenRequests();
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0]["body"],
                "grant_type=refresh_token&refresh_token=rt-seeded%2frefresh%20token"
                "&client_id=kelvtst&client_secret=kelv_Secret_42");
    }
    EXPECT_EQ(token->access_token.substr(0, 3), "at-");
    // Cases 2 and 3 tell an absent refresh token apart from an empty one. Absent keeps the token
    // that was sent, while "" gives an empty token and a warning.
    if (c.refresh != nullptr) {
      EXPECT_EQ(token->refresh_token, c.refresh);
    } else {
      EXPECT_EQ(token->refresh_token.substr(0, 3), "rt-");
    }
    EXPECT_EQ(token->token_type, c.token_type);
    // 3599.9 becomes 3599, and 3599 / 60 gives 59 minutes. 4294967296000 does not fit in 32 bits
    // and becomes 2147483647, which logs as 35791394 minutes.
    EXPECT_EQ(token->expires_in, c.expires_in);
    EXPECT_TRUE(LogHasLine(c.line)) << c.line;
  }
  ExpectNoSecretInLog();
}

TEST_F(OAuthServiceTest, EveryFailureGivesNoRecord) {
  const struct {
    const char* what;
    bool renewal;
    json modes;
    const char* secret;  // the client secret the manager sends
    // LogHasLineMatching runs regex_match on everything after the first "] ", so each pattern must
    // cover the level tag and the whole message.
    std::vector<std::string> lines;  // patterns of whole log messages
    // A single HTTP answer, even an error or a broken body, stops the manager after one request.
    // Only a reset connection makes it try at least three strategies.
    bool every_strategy;  // false: the first HTTP answer ends the strategy loop
  } cases[] = {
      {"lifetime as a string", false, json::array({{{"mode", "wrong_types"}}}), kSecret,
       {R"(\[ERROR\] Failed to parse JSON response: \[json.exception.type_error.302\] type must )"
        R"(be number, but is string)",
        R"(\[ERROR\] Response was: \{)"},
       false},
      {"null refresh token", true,
       json::array({{{"mode", "token_answer"}, {"set", {{"refresh_token", nullptr}}}}}), kSecret,
       {R"(\[ERROR\] Failed to parse JSON refresh response: \[json.exception.type_error.302\] )"
        R"(type must be string, but is null)"},
       false},
      {"invalid_grant", false, json::array({{{"mode", "invalid_grant"}}}), kSecret,
       {R"(\[ERROR\] No access_token in response)"}, false},
      {"refresh with invalid_grant", true, json::array({{{"mode", "invalid_grant"}}}), kSecret,
       {R"(\[ERROR\] No access_token in refresh response)"}, false},
      {"wrong client secret", false, json::array(), "wrong_secret",
       {R"(\[ERROR\] No access_token in response)"}, false},
      {"HTML error page", false, json::array({{{"mode", "html_error"}}}), kSecret,
       {R"(\[ERROR\] Failed to parse JSON response: \[json.exception.parse_error.101\] .*)",
        R"(\[ERROR\] Response was: \(\d+ bytes that are not JSON, not shown\))"},
       false},
      {"cut-off answer", true, json::array({{{"mode", "cut_off"}}}), kSecret,
       {R"(\[ERROR\] Failed to parse JSON refresh response: \[json.exception.parse_error.101\] )"
        R"(parse error at line 1, column \d+: syntax error while parsing value - invalid )"
        R"(string: missing closing quote)",
        R"(\[ERROR\] Response was: \(\d+ bytes that are not JSON, not shown\))"},
       false},
      {"reset connection", false,
       json::array({{{"mode", "reset"}, {"path", kTokenPath}}}), kSecret,
       {R"(\[ERROR\] All HTTP POST strategies failed for 127\.0\.9\.1 - possible network/DNS )"
        R"(issue \(VPN disconnect, corporate proxy change, firewall blocking direct traffic\))",
        R"(\[WARNING\] WPAD_AUTOMATIC failed with .*, trying next strategy: )"
        R"(MACHINE_WINHTTP_PROXY)",
        R"(\[ERROR\] Failed to exchange authorization code)"},
       true},
  };
  const std::string kSeeded = "rt-seeded-failures";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(service_.Configure({{"oauth", {{"refresh_tokens", {kSeeded}}}}}));
    // Sign-in happens before the case's modes are set, so the authorization endpoint still answers
    // normally.
    const std::string code = c.renewal ? "" : SignIn(UserType::ciudadano);
    ASSERT_TRUE(service_.SetModes(c.modes));
    ASSERT_TRUE(service_.ClearRecords());
    // A fresh manager per case lets "wrong client secret" send "wrong_secret" to a service that
    // was registered with kSecret.
    OAuthManager manager("", kClientId, c.secret);
    const auto token = c.renewal ? manager.Refresh(kSeeded, UserType::ciudadano)
                                 : manager.ExchangeCode(code, kRedirect, UserType::ciudadano);
    EXPECT_FALSE(token.has_value());
    for (const auto& line : c.lines) EXPECT_TRUE(test::LogHasLineMatching(line)) << line;
    const size_t requests = TokenRequests().size();
    // The reset mode is limited to the token path, and every strategy that was tried reaches the
    // service and is recorded.
    if (c.every_strategy) {
      EXPECT_GE(requests, 3u);
    } else {
      EXPECT_EQ(requests, 1u);
    }
    // Clears the modes so they do not affect the next case's sign-in.
    ASSERT_TRUE(service_.SetModes(json::array()));
  }
  // A code is good once.
  const std::string code = SignIn(UserType::ciudadano);
  EXPECT_TRUE(manager_.ExchangeCode(code, kRedirect, UserType::ciudadano).has_value());
  // The second exchange of the same code gets no record, because the service accepts each code
  // only once.
  EXPECT_FALSE(manager_.ExchangeCode(code, kRedirect, UserType::ciudadano).has_value());
  ExpectNoSecretInLog();
}

// The authorization endpoint's modes, which the sign-in window's tests drive.
TEST_F(OAuthServiceTest, AuthorizationEndpointAnswersAndModes) {
  const struct {
    const char* what;
    json modes;
    const char* client_id;
    const char* redirect;
    DWORD status;
    bool code;
    const char* state;  // "same", "other" or "none"
    const char* in_location;
    const char* in_body;
  } cases[] = {
      {"redirect", json::array(), kClientId, kRedirect, 302, true, "same", "", ""},
      {"login form", json::array({{{"mode", "login_form"}}}), kClientId, kRedirect, 200, false,
       "none", "", "<input type=\"password\" name=\"password\">"},
      {"denied", json::array({{{"mode", "deny"}}}), kClientId, kRedirect, 302, false, "same",
       "error=access_denied", ""},
      {"wrong state", json::array({{{"mode", "wrong_state"}}}), kClientId, kRedirect, 302, true,
       "other", "", ""},
      {"no state", json::array({{{"mode", "no_state"}}}), kClientId, kRedirect, 302, true, "none",
       "", ""},
      {"unknown client", json::array(), "other", kRedirect, 400, false, "none", "",
       "unknown client_id"},
      {"unregistered redirect", json::array(), kClientId, "https://evil.example/cb", 400, false,
       "none", "", "redirect_uri is not registered"},
  };
  // Each case uses its own manager, so the client id sent can differ from the one registered in
  // SetUp.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(service_.SetModes(c.modes));
    OAuthManager manager("", c.client_id, kSecret);
    // The login hint is empty here, since only the endpoint's answer is being tested.
    const std::string url = manager.BuildAuthorizationUrl(UserType::ciudadano, c.redirect, "es", "");
    const test::ServiceAnswer answer = Authorize(url);
    EXPECT_EQ(answer.status, c.status);
    if (c.status == 302) {
      // Every 302 must go to the registered redirect with a query and must set the sign-in session
      // cookie.
      EXPECT_EQ(answer.location.rfind(std::string(kRedirect) + "?", 0), 0u) << answer.location;
      EXPECT_EQ(answer.set_cookie.rfind("KELVARO_IDP_SESSION=", 0), 0u) << answer.set_cookie;
    } else {
      EXPECT_EQ(answer.location, "");
    }
    // An empty Location has no "?", so the code and state both read as absent for the 200 and 400
    // answers.
    EXPECT_EQ(QueryParameter(answer.location, "code").has_value(), c.code);
    const auto state = QueryParameter(answer.location, "state");
    if (std::string(c.state) == "none") {
      EXPECT_FALSE(state.has_value());
    } else {
      ASSERT_TRUE(state.has_value());
      // "same" requires the returned state to equal the one sent, and "other" requires it to
      // differ.
      EXPECT_EQ(*state == QueryParameter(url, "state"), std::string(c.state) == "same");
    }
    // An empty in_location or in_body is found at position 0, so these checks pass for cases that
    // expect nothing.
    EXPECT_NE(answer.location.find(c.in_location), std::string::npos) << answer.location;
    EXPECT_NE(answer.body.find(c.in_body), std::string::npos) << answer.body;
  }
}

}  // namespace
}  // namespace kelvaro
