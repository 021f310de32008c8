/*
 * Declares the provider side of CNG key storage: one pointer type per table entry, the version 1.0
 * table that gathers them, and the signature of the export that hands the table out. The export
 * writes a pointer to the table. OpenProvider writes the provider handle, and every later entry
 * takes that handle back, except FreeBuffer, which takes only a buffer pointer. Compile-time
 * checks pin each entry's offset, the table's total size on both widths, and the handle sizes. Any
 * reordering, insertion or type change therefore fails the build instead of shifting where the
 * router reads.
 */
#pragma once
// The provider side of CNG key storage: the function table that the CNG router asks a key storage
// provider for, the types of its entries and the provider's one export. mingw ships only the
// consumer side (ncrypt.h), so these are declared here from the public documentation of the
// consumer API, whose functions the entries mirror (each entry adds the provider handle where the
// consumer call takes only a key handle). The layout checks at the end hold for both widths.

#include <windows.h>
#include <bcrypt.h>
#include <ncrypt.h>

#include <stddef.h>

// Version 1.0 of the key storage interface: the 26 entries below, nothing after them.
#define VELTRA_KSP_INTERFACE_MAJOR 1
// The minor number stays 0: a table with entries after FreeSecret would fail the size checks at
// the end of this header.
#define VELTRA_KSP_INTERFACE_MINOR 0

