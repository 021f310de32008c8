/*
 * Supports tests that run the built program as a separate process. It copies the executable, and
 * optionally the tests' UI module, into temporary folders, starts it with temporary environment
 * additions and finds its main window. ModuleControl sends a call on a method channel and pumps
 * this thread's messages until the reply callback fills a shared slot. ScopedWindowGeometry clears
 * the geometry registry key when it is created and destroyed, and reads or writes DWORD values
 * below that key.
 */
#include "program_fixture.h"

#include <gtest/gtest.h>

#include "core/encoding.h"
#include "host/win32_window.h"
#include "support/message_pump.h"
#include "support/process_windows.h"
#include "support/test_env.h"

namespace kelvaro::test {
namespace {

constexpr wchar_t kGeometryKey[] = L"Software\\Veltra\\Kelvaro\\Window";

// The folder may already exist, so its creation result is ignored and only the copy decides the
// return value; FALSE as the last argument lets an existing file be overwritten.
bool CopyInto(const std::wstring& source, const std::wstring& folder, const std::wstring& name) {
  CreateDirectoryW(folder.c_str(), nullptr);
  return CopyFileW(source.c_str(), (folder + L"\\" + name).c_str(), FALSE) != FALSE;
}

}  // namespace

std::wstring BuiltProgramPath() { return WindowsPathOfUnix(KELVARO_PROGRAM_EXE); }
std::wstring TestModulePath() { return WindowsPathOfUnix(KELVARO_PROGRAM_TEST_UI); }

std::wstring ScreenshotPath(const std::wstring& name) {
  const std::string data = EnvVar("KELVARO_TEST_DATA");
  // Without KELVARO_TEST_DATA the empty path tells callers to skip the screenshot.
  if (data.empty()) return {};
  const std::wstring folder = WindowsPathOfUnix(data) + L"\\screenshots";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder + L"\\" + name;
}

std::wstring TestModuleDataFolder() {
  // The static local is initialised once per process, so the module is copied on the first call
  // only; a failed copy is reported through EXPECT_TRUE, but the path is still returned.
  static const std::wstring folder = [] {
    const std::wstring data = TempFolder() + L"test_module_data";
    EXPECT_TRUE(CopyInto(TestModulePath(), data, L"kelvaro_ui.dll"));
    return data;
  }();
  return folder;
}

ModuleControl::ModuleControl(std::shared_ptr<engine::Messenger> messenger)
    : channel_(std::move(messenger), "kelvaro_test/control") {}

std::optional<engine::EncodableValue> ModuleControl::Call(const std::string& method, engine::EncodableValue argument) {
  // The slot is shared with the callback, so a reply arriving after the pump gave up writes into
  // live storage rather than a dead stack frame. Error and not-implemented replies fill it with
  // the string "no answer", so those also end the wait.
  auto answer = std::make_shared<std::optional<engine::EncodableValue>>();
  channel_.InvokeMethod(method, std::move(argument), [answer](const engine::MethodResponse& response) {
    *answer = response.IsError() || response.IsNotImplemented() ? engine::EncodableValue("no answer") : response.value;
  });
  PumpMessagesUntil([answer] { return answer->has_value(); });
  // Stays nullopt when pumping stopped before any reply came.
  return *answer;
}

engine::EncodableMap ModuleControl::Relay(const std::string& channel, const std::string& method,
                                          engine::EncodableValue argument) {
  auto answer = Call("relay", engine::EncodableMap{{"channel", channel}, {"method", method}, {"argument", argument}});
  // Any reply that is not a map, including the "no answer" string, is reported as kind "no
  // answer".
  if (!answer || answer->As<engine::EncodableMap>() == nullptr) return {{"kind", "no answer"}};
  return *answer->As<engine::EncodableMap>();
}

std::int32_t ModuleControl::Frames() {
  auto answer = Call("frames");
  // -1 signals that no integer answer came back.
  return answer && answer->As<std::int32_t>() ? *answer->As<std::int32_t>() : -1;
}

engine::EncodableList ModuleControl::TrayEvents() {
  auto answer = Call("events");
  return answer && answer->As<engine::EncodableList>() ? *answer->As<engine::EncodableList>() : engine::EncodableList{};
}

ProgramProcess::ProgramProcess(Data data, const std::wstring& folder_name)
    : folder_(TempFolder() + folder_name), executable_(folder_ + L"\\Kelvaro.exe") {
  EXPECT_TRUE(CopyInto(BuiltProgramPath(), folder_, L"Kelvaro.exe"));
  if (data == Data::kTestModule) {
    EXPECT_TRUE(CopyInto(TestModulePath(), folder_ + L"\\data", L"kelvaro_ui.dll"));
  }
}

ProgramProcess::~ProgramProcess() { Terminate(); }

bool ProgramProcess::Start(const std::map<std::wstring, std::wstring>& environment) {
  // The child inherits this process's environment: set the extra variables around the start.
  std::map<std::wstring, std::optional<std::wstring>> saved;
  for (const auto& [name, value] : environment) {
    // 32768 wide characters is the largest value an environment variable can hold.
    wchar_t buffer[32768];
    const DWORD length = GetEnvironmentVariableW(name.c_str(), buffer, 32768);
    // A length of 0 is recorded as absent, so restoring deletes the variable instead of setting it
    // to an empty string.
    saved[name] = length > 0 ? std::optional<std::wstring>(buffer) : std::nullopt;
    SetEnvironmentVariableW(name.c_str(), value.c_str());
  }
  std::wstring command = L"\"" + executable_ + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into its command line, so the non-const data() of a local copy is
  // passed.
  const BOOL started = CreateProcessW(executable_.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      folder_.c_str(), &startup, &info);
  // The old values are restored before the result is checked, so a failed start leaves no
  // overrides behind.
  for (const auto& [name, value] : saved) SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
  if (!started) return false;
  // Only the process handle is kept; the thread handle is not needed.
  CloseHandle(info.hThread);
  process_.reset(info.hProcess);
  id_ = info.dwProcessId;
  return true;
}

std::optional<DWORD> ProgramProcess::WaitForExit(unsigned timeout_ms) {
  if (!process_ || WaitForSingleObject(process_.get(), timeout_ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_.get(), &code);
  return code;
}

void ProgramProcess::Terminate() {
  if (!process_) return;
  // A process that has already exited is not killed. A running one is ended with code 99, and this
  // waits up to 10 s for it to end before the handle is released.
  if (WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.get(), 99);
    WaitForSingleObject(process_.get(), 10000);
  }
  process_.reset();
}

HWND ProgramProcess::MainWindow(unsigned timeout_ms) const {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        // Hidden windows count too, because the window can exist before it is first shown.
        found = FindProcessWindow(id_, kMainWindowClassName, /*visible_only=*/false);
        return found != nullptr;
      },
      timeout_ms);
  return found;
}

