#pragma once
// What the provider hands out: provider, key and enumeration blocks on the process heap, each
// tagged with a magic number in its second field so an entry can tell a handle of its own from
// anything else it is given. Texts live inline behind the fixed fields.

#include <windows.h>
#include <wincrypt.h>
#include <ncrypt.h>

const DWORD kProviderMagic = 0x56584E50;     // "VXNP"
const DWORD kKeyMagic = 0x4B455950;          // "KEYP"
const DWORD kEnumStateMagic = 0x454E554D;    // "ENUM"

struct VeltraProviderBlock {
  DWORD cbSize;  // the block's size in bytes, name included
  DWORD dwMagic;
  DWORD dwReserved;
  LPWSTR pszName;  // points behind the fixed fields
};

struct VeltraKeyBlock {
  DWORD cbSize;
  DWORD dwMagic;
  DWORD dwReserved;
  NCRYPT_PROV_HANDLE hProvider;  // kept, not used: keys outlive their provider handle
  LPWSTR pszKeyName;             // as the caller gave it, behind the fixed fields
  DWORD dwKeyBits;
};

// One key enumeration. hStore is closed as soon as the walk has reached its end, so a state
// without a store is an enumeration that has answered NTE_NO_MORE_ITEMS and keeps answering it.
struct VeltraEnumState {
  DWORD dwCount;  // keys returned so far
  DWORD dwMagic;
  HCERTSTORE hStore;
  PCCERT_CONTEXT pLast;  // the certificate last returned, held until the next step or the end
};

// Both are tested before a handle is used: not null and carrying its tag.
VeltraProviderBlock* ProviderFromHandle(NCRYPT_PROV_HANDLE handle);
VeltraKeyBlock* KeyFromHandle(NCRYPT_KEY_HANDLE handle);

// Copies name into a new block; null when the heap has no room.
VeltraProviderBlock* AllocateProviderBlock(LPCWSTR name, DWORD cbName);
VeltraKeyBlock* AllocateKeyBlock(NCRYPT_PROV_HANDLE provider, LPCWSTR keyName, DWORD keyBits);
// Overwrites the block with zeros over its size word's length and returns it to the heap.
void ReleaseSizedBlock(void* block);

void* KspHeapAlloc(SIZE_T size, bool zeroed);
void KspHeapFree(void* block);
