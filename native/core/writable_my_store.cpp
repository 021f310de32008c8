#include "core/writable_my_store.h"

#include <string>

#include "core/logger.h"

namespace kelvaro {
namespace {

// One name for every process of the user's session: the personal store is the user's.
constexpr wchar_t kWriteLockName[] = L"Local\\Kelvaro.PersonalStore.Write";
// A writer holds the lock for a few store operations; one that held it this long is stuck.
constexpr DWORD kWriteLockWaitMs = 15000;

}  // namespace

StoreWriteLock::StoreWriteLock() {
  mutex_.reset(CreateMutexW(nullptr, FALSE, kWriteLockName));
  if (!mutex_) {
    error_ = GetLastError();
  } else {
    switch (WaitForSingleObject(mutex_.get(), kWriteLockWaitMs)) {
      case WAIT_OBJECT_0:
        owned_ = true;
        break;
      case WAIT_ABANDONED:
        // Its last holder ended without giving it back; a fresh opening reads whatever that one
        // left in the store, so the lock is taken over.
        Logger::Warning("Certificate store write lock was abandoned by another process");
        owned_ = true;
        break;
      case WAIT_TIMEOUT:
        error_ = WAIT_TIMEOUT;
        break;
      default:
        error_ = GetLastError();
        break;
    }
  }
  if (!owned_) Logger::Error("Failed to take the certificate store's write lock: " + std::to_string(error_));
}

StoreWriteLock::~StoreWriteLock() {
  if (owned_) ReleaseMutex(mutex_.get());
}

WritableMyStore::WritableMyStore() {
  if (!lock_) {
    error_ = lock_.error();
    return;
  }
  store_.reset(CertOpenSystemStoreW(0, L"MY"));
  if (!store_) error_ = GetLastError();
}

}  // namespace kelvaro
