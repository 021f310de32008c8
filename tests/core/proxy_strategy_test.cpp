// The strategy list from the user's Internet Options and the request loop over it, against the
// loopback identity service, proxy and script server. These tests write the prefix's Internet
// Options (lock "internet_settings"). Address 127.0.4.2, and 127.0.4.102 for the proxy: Wine
// sends no CONNECT to a proxy whose host text equals the server's.
#include "core/proxy_strategy.h"

#include <gtest/gtest.h>

#include "core/encoding.h"
#include "core/veltra_api_client.h"
#include "core/winhttp_handle.h"
#include "support/internet_settings.h"
#include "support/log_lines.h"
#include "support/loopback_service.h"

namespace kelvaro {
namespace {

using nlohmann::json;
using test::InternetSettingsOverride;
using test::LogCursor;
using test::LoopbackService;

constexpr char kAddress[] = "127.0.4.2";
constexpr wchar_t kHost[] = L"127.0.4.2";
constexpr char kProxyAddress[] = "127.0.4.102";
constexpr wchar_t kUsersMe[] = L"/trustedx-resources/openid/v1/users/me";
// Nothing listens on port 1 of the test addresses.
constexpr char kDeadProxy[] = "127.0.4.2:1";

std::vector<std::string> Names(const std::vector<ProxyStrategy>& list) {
  std::vector<std::string> names;
  for (const auto& s : list) names.push_back(s.name);
  return names;
}

// Index of the first message containing `text` at or after `from`, or -1.
int Find(const std::vector<std::string>& messages, const std::string& text, int from = 0) {
  for (int i = from; i < static_cast<int>(messages.size()); ++i) {
    if (messages[i].find(text) != std::string::npos) return i;
  }
  return -1;
}

TEST(BuildProxyStrategies, ListFollowsTheUserInternetOptions) {
  const std::vector<std::string> always = {"WPAD_AUTOMATIC", "MACHINE_WINHTTP_PROXY", "DIRECT"};
  {
    InternetSettingsOverride settings({});
    ASSERT_TRUE(settings.Applied());
    LogCursor log;
    const auto list = BuildProxyStrategies();
    EXPECT_EQ(Names(list), always);
    EXPECT_TRUE(log.Contains("  [Proxy] User Internet Options: no proxy configured (direct)"));
    EXPECT_EQ(list[0].access_type, 4u);
    EXPECT_EQ(list[1].access_type, 0u);
    EXPECT_EQ(list[2].access_type, 1u);
  }
  {
    InternetSettingsOverride settings({.auto_detect = true});
    LogCursor log;
    EXPECT_EQ(Names(BuildProxyStrategies()), always);
    EXPECT_FALSE(log.Contains("no proxy configured"));
  }
  {
    InternetSettingsOverride settings({.proxy = "10.0.0.1:8080"});
    const auto list = BuildProxyStrategies();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "USER_MANUAL_PROXY(10.0.0.1:8080)");
    EXPECT_EQ(list[0].access_type, 3u);
    EXPECT_EQ(list[0].proxy, L"10.0.0.1:8080");
    EXPECT_EQ(list[0].bypass, L"");
    EXPECT_FALSE(list[0].resolve_per_request);
  }
  {
    InternetSettingsOverride settings(
        {.proxy = "10.0.0.1:8080", .bypass = "<local>;*.veltra.test", .pac_url = "http://pac.test/p.pac"});
    const auto list = BuildProxyStrategies();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].bypass, L"<local>;*.veltra.test");
    EXPECT_EQ(list[1].name, "USER_PAC(http://pac.test/p.pac)");
    EXPECT_EQ(list[1].access_type, 1u);
    EXPECT_TRUE(list[1].resolve_per_request);
    EXPECT_EQ(list[1].pac_url, L"http://pac.test/p.pac");
    EXPECT_EQ(list[1].proxy, L"");
    const auto names = Names(list);
    EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end()), always);
  }
}

class StrategyLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service_.Ready()); }
  std::optional<std::string> GetUsersMe(std::uint16_t port) {
    return VeltraApiClient::SendRequest(L"GET", kHost, port, kUsersMe, "", test::kDefaultToken);
  }
  LoopbackService service_{{.kind = "identity", .address = kAddress}};
};

// The user's proxy is the first route: the request goes through its tunnel.
TEST_F(StrategyLoopTest, UserManualProxyCarriesTheRequest) {
  LoopbackService proxy_({.kind = "proxy", .address = kProxyAddress});
  ASSERT_TRUE(proxy_.Ready());
  const std::string proxy = kProxyAddress + std::string(":") + std::to_string(proxy_.Port());
  InternetSettingsOverride settings({.proxy = proxy});
  LogCursor log;
  const auto answer = GetUsersMe(service_.Port());
  ASSERT_TRUE(answer) << log.Text();
  EXPECT_TRUE(log.Contains("HTTP GET succeeded with strategy: USER_MANUAL_PROXY(" + proxy + ")"));
  // Wine sometimes opens a second tunnel for the same request when the machine is busy; every
  // one of them must lead to the service.
  const json tunnels = proxy_.Records();
  ASSERT_GE(tunnels.size(), 1u);
  for (const auto& tunnel : tunnels) {
    EXPECT_EQ(tunnel["method"], "CONNECT");
    EXPECT_EQ(tunnel["path"], kAddress + std::string(":") + std::to_string(service_.Port()));
  }
  const json requests = service_.Records();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/trustedx-resources/openid/v1/users/me");
}

