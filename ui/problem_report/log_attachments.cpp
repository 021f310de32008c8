/*
 * Reads the end of each log file in the folder and turns it into mail attachments. ReadLogTail
 * opens the file with full sharing, seeks to at most kLogTailBytes before the size it saw, reads
 * in chunks and reports how far the read reached. ReadLogText hands that to LogTextFromTail.
 * CollectLogAttachments does this for each name in kLogFileNames, skipping files that are missing,
 * unreadable or empty.
 */
#include "problem_report/log_attachments.h"

#include <windows.h>

#include <algorithm>

#include "core/encoding.h"
#include "core/unique_handle.h"
#include "problem_report/log_text.h"

namespace kelvaro::problem_report {
namespace {

std::string WindowsError(const char* call, DWORD error) {
  return std::string(call) + " failed (error " + std::to_string(error) + ")";
}

// The first call returns the needed size including the terminating zero, or 0 when the variable is
// unset. The second call returns the length without the zero, so a value that changed size between
// the calls gives an empty text.
std::string Variable(const char* name) {
  const std::wstring wide_name = Utf8ToWide(name);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  if (length == 0 || length >= size) return {};
  value.resize(length);
  return WideToUtf8(value);
}

}  // namespace

std::optional<LogTail> ReadLogTail(const std::wstring& path, std::string& error) {
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    error = WindowsError("CreateFileW", GetLastError());
    return std::nullopt;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) {
    error = WindowsError("GetFileSizeEx", GetLastError());
    return std::nullopt;
  }
  LogTail tail;
  tail.file_size = static_cast<std::uint64_t>(size.QuadPart);
  // A file smaller than kLogTailBytes is read whole from offset 0; for a larger one, only its last
  // kLogTailBytes are read.
  const std::uint64_t wanted = tail.file_size < kLogTailBytes ? tail.file_size : kLogTailBytes;
  LARGE_INTEGER offset{};
  offset.QuadPart = static_cast<LONGLONG>(tail.file_size - wanted);
  if (!SetFilePointerEx(file.get(), offset, nullptr, FILE_BEGIN)) {
    error = WindowsError("SetFilePointerEx", GetLastError());
    return std::nullopt;
  }
  // Lines a writer appends meanwhile are not part of this report: read what the size said.
  tail.bytes.resize(static_cast<size_t>(wanted));
  size_t filled = 0;
  while (filled < tail.bytes.size()) {
    DWORD read = 0;
    // At most 1 MiB is asked for per ReadFile, so the count always fits a DWORD.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(tail.bytes.size() - filled, 1 << 20));
    if (!ReadFile(file.get(), tail.bytes.data() + filled, chunk, &read, nullptr)) {
      error = WindowsError("ReadFile", GetLastError());
      return std::nullopt;
    }
    // Zero bytes means the file ended early, as when it was shortened meanwhile; what was already
    // read is kept.
    if (read == 0) break;
    filled += read;
  }
  tail.bytes.resize(filled);
  // The size the read covers: the whole file when it began at the start.
  tail.file_size = static_cast<std::uint64_t>(offset.QuadPart) + filled;
  return tail;
}

std::optional<std::string> ReadLogText(const std::wstring& path, std::string& error) {
  const std::optional<LogTail> tail = ReadLogTail(path, error);
  if (!tail) return std::nullopt;
  return EncodeUtf8(LogTextFromTail(tail->bytes, tail->file_size));
}

std::vector<MailAttachment> CollectLogAttachments(const std::optional<std::string>& folder,
                                                  const std::function<void(const std::string&)>& print) {
  std::vector<MailAttachment> attachments;
  if (!folder) return attachments;
  for (const char* name : kLogFileNames) {
    const std::wstring path = Utf8ToWide(*folder + "\\" + name);
    // A missing file is skipped without a message; only a failed read is printed.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    std::string error;
    const std::optional<std::string> text = ReadLogText(path, error);
    if (!text) {
      if (print) print(std::string("Could not read log file ") + name + ": " + error);
      continue;
    }
    if (text->empty()) continue;
    attachments.push_back({name, *text});
  }
  return attachments;
}

// Reads the environment through Variable, where an unset variable and an empty one both give empty
// text.
std::optional<std::string> ProcessLogFolder() { return LogFolder(Variable); }

}  // namespace kelvaro::problem_report
