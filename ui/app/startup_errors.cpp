/*
 * Keeps the ordered list of failed start-up steps and appends each failure to a text log in the
 * temporary folder. The list lives for the whole process. Log writing swallows every error so that
 * logging cannot stop start-up.
 */
#include "app/startup_errors.h"

#include <windows.h>

#include <cstdio>
#include <ctime>

#include "services/known_folders.h"

namespace kelvaro::ui {

// A step already recorded keeps its place and gets the new failure; a new name is appended, so the
// order is that of first failure.
void StartupErrors::record(const std::string& name, _StartupFailure failure) {
  for (Entry& entry : entries_) {
    if (entry.first == name) {
      entry.second = std::move(failure);
      return;
    }
  }
  entries_.emplace_back(name, std::move(failure));
}

const _StartupFailure* StartupErrors::find(const std::string& name) const {
  for (const Entry& entry : entries_) {
    if (entry.first == name) return &entry.second;
  }
  // The returned pointer points into the list's storage; a later record that appends may move it.
  return nullptr;
}

StartupErrors& _startupErrors() {
  static StartupErrors* errors = new StartupErrors();
  return *errors;
}

std::filesystem::path StartupErrorLogPath() {
  // TEMP is tried before TMP; with neither set to a non-empty value, the log goes to the current
  // folder.
  std::wstring folder = L".";
  for (const wchar_t* name : {L"TEMP", L"TMP"}) {
    // An empty variable would put the log at the root of the drive.
    const std::optional<std::wstring> value = EnvironmentValue(name);
    if (value && !value->empty()) {
      folder = *value;
      break;
    }
  }
  return std::filesystem::path(folder + L"/kl_startup_errors.log");
}

std::string LocalIsoTime(WallTime time) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
  // Example: 1,500,000 microseconds gives second 1 and fraction 500000, written as ".500000".
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm local{};
  localtime_s(&local, &seconds);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<long long>(micros % 1000000));
  return text;
}

void _appendStartupErrorLog(const std::string& name, const std::string& error, const std::string& stackTrace) {
  try {
    Loop* loop = Loop::CurrentOrNull();
    // The current loop's time is preferred; the wall clock is used only when no loop is current.
    const WallTime now = loop != nullptr ? loop->Now() : WallClock::now();
    const std::string record = "[" + LocalIsoTime(now) + "] " + name + " FAILED: " + error + "\n" + stackTrace + "\n---\n";
    FILE* file = _wfopen(StartupErrorLogPath().c_str(), L"a");
    if (file == nullptr) return;
    std::fwrite(record.data(), 1, record.size(), file);
    std::fflush(file);
    std::fclose(file);
  } catch (...) {
    // Nothing must stop start-up, least of all its own log.
  }
}

}  // namespace kelvaro::ui
