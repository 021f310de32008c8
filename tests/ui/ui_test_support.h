#pragma once
// What the user-interface tests share: a folder of the test's own, the module's process-wide
// state reset, a second process holding a file, and a recording reporting scope.

#include <windows.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "engine/encodable_value.h"
#include "services/storage_health_service.h"

namespace kelvaro::ui::test {

// A new empty folder under the test process's temporary folder, named after the running test.
std::filesystem::path FreshFolder();

// Forgets every process-wide state of the services.
void ResetServices();

// Sets (or with null, removes) an environment variable of this process for the object's life.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const wchar_t* value);
  ~ScopedEnvironment();

 private:
  std::wstring name_;
  std::optional<std::wstring> saved_;
};

// Another process that holds `file` open without sharing until the object goes.
class OtherProcessHoldingFile {
 public:
  explicit OtherProcessHoldingFile(const std::filesystem::path& file);
  ~OtherProcessHoldingFile();
  bool holding() const { return holding_; }

 private:
  HANDLE process_ = nullptr;
  HANDLE ready_ = nullptr;
  HANDLE release_ = nullptr;
  bool holding_ = false;
};

class RecordingScope : public ReportingScope {
 public:
  void setTag(const std::string& key, const std::string& value) override { tags[key] = value; }
  void setContext(const std::string& key, const engine::EncodableMap& context) override { contexts[key] = context; }
  std::map<std::string, std::string> tags;
  std::map<std::string, engine::EncodableMap> contexts;
};

}  // namespace kelvaro::ui::test
