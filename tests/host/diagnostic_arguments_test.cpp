// The diagnostic operations' argument checks, the provider log's last lines and the cookie query
// before any sign-in: nothing here touches prefix state under a fixed name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "channel_harness.h"
#include "engine/encodable_value.h"
#include "host/auth_webview_window.h"
#include "host/authenticator_handler.h"
#include "host/log_tail.h"
#include "host/native_bridge_handler.h"
#include "support/test_env.h"
#include "test_host.h"

namespace kelvaro {
namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodResponse;

// kMap and kStrings are messages that several operations share; each case compares the whole text,
// so a changed wording in the handler fails every row that uses one of these.
constexpr char kMap[] = "Arguments must be a map";
constexpr char kStrings[] = "Arguments must be strings";

// host_ is declared before bridge_, so the host exists before the handler made from it and is
// destroyed after it. Each test gets a fresh pair.
class DiagnosticChannelTest : public ::testing::Test {
 protected:
  test::TestHost host_;
  test::ChannelHarness bridge_{kNativeBridgeChannel, MakeNativeBridgeHandler(host_)};
};

// Each row fixes which check fires first for one argument. For example, for getAuthorizationUrl
// the map {userType: 1} answers MISSING_ARG, not INVALID_TYPE, because both keys must be present
// before any kind is checked. The user type's value is compared only once both are strings, and
// the comparison is exact, so "Ciudadano" is refused.
TEST_F(DiagnosticChannelTest, ArgumentsAreCheckedInEachOperationsOrder) {
  // big holds a 64-bit integer, a different alternative from the plain int used elsewhere, so the
  // rows using it show that a string check refuses that kind too.
  const EncodableValue big = std::int64_t{7};
  struct Case {
    const char* method;
    EncodableValue argument;
    const char* code;
    const char* message;
  } const cases[] = {
      // Presence of every key before any kind; the profile's value after the kinds.
      {"getAuthorizationUrl", EncodableValue(), "INVALID_ARGS", kMap},
      {"getAuthorizationUrl", EncodableMap{{"userType", 1}}, "MISSING_ARG", "Missing userType or redirectUri"},
      {"getAuthorizationUrl", EncodableMap{{"userType", 1}, {"redirectUri", "x"}}, "INVALID_TYPE", kStrings},
      {"getAuthorizationUrl", EncodableMap{{"userType", "Ciudadano"}, {"redirectUri", "x"}}, "INVALID_USER_TYPE",
       "User type must be 'ciudadano' or 'profesional'"},
      {"startOAuth", EncodableList{}, "INVALID_ARGS", kMap},
      {"startOAuth", EncodableMap{{"redirectUri", 1}}, "MISSING_ARG", "Missing userType or redirectUri"},
      {"startOAuth", EncodableMap{{"userType", "ciudadano"}, {"redirectUri", big}}, "INVALID_TYPE", kStrings},
      {"startOAuth", EncodableMap{{"userType", "x"}, {"redirectUri", "x"}}, "INVALID_USER_TYPE",
       "User type must be 'ciudadano' or 'profesional'"},
      {"signData", EncodableMap{{"data", 1}, {"signIdentityId", "i"}, {"algorithm", "a"}}, "MISSING_ARG",
       "Missing required arguments"},
      {"signData", EncodableMap{{"data", "d"}, {"signIdentityId", "i"}, {"algorithm", "a"}, {"userType", true}},
       "INVALID_TYPE", kStrings},
      {"installCertificate", EncodableMap{{"identityId", 1}, {"userType", "ciudadano"}}, "MISSING_ARG",
       "Missing required arguments (identityId, userType, certificateB64)"},
      {"installCertificate", EncodableMap{{"identityId", "i"}, {"userType", "ciudadano"}, {"certificateB64", big}},
       "INVALID_TYPE", kStrings},
      {"addCertificateToStore", EncodableMap{{"certificateData", 1}, {"signIdentityId", "i"}}, "MISSING_ARG",
       "Missing required arguments"},
      {"addCertificateToStore", EncodableMap{{"certificateData", "c"}, {"signIdentityId", "i"}, {"oauthToken", 2.0}},
       "INVALID_TYPE", kStrings},
      // The optional profile of a wrong kind is its default: the certificate is read next.
      {"addCertificateToStore",
       EncodableMap{{"certificateData", "***"}, {"signIdentityId", "i"}, {"oauthToken", "t"}, {"userType", 5}},
       "DECODE_FAILED", "Failed to decode base64 certificate"},
      {"addCertificateToStore", EncodableMap{{"certificateData", "AAAA"}, {"signIdentityId", "i"}, {"oauthToken", "t"}},
       "PARSE_FAILED", "Failed to parse certificate"},
      // identityId completely before userType.
      {"getIdentityDetails", EncodableMap{{"userType", 1}}, "MISSING_ARG", "Missing identityId argument"},
      {"getIdentityDetails", EncodableMap{{"identityId", 1}}, "INVALID_TYPE", "identityId must be a string"},
      {"getIdentityDetails", EncodableMap{{"identityId", "i"}}, "MISSING_ARG", "Missing userType argument"},
      {"getIdentityDetails", EncodableMap{{"identityId", "i"}, {"userType", big}}, "INVALID_TYPE",
       "userType must be a string"},
      {"getStoredToken", EncodableMap{{"usertype", "ciudadano"}}, "MISSING_ARG", "Missing userType"},
      {"deleteStoredToken", EncodableMap{{"userType", big}}, "INVALID_TYPE", "userType must be a string"},
      {"getUserInfo", EncodableMap{}, "MISSING_ARG", "Missing userType argument"},
      {"getStoredIdentities", EncodableMap{{"userType", 0}}, "INVALID_TYPE", "userType must be a string"},
      {"getStoredSignIdentityId", EncodableValue("ciudadano"), "INVALID_ARGS", kMap},
      {"removeCertificate", EncodableMap{}, "MISSING_ARG", "Missing thumbprint argument"},
      {"removeCertificate", EncodableMap{{"thumbprint", 1}}, "INVALID_TYPE", "Thumbprint must be a string"},
  };
  // SCOPED_TRACE labels a failure with the method and the expected message, because several rows
  // share a method.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.message);
    const MethodResponse reply = bridge_.Call(c.method, c.argument);
    // An ASSERT inside the loop returns from the whole test, so the first reply that is not an
    // error stops the remaining rows.
    ASSERT_TRUE(reply.IsError());
    EXPECT_EQ(reply.code, c.code);
    EXPECT_EQ(reply.message, c.message);
    // Every argument error is expected to carry null details, not only a code and a message.
    EXPECT_TRUE(reply.details.IsNull());
  }
}

