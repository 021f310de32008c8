/*
 * Parses a JSON translation file into a flat, sorted map of dotted keys, and loads one locale's
 * file from the asset folder. Parse checks the top level, then Flatten walks nested objects depth
 * first, joining names with dots and refusing any leaf that is not text and any repeated key.
 * LoadTranslationTable builds the path, reads the whole file and hands it to Parse, putting the
 * path in front of every error.
 */
#include "i18n/translation_table.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

namespace kelvaro::ui {
namespace {

// Stops at the first problem, so entries may already hold some keys when it fails; Parse then
// drops the table. Example: {"a": {"b": "x"}, "a.b": "y"} fails with "\"a.b\" is given twice".
bool Flatten(const nlohmann::json& object, const std::string& prefix,
             std::map<std::string, std::string, std::less<>>& entries, std::string* error) {
  for (const auto& [name, value] : object.items()) {
    const std::string key = prefix + name;
    if (value.is_object()) {
      if (!Flatten(value, key + ".", entries, error)) return false;
    } else if (!value.is_string()) {
      if (error) *error = "\"" + key + "\" is not a text";
      return false;
    } else if (!entries.emplace(key, value.get<std::string>()).second) {
      if (error) *error = "\"" + key + "\" is given twice";
      return false;
    }
  }
  return true;
}

// The folder comes as UTF-8; a narrow path would be read in the ANSI code page on Windows.
std::filesystem::path Utf8Path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

std::optional<TranslationTable> TranslationTable::Parse(std::string_view json, std::string* error) {
  nlohmann::json document = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) {
    if (error) *error = "not a JSON object";
    return std::nullopt;
  }
  TranslationTable table;
  if (!Flatten(document, "", table.entries_, error)) return std::nullopt;
  return table;
}

const std::string* TranslationTable::Find(std::string_view key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

std::string TranslationTablePath(std::string_view asset_folder, const Locale& locale) {
  std::string path(asset_folder);
  // A separator is added only when one is missing: "C:\app" and "C:\app\" both give
  // "C:\app\assets\translations\es-ES.json", and an empty folder gives a relative path.
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path + "assets\\translations\\" + locale.Tag() + ".json";
}

std::optional<TranslationTable> LoadTranslationTable(std::string_view asset_folder, const Locale& locale,
                                                     std::string* error) {
  const std::string path = TranslationTablePath(asset_folder, locale);
  std::ifstream file(Utf8Path(path), std::ios::binary);
  if (!file.is_open()) {
    if (error) *error = path + ": cannot be opened";
    return std::nullopt;
  }
  std::string json((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    if (error) *error = path + ": cannot be read";
    return std::nullopt;
  }
  std::string reason;
  auto table = TranslationTable::Parse(json, &reason);
  if (!table && error) *error = path + ": " + reason;
  return table;
}

}  // namespace kelvaro::ui
