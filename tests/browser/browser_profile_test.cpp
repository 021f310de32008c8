// The profile's cookie file: sealed to the Windows user, read back, and dropped (an empty jar)
// when it cannot be unsealed; session cookies live only while the browser does.
#include "browser/browser_profile.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <dpapi.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "core/unique_handle.h"
#include "support/message_pump.h"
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

// The cookies that a browser made anew on `folder` has for `uri`, as the program's silent renewal
// makes one in the same run: its own environment and controller, in a window of its own.
std::vector<Cookie> CookiesOfANewBrowser(const std::wstring& folder, const std::wstring& uri) {
  std::vector<Cookie> cookies;
  const HWND window = CreateWindowExW(0, L"STATIC", L"renewal", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  EXPECT_NE(window, nullptr) << GetLastError();
  std::shared_ptr<Environment> environment;
  bool environment_answered = false;
  EXPECT_EQ(CreateEnvironment(folder, [&](HRESULT, std::shared_ptr<Environment> e) {
    environment = std::move(e);
    environment_answered = true;
  }), S_OK);
  EXPECT_TRUE(test::PumpMessagesUntil([&] { return environment_answered; }));
  std::shared_ptr<Controller> controller;
  bool controller_answered = false;
  if (environment) {
    environment->CreateController(window, [&](HRESULT, std::shared_ptr<Controller> c) {
      controller = std::move(c);
      controller_answered = true;
    });
    EXPECT_TRUE(test::PumpMessagesUntil([&] { return controller_answered; }));
  }
  if (controller) {
    bool answered = false;
    EXPECT_EQ(controller->CoreWebView()->GetCookies(uri, [&](HRESULT hr, std::vector<Cookie> list) {
      EXPECT_EQ(hr, S_OK);
      cookies = std::move(list);
      answered = true;
    }), S_OK);
    EXPECT_TRUE(test::PumpMessagesUntil([&] { return answered; }));
    controller->Close();
  }
  EXPECT_TRUE(controller) << "no browser on the folder";
  DestroyWindow(window);
  return cookies;
}

std::string Names(const std::vector<Cookie>& cookies) {
  std::string names;
  for (const Cookie& c : cookies) names += (names.empty() ? "" : " ") + c.name + "=" + c.value;
  return names;
}

// Within one run a session cookie is the browser's, for every environment of the folder; the
// next start reads only the persistent ones, also from a file an earlier version wrote with
// session cookies in it. Each is read as that reader reads it: the next start from the file, the
// same run through a browser made anew on the folder.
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
  auto next_start = BrowserProfile::Load(folder);
  ASSERT_TRUE(next_start);
  EXPECT_EQ(next_start->Jar().HeaderFor(site, now), "lang=eu; seen=1");
  EXPECT_EQ(Names(CookiesOfANewBrowser(folder, L"https://idp.example/login")),
            std::string(kSession) + " lang=eu seen=1")
      << "a renewal within the run still has the session";

  const std::wstring older = Folder(L"older-version");
  ASSERT_TRUE(CreateDirectoryW(older.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(WriteWholeFile(older + L"\\Cookies",
                             Sealed("SESSION\ts3ss10n-v4lue\tidp.example\t1\t/\t-1\t1\t1\n"
                                    "lang\teu\tidp.example\t1\t/\t4102444800\t0\t0\n")));
  auto read = BrowserProfile::Open(older);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Jar().HeaderFor(site, now), "lang=eu");
}

// One cookie through the steps of a run: a session cookie, made persistent, a session cookie
// again, persistent through an older date form, deleted by a date before 1970. After each save
// the run's browsers have what the last step left, and the next start what of it is persistent.
TEST(BrowserProfile, ACookieTurnsFromSessionToPersistentAndBack) {
  const std::wstring folder = Folder(L"session-and-back");
  DeleteFileW((folder + L"\\Cookies").c_str());
  const Url site = *ParseUrl("https://idp.example/login");
  const double now = std::floor(NowUnixSeconds());  // the file keeps whole seconds
  struct Step {
    const char* set_cookie;
    const char* same_run;    // the cookie the run's browsers have, "" when none
    const char* next_start;  // the cookie the next start has, "" when none
    double expires;          // of the cookie at the next start
  } const steps[] = {
      {"SESSION=one; Path=/", "SESSION=one", "", 0},
      {"SESSION=two; Path=/; Max-Age=3600", "SESSION=two", "SESSION=two", now + 3600},
      {"SESSION=three; Path=/", "SESSION=three", "", 0},
      {"SESSION=four; Path=/; Expires=Sun Nov  6 08:49:37 2094", "SESSION=four", "SESSION=four", 3939871777},
      {"SESSION=five; Path=/", "SESSION=five", "", 0},
      {"SESSION=six; Path=/; Expires=Sunday, 06-Nov-44 08:49:37 GMT", "SESSION=six", "SESSION=six", 2362034977},
      {"SESSION=; Path=/; Expires=Thu, 01 Jan 1960 00:00:00 GMT", "", "", 0},
  };
  auto profile = BrowserProfile::Open(folder);
  ASSERT_TRUE(profile);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.set_cookie);
    profile->Jar().SetFromHeader(site, step.set_cookie, now);
    profile->Save();
    EXPECT_EQ(Names(CookiesOfANewBrowser(folder, L"")), step.same_run);
    auto next_start = BrowserProfile::Load(folder);
    ASSERT_TRUE(next_start);
    const auto loaded = next_start->Jar().List(std::nullopt, now);
    EXPECT_EQ(Names(loaded), step.next_start);
    if (!loaded.empty()) {
      EXPECT_TRUE(loaded[0].persistent);
      EXPECT_EQ(loaded[0].expires, step.expires);
    }
  }
}

