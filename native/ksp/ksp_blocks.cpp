/*
 * Allocates, recognises and frees the provider's heap blocks. Each block stores its byte size in
 * its first field and a tag in its second. The FromHandle functions accept a handle only when that
 * tag matches. ReleaseSizedBlock reads the first field to wipe the whole block, inline name
 * included, before it frees it.
 */
#include "ksp/ksp_blocks.h"

void* KspHeapAlloc(SIZE_T size, bool zeroed) {
  return HeapAlloc(GetProcessHeap(), zeroed ? HEAP_ZERO_MEMORY : 0, size);
}

void KspHeapFree(void* block) {
  // Null is ignored, so release paths need not test for it first.
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

VeltraProviderBlock* ProviderFromHandle(NCRYPT_PROV_HANDLE handle) {
  VeltraProviderBlock* block = reinterpret_cast<VeltraProviderBlock*>(handle);
  if (block == nullptr || block->dwMagic != kProviderMagic) return nullptr;
  return block;
}

VeltraKeyBlock* KeyFromHandle(NCRYPT_KEY_HANDLE handle) {
  VeltraKeyBlock* block = reinterpret_cast<VeltraKeyBlock*>(handle);
  if (block == nullptr || block->dwMagic != kKeyMagic) return nullptr;
  return block;
}

VeltraProviderBlock* AllocateProviderBlock(LPCWSTR name, DWORD cbName) {
  const DWORD size = static_cast<DWORD>(sizeof(VeltraProviderBlock)) + cbName;
  // Not zero-filled: every field and every byte of the name is written below.
  VeltraProviderBlock* block = static_cast<VeltraProviderBlock*>(KspHeapAlloc(size, false));
  if (block == nullptr) return nullptr;
  block->cbSize = size;
  block->dwMagic = kProviderMagic;
  block->dwReserved = 0;
  // block + 1 is the first byte past the fixed fields, where the name is copied. cbName must
  // already count the terminator, because nothing here adds one.
  block->pszName = reinterpret_cast<LPWSTR>(block + 1);
  CopyMemory(block->pszName, name, cbName);
  return block;
}

VeltraKeyBlock* AllocateKeyBlock(NCRYPT_PROV_HANDLE provider, LPCWSTR keyName, DWORD keyBits) {
  // Example: "abc" gives (3 + 1) × 2 = 8 bytes, terminator included.
  const DWORD cbName = (static_cast<DWORD>(lstrlenW(keyName)) + 1) * sizeof(wchar_t);
  const DWORD size = static_cast<DWORD>(sizeof(VeltraKeyBlock)) + cbName;
  VeltraKeyBlock* block = static_cast<VeltraKeyBlock*>(KspHeapAlloc(size, true));
  if (block == nullptr) return nullptr;
  block->cbSize = size;
  block->dwMagic = kKeyMagic;
  block->hProvider = provider;
  block->pszKeyName = reinterpret_cast<LPWSTR>(block + 1);
  CopyMemory(block->pszKeyName, keyName, cbName);
  block->dwKeyBits = keyBits;
  return block;
}

void ReleaseSizedBlock(void* block) {
  if (block == nullptr) return;
  SecureZeroMemory(block, *static_cast<DWORD*>(block));
  KspHeapFree(block);
}
