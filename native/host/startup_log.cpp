/*
 * Writes start-up messages. WriteStartupLogf formats the message and hands it to WriteStartupLog.
 * WriteStartupLog sends a copy to the debugger, builds a timestamped line with FormatStartupLine,
 * and tries folders one by one through EnvironmentFolder and AppendTo. The event log gets the
 * message only when every folder fails.
 */
#include "host/startup_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/encoding.h"
#include "core/unique_handle.h"

namespace kelvaro {
namespace {

// The debugger copy has its own cap. After the 13-byte "[kl_startup] " prefix and the newline, 585
// message bytes fit; a longer message loses its end and its newline in that copy only.
constexpr size_t kDebugMessageLimit = 599;

bool AppendTo(const std::wstring& folder, const std::string& line) {
  const std::wstring path = folder + L"\\kl_startup.log";
  // An over-long path is refused outright, and the caller moves on to the next folder.
  if (path.size() > MAX_PATH - 1) return false;
  UniqueFile file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  // A short write counts as a failure, so the next folder may receive the same line again.
  return WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
         written == line.size();
}

std::wstring EnvironmentFolder(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  // A size of 0 here means the variable is not set.
  if (size == 0) return {};
  std::vector<wchar_t> value(size);
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  // A value that grew between the two calls is treated as unset rather than read again.
  if (length == 0 || length >= size) return {};
  return std::wstring(value.data(), length);
}

void ReportToEventLog(std::string_view message) {
  HANDLE source = RegisterEventSourceW(nullptr, L"Kelvaro");
  if (source == nullptr) return;
  // The message is UTF-8 (a user's name, a dash): the ANSI form would read it in the code page.
  const std::wstring text = Utf8ToWide(std::string(message));
  const wchar_t* strings[] = {text.c_str()};
  ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1000, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}

}  // namespace

std::string FormatStartupLine(const SYSTEMTIME& t, DWORD process_id, std::string_view message) {
  // snprintf returns the length the whole line would have had. For example, a 2000-byte message
  // gives a length above 2000, and the min below keeps the 1023 bytes actually written, without
  // the "\r\n".
  char buffer[kStartupLineLimit + 1];
  const int length = std::snprintf(buffer, sizeof(buffer), "[%04d-%02d-%02d %02d:%02d:%02d.%03d PID=%lu] %.*s\r\n",
                                   t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
                                   static_cast<unsigned long>(process_id), static_cast<int>(message.size()),
                                   message.data());
  // An encoding error gives an empty line, which WriteStartupLog takes as nothing to write.
  if (length <= 0) return {};
  return std::string(buffer, std::min<size_t>(static_cast<size_t>(length), kStartupLineLimit));
}

void WriteStartupLog(std::string_view message) {
  char debug[kDebugMessageLimit + 1];
  std::snprintf(debug, sizeof(debug), "[kl_startup] %.*s\n", static_cast<int>(message.size()), message.data());
  OutputDebugStringA(debug);

  SYSTEMTIME now{};
  GetLocalTime(&now);
  const std::string line = FormatStartupLine(now, GetCurrentProcessId(), message);
  if (line.empty()) return;

  for (const wchar_t* variable : {L"TEMP", L"LOCALAPPDATA", L"APPDATA"}) {
    const std::wstring folder = EnvironmentFolder(variable);
    if (!folder.empty() && AppendTo(folder, line)) return;
  }
  for (const wchar_t* folder : {L"C:\\ProgramData\\Veltra", L"C:\\Users\\Public"}) {
    // Failure to create the folder, for instance because it already exists, is ignored; the append
    // decides.
    CreateDirectoryW(folder, nullptr);
    if (AppendTo(folder, line)) return;
  }
  // The event log gets the bare message, without the time and PID prefix.
  ReportToEventLog(message);
}

void WriteStartupLogf(const char* format, ...) {
  char message[kStartupLineLimit + 1];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(message, sizeof(message), format, arguments);
  va_end(arguments);
  // vsnprintf returns the full length even when the text was cut; only an encoding error drops the
  // message.
  if (length < 0) return;
  WriteStartupLog(message);
}

}  // namespace kelvaro