extern "C" {

// The only entry that produces the provider handle instead of taking it; it writes the handle
// through phProvider.
typedef SECURITY_STATUS(WINAPI* NCryptOpenStorageProviderFn)(NCRYPT_PROV_HANDLE* phProvider,
                                                             LPCWSTR pszProviderName, DWORD dwFlags);
// Writes a key handle through phKey for the key named pszKeyName. That handle is what the key
// entries below, such as GetKeyProperty, ExportKey and FreeKey, receive as hKey.
typedef SECURITY_STATUS(WINAPI* NCryptOpenKeyFn)(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE* phKey,
                                                 LPCWSTR pszKeyName, DWORD dwLegacyKeySpec, DWORD dwFlags);
// Same output shape as OpenKey, with the algorithm identifier placed before the key name.
typedef SECURITY_STATUS(WINAPI* NCryptCreatePersistedKeyFn)(NCRYPT_PROV_HANDLE hProvider,
                                                            NCRYPT_KEY_HANDLE* phKey, LPCWSTR pszAlgId,
                                                            LPCWSTR pszKeyName, DWORD dwLegacyKeySpec,
                                                            DWORD dwFlags);
// The property getters share one buffer convention: pbOutput and cbOutput describe the caller's
// buffer, and pcbResult receives the byte count written or needed, as the key property code shows.
typedef SECURITY_STATUS(WINAPI* NCryptGetProviderPropertyFn)(NCRYPT_PROV_HANDLE hProvider,
                                                             LPCWSTR pszProperty, PBYTE pbOutput,
                                                             DWORD cbOutput, DWORD* pcbResult,
                                                             DWORD dwFlags);
typedef SECURITY_STATUS(WINAPI* NCryptGetKeyPropertyFn)(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                                        LPCWSTR pszProperty, PBYTE pbOutput,
                                                        DWORD cbOutput, DWORD* pcbResult, DWORD dwFlags);
// The setters take an input buffer and its length instead of an output buffer and a result count.
typedef SECURITY_STATUS(WINAPI* NCryptSetProviderPropertyFn)(NCRYPT_PROV_HANDLE hProvider,
                                                             LPCWSTR pszProperty, PBYTE pbInput,
                                                             DWORD cbInput, DWORD dwFlags);
typedef SECURITY_STATUS(WINAPI* NCryptSetKeyPropertyFn)(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                                        LPCWSTR pszProperty, PBYTE pbInput, DWORD cbInput,
                                                        DWORD dwFlags);
// FinalizeKey and DeleteKey take the key handle beside the provider handle, like most key entries.
typedef SECURITY_STATUS(WINAPI* NCryptFinalizeKeyFn)(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                                     DWORD dwFlags);
typedef SECURITY_STATUS(WINAPI* NCryptDeleteKeyFn)(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                                   DWORD dwFlags);
// Takes only the provider handle, with no key handle beside it.
typedef SECURITY_STATUS(WINAPI* NCryptFreeProviderFn)(NCRYPT_PROV_HANDLE hProvider);
typedef SECURITY_STATUS(WINAPI* NCryptFreeKeyFn)(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey);
// Has neither a provider nor a key handle, so the provider must tell what kind of buffer it was
// given from the memory alone.
typedef SECURITY_STATUS(WINAPI* NCryptFreeBufferFn)(PVOID pvInput);
// Encrypt and Decrypt share one shape: an input buffer, optional padding information, an output
// buffer with its capacity, and the result count.
typedef SECURITY_STATUS(WINAPI* NCryptEncryptFn)(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                                 PBYTE pbInput, DWORD cbInput, VOID* pPaddingInfo,
                                                 PBYTE pbOutput, DWORD cbOutput, DWORD* pcbResult,
                                                 DWORD dwFlags);
typedef SECURITY_STATUS(WINAPI* NCryptDecryptFn)(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                                 PBYTE pbInput, DWORD cbInput, VOID* pPaddingInfo,
                                                 PBYTE pbOutput, DWORD cbOutput, DWORD* pcbResult,
                                                 DWORD dwFlags);
typedef SECURITY_STATUS(WINAPI* NCryptIsAlgSupportedFn)(NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszAlgId,
                                                        DWORD dwFlags);
// Writes an algorithm count and a pointer to an array of algorithm names through its two output
// pointers.
typedef SECURITY_STATUS(WINAPI* NCryptEnumAlgorithmsFn)(NCRYPT_PROV_HANDLE hProvider, DWORD dwAlgOperations,
                                                        DWORD* pdwAlgCount, NCryptAlgorithmName** ppAlgList,
                                                        DWORD dwFlags);
// ppEnumState carries the walk between calls. It starts as null, the provider stores its own state
// there, and each call yields one key name through ppKeyName.
typedef SECURITY_STATUS(WINAPI* NCryptEnumKeysFn)(NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszScope,
                                                  NCryptKeyName** ppKeyName, PVOID* ppEnumState,
                                                  DWORD dwFlags);
// pszBlobType picks the blob format and pParameterList carries optional parameters; ExportKey
// below mirrors this with an output buffer.
typedef SECURITY_STATUS(WINAPI* NCryptImportKeyFn)(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hImportKey,
                                                   LPCWSTR pszBlobType, NCryptBufferDesc* pParameterList,
                                                   NCRYPT_KEY_HANDLE* phKey, PBYTE pbData, DWORD cbData,
                                                   DWORD dwFlags);
typedef SECURITY_STATUS(WINAPI* NCryptExportKeyFn)(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                                   NCRYPT_KEY_HANDLE hExportKey, LPCWSTR pszBlobType,
                                                   NCryptBufferDesc* pParameterList, PBYTE pbOutput,
                                                   DWORD cbOutput, DWORD* pcbResult, DWORD dwFlags);
// SignHash follows the output-buffer convention; VerifySignature takes the signature as input and
// answers only through its status.
typedef SECURITY_STATUS(WINAPI* NCryptSignHashFn)(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                                  VOID* pPaddingInfo, PBYTE pbHashValue, DWORD cbHashValue,
                                                  PBYTE pbSignature, DWORD cbSignature, DWORD* pcbResult,
                                                  DWORD dwFlags);
typedef SECURITY_STATUS(WINAPI* NCryptVerifySignatureFn)(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                                         VOID* pPaddingInfo, PBYTE pbHashValue,
                                                         DWORD cbHashValue, PBYTE pbSignature,
                                                         DWORD cbSignature, DWORD dwFlags);
typedef SECURITY_STATUS(WINAPI* NCryptPromptUserFn)(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                                    LPCWSTR pszOperation, DWORD dwFlags);
typedef SECURITY_STATUS(WINAPI* NCryptNotifyChangeKeyFn)(NCRYPT_PROV_HANDLE hProvider, HANDLE* phEvent,
                                                         DWORD dwFlags);
// Writes a secret handle, which DeriveKey consumes and FreeSecret releases.
typedef SECURITY_STATUS(WINAPI* NCryptSecretAgreementFn)(NCRYPT_PROV_HANDLE hProvider,
                                                         NCRYPT_KEY_HANDLE hPrivKey,
                                                         NCRYPT_KEY_HANDLE hPubKey,
                                                         NCRYPT_SECRET_HANDLE* phAgreedSecret,
                                                         DWORD dwFlags);
typedef SECURITY_STATUS(WINAPI* NCryptDeriveKeyFn)(NCRYPT_PROV_HANDLE hProvider,
                                                   NCRYPT_SECRET_HANDLE hSharedSecret, LPCWSTR pwszKDF,
                                                   NCryptBufferDesc* pParameterList, PBYTE pbDerivedKey,
                                                   DWORD cbDerivedKey, DWORD* pcbResult, DWORD dwFlags);
typedef SECURITY_STATUS(WINAPI* NCryptFreeSecretFn)(NCRYPT_PROV_HANDLE hProvider,
                                                    NCRYPT_SECRET_HANDLE hSharedSecret);

// The table a provider hands to the router, version 1.0.
typedef struct _NCRYPT_KEY_STORAGE_FUNCTION_TABLE {
  // Four bytes in all. On 64-bit targets four bytes of padding follow, so the first pointer lands
  // at offset 8; on 32-bit targets it lands at offset 4 with no padding.
  BCRYPT_INTERFACE_VERSION Version;
  NCryptOpenStorageProviderFn OpenProvider;
  NCryptOpenKeyFn OpenKey;
  NCryptCreatePersistedKeyFn CreatePersistedKey;
  NCryptGetProviderPropertyFn GetProviderProperty;
  NCryptGetKeyPropertyFn GetKeyProperty;
  NCryptSetProviderPropertyFn SetProviderProperty;
  NCryptSetKeyPropertyFn SetKeyProperty;
  NCryptFinalizeKeyFn FinalizeKey;
  NCryptDeleteKeyFn DeleteKey;
  NCryptFreeProviderFn FreeProvider;
  NCryptFreeKeyFn FreeKey;
  NCryptFreeBufferFn FreeBuffer;
  NCryptEncryptFn Encrypt;
  NCryptDecryptFn Decrypt;
  NCryptIsAlgSupportedFn IsAlgSupported;
  NCryptEnumAlgorithmsFn EnumAlgorithms;
  NCryptEnumKeysFn EnumKeys;
  NCryptImportKeyFn ImportKey;
  NCryptExportKeyFn ExportKey;
  NCryptSignHashFn SignHash;
  NCryptVerifySignatureFn VerifySignature;
  NCryptPromptUserFn PromptUser;
  NCryptNotifyChangeKeyFn NotifyChangeKey;
  NCryptSecretAgreementFn SecretAgreement;
  NCryptDeriveKeyFn DeriveKey;
  NCryptFreeSecretFn FreeSecret;
} NCRYPT_KEY_STORAGE_FUNCTION_TABLE;

// The provider's only export; the router finds it by this name.
typedef NTSTATUS(WINAPI* GetKeyStorageInterfaceFn)(LPCWSTR pszProviderName,
                                                   NCRYPT_KEY_STORAGE_FUNCTION_TABLE** ppFunctionTable,
                                                   DWORD dwFlags);

}  // extern "C"

