// Provider handle, provider properties, algorithms, the key property setter and the entries the
// read-only, signing-only provider does not offer.
#include <wchar.h>

#include "ksp/ksp_blocks.h"
#include "ksp/ksp_debug_log.h"
#include "ksp/ksp_entry_points.h"

namespace {

// The name CNG reads back through the "Name" property. With its terminator it is 11 wide
// characters, 22 bytes, and that whole size is what a size query reports.
const wchar_t kProviderName[] = L"Veltra KSP";
const DWORD kProviderVersion = 0x00010000;
const DWORD kSignatureOperation = 0x10;  // NCRYPT_SIGNATURE_OPERATION
const DWORD kAsymmetricInterface = 3;    // NCRYPT_ASYMMETRIC_ENCRYPTION_INTERFACE

// A null pointer never matches, so a null property or algorithm name takes the not-supported
// answer instead of reaching wcscmp. The match is exact and case-sensitive, so "rsa" is not "RSA".
bool Equals(LPCWSTR a, const wchar_t* b) { return a != nullptr && wcscmp(a, b) == 0; }

// One DWORD property: size at pcbResult, then a size query, a short buffer or the value.
enum class PropertyWrite { kQuery, kTooSmall, kWritten };
// pcbResult is written first in every case, so a caller told the buffer is too small learns the
// needed size at once. Asking for "Name" with cbOutput 16 yields kTooSmall and *pcbResult 22, and
// a retry with 22 bytes copies the value. Callers must pass a non-null pcbResult.
PropertyWrite WriteBytes(const void* value, DWORD size, PBYTE out, DWORD cbOut, DWORD* pcbResult) {
  *pcbResult = size;
  if (out == nullptr) return PropertyWrite::kQuery;
  if (cbOut < size) return PropertyWrite::kTooSmall;
  CopyMemory(out, value, size);
  return PropertyWrite::kWritten;
}

}  // namespace

extern "C" SECURITY_STATUS WINAPI VeltraOpenProvider(NCRYPT_PROV_HANDLE* phProvider,
                                                     LPCWSTR pszProviderName, DWORD dwFlags) {
  // The caller and integrity texts only feed the entry log line; nothing below depends on them.
  char caller[292];
  char integrity[64];
  DescribeCaller(caller, sizeof caller);
  IntegrityLevelName(integrity, sizeof integrity);
  WriteKspDebugLog(">>> VeltraOpenProvider caller=%s integrity=%s flags=0x%08X TID=%lu", caller, integrity,
                   dwFlags, GetCurrentThreadId());
  SECURITY_STATUS status = ERROR_SUCCESS;
  // Both pointers are required. On this and every other failure *phProvider is left as the caller
  // had it.
  if (phProvider == nullptr || pszProviderName == nullptr) {
    status = NTE_INVALID_PARAMETER;
  } else {
    // The block keeps the name as CNG passed it (it is not compared with our own name); the
    // length stays within what a 16-bit counted string can hold.
    const DWORD chars = static_cast<DWORD>(lstrlenW(pszProviderName));
    // Counted in bytes without the terminator, so a 10-character name gives 20.
    const DWORD cbName = chars * sizeof(wchar_t);
    // The 2 covers the terminator. Names up to 32766 characters pass (65532 + 2 = 65534), and
    // 32767 characters are refused (65534 + 2 = 65536).
    if (cbName + 2 > 0xFFFF) {
      status = NTE_INVALID_PARAMETER;
    } else {
      // The size passed includes the terminator, 22 bytes for a 10-character name. The handle
      // given back to CNG is the block's own address, which ProviderFromHandle later turns back
      // into the block.
      VeltraProviderBlock* block = AllocateProviderBlock(pszProviderName, cbName + sizeof(wchar_t));
      if (block == nullptr) {
        status = NTE_NO_MEMORY;
      } else {
        *phProvider = reinterpret_cast<NCRYPT_PROV_HANDLE>(block);
      }
    }
  }
  // After a failure the logged handle is whatever *phProvider held on entry, or 0 when phProvider
  // itself was null.
  WriteKspDebugLog("<<< VeltraOpenProvider: status=0x%X hProv=%08X%08X TID=%lu", status,
                   KSP_PTR_HALVES(phProvider != nullptr ? *phProvider : 0), GetCurrentThreadId());
  return status;
}

