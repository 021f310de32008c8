// The real Kelvaro.exe as a person starts it, in processes of its own under the test display:
// single instance, the first frame, the start-up log, exit code 1 without a main window, and the
// redirection of a network profile's folders.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/unique_handle.h"
#include "host/process_identity.h"
#include "program_fixture.h"
#include "support/screenshot.h"
#include "support/test_env.h"

namespace kelvaro {
namespace {

using test::ProgramProcess;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The start-up log lines of one process, without their time stamp (which must have the format).
std::vector<std::string> StartupMessages(const std::wstring& folder, DWORD process_id) {
  const std::regex line(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} PID=(\d+)\] (.*)$)");
  std::vector<std::string> messages;
  for (const auto& text : Lines(test::ReadFileBytes(folder + L"\\kl_startup.log"))) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(text, match, line)) << text;
    if (!match.empty() && std::stoul(match[1].str()) == process_id) messages.push_back(match[2].str());
  }
  return messages;
}

bool Has(const std::vector<std::string>& messages, const std::string& text) {
  for (const auto& m : messages) {
    if (m.find(text) != std::string::npos) return true;
  }
  return false;
}

bool WaitVisible(HWND window) {
  return test::WaitUntil([window] { return IsWindowVisible(window) != FALSE; }, 30000);
}

class ProgramProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program's windows are per-monitor aware: read their rectangles in physical pixels.
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  }
  test::ScopedWindowGeometry geometry_;
};

TEST_F(ProgramProcessTest, ASecondStartShowsTheFirstWindowAndExitsWithZero) {
  ProgramProcess first;
  ASSERT_TRUE(first.Start());
  HWND window = first.MainWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitVisible(window)) << "shown at the first frame";
  Sleep(300);  // the frame on the screen
  const std::wstring shot = test::ScreenshotPath(L"program-first-frame.png");
  if (!shot.empty()) {
    EXPECT_TRUE(test::SaveWindowPng(window, shot));
  }

  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"hidden in the notification area", [&] { ShowWindow(window, SW_HIDE); }},
      {"minimised", [&] { ShowWindow(window, SW_MINIMIZE); }},
      {"hidden with the Basque title", [&] {
         SetWindowTextW(window, L"Kelvarua");
         ShowWindow(window, SW_HIDE);
       }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    ASSERT_TRUE(test::WaitUntil([&] { return !IsWindowVisible(window) || IsIconic(window); }));
    ProgramProcess second(ProgramProcess::Data::kTestModule, L"second" + std::to_wstring(++round));
    ASSERT_TRUE(second.Start());
    EXPECT_EQ(second.WaitForExit(), 0u);
    EXPECT_TRUE(test::WaitUntil([&] { return IsWindowVisible(window) && !IsIconic(window); }));
    EXPECT_TRUE(Has(StartupMessages(test::TempFolder(), second.Id()),
                    "another instance already running, focusing existing window and exiting"));
  }
  EXPECT_FALSE(first.WaitForExit(0).has_value()) << "the first instance keeps running";
}

// Without its user-interface module the main window cannot be made: exit code 1 after the
// FATAL line. The log is in the first writable folder: TEMP, or LOCALAPPDATA when TEMP is missing.
TEST_F(ProgramProcessTest, StartUpLogLinesAndExitCodeOneWithoutAMainWindow) {
  const std::wstring local = test::TempFolder() + L"local_app_data";
  CreateDirectoryW(local.c_str(), nullptr);
  struct Case {
    const char* name;
    std::wstring temp;
    std::wstring expected_folder;
  };
  const std::wstring temp = test::TempFolder().substr(0, test::TempFolder().size() - 1);
  for (const Case& c : {Case{"TEMP writable", temp, temp},
                        Case{"TEMP missing", test::TempFolder() + L"no\\such\\folder", local}}) {
    SCOPED_TRACE(c.name);
    ProgramProcess program(ProgramProcess::Data::kNone);
    ASSERT_TRUE(program.Start({{L"TEMP", c.temp}, {L"TMP", c.temp}, {L"LOCALAPPDATA", local}}));
    EXPECT_EQ(program.WaitForExit(), 1u);
    const auto messages = StartupMessages(c.expected_folder, program.Id());
    ASSERT_GE(messages.size(), 8u);
    EXPECT_EQ(messages[0], "==== Kelvaro " KELVARO_PRODUCT_VERSION " starting for user=" + test::EnvVar("USERNAME") +
                               " ====");
    EXPECT_EQ(messages[1], "wWinMain entered");
    EXPECT_TRUE(std::regex_match(messages[2], std::regex("CreateMutex returned handle=[0-9A-F]+ GetLastError=0")))
        << messages[2];
    EXPECT_EQ(messages[3], "CoInitializeEx returned HRESULT=0x00000000");
    EXPECT_EQ(messages[4], "SignBrokerService listening on pipe");
    EXPECT_EQ(messages.back(), "FATAL: window.Create() returned false \xE2\x80\x94 aborting");
  }
}

// A profile whose local application data lies on a share: LOCALAPPDATA points into the local
// cache afterwards (the start-up log, with TEMP missing, lands there), made with a protected
// access list; a cache folder that another user may write to is not used.
// Wine keeps a folder's access list as its Unix permissions: a folder everyone may write to is
// made with chmod (a program of the machine, which Wine runs directly but cannot wait for).
bool MakeWritableByEveryone(const std::wstring& folder) {
  using UnixNameFn = char*(CDECL*)(LPCWSTR);
  auto unix_name = reinterpret_cast<UnixNameFn>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  if (unix_name == nullptr) return false;
  char* path = unix_name(folder.c_str());
  if (path == nullptr) return false;
  std::wstring command = L"Z:\\bin\\chmod 0777 \"" + Utf8ToWide(path) + L"\"";
  HeapFree(GetProcessHeap(), 0, path);
  if (!test::StartDetached(command)) return false;
  return test::WaitUntil([&] {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
      return false;
    }
    UniqueLocalMemory owner(descriptor);
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
      ACCESS_ALLOWED_ACE* ace = nullptr;
      if (GetAce(dacl, i, reinterpret_cast<void**>(&ace)) && IsWellKnownSid(&ace->SidStart, WinWorldSid) &&
          (ace->Mask & FILE_ADD_FILE) != 0) {
        return true;
      }
    }
    return false;
  });
}