// The router reads the table by offset: the version (two 16-bit numbers) first, then one
// pointer per entry, in this order, with no gap other than the pointer alignment after the
// version.
static_assert(sizeof(BCRYPT_INTERFACE_VERSION) == 4, "version is two 16-bit numbers");
// Checks slot 1 on its own, so a padding change after the version fails with a message naming that
// cause.
static_assert(offsetof(NCRYPT_KEY_STORAGE_FUNCTION_TABLE, OpenProvider) == sizeof(void*),
              "first entry follows the version at pointer alignment");
// Each use checks that a member sits at its index times the pointer size, with the padded version
// counted as slot 0. For example, DeriveKey at index 25 sits at byte 200 on x64 and byte 100 on
// x86.
#define VELTRA_KSP_ENTRY_AT(member, index)                                               \
  static_assert(offsetof(NCRYPT_KEY_STORAGE_FUNCTION_TABLE, member) == (index) * sizeof(void*), \
                #member " is entry " #index " of the table")
// Indexes run from 1 to 26 in declaration order, so inserting a member anywhere fails every check
// below the insertion point.
VELTRA_KSP_ENTRY_AT(OpenProvider, 1);
VELTRA_KSP_ENTRY_AT(OpenKey, 2);
VELTRA_KSP_ENTRY_AT(CreatePersistedKey, 3);
VELTRA_KSP_ENTRY_AT(GetProviderProperty, 4);
VELTRA_KSP_ENTRY_AT(GetKeyProperty, 5);
VELTRA_KSP_ENTRY_AT(SetProviderProperty, 6);
VELTRA_KSP_ENTRY_AT(SetKeyProperty, 7);
VELTRA_KSP_ENTRY_AT(FinalizeKey, 8);
VELTRA_KSP_ENTRY_AT(DeleteKey, 9);
VELTRA_KSP_ENTRY_AT(FreeProvider, 10);
VELTRA_KSP_ENTRY_AT(FreeKey, 11);
VELTRA_KSP_ENTRY_AT(FreeBuffer, 12);
VELTRA_KSP_ENTRY_AT(Encrypt, 13);
VELTRA_KSP_ENTRY_AT(Decrypt, 14);
VELTRA_KSP_ENTRY_AT(IsAlgSupported, 15);
VELTRA_KSP_ENTRY_AT(EnumAlgorithms, 16);
VELTRA_KSP_ENTRY_AT(EnumKeys, 17);
VELTRA_KSP_ENTRY_AT(ImportKey, 18);
VELTRA_KSP_ENTRY_AT(ExportKey, 19);
VELTRA_KSP_ENTRY_AT(SignHash, 20);
VELTRA_KSP_ENTRY_AT(VerifySignature, 21);
VELTRA_KSP_ENTRY_AT(PromptUser, 22);
VELTRA_KSP_ENTRY_AT(NotifyChangeKey, 23);
VELTRA_KSP_ENTRY_AT(SecretAgreement, 24);
VELTRA_KSP_ENTRY_AT(DeriveKey, 25);
VELTRA_KSP_ENTRY_AT(FreeSecret, 26);
#undef VELTRA_KSP_ENTRY_AT
// The version slot plus 26 pointers makes 27 pointer-sized slots, which also rules out any
// trailing member.
static_assert(sizeof(NCRYPT_KEY_STORAGE_FUNCTION_TABLE) == 27 * sizeof(void*),
              "version 1.0 ends after FreeSecret");
#if defined(_WIN64)
// 27 × 8 = 216 on x64; the width-specific literal repeats the check so that a wrong pointer-size
// assumption cannot hide.
static_assert(sizeof(NCRYPT_KEY_STORAGE_FUNCTION_TABLE) == 216, "x64 table size");
#else
// 27 × 4 = 108 on x86, where the version and each pointer are four bytes apiece.
static_assert(sizeof(NCRYPT_KEY_STORAGE_FUNCTION_TABLE) == 108, "x86 table size");
#endif
// The handles are pointer-sized numbers; the provider's handles are the addresses of its blocks.
static_assert(sizeof(NCRYPT_PROV_HANDLE) == sizeof(void*) && sizeof(NCRYPT_KEY_HANDLE) == sizeof(void*),
              "handles hold a pointer");