extern "C" SECURITY_STATUS WINAPI VeltraFreeProvider(NCRYPT_PROV_HANDLE hProvider) {
  WriteKspDebugLog(">>> VeltraFreeProvider");
  // A zero handle is refused before ProviderFromHandle, so the log can tell an empty handle from
  // an unrecognised one.
  if (hProvider == 0) {
    WriteKspDebugLog("<<< VeltraFreeProvider: NTE_INVALID_HANDLE (NULL)");
    return NTE_INVALID_HANDLE;
  }
  // ProviderFromHandle yields null for a handle it does not recognise, which is logged as bad
  // magic. Only a recognised block is released.
  VeltraProviderBlock* block = ProviderFromHandle(hProvider);
  if (block == nullptr) {
    WriteKspDebugLog("<<< VeltraFreeProvider: NTE_INVALID_HANDLE (bad magic)");
    return NTE_INVALID_HANDLE;
  }
  // Keys hold no reference to the provider block, so they stay usable after this.
  ReleaseSizedBlock(block);
  WriteKspDebugLog("<<< VeltraFreeProvider: SUCCESS");
  return ERROR_SUCCESS;
}

// The provider handle is not looked at, so any handle, even zero, gets the same answer. Only the
// exact name "RSA" is supported.
extern "C" SECURITY_STATUS WINAPI VeltraIsAlgSupported(NCRYPT_PROV_HANDLE, LPCWSTR pszAlgId, DWORD dwFlags) {
  char alg[256];
  // The narrowed copy serves only the log lines; the comparison below uses the wide original.
  const char* narrow = KspNarrow(pszAlgId, alg, sizeof alg);
  WriteKspDebugLog(">>> VeltraIsAlgSupported: algId='%s', flags=0x%08X", narrow, dwFlags);
  if (Equals(pszAlgId, L"RSA")) {
    WriteKspDebugLog("<<< VeltraIsAlgSupported: SUCCESS (RSA supported)");
    return ERROR_SUCCESS;
  }
  WriteKspDebugLog("<<< VeltraIsAlgSupported: NTE_NOT_SUPPORTED (algId='%s')", narrow);
  return NTE_NOT_SUPPORTED;
}

extern "C" SECURITY_STATUS WINAPI VeltraEnumAlgorithms(NCRYPT_PROV_HANDLE, DWORD dwAlgOperations,
                                                       DWORD* pdwAlgCount, NCryptAlgorithmName** ppAlgList,
                                                       DWORD dwFlags) {
  WriteKspDebugLog(">>> VeltraEnumAlgorithms: operations=0x%08X, flags=0x%08X", dwAlgOperations, dwFlags);
  // Both out-pointers are checked before anything is allocated, so this path leaks nothing.
  if (pdwAlgCount == nullptr || ppAlgList == nullptr) {
    WriteKspDebugLog("<<< VeltraEnumAlgorithms: NTE_INVALID_PARAMETER");
    return NTE_INVALID_PARAMETER;
  }
  // Zero asks for every operation and gets the RSA entry, as does any mask with the signature bit
  // set, alone or with others. A mask that names other operations but not signing gets a
  // successful empty list, not an error.
  if (dwAlgOperations != 0 && (dwAlgOperations & kSignatureOperation) == 0) {
    *pdwAlgCount = 0;
    *ppAlgList = nullptr;
    WriteKspDebugLog("<<< VeltraEnumAlgorithms: SUCCESS (0 algorithms, no signing requested)");
    return ERROR_SUCCESS;
  }
  // One block, released by CNG through VeltraFreeBuffer: the entry with its name behind it.
  const SIZE_T size = sizeof(NCryptAlgorithmName) + sizeof L"RSA";
  NCryptAlgorithmName* list = static_cast<NCryptAlgorithmName*>(KspHeapAlloc(size, true));
  if (list == nullptr) {
    WriteKspDebugLog("<<< VeltraEnumAlgorithms: NTE_NO_MEMORY");
    return NTE_NO_MEMORY;
  }
  // list + 1 is the first byte after the entry, where the name's 8 bytes go next. The pointer
  // stays inside the same allocation, so freeing the list also frees the name.
  list->pszName = reinterpret_cast<LPWSTR>(list + 1);
  CopyMemory(list->pszName, L"RSA", sizeof L"RSA");
  list->dwClass = kAsymmetricInterface;
  list->dwAlgOperations = kSignatureOperation;
  list->dwFlags = 0;
  *pdwAlgCount = 1;
  *ppAlgList = list;
  WriteKspDebugLog("<<< VeltraEnumAlgorithms: SUCCESS (1 algorithm: RSA, SIGNATURE_OPERATION)");
  return ERROR_SUCCESS;
}