ScopedWindowGeometry::ScopedWindowGeometry() { RegDeleteTreeW(HKEY_CURRENT_USER, kGeometryKey); }

ScopedWindowGeometry::~ScopedWindowGeometry() { RegDeleteTreeW(HKEY_CURRENT_USER, kGeometryKey); }

void ScopedWindowGeometry::SetDword(const std::wstring& subkey, const wchar_t* name, DWORD value) {
  const std::wstring path = subkey.empty() ? kGeometryKey : std::wstring(kGeometryKey) + L"\\" + subkey;
  RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), name, REG_DWORD, &value, sizeof(value));
}

std::optional<DWORD> ScopedWindowGeometry::GetDword(const std::wstring& subkey, const wchar_t* name) const {
  const std::wstring path = subkey.empty() ? kGeometryKey : std::wstring(kGeometryKey) + L"\\" + subkey;
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size);
  // A missing key or value is a normal absence and is not reported as a failure.
  if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
  // A value that is there but cannot be read is no absent one.
  if (status != ERROR_SUCCESS) {
    ADD_FAILURE() << "The geometry value " << WideToUtf8(path) << " " << WideToUtf8(name) << " could not be read (error "
                  << status << ")";
    return std::nullopt;
  }
  return value;
}

}  // namespace kelvaro::test
