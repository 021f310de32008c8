#pragma once
// The user interface's preferences: a JSON object in one file, read once when opened and
// rewritten atomically at every change. A file that cannot be used is never overwritten:
// a damaged one is moved aside ("<file>.damaged") and the preferences start empty; one that
// cannot be read (held by another process, no access) is left alone for the whole run, and the
// changes of the run stay in memory. Loop thread only.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/task.h"
#include "services/write_queue.h"

namespace kelvaro::ui {

class PreferencesStore {
 public:
  // Reads the file on a worker. Fails (kFileSystem) when the file exists but cannot be read;
  // the store then answers from memory only.
  Task<void> open(std::filesystem::path file);
  bool opened() const { return opened_; }
  // Whether changes reach the file.
  bool persistent() const { return opened_ && !file_.empty(); }

  std::optional<std::string> getString(const std::string& key) const;
  std::optional<bool> getBool(const std::string& key) const;
  Task<void> setString(const std::string& key, const std::string& value);
  Task<void> setBool(const std::string& key, bool value);
  Task<void> clear();

 private:
  Task<void> Save();

  std::filesystem::path file_;
  bool opened_ = false;
  nlohmann::json values_ = nlohmann::json::object();
  WriteQueue writes_;
};

}  // namespace kelvaro::ui