class UncProfileTest : public ProgramProcessTest {
 protected:
  static constexpr wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

  void SetUp() override {
    ProgramProcessTest::SetUp();
    std::error_code ignored;
    std::filesystem::remove_all(L"C:\\LocalCache", ignored);
    wchar_t value[MAX_PATH] = L"";
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, kShellFolders, L"Local AppData", RRF_RT_ANY | RRF_NOEXPAND, nullptr, value,
                     &size) == ERROR_SUCCESS) {
      saved_ = value;
    }
    SetLocalAppData(L"\\\\kelvaro-share\\profiles\\tester\\Local");
  }
  void TearDown() override {
    if (saved_) {
      SetLocalAppData(*saved_);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"Local AppData");
    }
    std::error_code ignored;
    std::filesystem::remove_all(L"C:\\LocalCache", ignored);
  }
  static void SetLocalAppData(const std::wstring& path) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"Local AppData", REG_EXPAND_SZ, path.c_str(),
                    static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
  }
  // Runs the program (it ends at once without a data folder) with TEMP missing and LOCALAPPDATA
  // set to a folder of the test.
  DWORD Run(const std::wstring& local) {
    CreateDirectoryW(local.c_str(), nullptr);
    ProgramProcess program(ProgramProcess::Data::kNone);
    const std::wstring missing = test::TempFolder() + L"missing";
    EXPECT_TRUE(program.Start({{L"TEMP", missing}, {L"TMP", missing}, {L"LOCALAPPDATA", local}}));
    EXPECT_EQ(program.WaitForExit(), 1u);
    return program.Id();
  }

  std::optional<std::wstring> saved_;
  const std::wstring root_ = L"C:\\LocalCache\\Veltra\\" + CurrentUserSidString();
};

TEST_F(UncProfileTest, LocalAppDataOnAShareIsRedirectedToAProtectedLocalCache) {
  const DWORD id = Run(test::TempFolder() + L"own_local");
  const auto messages = StartupMessages(root_ + L"\\Local", id);
  EXPECT_TRUE(Has(messages, "UNC path detectado en LOCALAPPDATA -> redirigido a local"));
  EXPECT_TRUE(Has(messages, "wWinMain entered"));

  // Only the user, SYSTEM and Administrators may reach the user's own levels. (Wine keeps a folder's access
  // list as its Unix permissions, so the protection flag itself cannot be read back here.)
  PSID user = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(CurrentUserSidString().c_str(), &user));
  UniqueLocalMemory user_owner(user);
  for (const std::wstring& folder : {root_, root_ + L"\\Local"}) {
    SCOPED_TRACE(WideToUtf8(folder));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &dacl, nullptr, &descriptor),
              ERROR_SUCCESS);
    UniqueLocalMemory owner(descriptor);
    ASSERT_NE(dacl, nullptr);
    bool user_allowed = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      ACCESS_ALLOWED_ACE* ace = nullptr;
      ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
      PSID sid = &ace->SidStart;
      user_allowed |= EqualSid(sid, user) != FALSE;
      EXPECT_TRUE(EqualSid(sid, user) || IsWellKnownSid(sid, WinLocalSystemSid) ||
                  IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
          << "ACE " << i << " for someone else";
    }
    EXPECT_TRUE(user_allowed);
  }
}

// Another user's start made the shared levels (or an administrator did, letting everyone in):
// this user's own folder goes beside theirs.
TEST_F(UncProfileTest, SharedLevelsOthersMayAddFoldersToAreUsed) {
  for (const wchar_t* level : {L"C:\\LocalCache", L"C:\\LocalCache\\Veltra"}) {
    ASSERT_TRUE(CreateDirectoryW(level, nullptr));
    ASSERT_TRUE(MakeWritableByEveryone(level));
  }
  ASSERT_TRUE(CreateDirectoryW(L"C:\\LocalCache\\Veltra\\S-1-5-21-1-2-3-1001", nullptr));

  const DWORD id = Run(test::TempFolder() + L"own_local");
  const auto messages = StartupMessages(root_ + L"\\Local", id);
  EXPECT_TRUE(Has(messages, "UNC path detectado en LOCALAPPDATA -> redirigido a local"));
}

TEST_F(UncProfileTest, ACacheFolderOthersMayWriteToIsNotUsed) {
  CreateDirectoryW(L"C:\\LocalCache", nullptr);
  CreateDirectoryW(L"C:\\LocalCache\\Veltra", nullptr);
  ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
  ASSERT_TRUE(MakeWritableByEveryone(root_));

  const std::wstring local = test::TempFolder() + L"own_local";
  const DWORD id = Run(local);
  const auto messages = StartupMessages(local, id);  // LOCALAPPDATA was left alone
  EXPECT_FALSE(Has(messages, "redirigido a local"));
  EXPECT_TRUE(Has(messages, "UNC path en LOCALAPPDATA detectado, no redirigido: " + WideToUtf8(root_) +
                                " no es seguro: another user may write to it (S-1-1-0)"));
  EXPECT_FALSE(test::FileExists(root_ + L"\\Local"));
}

}  // namespace
}  // namespace kelvaro