// The handle and flags are ignored, and the three supported properties come from constants, so
// every open provider reports the same values.
extern "C" SECURITY_STATUS WINAPI VeltraGetProviderProperty(NCRYPT_PROV_HANDLE, LPCWSTR pszProperty,
                                                            PBYTE pbOutput, DWORD cbOutput,
                                                            DWORD* pcbResult, DWORD) {
  char property[256];
  const char* narrow = KspNarrow(pszProperty, property, sizeof property);
  WriteKspDebugLog(">>> VeltraGetProviderProperty: property='%s', pbOutput=%08X%08X, cbOutput=%lu", narrow,
                   KSP_PTR_HALVES(pbOutput), cbOutput);
  // CNG always passes a result pointer; without one there is nowhere to put the size.
  if (pszProperty == nullptr || pcbResult == nullptr) {
    WriteKspDebugLog("<<< VeltraGetProviderProperty: NTE_INVALID_PARAMETER");
    return NTE_INVALID_PARAMETER;
  }
  // Every branch that reaches the size check below assigns result; the unknown-property branch
  // returns first.
  PropertyWrite result;
  if (Equals(pszProperty, L"Name")) {
    result = WriteBytes(kProviderName, sizeof kProviderName, pbOutput, cbOutput, pcbResult);
    if (result == PropertyWrite::kQuery) {
      WriteKspDebugLog("<<< VeltraGetProviderProperty: SUCCESS (query size, NAME=%lu bytes)", *pcbResult);
    } else if (result == PropertyWrite::kWritten) {
      WriteKspDebugLog("<<< VeltraGetProviderProperty: SUCCESS (returned NAME='Veltra KSP')");
    }
  } else if (Equals(pszProperty, L"Impl Type")) {
    // Sent as a 4-byte DWORD: a size query answers 4, and any cbOutput of at least 4 receives the
    // flag.
    const DWORD impl = NCRYPT_IMPL_HARDWARE_FLAG;
    result = WriteBytes(&impl, sizeof impl, pbOutput, cbOutput, pcbResult);
    if (result == PropertyWrite::kQuery) {
      WriteKspDebugLog("<<< VeltraGetProviderProperty: SUCCESS (query size, IMPL_TYPE=%lu bytes)", *pcbResult);
    } else if (result == PropertyWrite::kWritten) {
      WriteKspDebugLog("<<< VeltraGetProviderProperty: SUCCESS (IMPL_TYPE=HARDWARE)");
    }
  } else if (Equals(pszProperty, L"Version")) {
    result = WriteBytes(&kProviderVersion, sizeof kProviderVersion, pbOutput, cbOutput, pcbResult);
    if (result == PropertyWrite::kQuery) {
      WriteKspDebugLog("<<< VeltraGetProviderProperty: SUCCESS (query size, VERSION=%lu bytes)", *pcbResult);
    } else if (result == PropertyWrite::kWritten) {
      WriteKspDebugLog("<<< VeltraGetProviderProperty: SUCCESS (VERSION=0x%08X)", kProviderVersion);
    }
  } else {
    // Any other name ends here without pcbResult being written.
    WriteKspDebugLog("<<< VeltraGetProviderProperty: NTE_NOT_SUPPORTED (property='%s')", narrow);
    return NTE_NOT_SUPPORTED;
  }
  // kTooSmall leaves *pcbResult holding the size needed. kQuery and kWritten both end as success,
  // kQuery with only the size written.
  if (result == PropertyWrite::kTooSmall) {
    WriteKspDebugLog("<<< VeltraGetProviderProperty: NTE_BUFFER_TOO_SMALL");
    return NTE_BUFFER_TOO_SMALL;
  }
  return ERROR_SUCCESS;
}

