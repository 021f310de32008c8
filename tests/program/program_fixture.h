#pragma once
// What the program's tests share: a data folder of the test's own holding the tests'
// user-interface module, the module's control channel, and the real Kelvaro.exe started as a
// second process from a folder of the test's own.

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/unique_handle.h"
#include "engine/encodable_value.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"

namespace kelvaro::test {

// A folder of this test process holding "kelvaro_ui.dll" = the tests' module; made once.
std::wstring TestModuleDataFolder();

// Calls on the module's channel "kelvaro_test/control", pumping this thread's messages until
// the answer comes (null when none came within 20 s).
class ModuleControl {
 public:
  explicit ModuleControl(std::shared_ptr<engine::Messenger> messenger);
  std::optional<engine::EncodableValue> Call(const std::string& method, engine::EncodableValue argument = {});
  // A call the module makes to a program channel; {"kind", "value", "code", "message"}.
  engine::EncodableMap Relay(const std::string& channel, const std::string& method,
                             engine::EncodableValue argument = {});
  std::int32_t Frames();
  engine::EncodableList TrayEvents();

 private:
  engine::MethodChannel channel_;
};

// Kelvaro.exe copied with a data folder into a folder of the test (with the tests' module, or
// without a data folder), started with extra environment variables.
class ProgramProcess {
 public:
  enum class Data { kTestModule, kNone };
  explicit ProgramProcess(Data data = Data::kTestModule, const std::wstring& folder_name = L"program");
  ~ProgramProcess();  // ends the process if it still runs

  bool Start(const std::map<std::wstring, std::wstring>& environment = {});
  // The process's exit code once it has ended (at most timeout_ms); nullopt while it runs.
  std::optional<DWORD> WaitForExit(unsigned timeout_ms = 30000);
  void Terminate();
  DWORD Id() const { return id_; }
  const std::wstring& Folder() const { return folder_; }
  const std::wstring& Executable() const { return executable_; }
  // Its main window (class RUNNER_WIN32_WINDOW), waiting for it to exist.
  HWND MainWindow(unsigned timeout_ms = 30000) const;

 private:
  std::wstring folder_;
  std::wstring executable_;
  UniqueKernelHandle process_;
  DWORD id_ = 0;
};

// The registry key of the window geometry, empty for the test and removed after it (only the
// program's tests use it; they take the lock window_geometry).
class ScopedWindowGeometry {
 public:
  ScopedWindowGeometry();
  ~ScopedWindowGeometry();
  void SetDword(const std::wstring& subkey, const wchar_t* name, DWORD value);
  std::optional<DWORD> GetDword(const std::wstring& subkey, const wchar_t* name) const;
};

// "<test data>\screenshots\<name>" (the folder is made); empty without test data.
std::wstring ScreenshotPath(const std::wstring& name);

// Kelvaro.exe of the build and the tests' module (Windows paths).
std::wstring BuiltProgramPath();
std::wstring TestModulePath();

}  // namespace kelvaro::test
