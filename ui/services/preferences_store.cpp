/*
 * Loads the preferences on a worker, sets aside a file that is not a JSON object, and keeps the
 * values in one in-memory JSON object that the getters read directly. Every setter and clear
 * changes that object first and then queues a rewrite of the whole file, which is skipped while
 * the store is not persistent.
 */
#include "services/preferences_store.h"

#include <windows.h>

#include "runtime/diagnostic_print.h"
#include "runtime/errors.h"
#include "runtime/worker.h"
#include "services/file_io.h"

namespace kelvaro::ui {
namespace {

struct LoadedPreferences {
  nlohmann::json values = nlohmann::json::object();
  std::optional<std::filesystem::path> set_aside;  // where a damaged file went
};

// On a worker.
LoadedPreferences LoadPreferences(const std::filesystem::path& file) {
  LoadedPreferences loaded;
  const auto bytes = ReadWholeFile(file);
  // No bytes means there is nothing to load, so the preferences start as an empty object and
  // nothing is set aside.
  if (!bytes) return loaded;
  // Parsing without exceptions marks bad JSON as discarded; valid JSON that is not an object, such
  // as an array, is set aside in the same way.
  nlohmann::json parsed = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (!parsed.is_discarded() && parsed.is_object()) {
    loaded.values = std::move(parsed);
    return loaded;
  }
  std::filesystem::path aside = file;
  aside += L".damaged";
  // An earlier ".damaged" file is replaced; if the move fails, the damaged file stays where it is
  // and the error reaches open.
  if (!MoveFileExW(file.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw UiError::FileSystem("Cannot set the damaged preferences aside " + PathText(file), GetLastError());
  }
  loaded.set_aside = aside;
  return loaded;
}

}  // namespace

Task<void> PreferencesStore::open(std::filesystem::path file) {
  LoadedPreferences loaded;
  try {
    // A statement of its own: GCC 12 destroys the captures of a lambda inside a co_await twice.
    auto work = RunOnWorker([file] { return LoadPreferences(file); });
    loaded = co_await work;
  } catch (const UiError& e) {
    Print("[prefs] Preferences left untouched for this run: " + e.ToString());
    throw;
  }
  if (loaded.set_aside) Print("[prefs] Damaged preferences set aside as " + PathText(*loaded.set_aside));
  // Whatever the run changed in memory before the file was read gives way to the file.
  file_ = std::move(file);
  values_ = std::move(loaded.values);
  // When the load throws this line is never reached, so opened_ stays false and persistent() keeps
  // later changes in memory only.
  opened_ = true;
}

std::optional<std::string> PreferencesStore::getString(const std::string& key) const {
  const auto it = values_.find(key);
  if (it == values_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<bool> PreferencesStore::getBool(const std::string& key) const {
  const auto it = values_.find(key);
  if (it == values_.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

Task<void> PreferencesStore::setString(const std::string& key, const std::string& value) {
  values_[key] = value;
  return Save();
}

Task<void> PreferencesStore::setBool(const std::string& key, bool value) {
  values_[key] = value;
  return Save();
}

Task<void> PreferencesStore::clear() {
  values_ = nlohmann::json::object();
  return Save();
}

Task<void> PreferencesStore::Save() {
  if (!persistent()) return Completed();
  // The replace handler substitutes invalid UTF-8 in stored strings instead of throwing, so one
  // bad value cannot stop the whole file from being written.
  const std::string text = values_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return writes_.Write(file_, std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace kelvaro::ui
