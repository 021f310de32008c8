/*
 * Reads and writes whole files through Win32 handles and creates folders. Each failure becomes a
 * filesystem UiError carrying the Windows error code and the path. Reads cap the size and stop
 * early if the file turns out shorter. Writes go to a sibling temporary file, which replaces the
 * target only after a flush.
 */
#include "services/file_io.h"

#include <windows.h>

#include "core/encoding.h"
#include "core/unique_handle.h"
#include "runtime/errors.h"

namespace kelvaro::ui {
namespace {

[[noreturn]] void ThrowLastError(const std::string& what, const std::filesystem::path& path) {
  const DWORD error = GetLastError();
  throw UiError::FileSystem(what + " " + PathText(path), error);
}

}  // namespace

std::string PathText(const std::filesystem::path& path) { return WideToUtf8(path.wstring()); }

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path) {
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    // A missing file or folder is the normal empty case. The code is set again because
    // ThrowLastError reads it anew.
    SetLastError(error);
    ThrowLastError("Cannot open", path);
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) ThrowLastError("Cannot read", path);
  // The limit is 64 MiB (67,108,864 bytes), checked before a buffer of the whole size is
  // allocated.
  if (size.QuadPart > 64 * 1024 * 1024) throw UiError::FileSystem("File too large: " + PathText(path));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &read, nullptr)) {
      ThrowLastError("Cannot read", path);
    }
    // A zero read means the file ended early, for example after shrinking once its size was taken;
    // the resize keeps only the bytes read.
    if (read == 0) break;
    done += read;
  }
  bytes.resize(done);
  return bytes;
}

void WriteFileAtomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // For preferences.json the temporary file is preferences.json.tmp; it is opened unshared and
  // truncated if a leftover exists.
  std::filesystem::path temporary = path;
  temporary += L".tmp";
  {
    UniqueFile file(
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) ThrowLastError("Cannot create", temporary);
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD written = 0;
      if (!WriteFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr)) {
        ThrowLastError("Cannot write", temporary);
      }
      done += written;
    }
    if (!FlushFileBuffers(file.get())) ThrowLastError("Cannot flush", temporary);
  }
  // The inner block has already closed the handle, which the move needs. On failure the temporary
  // file is removed, and the move's error code is restored because DeleteFileW may overwrite it.
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    SetLastError(error);
    ThrowLastError("Cannot replace", path);
  }
}

void CreateFolders(const std::filesystem::path& folder) {
  std::error_code error;
  // An existing folder reports no error, so repeated calls are harmless.
  std::filesystem::create_directories(folder, error);
  if (error) throw UiError::FileSystem("Cannot create folder " + PathText(folder), static_cast<std::uint32_t>(error.value()));
}

}  // namespace kelvaro::ui
