#pragma once
// What the engine starts from: the project's data folder, which holds the user-interface module
// "kelvaro_ui.dll" and the asset folder, and the entry-point arguments (UTF-8).

#include <string>
#include <vector>

namespace kelvaro::engine {

inline constexpr wchar_t kUiModuleFileName[] = L"kelvaro_ui.dll";
inline constexpr wchar_t kAssetFolderName[] = L"engine_assets";

class EngineProject {
 public:
  // A relative data folder is taken from the program's own folder, never from the working
  // directory, which belongs to whoever started the program.
  EngineProject(const std::wstring& data_folder, std::vector<std::string> arguments);

  const std::wstring& data_folder() const { return data_folder_; }
  std::wstring asset_folder() const { return data_folder_ + L"\\" + kAssetFolderName; }
  std::wstring ui_module_path() const { return data_folder_ + L"\\" + kUiModuleFileName; }
  const std::vector<std::string>& arguments() const { return arguments_; }

 private:
  std::wstring data_folder_;
  std::vector<std::string> arguments_;
};

}  // namespace kelvaro::engine