// Each strategy in order: a dead manual proxy, then the script (which resolves; the request
// then goes on as the script said, which Wine does not apply, so it arrives directly).
TEST_F(StrategyLoopTest, DeadManualProxyMovesOnToTheScript) {
  LoopbackService pac_({.kind = "pac", .address = kAddress});
  ASSERT_TRUE(pac_.Ready());
  const std::uint16_t unused_proxy_port = 3128;
  ASSERT_TRUE(pac_.Configure({{"script", "function FindProxyForURL(url, host) { return \"PROXY " +
                                             std::string(kProxyAddress) + ":" + std::to_string(unused_proxy_port) +
                                             "\"; }"}}));
  const std::string pac_url = pac_.BaseUrl() + "/proxy.pac";
  InternetSettingsOverride settings({.proxy = kDeadProxy, .pac_url = pac_url});
  LogCursor log;
  const auto answer = GetUsersMe(service_.Port());
  ASSERT_TRUE(answer) << log.Text();
  const auto messages = log.Messages();
  const int first = Find(messages, "with proxy strategy: USER_MANUAL_PROXY(127.0.4.2:1)");
  const int moved = Find(messages, "USER_MANUAL_PROXY(127.0.4.2:1) failed with CANNOT_CONNECT, trying next strategy: USER_PAC(" + pac_url + ")", first);
  const int resolved = Find(messages, "  [Proxy] PAC resolved proxy: 127.0.4.102:3128", moved);
  const int done = Find(messages, "HTTP GET succeeded with strategy: USER_PAC(" + pac_url + ")", resolved);
  EXPECT_GE(first, 0) << log.Text();
  EXPECT_GT(moved, first);
  EXPECT_GT(resolved, moved);
  EXPECT_GT(done, resolved);
  EXPECT_EQ(service_.Records().size(), 1u);
}

// A script that cannot be fetched moves on to automatic detection, the machine's setting and a
// direct connection, in that order.
TEST_F(StrategyLoopTest, MissingScriptMovesOnToTheAutomaticStrategies) {
  LoopbackService pac_({.kind = "pac", .address = kAddress});
  ASSERT_TRUE(pac_.Ready());
  const std::string pac_url = pac_.BaseUrl() + "/missing.pac";
  InternetSettingsOverride settings({.pac_url = pac_url});
  LogCursor log;
  const auto answer = GetUsersMe(service_.Port());
  ASSERT_TRUE(answer) << log.Text();
  const auto messages = log.Messages();
  const int pac = Find(messages, "USER_PAC(" + pac_url + ") failed with UNABLE_TO_DOWNLOAD_SCRIPT (PAC download failed), trying next strategy: WPAD_AUTOMATIC");
  EXPECT_GE(pac, 0) << log.Text();
  EXPECT_GE(Find(messages, "HTTP GET succeeded with strategy: ", pac), 0);
}

// A refused connection on every strategy tries all of them and ends with the summary line.
TEST_F(StrategyLoopTest, RefusedPortTriesEveryStrategy) {
  InternetSettingsOverride settings({.proxy = kDeadProxy});
  LogCursor log;
  EXPECT_FALSE(GetUsersMe(1));
  const auto messages = log.Messages();
  int at = 0;
  for (const char* name : {"USER_MANUAL_PROXY(127.0.4.2:1)", "WPAD_AUTOMATIC", "MACHINE_WINHTTP_PROXY", "DIRECT"}) {
    at = Find(messages, std::string("with proxy strategy: ") + name, at);
    EXPECT_GE(at, 0) << name << "\n" << log.Text();
    if (at < 0) return;
  }
  EXPECT_GE(Find(messages, "All HTTP GET proxy strategies failed for 127.0.4.2 - possible network/DNS issue "
                           "(VPN disconnect, corporate proxy change, firewall blocking direct traffic)", at), 0);
}

// A status other than 200 ends the request at the first strategy: the server was reached. The
// same when the refusal's body is cut off on the way: the status decides.
TEST_F(StrategyLoopTest, AnswerOtherThan200EndsAtTheFirstStrategy) {
  InternetSettingsOverride settings({});
  for (const char* mode : {"respond", "truncated"}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(service_.ClearRecords());
    ASSERT_TRUE(service_.SetModes(json::array({{{"mode", mode}, {"status", 401}, {"body", "{\"error\""}}})));
    LogCursor log;
    EXPECT_FALSE(GetUsersMe(service_.Port()));
    EXPECT_TRUE(log.Contains("  HTTP request failed with status: 401")) << log.Text();
    EXPECT_TRUE(log.Contains("GET failed with non-retryable error after strategy WPAD_AUTOMATIC: UNKNOWN(0)"));
    EXPECT_FALSE(log.Contains("with proxy strategy: MACHINE_WINHTTP_PROXY"));
    EXPECT_EQ(service_.Records().size(), 1u);
  }
}

}  // namespace
}  // namespace kelvaro
