/*
 * Declares the C entry points the key storage router reaches through the function table, together
 * with the export that returns that table. Since the table's fields are typed function pointers, a
 * signature here that strays from its field fails to compile where the table is initialised.
 * Handles flow between the calls. The provider handle from VeltraOpenProvider comes back as
 * hProvider in every later entry until VeltraFreeProvider. Key handles from opening, creating or
 * importing a key travel beside it until VeltraFreeKey. Buffers the provider hands out are
 * returned through VeltraFreeBuffer.
 */
#pragma once
// The provider's 26 entry points, in the order of the function table. Each is __stdcall (WINAPI)
// like every CNG interface; the static decoration check of the x86 build holds their argument
// sizes against the documented ones.

#include "ksp/ksp_interface.h"

extern "C" {

// The handle written to phProvider is the one every later entry receives as hProvider.
SECURITY_STATUS WINAPI VeltraOpenProvider(NCRYPT_PROV_HANDLE* phProvider, LPCWSTR pszProviderName,
                                          DWORD dwFlags);
// The key handle written to phKey stays valid until VeltraFreeKey is called with it.
SECURITY_STATUS WINAPI VeltraOpenKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE* phKey,
                                     LPCWSTR pszKeyName, DWORD dwLegacyKeySpec, DWORD dwFlags);
// In the interface, a key made here becomes usable only after VeltraFinalizeKey.
SECURITY_STATUS WINAPI VeltraCreatePersistedKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE* phKey,
                                                LPCWSTR pszAlgId, LPCWSTR pszKeyName,
                                                DWORD dwLegacyKeySpec, DWORD dwFlags);
// CNG's size convention applies: with pbOutput null, only the needed length goes to *pcbResult,
// and otherwise cbOutput bounds the copy.
SECURITY_STATUS WINAPI VeltraGetProviderProperty(NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszProperty,
                                                 PBYTE pbOutput, DWORD cbOutput, DWORD* pcbResult,
                                                 DWORD dwFlags);
// Takes the same size convention for a property of hKey, with the provider handle passed beside
// it.
SECURITY_STATUS WINAPI VeltraGetKeyProperty(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                            LPCWSTR pszProperty, PBYTE pbOutput, DWORD cbOutput,
                                            DWORD* pcbResult, DWORD dwFlags);
// pbInput and cbInput carry the value as raw bytes, whose meaning depends on the property named.
SECURITY_STATUS WINAPI VeltraSetProviderProperty(NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszProperty,
                                                 PBYTE pbInput, DWORD cbInput, DWORD dwFlags);
SECURITY_STATUS WINAPI VeltraSetKeyProperty(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                            LPCWSTR pszProperty, PBYTE pbInput, DWORD cbInput,
                                            DWORD dwFlags);
// In the interface, this is the step that turns a key from VeltraCreatePersistedKey into one that
// can be used.
SECURITY_STATUS WINAPI VeltraFinalizeKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, DWORD dwFlags);
SECURITY_STATUS WINAPI VeltraDeleteKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, DWORD dwFlags);
SECURITY_STATUS WINAPI VeltraFreeProvider(NCRYPT_PROV_HANDLE hProvider);
// Ends one key handle. The provider handle passed with it stays open.
SECURITY_STATUS WINAPI VeltraFreeKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey);
// Releases memory the provider handed out itself, such as the results and state of VeltraEnumKeys
// and the list from VeltraEnumAlgorithms.
SECURITY_STATUS WINAPI VeltraFreeBuffer(PVOID pvInput);
// pPaddingInfo's type is chosen by the padding flag in dwFlags. A null pbOutput asks only for the
// size in *pcbResult.
SECURITY_STATUS WINAPI VeltraEncrypt(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, PBYTE pbInput,
                                     DWORD cbInput, VOID* pPaddingInfo, PBYTE pbOutput, DWORD cbOutput,
                                     DWORD* pcbResult, DWORD dwFlags);
