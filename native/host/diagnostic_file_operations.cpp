// Diagnostic operations on files: the stamps of the installed bridge and provider, the end of
// the provider's debug log.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/logger.h"
#include "core/unique_handle.h"
#include "engine/encodable_value.h"
#include "host/channel_arguments.h"
#include "host/diagnostic_groups.h"
#include "host/log_tail.h"

namespace kelvaro::diagnostics {
namespace {

using engine::EncodableMap;

// Number of log lines GetKspLogs asks for when the call carries no "lines" value.
constexpr int kDefaultLogLines = 50;

// What CheckDllVersions reports for one installed file. A file that opens but whose time or size
// query fails still gives a stamp, with that field left empty or zero.
struct FileStamp {
  std::string time;  // last write, local time; empty when unreadable
  std::int32_t size = 0;  // low 32 bits of the size; 0 when unreadable
};

// Opens the file for reading and shares only reading, so the open fails if another process holds
// the file for writing without sharing. A missing or unopenable file gives nullopt, and the caller
// then leaves that file's keys out of its answer.
std::optional<FileStamp> ReadFileStamp(const wchar_t* path) {
  const UniqueFile file(
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  FileStamp stamp;
  FILETIME written{};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  // The three conversions run in a chain: the first one that fails leaves the time empty, and the
  // size is still read below.
  if (GetFileTime(file.get(), nullptr, nullptr, &written) && FileTimeToSystemTime(&written, &utc) &&
      SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    char text[32];
    // Zero-padded fields give 19 characters, which fit the 32-byte buffer with its terminating
    // zero.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.wYear, local.wMonth, local.wDay,
                  local.wHour, local.wMinute, local.wSecond);
    stamp.time = text;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(file.get(), &information)) {
    // Only the low half of the size is kept, so a file of 4 GiB plus 10 bytes reports 10.
    stamp.size = static_cast<std::int32_t>(information.nFileSizeLow);
  }
  return stamp;
}

// GetTempPathW returns the length without the terminator when the path fits, or the size it needs
// when it does not. A length above MAX_PATH therefore means it did not fit, and the empty result
// makes ReadKspLogLines answer with no text. The folder ends in a backslash, so the file name is
// appended directly.
std::wstring KspLogPath() {
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return {};
  return std::wstring(folder, length) + L"veltra_ksp_debug.log";
}

// The provider appends to its log for ever and never shortens it: only its end is read.
std::string ReadKspLogLines(int count) {
  const std::wstring path = KspLogPath();
  if (path.empty()) return {};
  // Write sharing lets the open succeed while the provider still holds the log open for appending.
  const UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return {};
  LARGE_INTEGER size{};
  // An empty log or a failed size query answers with empty text without calling LastLines.
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0) return {};
  // The positioned reader LastLines calls. Each request carries its own offset in an OVERLAPPED
  // structure, so the reads do not depend on the handle's file pointer.
  const ReadAt read = [&file](std::uint64_t offset, std::size_t length, std::string& out) {
    out.resize(length);
    std::size_t done = 0;
    while (done < length) {
      OVERLAPPED at{};
      const std::uint64_t position = offset + done;
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      // Requests are capped at 1 MiB so each fits a DWORD. For example, 3,000,000 bytes are read
      // as 1,048,576, then 1,048,576, then 902,848.
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(length - done, 1u << 20));
      DWORD got = 0;
      // A read that returns zero bytes means the range is not all in the file. Returning false
      // here stops the loop from repeating the same request.
      if (!ReadFile(file.get(), out.data() + done, want, &got, &at) || got == 0) return false;
      done += got;
    }
    return true;
  };
  // The size is taken once, so lines appended after this point are not seen. A failed LastLines
  // gives the same empty answer as a missing log.
  return LastLines(static_cast<std::uint64_t>(size.QuadPart), count, read).value_or(std::string());
}

}  // namespace

void CheckDllVersions(HostServices&, const engine::MethodCall&, Reply& reply) {
  Logger::Info("Checking DLL versions...");
  // Only the installed files: the build folders of a developer's machine mean nothing elsewhere.
  static constexpr struct {
    const char* prefix;
    const wchar_t* path;
    const char* display;
  } kLocations[] = {
      {"sign_bridge_system32", L"C:\\Windows\\System32\\veltra_sign_bridge.dll",
       "C:/Windows/System32/veltra_sign_bridge.dll"},
      {"ksp_system32", L"C:\\Windows\\System32\\veltra_ksp.dll", "C:/Windows/System32/veltra_ksp.dll"},
  };
  // Each file found adds three keys under its prefix, and a missing file adds none. If neither
  // file exists, the answer is an empty map.
  EncodableMap answer;
  for (const auto& location : kLocations) {
    const auto stamp = ReadFileStamp(location.path);
    if (!stamp) continue;
    const std::string prefix = location.prefix;
    answer[prefix + "_path"] = location.display;
    answer[prefix + "_timestamp"] = stamp->time;
    answer[prefix + "_size"] = stamp->size;
  }
  reply->Success(std::move(answer));
}

void GetKspLogs(HostServices&, const engine::MethodCall& call, Reply& reply) {
  const channels::ArgumentReader args(call.argument);
  // The call always succeeds, with the log's last lines or with empty text.
  reply->Success(ReadKspLogLines(args.OptionalInt32("lines", kDefaultLogLines)));
}

}  // namespace kelvaro::diagnostics
