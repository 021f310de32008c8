// The text pieces of the OAuth client that need no service: percent-encoding, the address's
// composition, the random state, the application information, reading token answers and what
// the log shows in place of bodies and answers.
#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <set>
#include <string>

#include "host/app_info.h"
#include "host/authorization_url.h"
#include "host/oauth_log_redaction.h"
#include "host/oauth_manager.h"
#include "host/oauth_state.h"
#include "host/token_answer.h"
#include "support/test_env.h"

namespace kelvaro {
namespace {

// Each byte outside A-Z, a-z, 0-9 and "-._~" becomes "%" plus two lower-case hex digits. "ñ" is
// two UTF-8 bytes, giving "%c3%b1". A "%" is itself escaped, so "%41" gives "%2541" and is not
// taken as an escape.
TEST(OAuthUrlEncodeTest, EscapesEveryByteButUnreservedAsciiInLowerCase) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {" ", "%20"},
      {"/", "%2f"},
      {":", "%3a"},
      {"ñ", "%c3%b1"},
      {"a+b=c&d", "a%2bb%3dc%26d"},
      {"https://x/cb?a=1", "https%3a%2f%2fx%2fcb%3fa%3d1"},
      {std::string("\0\x7f\xff", 3), "%00%7f%ff"},
      {"%41", "%2541"},
  };
  // The three-byte case is built with an explicit length, so its NUL byte is encoded as "%00" and
  // not lost.
  for (const auto& c : cases) EXPECT_EQ(OAuthManager::UrlEncode(c.in), c.out) << c.in;
}

// The domain's trailing "/" is not doubled. Caller values are encoded in lower case, while the
// fixed scope and acr_values texts keep their upper-case escapes.
TEST(AuthorizationUrlTest, ComposesTheFixedOrderAndEncodesEveryCallerValue) {
  const AppInfo app{"1.4.2", "windows", "x64"};
  AuthorizationUrlParts parts;
  parts.domain = "https://login.example:8082/";
  parts.client_id = "client:1/a";
  parts.redirect_uri = "kelvaro://oauth/callback";
  parts.state = "00112233445566778899aabbccddeeff";
  parts.locale = "es&prompt=none";
  // The "&prompt=none" and "&acr_values=" inside caller values are encoded, so they stay part of
  // one parameter and add none.
  parts.login_hint = "12345678Z&acr_values=x y";
  parts.app = &app;
  parts.user_type = UserType::profesional;
  EXPECT_EQ(ComposeAuthorizationUrl(parts),
            "https://login.example:8082/trustedx-authserver/oauth/veltra"
            "?client_id=client%3a1%2fa"
            "&response_type=code"
            "&redirect_uri=kelvaro%3a%2f%2foauth%2fcallback"
            "&scope=urn%3Aveltra%3Aidentity%3Aglobal"
            "+urn%3Asafelayer%3Aeidas%3Asign%3Aidentity%3Aprofile"
            "+urn%3Asafelayer%3Aeidas%3Asign%3Aidentity%3Aregister"
            "&acr_values=urn%3Aveltra%3Aauthentication%3Aflow%3Adrov_otp"
            "%7Curn%3Asafelayer%3Atws%3Apolicies%3Aauthentication%3Aflow%3Avxmobileid%3Aprof"
            "&state=00112233445566778899aabbccddeeff"
            "&ui_locales=es%26prompt%3dnone"
            "&login_hint=12345678Z%26acr_values%3dx%20y"
            "&app_version=1.4.2&app_platform=windows&app_arch=x64");

  // Ordinary languages pass unchanged, and an empty hint still sends the parameter.
  for (const char* locale : {"es", "eu", "es-ES"}) {
    parts.locale = locale;
    parts.login_hint = "";
    const std::string url = ComposeAuthorizationUrl(parts);
    // An empty login hint still yields "&login_hint=", followed directly by app_version.
    EXPECT_NE(url.find(std::string("&ui_locales=") + locale + "&login_hint=&app_version="),
              std::string::npos)
        << url;
  }
}

TEST(AuthorizationUrlTest, CitizenAndProfessionalHaveTheirOwnAuthenticationContext) {
  EXPECT_EQ(AcrValuesFor(UserType::ciudadano),
            "urn%3Asafelayer%3Atws%3Apolicies%3Aauthentication%3Aflow%3Adrovi"
            "%7Curn%3Asafelayer%3Atws%3Apolicies%3Aauthentication%3Aflow%3Avxmobileid%3Acitizen");
  EXPECT_EQ(AcrValuesFor(UserType::profesional),
            "urn%3Aveltra%3Aauthentication%3Aflow%3Adrov_otp"
            "%7Curn%3Asafelayer%3Atws%3Apolicies%3Aauthentication%3Aflow%3Avxmobileid%3Aprof");
  // Only 1 is the professional profile.
  EXPECT_EQ(AcrValuesFor(static_cast<UserType>(7)), AcrValuesFor(UserType::ciudadano));
}

