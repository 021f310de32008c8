/*
 * Plays the CNG router for tests. It loads the provider library, fetches its function table and
 * calls the sign and export entries in two steps: a size query with a null buffer, then the real
 * call into a buffer of that size. It also swaps the sign bridge in the system folder for the life
 * of a scoped object. Other helpers sign on several threads at once and probe open handles and
 * heap bytes, so leaks show.
 */
#include "tests/ksp/ksp_client.h"

#include <bcrypt.h>

#include <atomic>
#include <thread>

#include "core/encoding.h"
#include "support/signature_check.h"
#include "support/test_env.h"

namespace kelvaro::test {

KspLibrary::KspLibrary(const std::wstring& dll_path) {
  module_ = LoadLibraryW(dll_path.c_str());
  if (module_ == nullptr) {
    error_ = "veltra_ksp.dll not loaded (error " + std::to_string(GetLastError()) + ")";
    return;
  }
  entry_ = reinterpret_cast<GetKeyStorageInterfaceFn>(GetProcAddress(module_, "GetKeyStorageInterface"));
  if (entry_ == nullptr) {
    error_ = "GetKeyStorageInterface is not exported by name";
    return;
  }
  // Either a nonzero status or a null table leaves error_ set; the module stays loaded until the
  // destructor frees it.
  if (entry_(L"Veltra KSP", &table_, 0) != 0 || table_ == nullptr) error_ = "GetKeyStorageInterface failed";
}

KspLibrary::~KspLibrary() {
  if (module_ != nullptr) FreeLibrary(module_);
}

SECURITY_STATUS SignWithKey(const NCRYPT_KEY_STORAGE_FUNCTION_TABLE* table, NCRYPT_PROV_HANDLE provider,
                            NCRYPT_KEY_HANDLE key, const std::vector<BYTE>& hash, bool pss,
                            std::vector<BYTE>* signature) {
  SignaturePadding chosen(HashAlgorithmOfLength(hash.size()), hash.size(), pss);
  void* padding = chosen.info();
  const DWORD flags = chosen.flags();
  BYTE* data = const_cast<BYTE*>(hash.data());
  const DWORD size = static_cast<DWORD>(hash.size());
  DWORD needed = 0;
  // A null buffer of length zero only asks for the size in needed; a failure here returns before
  // the signature is touched.
  SECURITY_STATUS status = table->SignHash(provider, key, padding, data, size, nullptr, 0, &needed, flags);
  if (status != 0) return status;
  signature->assign(needed, 0);
  DWORD written = 0;
  status = table->SignHash(provider, key, padding, data, size, signature->data(), needed, &written, flags);
  // On failure the buffer is emptied, so no zero bytes pass for a signature; on success it shrinks
  // to the bytes written.
  signature->resize(status == 0 ? written : 0);
  return status;
}

SECURITY_STATUS ExportPublicKey(const NCRYPT_KEY_STORAGE_FUNCTION_TABLE* table, NCRYPT_PROV_HANDLE provider,
                                NCRYPT_KEY_HANDLE key, std::vector<BYTE>* blob) {
  DWORD size = 0;
  SECURITY_STATUS status = table->ExportKey(provider, key, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, nullptr, 0, &size, 0);
  if (status != 0) return status;
  blob->assign(size, 0);
  status = table->ExportKey(provider, key, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, blob->data(), size, &size, 0);
  // Same two-step pattern as signing: the size is rewritten with the real length, or the blob is
  // emptied on failure.
  blob->resize(status == 0 ? size : 0);
  return status;
}

std::wstring ScopedSystemBridge::InstalledPath() {
  wchar_t folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder) + L"\\veltra_sign_bridge.dll";
}

ScopedSystemBridge::ScopedSystemBridge(const std::wstring& source_path) {
  const std::wstring target = InstalledPath();
  if (FileExists(target)) {
    saved_ = target + L".kelvaro-test-saved";
    // Renames the existing bridge aside, replacing any earlier saved copy, so the destructor can
    // move it back.
    if (!MoveFileExW(target.c_str(), saved_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      error_ = "bridge in the system folder not set aside (error " + std::to_string(GetLastError()) + ")";
      // Cleared so the destructor does not move back a file that was never set aside.
      saved_.clear();
      return;
    }
  }
  // FALSE lets the copy overwrite a file already at the target.
  if (!source_path.empty() && !CopyFileW(source_path.c_str(), target.c_str(), FALSE)) {
    error_ = "bridge not copied into the system folder (error " + std::to_string(GetLastError()) + ")";
    return;
  }
}

ScopedSystemBridge::~ScopedSystemBridge() {
  const std::wstring target = InstalledPath();
  DeleteFileW(target.c_str());
  if (!saved_.empty()) MoveFileExW(saved_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

int SignOnThreads(int threads, int per_thread, const std::function<bool(int thread, int index)>& sign_one) {
  std::atomic<int> good{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value so each worker keeps its own index; good is atomic because every
    // worker counts into it.
    workers.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        if (sign_one(t, i)) ++good;
      }
    });
  }
  // All workers are joined before the count is read, so the total is final.
  for (std::thread& worker : workers) worker.join();
  return good.load();
}

int CountProcessHandles() {
  int count = 0;
  // Handle values are multiples of 4, so each candidate below 0x10000 is probed;
  // GetHandleInformation succeeds only for an open handle.
  for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

size_t ProcessHeapInUse() {
  HANDLE heap = GetProcessHeap();
  size_t in_use = 0;
  // The lock keeps other threads from changing the heap during the walk; a failed lock answers 0.
  if (!HeapLock(heap)) return 0;
  PROCESS_HEAP_ENTRY entry = {};
  while (HeapWalk(heap, &entry)) {
    // Only busy entries count, so free blocks are left out of the total.
    if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) in_use += entry.cbData;
  }
  HeapUnlock(heap);
  return in_use;
}

}  // namespace kelvaro::test
