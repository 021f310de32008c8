// The profile's cookie file: sealed to the Windows user, read back, and dropped (an empty jar)
// when it cannot be unsealed; session cookies live only while the browser does.
#include "browser/browser_profile.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <dpapi.h>

#include <string>

#include "core/unique_handle.h"
#include "support/test_env.h"

namespace kelvaro::browser {
namespace {

constexpr char kSession[] = "SESSION=s3ss10n-v4lue";

bool WriteWholeFile(const std::wstring& path, const std::string& content) {
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file && WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
         written == content.size();
}

std::wstring Folder(const wchar_t* name) { return test::TempFolder() + L"profile-" + name; }

// The jar's text sealed to the Windows user, as the profile keeps it.
std::string Sealed(const std::string& plain) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
  const UniqueLocalMemory owner(out.pbData);
  return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

// Within one run a session cookie is the browser's, for every environment of the folder; the
// next start reads only the persistent ones, also from a file an earlier version wrote with
// session cookies in it.
TEST(BrowserProfile, SessionCookiesLiveOnlyWhileTheBrowserDoes) {
  const std::wstring folder = Folder(L"session");
  const Url site = *ParseUrl("https://idp.example/login");
  const double now = NowUnixSeconds();
  {
    auto profile = BrowserProfile::Open(folder);
    ASSERT_TRUE(profile);
    profile->Jar().SetFromHeader(site, std::string(kSession) + "; Path=/; Secure; HttpOnly", now);
    profile->Jar().SetFromHeader(site, "lang=eu; Path=/; Max-Age=3600", now);
    profile->Jar().SetFromHeader(site, "seen=1; Path=/; Expires=Wed, 21 Oct 2099 07:28:00 GMT", now);
    profile->Save();
  }
  auto same_run = BrowserProfile::Open(folder);
  ASSERT_TRUE(same_run);
  EXPECT_EQ(same_run->Jar().HeaderFor(site, now), std::string(kSession) + "; lang=eu; seen=1")
      << "a renewal within the run still has the session";
  auto next_start = BrowserProfile::Load(folder);
  ASSERT_TRUE(next_start);
  EXPECT_EQ(next_start->Jar().HeaderFor(site, now), "lang=eu; seen=1");

  const std::wstring older = Folder(L"older-version");
  ASSERT_TRUE(CreateDirectoryW(older.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(WriteWholeFile(older + L"\\Cookies",
                             Sealed("SESSION\ts3ss10n-v4lue\tidp.example\t1\t/\t-1\t1\t1\n"
                                    "lang\teu\tidp.example\t1\t/\t4102444800\t0\t0\n")));
  auto read = BrowserProfile::Open(older);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Jar().HeaderFor(site, now), "lang=eu");
}

TEST(BrowserProfile, KeepsTheJarSealedAndReadsItBack) {
  const std::wstring folder = Folder(L"sealed");
  const Url site = *ParseUrl("https://idp.example/login");
  {
    auto profile = BrowserProfile::Open(folder);
    ASSERT_TRUE(profile);
    profile->Jar().SetFromHeader(site, std::string(kSession) + "; Secure; HttpOnly", NowUnixSeconds());
    profile->Jar().SetFromHeader(site, "lang=eu; Max-Age=3600", NowUnixSeconds());
    profile->Save();
  }
  const std::string stored = test::ReadFileBytes(folder + L"\\Cookies");
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.find("s3ss10n-v4lue"), std::string::npos) << "no cookie value in the clear";
  EXPECT_EQ(stored.find("idp.example"), std::string::npos);

  {
    auto reopened = BrowserProfile::Open(folder);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->Jar().HeaderFor(site, NowUnixSeconds()), std::string(kSession) + "; lang=eu");
    // A jar emptied by the service stays empty: the deletions are saved too.
    reopened->Jar().SetFromHeader(site, "SESSION=; Max-Age=0", NowUnixSeconds());
    reopened->Jar().SetFromHeader(site, "lang=; Max-Age=0", NowUnixSeconds());
    reopened->Save();
  }
  auto emptied = BrowserProfile::Open(folder);
  ASSERT_TRUE(emptied);
  EXPECT_TRUE(emptied->Jar().empty());
}

TEST(BrowserProfile, StartsEmptyFromAFileItCannotUnseal) {
  const Url site = *ParseUrl("https://idp.example/");
  std::string sealed;
  {
    auto profile = BrowserProfile::Open(Folder(L"source"));
    ASSERT_TRUE(profile);
    profile->Jar().SetFromHeader(site, kSession, NowUnixSeconds());
    profile->Save();
    sealed = test::ReadFileBytes(Folder(L"source") + L"\\Cookies");
    ASSERT_GT(sealed.size(), 64u);
  }
  std::string flipped = sealed;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5A);
  struct Case {
    const wchar_t* name;
    std::string content;
  } const cases[] = {
      {L"clear", "SESSION\ts3ss10n-v4lue\tidp.example\t1\t/\t-1\t1\t1\n"},  // written by an earlier version
      {L"flipped", flipped},
      {L"truncated", sealed.substr(0, sealed.size() / 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring folder = Folder(c.name);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(WriteWholeFile(folder + L"\\Cookies", c.content));
    auto profile = BrowserProfile::Open(folder);
    ASSERT_TRUE(profile);
    EXPECT_TRUE(profile->Jar().empty());
  }
}

}  // namespace
}  // namespace kelvaro::browser