// Only the window-handle property is accepted, and its value is neither read nor kept; cbInput
// appears only in the log. Every other property is refused, whatever the key handle.
extern "C" SECURITY_STATUS WINAPI VeltraSetKeyProperty(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE,
                                                       LPCWSTR pszProperty, PBYTE, DWORD cbInput, DWORD) {
  char property[256];
  const char* narrow = KspNarrow(pszProperty, property, sizeof property);
  WriteKspDebugLog(">>> VeltraSetKeyProperty: property='%s', cbInput=%lu", narrow, cbInput);
  if (Equals(pszProperty, L"HWND Handle")) {
    // Callers hand a window for prompts; a remote key never prompts here.
    WriteKspDebugLog("<<< VeltraSetKeyProperty: SUCCESS (WINDOW_HANDLE accepted, unused for HSM)");
    return ERROR_SUCCESS;
  }
  WriteKspDebugLog("<<< VeltraSetKeyProperty: NTE_NOT_SUPPORTED (property='%s')", narrow);
  return NTE_NOT_SUPPORTED;
}

// Not offered: one line each, NTE_NOT_SUPPORTED, arguments untouched.
extern "C" SECURITY_STATUS WINAPI VeltraCreatePersistedKey(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE*, LPCWSTR,
                                                           LPCWSTR, DWORD, DWORD) {
  // Keys can only be opened, never created. Finalize, delete and import below refuse in the same
  // way.
  WriteKspDebugLog(">>> VeltraCreatePersistedKey: NTE_NOT_SUPPORTED (read-only KSP)");
  return NTE_NOT_SUPPORTED;
}

// Every provider property is refused, including the three readable ones above. The name is
// narrowed only for the log.
extern "C" SECURITY_STATUS WINAPI VeltraSetProviderProperty(NCRYPT_PROV_HANDLE, LPCWSTR pszProperty, PBYTE,
                                                            DWORD, DWORD) {
  char property[256];
  WriteKspDebugLog(">>> VeltraSetProviderProperty: property='%s' NTE_NOT_SUPPORTED",
                   KspNarrow(pszProperty, property, sizeof property));
  return NTE_NOT_SUPPORTED;
}

extern "C" SECURITY_STATUS WINAPI VeltraFinalizeKey(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE, DWORD) {
  WriteKspDebugLog(">>> VeltraFinalizeKey: NTE_NOT_SUPPORTED (read-only KSP)");
  return NTE_NOT_SUPPORTED;
}

extern "C" SECURITY_STATUS WINAPI VeltraDeleteKey(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE, DWORD) {
  WriteKspDebugLog(">>> VeltraDeleteKey: NTE_NOT_SUPPORTED (read-only KSP)");
  return NTE_NOT_SUPPORTED;
}

extern "C" SECURITY_STATUS WINAPI VeltraImportKey(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE, LPCWSTR,
                                                  NCryptBufferDesc*, NCRYPT_KEY_HANDLE*, PBYTE, DWORD, DWORD) {
  WriteKspDebugLog(">>> VeltraImportKey: NTE_NOT_SUPPORTED (read-only KSP)");
  return NTE_NOT_SUPPORTED;
}

extern "C" SECURITY_STATUS WINAPI VeltraPromptUser(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE, LPCWSTR, DWORD) {
  WriteKspDebugLog(">>> VeltraPromptUser: NTE_NOT_SUPPORTED");
  return NTE_NOT_SUPPORTED;
}

extern "C" SECURITY_STATUS WINAPI VeltraNotifyChangeKey(NCRYPT_PROV_HANDLE, HANDLE*, DWORD) {
  WriteKspDebugLog(">>> VeltraNotifyChangeKey: NTE_NOT_SUPPORTED");
  return NTE_NOT_SUPPORTED;
}

extern "C" SECURITY_STATUS WINAPI VeltraSecretAgreement(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE, NCRYPT_KEY_HANDLE,
                                                        NCRYPT_SECRET_HANDLE*, DWORD) {
  WriteKspDebugLog(">>> VeltraSecretAgreement: NTE_NOT_SUPPORTED");
  return NTE_NOT_SUPPORTED;
}

extern "C" SECURITY_STATUS WINAPI VeltraDeriveKey(NCRYPT_PROV_HANDLE, NCRYPT_SECRET_HANDLE, LPCWSTR,
                                                  NCryptBufferDesc*, PBYTE, DWORD, DWORD*, DWORD) {
  WriteKspDebugLog(">>> VeltraDeriveKey: NTE_NOT_SUPPORTED");
  return NTE_NOT_SUPPORTED;
}

extern "C" SECURITY_STATUS WINAPI VeltraFreeSecret(NCRYPT_PROV_HANDLE, NCRYPT_SECRET_HANDLE) {
  WriteKspDebugLog(">>> VeltraFreeSecret: NTE_NOT_SUPPORTED");
  return NTE_NOT_SUPPORTED;
}
