/*
 * Keeps one process-wide health record that the bootstrap updates and publishToReporting turns
 * into tags and a context; nothing but resetForTesting clears a degraded status.
 */
#include "services/storage_health_service.h"

#include <algorithm>
#include <cctype>

#include "core/encoding.h"
#include "runtime/diagnostic_print.h"
#include "runtime/errors.h"
#include "services/known_folders.h"

namespace kelvaro::ui {
namespace {

struct Health {
  StorageStatus status = StorageStatus::ok;
  std::optional<std::string> failure;
  bool migrated = false;
};
Health g_health;

}  // namespace

std::string name(StorageStatus status) { return status == StorageStatus::ok ? "ok" : "degraded"; }

StorageStatus StorageHealthService::status() { return g_health.status; }
const std::optional<std::string>& StorageHealthService::failure() { return g_health.failure; }
bool StorageHealthService::migrated() { return g_health.migrated; }
void StorageHealthService::setMigrated() { g_health.migrated = true; }

void StorageHealthService::markDegraded(const std::exception_ptr& error) {
  g_health.status = StorageStatus::degraded;
  // A later failure replaces the description of an earlier one.
  g_health.failure = describeError(error);
  Print("[storage] Persistencia degradada: " + *g_health.failure);
}

std::string StorageHealthService::describeError(const std::exception_ptr& error) {
  const UiError e = AsUiError(error);
  // For example, a kFormat error gives only its kind name, while a file-system error with OS code
  // 5 adds " (osError=5: " followed by the system message.
  if (e.kind() != ErrorKind::kFileSystem) return e.kind_name();
  if (e.os_error()) {
    return std::string(e.kind_name()) + " (osError=" + std::to_string(*e.os_error()) + ": " + e.os_message() + ")";
  }
  return std::string(e.kind_name()) + " (" + e.text() + ")";
}

std::string StorageHealthService::sessionKind() {
  std::string session = WideToUtf8(EnvironmentValue(L"SESSIONNAME").value_or(L""));
  // Upper-casing first makes the prefix tests case-blind: "ica-tcp#0" becomes "ICA-TCP#0" and
  // counts as citrix, "Console" as local.
  std::transform(session.begin(), session.end(), session.begin(), [](unsigned char c) { return std::toupper(c); });
  if (session.empty()) return "unknown";
  if (session.rfind("ICA", 0) == 0) return "citrix";
  if (session.rfind("RDP", 0) == 0) return "rdp";
  return "local";
}

bool StorageHealthService::isRemoteSession() {
  const std::string kind = sessionKind();
  return kind == "citrix" || kind == "rdp";
}

void StorageHealthService::publishToReporting(ReportingScope& scope) {
  try {
    const std::string status_name = name(g_health.status);
    const std::string kind = sessionKind();
    const bool remote = isRemoteSession();
    scope.setTag("storage.status", status_name);
    scope.setTag("session.kind", kind);
    scope.setTag("session.remote", remote ? "true" : "false");
    // The migrated tag is only set when true, while the context always carries both flags and adds
    // failure only when one was recorded.
    if (g_health.migrated) scope.setTag("storage.migrated", "true");
    engine::EncodableMap context{{"status", status_name},
                                 {"degraded", g_health.status == StorageStatus::degraded},
                                 {"migrated", g_health.migrated},
                                 {"session_kind", kind},
                                 {"remote_session", remote}};
    if (g_health.failure) context["failure"] = *g_health.failure;
    scope.setContext("storage", context);
  } catch (...) {
    Print("[storage] " + DescribeError(std::current_exception()));
  }
}

void StorageHealthService::resetForTesting() { g_health = Health{}; }

}  // namespace kelvaro::ui