TEST(OAuthStateTest, FreshThirtyTwoLowerHexDigitsEveryTime) {
  const std::regex hex32("[0-9a-f]{32}");
  std::set<std::string> seen;
  // Fifty calls must give fifty different 32-digit lower-case hex strings.
  for (int i = 0; i < 50; ++i) {
    const auto state = MakeOAuthState();
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(std::regex_match(*state, hex32)) << *state;
    seen.insert(*state);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(OAuthStateTest, NoStateWhenTheRandomSourceFails) {
  // A source reporting failure gives no state, and so does an empty RandomFill.
  EXPECT_FALSE(MakeOAuthState([](std::uint8_t*, std::size_t) { return false; }).has_value());
  EXPECT_FALSE(MakeOAuthState(RandomFill{}).has_value());
  // The bytes given become the digits, high nibble first.
  const auto state = MakeOAuthState([](std::uint8_t* out, std::size_t size) {
    // The expected digits f0 through ff show that exactly 16 bytes are asked for, which is 32 hex
    // digits.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(0xf0 + i);
    return true;
  });
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(*state, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
}

// The version is the text before the first "+": "1.0+a+b" gives "1.0". An empty result, as for
// "+37", "+" or "", gives "unknown".
TEST(AppInfoTest, VersionIsTheProductVersionBeforeItsFirstPlus) {
  const struct {
    const wchar_t* product;
    const char* version;
  } cases[] = {
      {L"1.4.2+37", "1.4.2"}, {L"2.0.0", "2.0.0"},  {L"1.0+a+b", "1.0"},
      {L"+37", "unknown"},    {L"", "unknown"},     {L"+", "unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppVersionFromProductVersion(c.product), c.version);
  }
}

// The test executable's own version resource is read. ProcessAppInfo must return the same object
// on every call, while ReadAppInfo reads the resource again.
TEST(AppInfoTest, ReadsTheRunningExecutablesVersionResourceOnce) {
  const AppInfo& info = ProcessAppInfo();
  EXPECT_EQ(info.version, "1.4.2");
  EXPECT_EQ(info.platform, "windows");
  EXPECT_EQ(info.arch, "x64");
  EXPECT_EQ(&ProcessAppInfo(), &info);
  EXPECT_EQ(ReadAppInfo().version, "1.4.2");
}

TEST(AppInfoTest, UnknownVersionForAFileWithoutVersionResource) {
  const std::wstring path = test::TempFolder() + L"no_version_resource.txt";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // 13 is the length of "MZ not really". The file only looks like an executable and has no version
  // resource.
  WriteFile(file, "MZ not really", 13, &written, nullptr);
  CloseHandle(file);
  EXPECT_EQ(ReadAppInfoFromFile(path).version, "unknown");
  // A path that does not exist also gives "unknown".
  EXPECT_EQ(ReadAppInfoFromFile(test::TempFolder() + L"missing.exe").version, "unknown");
  DeleteFileW(path.c_str());
}

// A missing refresh_token takes the supplied default, but an explicit "" stays empty. token_type
// defaults to "Bearer" and expires_in to 3600. Lifetimes are cut toward zero and clamped to the
// int32 range: 4294967596 gives 2147483647, not the 300 that wrapping would give.
TEST(TokenAnswerTest, MembersAndTheirDefaults) {
  const struct {
    const char* body;
    const char* refresh_default;
    const char* access, *refresh, *type;
    std::int32_t expires;
  } cases[] = {
      {R"({"access_token":"A","refresh_token":"R","token_type":"bearer","expires_in":300})", "",
       "A", "R", "bearer", 300},
      {R"({"access_token":"A"})", "", "A", "", "Bearer", 3600},
      {R"({"access_token":"A"})", "OLD", "A", "OLD", "Bearer", 3600},
      {R"({"access_token":"A","refresh_token":""})", "OLD", "A", "", "Bearer", 3600},
      {R"({"access_token":"A","token_type":""})", "", "A", "", "", 3600},
      {R"({"access_token":"","expires_in":10})", "", "", "", "Bearer", 10},
      {R"({"access_token":"A","expires_in":3599.9})", "", "A", "", "Bearer", 3599},
      {R"({"access_token":"A","expires_in":-0.5})", "", "A", "", "Bearer", 0},
      {R"({"access_token":"A","expires_in":1e300})", "", "A", "", "Bearer", 2147483647},
      {R"({"access_token":"A","expires_in":-1e300})", "", "A", "", "Bearer", -2147483647 - 1},
      {R"({"access_token":"A","expires_in":4294967596})", "", "A", "", "Bearer", 2147483647},
      {R"({"access_token":"A","expires_in":18446744073709551615})", "", "A", "", "Bearer",
       2147483647},
      {R"({"access_token":"A","expires_in":-9999999999})", "", "A", "", "Bearer",
       -2147483647 - 1},
      {R"( {"access_token":"A","scope":"x","id_token":"I"} )", "", "A", "", "Bearer", 3600},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto answer = ReadTokenAnswer(c.body, c.refresh_default, error);
    ASSERT_TRUE(answer.has_value()) << c.body << ": " << error;
    EXPECT_EQ(answer->access_token, c.access) << c.body;
    EXPECT_EQ(answer->refresh_token, c.refresh) << c.body;
    EXPECT_EQ(answer->token_type, c.type) << c.body;
    EXPECT_EQ(answer->expires_in, c.expires) << c.body;
    EXPECT_TRUE(error.empty());
  }
}

// Any JSON or type error gives no answer, and the error text must show neither the body's content
// nor the parser's "last read" excerpt. The last body contains a byte that is not valid UTF-8.
TEST(TokenAnswerTest, JsonErrorsGiveNoAnswerAndNeverQuoteTheInput) {
  const char* bodies[] = {
      "",
      "<html><body>Proxy error</body></html>",
      R"({"access_token":"SECRETVALUE)",
      R"({"access_token":"SECRETVALUE"} trailing)",
      R"({"access_token":"SECRETVALUE", /* comment */ "expires_in":1})",
      R"(["access_token","SECRETVALUE"])",
      R"("SECRETVALUE")",
      R"({"access_token":"SECRETVALUE","expires_in":"3600"})",
      R"({"access_token":"SECRETVALUE","refresh_token":null})",
      R"({"access_token":null})",
      R"({"access_token":42})",
      R"({"access_token":"SECRETVALUE","token_type":["Bearer"]})",
      R"({"access_token":"SECRETVALUE","expires_in":null})",
      "{\"access_token\":\"SECRETVALUE\xff\"}",
  };
  for (const char* body : bodies) {
    std::string error;
    EXPECT_FALSE(ReadTokenAnswer(body, "", error).has_value()) << body;
    EXPECT_NE(error.find("[json.exception."), std::string::npos) << body << ": " << error;
    EXPECT_EQ(error.find("SECRETVALUE"), std::string::npos) << error;
    EXPECT_EQ(error.find("last read"), std::string::npos) << error;
  }
}

// Only the values of code, refresh_token and client_secret are hidden, even when empty. Names must
// match exactly, so "codex=1" and a bare "code" stay as they are.
TEST(OAuthLogRedactionTest, FormBodyHidesCodeRefreshTokenAndSecretOnly) {
  EXPECT_EQ(RedactFormBodyForLog("grant_type=authorization_code&code=c%2fd&redirect_uri=x%3a%2f"
                                 "&client_id=abc&client_secret=s3cr3t"),
            "grant_type=authorization_code&code=[REDACTED]&redirect_uri=x%3a%2f"
            "&client_id=abc&client_secret=[REDACTED]");
  EXPECT_EQ(RedactFormBodyForLog("grant_type=refresh_token&refresh_token=r&client_id=abc"
                                 "&client_secret="),
            "grant_type=refresh_token&refresh_token=[REDACTED]&client_id=abc"
            "&client_secret=[REDACTED]");
  EXPECT_EQ(RedactFormBodyForLog(""), "");
  EXPECT_EQ(RedactFormBodyForLog("codex=1&a&code"), "codex=1&a&code");
}

// JSON answers are printed again with sorted keys and two-space indentation. Any key containing
// "token", in any letter case, at any depth and with any value type, is shown as [REDACTED].
TEST(OAuthLogRedactionTest, TokenAnswersNeverShowAToken) {
  const struct {
    std::string answer, logged;
  } cases[] = {
      {R"({"refresh_token":"RRRR","access_token":"AAAA","expires_in":3600})",
       "{\n  \"access_token\": \"[REDACTED]\",\n  \"expires_in\": 3600,\n"
       "  \"refresh_token\": \"[REDACTED]\"\n}"},
      // Whatever their type, and at any depth; "token_type" mentions "token" too.
      {R"({"access_token":42,"id_token":{"a":"IIII"},"x":[{"Refresh_Token":null}],"token_type":"Bearer"})",
       "{\n  \"access_token\": \"[REDACTED]\",\n  \"id_token\": \"[REDACTED]\",\n"
       "  \"token_type\": \"[REDACTED]\",\n  \"x\": [\n    {\n"
       "      \"Refresh_Token\": \"[REDACTED]\"\n    }\n  ]\n}"},
      {R"({"error":"invalid_grant","error_description":"código caducado"})",
       "{\n  \"error\": \"invalid_grant\",\n  \"error_description\": \"código caducado\"\n}"},
      {"[1,2]", "[\n  1,\n  2\n]"},
      // Not JSON: only the length.
      {R"({"access_token":"AAAA)", "(21 bytes that are not JSON, not shown)"},
      {"<html>Proxy error</html>", "(24 bytes that are not JSON, not shown)"},
      {"", "(0 bytes that are not JSON, not shown)"},
      {std::string(100, '[') + std::string(100, ']'), "(200 bytes of deeply nested JSON, not shown)"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactTokensForLog(c.answer), c.logged) << c.answer;
}

}  // namespace
}  // namespace kelvaro
