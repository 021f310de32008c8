#include "core/logger.h"

#include <windows.h>

#include <atomic>
#include <ctime>
#include <mutex>

#include "core/unique_handle.h"

namespace kelvaro {
namespace {

constexpr wchar_t kLogFileName[] = L"veltra_windows.log";

std::atomic<int> g_min_level{kLogInfo};
// Set once, after the first line that could not reach the file; never cleared. A race between
// two threads costs at most one more attempt to open the file.
std::atomic<bool> g_file_disabled{false};
// Threads of one process append one at a time: under Wine, appends through different handles at
// the same moment were seen to overwrite each other, and the overwritten line was lost.
std::mutex g_file_mutex;

// The file holds CR LF line ends, as a text-mode C stream would write them.
std::string ToFileForm(const std::string& line) {
  std::string out;
  out.reserve(line.size() + 4);
  for (const char c : line) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Appends one line to the shared log file, or disables the file for the rest of the process.
// The program and every process that loaded the sign bridge append to the same file: each line
// is one open with append-only access, one write of the whole line and one close, so no writer
// holds the file between lines and, on Windows, lines from several processes never interleave.
// The wide temporary-folder path keeps non-ASCII user names working.
void AppendToFile(const std::string& line) {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) {
    g_file_disabled = true;
    return;
  }
  std::wstring path(folder, length);
  path += kLogFileName;

  const std::lock_guard lock(g_file_mutex);
  UniqueFile file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    g_file_disabled = true;
    return;
  }
  const std::string bytes = ToFileForm(line);
  DWORD written = 0;
  // A failed write after a successful open is not detected: there is nowhere to report it.
  WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The current time as the C library's time() gives it, read from the system clock. Under Wine the
// C library's time() also asks for the time-zone information at every call: about 8 us of a log
// line's cost, where this takes 0.1 us (the local-time conversion stays the C library's).
std::time_t CurrentTime() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr ULONGLONG kTicksPerSecond = 10000000;                // 100 ns ticks
  constexpr ULONGLONG kUnixEpochTicks = 11644473600ULL * kTicksPerSecond;  // 1601 to 1970
  return static_cast<std::time_t>((ticks - kUnixEpochTicks) / kTicksPerSecond);
}

}  // namespace

void Logger::Info(std::string_view message) { Write(kLogInfo, "INFO", message); }
void Logger::Warning(std::string_view message) { Write(kLogWarning, "WARNING", message); }
void Logger::Error(std::string_view message) { Write(kLogError, "ERROR", message); }

void Logger::SetMinLevel(int level) { g_min_level = level; }

std::string Logger::Timestamp() {
  const std::time_t now = CurrentTime();
  std::tm local{};
  if (localtime_s(&local, &now) != 0) return {};
  char text[32] = {};
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, n);
}

void Logger::Write(int level, std::string_view levelWord, std::string_view message) {
  if (level < g_min_level.load()) return;
  try {
    std::string line;
    line.reserve(message.size() + levelWord.size() + 32);
    line += '[';
    line += Timestamp();
    line += "] [";
    line += levelWord;
    line += "] ";
    line += message;
    line += '\n';
    OutputDebugStringA(line.c_str());
    if (g_file_disabled.load()) return;
    AppendToFile(line);
  } catch (...) {
    g_file_disabled = true;
  }
}

void Logger::ToastOAuth(std::string_view message, bool success) {
  const std::string line = "[TOAST OAUTH] " + std::string(message);
  success ? Info(line) : Error(line);
}

void Logger::ToastSignature(std::string_view message, bool success) {
  const std::string line = "[TOAST SIGNATURE] " + std::string(message);
  success ? Info(line) : Error(line);
}

}  // namespace kelvaro
