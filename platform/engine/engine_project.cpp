/*
 * Resolves the data folder: a relative path is taken against the executable's folder, normalised,
 * and stripped of trailing separators.
 */
#include "engine/engine_project.h"

#include <windows.h>

#include <filesystem>

namespace kelvaro::engine {
namespace {

std::filesystem::path ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A return equal to the buffer size means the path was truncated, so the buffer doubles and
    // the call is retried; 0 means failure and yields an empty path.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path();
}

}  // namespace

EngineProject::EngineProject(const std::wstring& data_folder, std::vector<std::string> arguments)
    : arguments_(std::move(arguments)) {
  std::filesystem::path folder(data_folder);
  if (folder.is_relative()) folder = ProgramFolder() / folder;
  data_folder_ = folder.lexically_normal().wstring();
  // The length guard keeps a drive root: "C:\" stays as it is, while "D:\data\" becomes "D:\data".
  while (data_folder_.size() > 3 && (data_folder_.back() == L'\\' || data_folder_.back() == L'/')) {
    data_folder_.pop_back();
  }
}

}  // namespace kelvaro::engine
