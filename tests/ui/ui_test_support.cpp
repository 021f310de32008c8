/*
 * Gives the user-interface tests a per-test folder, a reset of the services' process-wide state,
 * scoped environment variables and a helper process that holds a file open. FreshFolder reads the
 * running test's name from gtest, so it works only inside a test body. ScopedEnvironment saves the
 * old value in its constructor and puts it back in its destructor. OtherProcessHoldingFile starts
 * ui_lock_holder.exe and works with it through two named events: the helper signals ready, and the
 * test signals release.
 */
#include "ui/ui_test_support.h"

#include <gtest/gtest.h>

#include "services/app_prefs_manager.h"
#include "services/known_folders.h"
#include "services/record_store_bootstrap.h"
#include "support/test_env.h"

namespace kelvaro::ui::test {

std::filesystem::path FreshFolder() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterized test names contain '/', which would otherwise make nested folders, so both slash
  // kinds become '_'.
  for (char& c : name) {
    if (c == '/' || c == '\\') c = '_';
  }
  std::filesystem::path folder = std::filesystem::path(kelvaro::test::TempFolder()) / ("ui-" + name);
  // The folder is removed first so that files left by an earlier run of the same test never show
  // up.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

void ResetServices() {
  AppPrefsManager::resetForTesting();
  RecordStoreBootstrap::resetForTesting();
  StorageHealthService::resetForTesting();
}

ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const wchar_t* value)
    : name_(name), saved_(EnvironmentValue(name)) {
  SetEnvironmentVariableW(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
  // With no saved value, nullptr is passed, which deletes the variable instead of leaving it set
  // to an empty string.
  SetEnvironmentVariableW(name_.c_str(), saved_ ? saved_->c_str() : nullptr);
}

OtherProcessHoldingFile::OtherProcessHoldingFile(const std::filesystem::path& file) {
  // The process id and tick count make the event names unique, so parallel test processes never
  // share events.
  const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
  const std::wstring ready_name = L"Local\\kelvaro-ui-test-ready-" + tag;
  const std::wstring release_name = L"Local\\kelvaro-ui-test-release-" + tag;
  ready_ = CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str());
  release_ = CreateEventW(nullptr, TRUE, FALSE, release_name.c_str());
  const auto helper = std::filesystem::path(kelvaro::test::SelfPath()).parent_path() / L"ui_lock_holder.exe";
  std::wstring command = L"\"" + helper.wstring() + L"\" \"" + file.wstring() + L"\" " + ready_name + L" " + release_name;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return;
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  HANDLE either[] = {ready_, process_};
  // Waits up to 30 s for the ready event or for the helper to exit. Only the ready event, index 0,
  // counts as holding, so a helper that dies early leaves holding_ false.
  holding_ = WaitForMultipleObjects(2, either, FALSE, 30000) == WAIT_OBJECT_0;
}

OtherProcessHoldingFile::~OtherProcessHoldingFile() {
  // Release is signalled before the wait. Otherwise the helper would not exit, and the destructor
  // would block for the full 30 s.
  if (release_ != nullptr) SetEvent(release_);
  if (process_ != nullptr) {
    WaitForSingleObject(process_, 30000);
    CloseHandle(process_);
  }
  if (ready_ != nullptr) CloseHandle(ready_);
  if (release_ != nullptr) CloseHandle(release_);
}

}  // namespace kelvaro::ui::test