// getEnvironment and checkKspRegistration must succeed whatever is sent: null, a bare int, or a
// map with an unrelated key.
TEST_F(DiagnosticChannelTest, OperationsThatReadNoArgumentIgnoreIt) {
  for (const EncodableValue& argument : {EncodableValue(), EncodableValue(3), EncodableValue(EncodableMap{{"x", 1}})}) {
    const MethodResponse environment = bridge_.Call("getEnvironment", argument);
    ASSERT_TRUE(environment.IsSuccess());
    EXPECT_TRUE(environment.value.Is<std::string>());
    const MethodResponse registration = bridge_.Call("checkKspRegistration", argument);
    ASSERT_TRUE(registration.IsSuccess());
    const auto* map = registration.value.As<EncodableMap>();
    ASSERT_NE(map, nullptr);
    // The three keys are compared among themselves rather than against fixed values.
    // isFullyRegistered must equal hklm whatever the registry holds, so this holds without
    // touching it.
    EXPECT_EQ(map->size(), 3u);
    EXPECT_EQ(map->at("isFullyRegistered"), map->at("hklm"));
  }
}

// The provider's log in this test process's own temporary folder.
class KspLogTest : public DiagnosticChannelTest {
 protected:
  // The log file is deleted after each test, so the next test's first call finds no file and gets
  // an empty answer.
  void TearDown() override { DeleteFileW(Path().c_str()); }
  static std::wstring Path() { return test::TempFolder() + L"veltra_ksp_debug.log"; }
  // The file is written in binary mode and truncated, so CR LF pairs and zero bytes reach it byte
  // for byte. A text-mode stream would turn each LF into CR LF.
  static void Write(const std::string& bytes) {
    std::ofstream(std::filesystem::path(Path()), std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // A failed reply is recorded but does not stop the test. A reply that is not a string returns a
  // marker that no expected text can equal.
  std::string Lines(const EncodableValue& argument) {
    const MethodResponse reply = bridge_.Call("getKspLogs", argument);
    EXPECT_TRUE(reply.IsSuccess());
    const auto* text = reply.value.As<std::string>();
    return text != nullptr ? *text : "<not a text>";
  }
};

// Every answered line ends in "\n", including a last line written without one, and a CR before an
// LF stays part of its line. A count of zero or less answers nothing, and a count larger than the
// file answers everything. A real number, a 64-bit integer or a missing map all fall back to a
// default that covers all five lines here.
TEST_F(KspLogTest, AnswersTheLastLinesAsWritten) {
  EXPECT_EQ(Lines(EncodableMap{{"lines", 2}}), "") << "no log yet";
  Write("one\r\ntwo\nthree\r\nfour\nfive");  // CR LF kept, no final line feed
  struct Case {
    const char* what;
    EncodableValue argument;
    const char* expected;
  } const cases[] = {
      {"two lines", EncodableMap{{"lines", 2}}, "four\nfive\n"},
      {"three lines", EncodableMap{{"lines", 3}}, "three\r\nfour\nfive\n"},
      {"none", EncodableMap{{"lines", 0}}, ""},
      {"a negative count", EncodableMap{{"lines", -1}}, ""},
      {"more than there are", EncodableMap{{"lines", 9}}, "one\r\ntwo\nthree\r\nfour\nfive\n"},
      {"a real number is the default", EncodableMap{{"lines", 2.0}}, "one\r\ntwo\nthree\r\nfour\nfive\n"},
      {"a 64-bit number is the default", EncodableMap{{"lines", std::int64_t{2}}}, "one\r\ntwo\nthree\r\nfour\nfive\n"},
      {"no map is the default", EncodableValue(), "one\r\ntwo\nthree\r\nfour\nfive\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Lines(c.argument), c.expected);
  }
  // The two LFs in a row make an empty line, which counts toward the two requested.
  Write("a\nb\n\nc\n");
  EXPECT_EQ(Lines(EncodableMap{{"lines", 2}}), "\nc\n") << "an empty line is a line";
  // The length 9 is given explicitly because building from the literal alone would stop at the
  // embedded zero. The expected answer shows that the lines after the zero are not part of the
  // text.
  Write(std::string("a\nb\n\0c\nd\n", 9));
  EXPECT_EQ(Lines(EncodableMap{{"lines", 2}}), "a\nb\n") << "the text ends at its first zero byte";
}

// A plain reading of the whole text, the behaviour the tail reading must give.
std::string LastLinesOfWholeText(std::string text, int count) {
  // If there is no zero byte, find gives npos and substr(0, npos) keeps the whole text.
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> lines;
  size_t begin = 0;
  // Each LF closes one line, and the LF itself is left out while any CR before it stays.
  for (size_t lf; (lf = text.find('\n', begin)) != std::string::npos; begin = lf + 1) {
    lines.push_back(text.substr(begin, lf - begin));
  }
  // A tail after the last LF counts only if it is not empty. So "a\n" has one line, "a\nb" has two
  // and "" has none.
  if (begin < text.size()) lines.push_back(text.substr(begin));
  std::string answer;
  for (size_t i = lines.size() - std::min<size_t>(lines.size(), count > 0 ? count : 0); i < lines.size(); ++i) {
    answer += lines[i] + "\n";
  }
  return answer;
}

// LastLines is compared with the whole-text reference for every text, chunk size and count. The
// texts place zero bytes at the start, inside lines, at the end and well before the last lines, so
// the tail reader must honour a zero that lies far from the lines it returns.
TEST(LogTailTest, GivesWhatReadingTheWholeTextGivesWithoutHoldingIt) {
  const std::string texts[] = {
      "",           "\n",         "\n\n",          "x",          "a\nb",           "a\nb\n",
      "a\r\nb\r\n", "\r\n\r\nz",  "long line here\nshort\n\n\nend",  std::string("\0abc\n", 5),
      std::string("a\nb\0c\nd\0e\n", 11), std::string("one\ntwo\nthree\0", 14),
      std::string("a\0b\nc\nd\n", 8),  // a zero byte long before the last lines
  };
  for (const std::string& text : texts) {
    // Chunks as small as one byte make every line span several reads.
    for (const size_t chunk : {1u, 2u, 3u, 5u, 64u}) {
      for (const int count : {-1, 0, 1, 2, 3, 50}) {
        SCOPED_TRACE(testing::PrintToString(text) + " chunk " + std::to_string(chunk) + " count " +
                     std::to_string(count));
        // The reader fails any request that reaches past the text's end, so LastLines must stay
        // within the size it was given.
        const ReadAt read = [&](std::uint64_t offset, size_t length, std::string& out) {
          if (offset + length > text.size()) return false;
          out = text.substr(static_cast<size_t>(offset), length);
          return true;
        };
        EXPECT_EQ(LastLines(text.size(), count, read, chunk), LastLinesOfWholeText(text, count));
      }
    }
  }

  // A large log is never held whole: no read asks for more than a chunk, or than the lines.
  std::string large;
  for (int i = 0; i < 100000; ++i) large += "line " + std::to_string(i) + "\n";
  size_t largest_read = 0;
  const ReadAt counting = [&](std::uint64_t offset, size_t length, std::string& out) {
    // largest_read keeps the longest length requested. With chunk 256 and count 2 the check below
    // requires that no read exceeds 256 bytes, even though the text is over a megabyte.
    largest_read = std::max(largest_read, length);
    out = large.substr(static_cast<size_t>(offset), length);
    return true;
  };
  EXPECT_EQ(LastLines(large.size(), 2, counting, 256), "line 99998\nline 99999\n");
  EXPECT_LE(largest_read, 256u);

  // When every read fails, the result is expected to test false rather than be an empty text. No
  // chunk argument is passed here, so the default chunk size is used.
  const ReadAt failing = [](std::uint64_t, size_t, std::string&) { return false; };
  EXPECT_FALSE(LastLines(10, 2, failing)) << "a failed read is no answer";
}

// With no sign-in window the authenticator answers the cookie query at once, through Call, with
// zero cookies and a fixed message. The argument 42 is ignored.
TEST_F(DiagnosticChannelTest, CookieQueryBeforeAnySignInAnswersAtOnce) {
  test::ChannelHarness authenticator(kAuthenticatorChannel, MakeAuthenticatorHandler(host_));
  const EncodableMap expected{
      {"count", 0},
      {"cookies", EncodableList{}},
      {"message", "\xE2\x9A\xA0\xEF\xB8\x8F OAuth WebView not available. Please login first to create a session."}};
  EXPECT_EQ(authenticator.Call("getCookiesInfo", 42).value, EncodableValue(expected)) << "no sign-in window";
  // A sign-in window whose browser does not exist yet.
  host_.auth_window() = std::make_unique<AuthWebViewWindow>(host_.MainWindowHandle());
  // A window whose browser does not exist yet must still give one answer equal to the no-window
  // map. ASSERT_TRUE(reply) checks that an answer arrived at all.
  const auto pending = authenticator.Start("getCookiesInfo");
  const auto reply = pending.Wait();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->value, EncodableValue(expected));
}

}  // namespace
}  // namespace kelvaro
