// The profile's cookie file: sealed to the Windows user, read back whole, and dropped (an empty
// jar) when it cannot be unsealed.
#include "browser/browser_profile.h"

#include <gtest/gtest.h>
#include <windows.h>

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