SECURITY_STATUS WINAPI VeltraDecrypt(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, PBYTE pbInput,
                                     DWORD cbInput, VOID* pPaddingInfo, PBYTE pbOutput, DWORD cbOutput,
                                     DWORD* pcbResult, DWORD dwFlags);
SECURITY_STATUS WINAPI VeltraIsAlgSupported(NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszAlgId, DWORD dwFlags);
SECURITY_STATUS WINAPI VeltraEnumAlgorithms(NCRYPT_PROV_HANDLE hProvider, DWORD dwAlgOperations,
                                            DWORD* pdwAlgCount, NCryptAlgorithmName** ppAlgList,
                                            DWORD dwFlags);
// ppEnumState carries the walk from call to call: it is null on the first call and holds the
// returned state on later ones, and the caller ends it through VeltraFreeBuffer.
SECURITY_STATUS WINAPI VeltraEnumKeys(NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszScope,
                                      NCryptKeyName** ppKeyName, PVOID* ppEnumState, DWORD dwFlags);
// pszBlobType names the layout of pbData, and the new key handle goes to phKey.
SECURITY_STATUS WINAPI VeltraImportKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hImportKey,
                                       LPCWSTR pszBlobType, NCryptBufferDesc* pParameterList,
                                       NCRYPT_KEY_HANDLE* phKey, PBYTE pbData, DWORD cbData, DWORD dwFlags);
SECURITY_STATUS WINAPI VeltraExportKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                       NCRYPT_KEY_HANDLE hExportKey, LPCWSTR pszBlobType,
                                       NCryptBufferDesc* pParameterList, PBYTE pbOutput, DWORD cbOutput,
                                       DWORD* pcbResult, DWORD dwFlags);
// A null pbSignature asks only for the signature's size in *pcbResult. The padding flag in dwFlags
// chooses the type of pPaddingInfo.
SECURITY_STATUS WINAPI VeltraSignHash(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                      VOID* pPaddingInfo, PBYTE pbHashValue, DWORD cbHashValue,
                                      PBYTE pbSignature, DWORD cbSignature, DWORD* pcbResult,
                                      DWORD dwFlags);
// Unlike signing, this call has no output and answers through its status alone.
SECURITY_STATUS WINAPI VeltraVerifySignature(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                             VOID* pPaddingInfo, PBYTE pbHashValue, DWORD cbHashValue,
                                             PBYTE pbSignature, DWORD cbSignature, DWORD dwFlags);
SECURITY_STATUS WINAPI VeltraPromptUser(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                        LPCWSTR pszOperation, DWORD dwFlags);
// phEvent receives an event for changes to keys, depending on the flags.
SECURITY_STATUS WINAPI VeltraNotifyChangeKey(NCRYPT_PROV_HANDLE hProvider, HANDLE* phEvent, DWORD dwFlags);
// The secret handle written here feeds VeltraDeriveKey and is ended by VeltraFreeSecret.
SECURITY_STATUS WINAPI VeltraSecretAgreement(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hPrivKey,
                                             NCRYPT_KEY_HANDLE hPubKey, NCRYPT_SECRET_HANDLE* phAgreedSecret,
                                             DWORD dwFlags);
// Derives bytes from hSharedSecret under the named KDF, with the same size convention through
// *pcbResult.
SECURITY_STATUS WINAPI VeltraDeriveKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_SECRET_HANDLE hSharedSecret,
                                       LPCWSTR pwszKDF, NCryptBufferDesc* pParameterList, PBYTE pbDerivedKey,
                                       DWORD cbDerivedKey, DWORD* pcbResult, DWORD dwFlags);
SECURITY_STATUS WINAPI VeltraFreeSecret(NCRYPT_PROV_HANDLE hProvider, NCRYPT_SECRET_HANDLE hSharedSecret);

// The export the router asks for the table.
NTSTATUS WINAPI GetKeyStorageInterface(LPCWSTR pszProviderName,
                                       NCRYPT_KEY_STORAGE_FUNCTION_TABLE** ppFunctionTable,
                                       DWORD dwFlags);

}  // extern "C"
