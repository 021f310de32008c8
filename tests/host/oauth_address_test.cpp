// The authorization address of each profile and environment, and the token endpoint, with the
// host settings and the "veltra_environment" credential of the prefix.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "host/oauth_manager.h"
#include "oauth_log_lines.h"
#include "scoped_prefix_state.h"

namespace kelvaro {
namespace {

using test::LogHasLine;
using test::ScopedCredential;
using test::ScopedSetting;

// In the address the redirect is percent-encoded with lower-case hex, as
// "kelvaro-test%3a%2f%2foauth%2fcallback", the same form the client id "kelv:1/x" takes as
// "kelv%3a1%2fx".
constexpr char kRedirect[] = "kelvaro-test://oauth/callback";

// The hosts of the four settings, as an installation would give them.
class OAuthAddressTest : public ::testing::Test {
 protected:
  // Each test starts with all four hosts set; a test that needs one missing overrides it in its
  // own scope.
  ScopedSetting citizen_prod_{"CitizenHostProd", "ciudadano.veltra.test"};
  ScopedSetting citizen_dev_{"CitizenHostDev", "ciudadano-desa.veltra.test"};
  ScopedSetting professional_prod_{"ProfessionalHostProd", "profesional.veltra.test"};
  ScopedSetting professional_dev_{"ProfessionalHostDev", "profesional-desa.veltra.test"};
};

// Puts a backslash before every regex metacharacter ($& stands for the matched character), so
// "a.b" becomes "a\.b" and "{STATE}" becomes "\{STATE\}", letting the expected address be matched
// literally.
std::string Escaped(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

TEST_F(OAuthAddressTest, AddressOfEachProfileAndEnvironment) {
  // The two tails differ only in acr_values; the scope is given already encoded with upper-case
  // hex, and the empty hint still leaves "login_hint=" in place.
  const std::string citizen_tail =
      "trustedx-authserver/oauth/veltra?client_id=kelv%3a1%2fx&response_type=code"
      "&redirect_uri=kelvaro-test%3a%2f%2foauth%2fcallback"
      "&scope=urn%3Aveltra%3Aidentity%3Aglobal+urn%3Asafelayer%3Aeidas%3Asign%3Aidentity%3Aprofile"
      "+urn%3Asafelayer%3Aeidas%3Asign%3Aidentity%3Aregister"
      "&acr_values=urn%3Asafelayer%3Atws%3Apolicies%3Aauthentication%3Aflow%3Adrovi"
      "%7Curn%3Asafelayer%3Atws%3Apolicies%3Aauthentication%3Aflow%3Avxmobileid%3Acitizen"
      "&state={STATE}&ui_locales=es-ES&login_hint=&app_version=1.4.2&app_platform=windows"
      "&app_arch=x64";
  const std::string professional_tail =
      "trustedx-authserver/oauth/veltra?client_id=kelv%3a1%2fx&response_type=code"
      "&redirect_uri=kelvaro-test%3a%2f%2foauth%2fcallback"
      "&scope=urn%3Aveltra%3Aidentity%3Aglobal+urn%3Asafelayer%3Aeidas%3Asign%3Aidentity%3Aprofile"
      "+urn%3Asafelayer%3Aeidas%3Asign%3Aidentity%3Aregister"
      "&acr_values=urn%3Aveltra%3Aauthentication%3Aflow%3Adrov_otp"
      "%7Curn%3Asafelayer%3Atws%3Apolicies%3Aauthentication%3Aflow%3Avxmobileid%3Aprof"
      "&state={STATE}&ui_locales=es-ES&login_hint=&app_version=1.4.2&app_platform=windows"
      "&app_arch=x64";
  const struct {
    std::optional<std::string> environment;
    UserType type;
    std::string domain;
    // A reference is enough here, since both tails outlive the loop that reads the cases.
    const std::string& tail;
    const char* domain_line;
    const char* host;
    std::uint16_t port;
    const char* endpoint_line;
  } cases[] = {
      {"prod", UserType::ciudadano, "https://ciudadano.veltra.test/", citizen_tail,
       "Using PRODUCTION OAuth domain (ciudadano)", "ciudadano.veltra.test", 443,
       "Using PRODUCTION token endpoint (ciudadano)"},
      {"prod", UserType::profesional, "https://profesional.veltra.test/", professional_tail,
       "Using PRODUCTION OAuth domain (profesional)", "profesional.veltra.test", 443,
       "Using PRODUCTION token endpoint (profesional)"},
      {"desa", UserType::ciudadano, "https://ciudadano-desa.veltra.test:8082/", citizen_tail,
       "Using DEVELOPMENT OAuth domain (ciudadano)", "ciudadano-desa.veltra.test", 8082,
       "Using DEVELOPMENT token endpoint (ciudadano)"},
      {std::nullopt, UserType::profesional, "https://profesional-desa.veltra.test:8082/",
       professional_tail, "Using DEVELOPMENT OAuth domain (profesional)",
       "profesional-desa.veltra.test", 8082, "Using DEVELOPMENT token endpoint (profesional)"},
      // Production only for exactly "prod".
      {"Prod", UserType::ciudadano, "https://ciudadano-desa.veltra.test:8082/", citizen_tail,
       "Using DEVELOPMENT OAuth domain (ciudadano)", "ciudadano-desa.veltra.test", 8082,
       "Using DEVELOPMENT token endpoint (ciudadano)"},
      {"prod ", UserType::profesional, "https://profesional-desa.veltra.test:8082/",
       professional_tail, "Using DEVELOPMENT OAuth domain (profesional)",
       "profesional-desa.veltra.test", 8082, "Using DEVELOPMENT token endpoint (profesional)"},
  };
  // The second argument is the client id that appears encoded in every address; the other two
  // never show up in them.
  OAuthManager manager("", "kelv:1/x", "not-used");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment.value_or("(no entry)") + " " + std::string(UserTypeName(c.type)));
    // Sets the environment entry for this case; no entry means development.
    ScopedCredential environment("veltra_environment", c.environment);

    const std::string url = manager.BuildAuthorizationUrl(c.type, kRedirect, "es-ES", "");
    std::string pattern = Escaped(c.domain + c.tail);
    // The escaped placeholder "\{STATE\}" is 9 characters long; it is replaced by 32 lower-case
    // hex digits, because the state is fresh on every call.
    pattern.replace(pattern.find(R"(\{STATE\})"), 9, "[0-9a-f]{32}");
    // regex_match needs the whole address to fit, so any extra or missing parameter fails the
    // case.
    EXPECT_TRUE(std::regex_match(url, std::regex(pattern))) << url;
    EXPECT_TRUE(LogHasLine(std::string("[INFO] ") + c.domain_line));
    EXPECT_TRUE(LogHasLine("[INFO] Authorization URL: " + url));

    const OAuthManager::TokenEndpoint endpoint = OAuthManager::GetTokenEndpoint(c.type);
    // Widens the ASCII host one byte per character to compare it with the wide endpoint host.
    EXPECT_EQ(endpoint.host, std::wstring(c.host, c.host + strlen(c.host)));
    // Production gives port 443 with no port in the address; development gives 8082 and writes
    // ":8082" after the host.
    EXPECT_EQ(endpoint.port, c.port);
    EXPECT_TRUE(LogHasLine(std::string("[INFO] ") + c.endpoint_line));
  }
  // After the loop the log holds this line, with an empty hint shown as "(empty)".
  EXPECT_TRUE(LogHasLine(
      "[INFO] Generating OAuth authorization URL with locale=es-ES, login_hint=(empty)"));
}

TEST_F(OAuthAddressTest, EveryAddressHasItsOwnStateAndCarriesTheHint) {
  ScopedCredential environment("veltra_environment", std::nullopt);
  OAuthManager manager("", "kelvtst", "not-used");
  // The state sits between two parameters, so the trailing "&" makes the capture exactly 32 hex
  // digits.
  const std::regex state_parameter("&state=([0-9a-f]{32})&");
  std::smatch first, second;
  const std::string a = manager.BuildAuthorizationUrl(UserType::ciudadano, kRedirect, "eu", "12345678Z");
  const std::string b = manager.BuildAuthorizationUrl(UserType::ciudadano, kRedirect, "eu", "12345678Z");
  ASSERT_TRUE(std::regex_search(a, first, state_parameter)) << a;
  ASSERT_TRUE(std::regex_search(b, second, state_parameter)) << b;
  // Two addresses built in a row with identical arguments must still carry different states.
  EXPECT_NE(first[1].str(), second[1].str());
  // The hint appears unencoded, right after the locale.
  EXPECT_NE(a.find("&ui_locales=eu&login_hint=12345678Z&app_version="), std::string::npos) << a;
  EXPECT_TRUE(LogHasLine(
      "[INFO] Generating OAuth authorization URL with locale=eu, login_hint=12345678Z"));
}

TEST_F(OAuthAddressTest, NoAddressAndNoEndpointWithoutTheHostSetting) {
  ScopedCredential environment("veltra_environment", std::nullopt);
  // With no environment entry the citizen profile uses the development host, which is now absent.
  ScopedSetting no_host("CitizenHostDev", std::nullopt);
  OAuthManager manager("", "kelvtst", "not-used");
  EXPECT_EQ(manager.BuildAuthorizationUrl(UserType::ciudadano, kRedirect, "es", ""), "");
  EXPECT_TRUE(OAuthManager::GetTokenEndpoint(UserType::ciudadano).host.empty());
  EXPECT_TRUE(LogHasLine(
      "[ERROR] OAuthManager::GetOAuthDomain - setting CitizenHostDev is empty: the ciudadano "
      "service cannot be reached"));
  EXPECT_TRUE(LogHasLine(
      "[ERROR] OAuthManager::BuildAuthorizationUrl - no service address: no authorization URL"));
  // The exchange fails too, since it needs the same token endpoint.
  EXPECT_FALSE(manager.ExchangeCode("code", kRedirect, UserType::ciudadano).has_value());
  EXPECT_TRUE(LogHasLine("[ERROR] Failed to exchange authorization code"));
  // The other profile still has its address.
  EXPECT_NE(manager.BuildAuthorizationUrl(UserType::profesional, kRedirect, "es", ""), "");
}

}  // namespace
}  // namespace kelvaro