// A persistent cookie whose time has passed is left out of the file when the jar is saved, and
// one in a file written earlier is not read back.
TEST(BrowserProfile, ExpiredCookiesAreGoneAfterASaveAndAFreshLoad) {
  const std::wstring folder = Folder(L"expired");
  DeleteFileW((folder + L"\\Cookies").c_str());
  const Url site = *ParseUrl("https://idp.example/login");
  const double now = NowUnixSeconds();
  {
    auto profile = BrowserProfile::Load(folder);
    ASSERT_TRUE(profile);
    profile->Jar().SetFromHeader(site, "live=1; Path=/; Max-Age=3600", now);
    // Set a while ago, for ten seconds: expired by the time of the save.
    profile->Jar().SetFromHeader(site, "old=2; Path=/; Max-Age=10", now - 100);
    profile->Save();
  }
  auto next_start = BrowserProfile::Load(folder);
  ASSERT_TRUE(next_start);
  // Every cookie the file holds, whatever its expiry after 1970.
  EXPECT_EQ(Names(next_start->Jar().List(std::nullopt, 0)), "live=1");

  const std::wstring older = Folder(L"expired-older-file");
  ASSERT_TRUE(CreateDirectoryW(older.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(WriteWholeFile(older + L"\\Cookies", Sealed("old\t2\tidp.example\t1\t/\t1000000000\t0\t0\t1\n"
                                                           "live\t1\tidp.example\t1\t/\t4102444800\t0\t0\t1\n")));
  auto read = BrowserProfile::Load(older);
  ASSERT_TRUE(read);
  EXPECT_EQ(Names(read->Jar().List(std::nullopt, 0)), "live=1");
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

  auto reread = BrowserProfile::Load(folder);
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->Jar().HeaderFor(site, NowUnixSeconds()), "lang=eu");
  {
    // A jar emptied by the service stays empty: the deletions are saved too.
    auto profile = BrowserProfile::Open(folder);
    ASSERT_TRUE(profile);
    profile->Jar().SetFromHeader(site, "SESSION=; Max-Age=0", NowUnixSeconds());
    profile->Jar().SetFromHeader(site, "lang=; Max-Age=0", NowUnixSeconds());
    profile->Save();
  }
  auto emptied = BrowserProfile::Load(folder);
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
