#pragma once
// Small helpers the tests share: the process's temporary folder, the shared log file, files.

#include <functional>
#include <string>

namespace kelvaro::test {

// The temporary folder as the logger sees it (ends with a backslash).
std::wstring TempFolder();
// Full path of "veltra_windows.log" in the temporary folder.
std::wstring LogFilePath();
// Whole content of a file, empty when there is no such file. A file that is there but cannot be
// read whole fails the calling test with a message of its own (and gives empty), so that a log
// or a result that could not be read never passes for one without the text looked for.
std::string ReadFileBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);
// Value of an environment variable of this process (UTF-8), empty when unset.
std::string EnvVar(const char* name);
// Runs a program with a command line and extra "NAME=value" variables; returns its exit code,
// or -1 when it could not be started.
int RunProcess(const std::wstring& command_line, const std::wstring& extra_environment = L"",
               unsigned timeout_ms = 60000);
// Starts a program the same way without waiting for it (under Wine a Unix program gives nothing
// to wait on); false when it could not be started.
bool StartDetached(const std::wstring& command_line, const std::wstring& extra_environment = L"");
// Path of this test executable.
std::wstring SelfPath();
// The Windows form of a Unix path (Wine maps the Unix root to drive Z:); other paths unchanged
// but for "/" turned into "\\".
std::wstring WindowsPathOfUnix(const std::string& path);
// Checks `condition` every 10 ms until it holds (true) or timeout_ms have passed (false), so a
// test waits for what another thread does rather than for a guessed time.
bool WaitUntil(const std::function<bool()>& condition, unsigned timeout_ms = 10000);

}  // namespace kelvaro::test
