#pragma once
// The write lock of the personal certificate store, and the store opened for a change with it.

#include <windows.h>

#include "core/crypt_handles.h"
#include "core/unique_handle.h"

namespace kelvaro {

// One writer of the personal store at a time, among all of the user's processes. Wine reads the
// whole store at its opening and writes every certificate it read back at the commit, so a
// certificate another process removed in between comes back; and it lists the store by index, so
// a listing made while another process deletes can pass over a certificate that is still there.
// A change, and a removal from the listing it chooses from to the listing that confirms it, hold
// the lock throughout. A thread that holds it may take it again (a removal's own deletions).
class StoreWriteLock {
 public:
  // Waits a bounded time; a failure to take the lock is logged.
  StoreWriteLock();
  StoreWriteLock(const StoreWriteLock&) = delete;
  StoreWriteLock& operator=(const StoreWriteLock&) = delete;
  ~StoreWriteLock();

  explicit operator bool() const { return owned_; }
  DWORD error() const { return error_; }  // the Windows error when it was not taken

 private:
  UniqueKernelHandle mutex_;
  bool owned_ = false;
  DWORD error_ = 0;
};

// The personal store opened for a change, with the write lock held from before its opening until
// after its closing (under Wine the closing writes the store back too).
class WritableMyStore {
 public:
  // On failure the object is false and `error()` holds the Windows error of the lock or of the
  // opening.
  WritableMyStore();
  WritableMyStore(const WritableMyStore&) = delete;
  WritableMyStore& operator=(const WritableMyStore&) = delete;

  explicit operator bool() const { return static_cast<bool>(store_); }
  HCERTSTORE get() const { return store_.get(); }
  DWORD error() const { return error_; }

 private:
  StoreWriteLock lock_;    // declared first: given back last
  UniqueCertStore store_;
  DWORD error_ = 0;
};

}  // namespace kelvaro
