#pragma once
// Blocking file steps of the user interface's local data. Run them on workers (RunOnWorker).
// Failures throw UiError of kind kFileSystem with the Windows error.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvaro::ui {

// The whole file; nullopt when it does not exist. A file another process holds without
// sharing throws (ERROR_SHARING_VIOLATION).
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path);

// Replaces `path` with `bytes` so that a reader sees the old content or the new, never a part:
// a temporary file beside it, written and flushed to the disk, then moved over it.
void WriteFileAtomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Creates the folder and its parents.
void CreateFolders(const std::filesystem::path& folder);

// "<what> <path>" text of the errors.
std::string PathText(const std::filesystem::path& path);

}  // namespace kelvaro::ui
