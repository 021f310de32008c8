#pragma once
// Whether the user records are kept on disk (ok) or, after a failure of the record store, only
// in memory for the rest of the run (degraded), and what the error-reporting service is told
// about it. Process-wide; loop thread only.

#include <exception>
#include <optional>
#include <string>

#include "engine/encodable_value.h"

namespace kelvaro::ui {

enum class StorageStatus { ok, degraded };

// "ok" or "degraded".
std::string name(StorageStatus status);

// What publishToReporting writes to: the error-reporting client's scope.
class ReportingScope {
 public:
  virtual ~ReportingScope() = default;
  virtual void setTag(const std::string& key, const std::string& value) = 0;
  virtual void setContext(const std::string& key, const engine::EncodableMap& context) = 0;
};

class StorageHealthService {
 public:
  StorageHealthService() = delete;

  static StorageStatus status();
  static const std::optional<std::string>& failure();
  static bool migrated();
  static void setMigrated();

  // From then on for the rest of the run: degraded, with the error's description as failure.
  static void markDegraded(const std::exception_ptr& error);
  static bool isDegraded() { return status() == StorageStatus::degraded; }

  // A file-system error with the operating system's error: kind " (osError=" code ": "
  // message ")"; one without: kind " (" text ")"; any other error: its kind alone.
  static std::string describeError(const std::exception_ptr& error);

  // From SESSIONNAME: "citrix" ("ICA..."), "rdp" ("RDP..."), "local" (anything else), or
  // "unknown" (unset or empty); letter case does not matter.
  static std::string sessionKind();
  static bool isRemoteSession();

  // The storage tags and context; an error is printed and otherwise ignored.
  static void publishToReporting(ReportingScope& scope);

  // A fresh state, for tests.
  static void resetForTesting();
};

}  // namespace kelvaro::ui
