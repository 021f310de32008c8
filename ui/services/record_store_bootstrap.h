#pragma once
// Prepares the user-record store at start-up: its folder, the copy of an earlier store from
// the documents folder, and the box "userBox", with retries and, as the last resort, a fresh
// box. When none of that works, storage is degraded (StorageHealthService) and the records live
// in memory for the run. Process-wide; loop thread only.

#include <filesystem>

#include "runtime/task.h"
#include "services/record_store.h"

namespace kelvaro::ui {

inline constexpr char kUserBox[] = "userBox";

// Where the bootstrap looks, besides LOCALAPPDATA: the defaults are the user's known folders.
struct RecordStoreFolders {
  std::filesystem::path documents;
  std::filesystem::path application_support;
  static RecordStoreFolders Default();
};

class RecordStoreBootstrap {
 public:
  RecordStoreBootstrap() = delete;

  // Never fails: what goes wrong degrades storage. May go on (retrying, recreating) after a
  // caller's time limit has stopped waiting for it.
  static Task<void> initialize(RecordStoreFolders folders = RecordStoreFolders::Default());

  // "<LOCALAPPDATA>\Veltra\Kelvaro" when LOCALAPPDATA is set and not empty, else
  // "<application support>\records".
  static std::filesystem::path _resolveWindowsDir(const RecordStoreFolders& folders);

  // The store, once initialize has made it (it lives for the process); else null.
  static RecordStore* store();

  // For tests: forgets the store (after its operations have ended).
  static void resetForTesting();

 private:
  static Task<void> _migrateLegacyBox(std::filesystem::path directory, std::filesystem::path documents);
  static Task<void> _openBoxConReintentos();
};

}  // namespace kelvaro::ui
