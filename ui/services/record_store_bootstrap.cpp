/*
 * Resolves the store's folder, creates it on a worker, copies a box left in the documents folder
 * when the new folder has none, then opens userBox with up to three timed attempts and a
 * delete-and-recreate fallback. g_store is only created once the folder exists, so a folder
 * failure leaves store() null and storage degraded; a failed migration is only printed.
 */
#include "services/record_store_bootstrap.h"

#include <windows.h>

#include <memory>

#include "models/api_user.h"
#include "runtime/diagnostic_print.h"
#include "runtime/time_limits.h"
#include "runtime/worker.h"
#include "services/file_io.h"
#include "services/known_folders.h"
#include "services/storage_health_service.h"

namespace kelvaro::ui {
namespace {

using namespace std::chrono_literals;

constexpr int kAttempts = 3;
// Each open or delete is given this long through WithTimeout; the step itself may keep running
// after the limit.
constexpr Duration kStepLimit = 3s;
// Waits grow with the attempt: 300 ms after the first failure, 600 ms after the second, none after
// the third.
constexpr Duration kRetryWaitUnit = 300ms;

std::unique_ptr<RecordStore> g_store;

}  // namespace

RecordStoreFolders RecordStoreFolders::Default() { return {DocumentsFolder(), ApplicationSupportFolder()}; }

RecordStore* RecordStoreBootstrap::store() { return g_store.get(); }

void RecordStoreBootstrap::resetForTesting() { g_store.reset(); }

std::filesystem::path RecordStoreBootstrap::_resolveWindowsDir(const RecordStoreFolders& folders) {
  const auto local = EnvironmentValue(L"LOCALAPPDATA");
  // A LOCALAPPDATA that is set but empty falls through to the application support folder.
  if (local && !local->empty()) return std::filesystem::path(*local) / L"Veltra" / L"Kelvaro";
  if (folders.application_support.empty()) throw UiError::FileSystem("No application support folder");
  return folders.application_support / L"records";
}

Task<void> RecordStoreBootstrap::initialize(RecordStoreFolders folders) {
  std::filesystem::path directory;
  try {
    directory = _resolveWindowsDir(folders);
    // A statement of its own: GCC 12 destroys the captures of a lambda inside a co_await twice.
    auto work = RunOnWorker([directory] { CreateFolders(directory); });
    co_await work;
  } catch (...) {
    StorageHealthService::markDegraded(std::current_exception());
    co_return;
  }
  // Migration runs before the store exists, so the copied file is what the first openBox reads.
  co_await _migrateLegacyBox(directory, folders.documents);
  g_store = std::make_unique<RecordStore>(directory);
  g_store->registerAdapter<ApiUserAdapter>();
  co_await _openBoxConReintentos();
}

Task<void> RecordStoreBootstrap::_migrateLegacyBox(std::filesystem::path directory, std::filesystem::path documents) {
  try {
    // A statement of its own: GCC 12 destroys the captures of a lambda inside a co_await twice.
    auto work = RunOnWorker([directory, documents] {
      const auto target = RecordStore::BoxFile(directory, kUserBox);
      // Nothing is copied when no documents folder is known or the target box file already exists.
      if (documents.empty() || GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
      const auto source = RecordStore::BoxFile(documents, kUserBox);
      if (GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
      // Never over a store that appeared meanwhile.
      if (!CopyFileW(source.c_str(), target.c_str(), TRUE)) {
        throw UiError::FileSystem("Cannot copy " + PathText(source), GetLastError());
      }
      return true;
    });
    const bool copied = co_await work;
    if (copied) {
      StorageHealthService::setMigrated();
      Print("[storage] userBox migrated from the documents folder; the original file is kept");
    }
  } catch (...) {
    Print("[storage] userBox migration skipped: " + StorageHealthService::describeError(std::current_exception()));
  }
}

Task<void> RecordStoreBootstrap::_openBoxConReintentos() {
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    std::exception_ptr failure;
    try {
      co_await WithTimeout(g_store->openBox(kUserBox), kStepLimit, "opening userBox");
      if (attempt > 1) Print("[storage] userBox opened on attempt " + std::to_string(attempt));
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
    Print("[storage] userBox open attempt " + std::to_string(attempt) + "/" + std::to_string(kAttempts) +
          " failed: " + StorageHealthService::describeError(failure));
    // An attempt that outlived its limit may have opened the box meanwhile.
    if (g_store->isBoxOpen(kUserBox)) co_return;
    if (attempt < kAttempts) co_await Delay(attempt * kRetryWaitUnit);
  }
  // After three failures the old box file is deleted under its lock and a new, empty box is
  // opened; if either step fails too, storage is degraded and the records stay in memory.
  try {
    co_await WithTimeout(g_store->deleteBoxFromDisk(kUserBox), kStepLimit, "deleting userBox");
    co_await WithTimeout(g_store->openBox(kUserBox), kStepLimit, "opening userBox");
    Print("[storage] userBox recreated after discarding the old one");
  } catch (...) {
    StorageHealthService::markDegraded(std::current_exception());
  }
}

}  // namespace kelvaro::ui
