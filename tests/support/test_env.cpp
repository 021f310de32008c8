/*
 * File, environment and process helpers for tests. RunProcess and StartDetached both go through
 * Start, which builds a Unicode environment block with the extra lines laid over this process's
 * variables. RunProcess waits up to the timeout and kills a child that is still running.
 * StartDetached closes the child's handles at once.
 */
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "core/encoding.h"
#include "core/unique_handle.h"

namespace kelvaro::test {

std::wstring TempFolder() {
  wchar_t folder[MAX_PATH + 1] = {};
  // GetTempPathW returns the length without the terminating null, so the string holds just the
  // path; a failure returns 0 and gives an empty string.
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  return std::wstring(folder, n);
}

std::wstring LogFilePath() { return TempFolder() + L"veltra_windows.log"; }

std::string ReadFileBytes(const std::wstring& path) {
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    // A missing file or folder is an expected empty result. Any other failure to open means the
    // file is there but cannot be read.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      ADD_FAILURE() << "The file " << WideToUtf8(path) << " is there but could not be opened (error " << error << ")";
    }
    return {};
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) {
      ADD_FAILURE() << "The file " << WideToUtf8(path) << " could not be read to its end (error " << GetLastError()
                    << ")";
      return {};
    }
    // A read of 0 bytes marks the end of the file.
    if (read == 0) return content;
    content.append(buffer, read);
  }
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string EnvVar(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::wstring SelfPath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, n);
}

std::wstring WindowsPathOfUnix(const std::string& path) {
  // A rooted Unix path gets the Z: prefix. For example, /tmp/a becomes Z:\tmp\a once the slashes
  // are turned.
  std::wstring windows = Utf8ToWide(!path.empty() && path[0] == '/' ? "Z:" + path : path);
  for (auto& c : windows) {
    if (c == L'/') c = L'\\';
  }
  return windows;
}

namespace {

// This process's environment plus the extra "NAME=value" lines (which win), as CreateProcessW
// takes it; empty for no extra lines (the child inherits the environment as it is).
std::vector<wchar_t> EnvironmentWith(const std::wstring& extra) {
  std::vector<wchar_t> block;
  if (extra.empty()) return block;
  std::vector<std::wstring> overrides;
  size_t start = 0;
  // Splits on newlines and drops empty lines. The `<=` lets a last line that has no newline be
  // taken.
  while (start <= extra.size()) {
    size_t end = extra.find(L'\n', start);
    if (end == std::wstring::npos) end = extra.size();
    if (end > start) overrides.push_back(extra.substr(start, end - start));
    start = end + 1;
  }
  wchar_t* env = GetEnvironmentStringsW();
  for (const wchar_t* p = env; *p != L'\0'; p += wcslen(p) + 1) {
    std::wstring entry(p);
    bool replaced = false;
    for (const auto& o : overrides) {
      const size_t eq = o.find(L'=');
      // Compares the name, up to and including its '=', without regard to case, so an extra
      // Path=... drops an inherited PATH=....
      if (_wcsnicmp(entry.c_str(), o.c_str(), eq + 1) == 0) replaced = true;
    }
    if (!replaced) block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
  }
  FreeEnvironmentStringsW(env);
  // The extra lines go after the inherited ones, each ending in a null, and one more null ends the
  // block.
  for (const auto& o : overrides) block.insert(block.end(), o.c_str(), o.c_str() + o.size() + 1);
  block.push_back(L'\0');
  return block;
}

bool Start(const std::wstring& command_line, const std::wstring& extra_environment, PROCESS_INFORMATION& pi) {
  std::vector<wchar_t> block = EnvironmentWith(extra_environment);
  std::wstring cmd = command_line;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // A null block lets the child inherit this process's environment. `cmd` is a copy because
  // CreateProcessW may write into the command line.
  return CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        block.empty() ? nullptr : block.data(), nullptr, &si, &pi) != FALSE;
}

}  // namespace

int RunProcess(const std::wstring& command_line, const std::wstring& extra_environment,
               unsigned timeout_ms) {
  PROCESS_INFORMATION pi{};
  if (!Start(command_line, extra_environment, pi)) return -1;
  UniqueKernelHandle process(pi.hProcess);
  UniqueKernelHandle thread(pi.hThread);
  // A timeout or a failed wait kills the child with code 1 and reports -1, the same as a failed
  // start.
  if (WaitForSingleObject(process.get(), timeout_ms) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}

bool StartDetached(const std::wstring& command_line, const std::wstring& extra_environment) {
  PROCESS_INFORMATION pi{};
  if (!Start(command_line, extra_environment, pi)) return false;
  UniqueKernelHandle process(pi.hProcess);
  UniqueKernelHandle thread(pi.hThread);
  return true;
}

bool WaitUntil(const std::function<bool()>& condition, unsigned timeout_ms) {
  // The deadline is fixed once. The condition is checked before each deadline check, so a timeout
  // of 0 still tries it once.
  const ULONGLONG until = GetTickCount64() + timeout_ms;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= until) return false;
    Sleep(10);
  }
}

}  // namespace kelvaro::test
