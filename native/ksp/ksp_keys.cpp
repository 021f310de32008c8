// Keys: opening a linked certificate's key by name, enumerating the linked certificates, the
// public-key export, and releasing keys and handed-out buffers.
#include <wchar.h>

#include "ksp/ksp_blocks.h"
#include "ksp/ksp_cert_lookup.h"
#include "ksp/ksp_debug_log.h"
#include "ksp/ksp_entry_points.h"

namespace {

// The key provider information of a certificate names our container: compared ignoring case.
bool ContainerNameMatches(PCCERT_CONTEXT cert, LPCWSTR keyName) {
  // Two-call pattern: a size-only call, then a buffer of that size. A certificate without key
  // provider information fails here and never matches.
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) || size == 0) {
    return false;
  }
  // One heap block holds the structure and the strings it points to, so one KspHeapFree releases
  // all of it.
  CRYPT_KEY_PROV_INFO* info = static_cast<CRYPT_KEY_PROV_INFO*>(KspHeapAlloc(size, true));
  if (info == nullptr) return false;
  bool matches = false;
  if (CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, info, &size) &&
      info->pwszContainerName != nullptr &&
      CompareStringOrdinal(info->pwszContainerName, -1, keyName, -1, TRUE) == CSTR_EQUAL) {
    WriteKspDebugLog("    Found by KEY_CONTAINER: '%S'", info->pwszContainerName);
    matches = true;
  }
  KspHeapFree(info);
  return matches;
}

// Only certificates that pass HasVeltraFriendlyName qualify. The common name must equal the key
// name exactly, case included, and an empty common name never matches.
bool CommonNameMatches(PCCERT_CONTEXT cert, LPCWSTR keyName) {
  if (!HasVeltraFriendlyName(cert)) return false;
  wchar_t common_name[kNameChars];
  ReadCommonName(cert, common_name, kNameChars);
  if (common_name[0] == L'\0' || wcscmp(common_name, keyName) != 0) return false;
  WriteKspDebugLog("    Found by CN: '%S'", common_name);
  return true;
}

// One NCryptKeyName with its name and algorithm behind it, released through VeltraFreeBuffer.
NCryptKeyName* AllocateKeyName(const wchar_t* name) {
  const SIZE_T cbName = (static_cast<SIZE_T>(lstrlenW(name)) + 1) * sizeof(wchar_t);
  // One block holds the structure, then the name, then L"RSA" (8 bytes). The name's even byte
  // length, 82 for a 40-character thumbprint, keeps the algorithm string on a wide-character
  // boundary.
  NCryptKeyName* entry = static_cast<NCryptKeyName*>(KspHeapAlloc(sizeof(NCryptKeyName) + cbName + sizeof L"RSA", true));
  if (entry == nullptr) return nullptr;
  entry->pszName = reinterpret_cast<LPWSTR>(entry + 1);
  CopyMemory(entry->pszName, name, cbName);
  entry->pszAlgid = reinterpret_cast<LPWSTR>(reinterpret_cast<BYTE*>(entry->pszName) + cbName);
  CopyMemory(entry->pszAlgid, L"RSA", sizeof L"RSA");
  entry->dwLegacyKeySpec = 0;
  entry->dwFlags = 0;
  return entry;
}

// Ends the walk: the store goes at once, and the state keeps answering NTE_NO_MORE_ITEMS.
void FinishEnumeration(VeltraEnumState* state) {
  // The state block itself stays allocated. Its null store is what later VeltraEnumKeys calls and
  // VeltraFreeBuffer read as a finished walk.
  if (state->pLast != nullptr) {
    CertFreeCertificateContext(state->pLast);
    state->pLast = nullptr;
  }
  if (state->hStore != nullptr) {
    CertCloseStore(state->hStore, 0);
    state->hStore = nullptr;
  }
}

}  // namespace

// A name that parses as a thumbprint is looked up by hash; any other name is matched against each
// certificate's container name, then its common name. Only the key size is kept from the
// certificate.
extern "C" SECURITY_STATUS WINAPI VeltraOpenKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE* phKey,
                                                LPCWSTR pszKeyName, DWORD dwLegacyKeySpec, DWORD dwFlags) {
  char name[512];
  WriteKspDebugLog(">>> VeltraOpenKey: keyName='%s' dwLegacyKeySpec=0x%08X dwFlags=0x%08X",
                   KspNarrow(pszKeyName, name, sizeof name), dwLegacyKeySpec, dwFlags);
  BYTE hash[kThumbprintBytes];
  DWORD hash_length = 0;
  // Parsed before the handle and argument checks; the result is used for the log line and the
  // search below.
  const bool by_thumbprint = ParseThumbprint(pszKeyName, hash, &hash_length);
  WriteKspDebugLog("    Search mode: %s", by_thumbprint ? "THUMBPRINT" : "CN or KEY_CONTAINER");
  if (ProviderFromHandle(hProvider) == nullptr) {
    WriteKspDebugLog("<<< VeltraOpenKey: NTE_INVALID_HANDLE");
    return NTE_INVALID_HANDLE;
  }
  if (phKey == nullptr || pszKeyName == nullptr) {
    WriteKspDebugLog("<<< VeltraOpenKey: NTE_INVALID_PARAMETER");
    return NTE_INVALID_PARAMETER;
  }
  HCERTSTORE store = OpenMyStore();
  if (store == nullptr) {
    WriteKspDebugLog("<<< VeltraOpenKey: NTE_FAIL (could not open cert store)");
    return NTE_FAIL;
  }
  PCCERT_CONTEXT cert = nullptr;
  if (by_thumbprint) {
    // A thumbprint names one certificate; there is no second search by other means.
    cert = FindCertificateByHash(store, hash, hash_length);
    if (cert != nullptr) WriteKspDebugLog("    Found by THUMBPRINT");
  } else {
    // Passing the previous context lets the store free it. On break, cert holds the first
    // certificate in store order that matches; when the store runs out, cert is null.
    while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
      if (ContainerNameMatches(cert, pszKeyName) || CommonNameMatches(cert, pszKeyName)) break;
    }
  }
  if (cert == nullptr) {
    CertCloseStore(store, 0);
    WriteKspDebugLog("<<< VeltraOpenKey: NTE_BAD_KEYSET (key not found)");
    return NTE_BAD_KEYSET;
  }
  // Read before the certificate is freed, since the public key info lives inside the context.
  const DWORD key_bits = KeyBitsFromPublicKey(&cert->pCertInfo->SubjectPublicKeyInfo);
  CertFreeCertificateContext(cert);
  CertCloseStore(store, 0);

  // Later calls find the certificate again from the block's pszKeyName, as ExportKey and the
  // certificate property do.
  VeltraKeyBlock* key = AllocateKeyBlock(hProvider, pszKeyName, key_bits);
  if (key == nullptr) {
    WriteKspDebugLog("<<< VeltraOpenKey: NTE_NO_MEMORY");
    return NTE_NO_MEMORY;
  }
  *phKey = reinterpret_cast<NCRYPT_KEY_HANDLE>(key);
  WriteKspDebugLog("<<< VeltraOpenKey: SUCCESS keyLength=%d bits", static_cast<int>(key_bits));
  return ERROR_SUCCESS;
}

// Each call yields one certificate as a thumbprint key name and keeps its place in the state
// behind *ppEnumState; the scope and flags are ignored.
extern "C" SECURITY_STATUS WINAPI VeltraEnumKeys(NCRYPT_PROV_HANDLE hProvider, LPCWSTR, NCryptKeyName** ppKeyName,
                                                 PVOID* ppEnumState, DWORD) {
  WriteKspDebugLog(">>> VeltraEnumKeys");
  if (ProviderFromHandle(hProvider) == nullptr) return NTE_INVALID_HANDLE;
  if (ppKeyName == nullptr || ppEnumState == nullptr) return NTE_INVALID_PARAMETER;

  VeltraEnumState* state = static_cast<VeltraEnumState*>(*ppEnumState);
  if (state == nullptr) {
    state = static_cast<VeltraEnumState*>(KspHeapAlloc(sizeof(VeltraEnumState), true));
    if (state == nullptr) return NTE_NO_MEMORY;
    state->dwMagic = kEnumStateMagic;
    state->hStore = OpenMyStore();
    // On failure the state is freed and *ppEnumState is left null, so the next call starts a new
    // walk.
    if (state->hStore == nullptr) {
      KspHeapFree(state);
      return NTE_FAIL;
    }
    *ppEnumState = state;
  } else if (state->dwMagic != kEnumStateMagic) {
    return NTE_INVALID_PARAMETER;
  }
  // A walk that has reached its end has no store any more: it must not start over.
  if (state->hStore == nullptr) return NTE_NO_MORE_ITEMS;

  for (;;) {
    // The store releases the previous certificate as it hands out the next one.
    PCCERT_CONTEXT cert = CertEnumCertificatesInStore(state->hStore, state->pLast);
    // Recorded at once, so the next call resumes after this certificate even when it is skipped
    // below.
    state->pLast = cert;
    if (cert == nullptr) {
      FinishEnumeration(state);
      return NTE_NO_MORE_ITEMS;
    }
    if (!HasVeltraFriendlyName(cert)) continue;
    wchar_t common_name[kNameChars];
    ReadCommonName(cert, common_name, kNameChars);

    BYTE hash[kThumbprintBytes];
    DWORD hash_length = sizeof hash;
    // Anything other than a full-length hash is skipped, since the name below needs exactly
    // kThumbprintBytes bytes.
    if (!CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &hash_length) ||
        hash_length != kThumbprintBytes) {
      WriteKspDebugLog("  WARNING: Failed to get thumbprint for certificate, skipping");
      continue;
    }
    wchar_t key_name[kThumbprintChars + 1];
    // Each byte becomes two uppercase hex digits at offset 2i; for example, 0x0A writes "0A". The
    // room of 3 includes a terminator, which the next byte overwrites, so only the last byte's
    // terminator remains.
    for (DWORD i = 0; i < kThumbprintBytes; ++i) FormatBoundedW(key_name + 2 * i, 3, L"%02X", hash[i]);
    char narrow_cn[kNameChars * 3];
    char narrow_name[kThumbprintChars + 1];
    KspNarrow(key_name, narrow_name, sizeof narrow_name);
    WriteKspDebugLog("  Found Veltra certificate: CN='%s', Thumbprint='%s'",
                     KspNarrow(common_name, narrow_cn, sizeof narrow_cn), narrow_name);

    // The name handed out is always the thumbprint, whatever the common name is, so VeltraOpenKey
    // looks it up by hash and VeltraExportKey can export it.
    NCryptKeyName* entry = AllocateKeyName(key_name);
    if (entry == nullptr) return NTE_NO_MEMORY;
    *ppKeyName = entry;
    ++state->dwCount;
    WriteKspDebugLog("<<< VeltraEnumKeys: SUCCESS keyName='%s' (thumbprint)", narrow_name);
    return ERROR_SUCCESS;
  }
}

// Produces only the RSA public blob, and only for keys whose name is a thumbprint. The export key,
// parameter list, flags and provider handle are ignored.
extern "C" SECURITY_STATUS WINAPI VeltraExportKey(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE hKey, NCRYPT_KEY_HANDLE,
                                                  LPCWSTR pszBlobType, NCryptBufferDesc*, PBYTE pbOutput,
                                                  DWORD cbOutput, DWORD* pcbResult, DWORD) {
  char blob_type[128];
  WriteKspDebugLog(">>> VeltraExportKey: blobType='%s', cbOutput=%lu",
                   KspNarrow(pszBlobType, blob_type, sizeof blob_type), cbOutput);
  const VeltraKeyBlock* key = KeyFromHandle(hKey);
  if (key == nullptr) {
    WriteKspDebugLog("<<< VeltraExportKey: NTE_INVALID_HANDLE");
    return NTE_INVALID_HANDLE;
  }
  if (pcbResult == nullptr) {
    WriteKspDebugLog("<<< VeltraExportKey: NTE_INVALID_PARAMETER");
    return NTE_INVALID_PARAMETER;
  }
  if (pszBlobType == nullptr || wcscmp(pszBlobType, BCRYPT_RSAPUBLIC_BLOB) != 0) {
    WriteKspDebugLog("<<< VeltraExportKey: NTE_NOT_SUPPORTED (only BCRYPT_RSAPUBLIC_BLOB supported)");
    return NTE_NOT_SUPPORTED;
  }
  BYTE hash[kThumbprintBytes];
  DWORD hash_length = 0;
  // A key opened by container or common name cannot export, even though its certificate was found
  // when the key was opened.
  if (!ParseThumbprint(key->pszKeyName, hash, &hash_length)) {
    WriteKspDebugLog("    Key name is not a thumbprint, cannot export");
    WriteKspDebugLog("<<< VeltraExportKey: NTE_NOT_SUPPORTED");
    return NTE_NOT_SUPPORTED;
  }
  HCERTSTORE store = OpenMyStore();
  if (store == nullptr) {
    WriteKspDebugLog("    Failed to open certificate store");
    WriteKspDebugLog("<<< VeltraExportKey: NTE_FAIL");
    return NTE_FAIL;
  }
  PCCERT_CONTEXT cert = FindCertificateByHash(store, hash, hash_length);
  if (cert == nullptr) {
    CertCloseStore(store, 0);
    WriteKspDebugLog("    Certificate not found in store");
    WriteKspDebugLog("<<< VeltraExportKey: NTE_NOT_FOUND");
    return NTE_NOT_FOUND;
  }
  // The certificate's RSAPublicKey decoded straight into the BCRYPT_RSAKEY_BLOB that BCrypt
  // imports: header with the public magic, then exponent and modulus.
  const CRYPT_BIT_BLOB& public_key = cert->pCertInfo->SubjectPublicKeyInfo.PublicKey;
  BYTE* blob = nullptr;
  DWORD blob_size = 0;
  // Decoded before the certificate is freed, because public_key points into it. With
  // CRYPT_DECODE_ALLOC_FLAG the call allocates the blob itself, which LocalFree releases below.
  const BOOL decoded = CryptDecodeObjectEx(X509_ASN_ENCODING, CNG_RSA_PUBLIC_KEY_BLOB, public_key.pbData,
                                           public_key.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &blob, &blob_size);
  CertFreeCertificateContext(cert);
  CertCloseStore(store, 0);
  if (!decoded) {
    WriteKspDebugLog("    Failed to decode public key");
    WriteKspDebugLog("<<< VeltraExportKey: NTE_FAIL");
    return NTE_FAIL;
  }
  *pcbResult = blob_size;
  SECURITY_STATUS status = ERROR_SUCCESS;
  if (pbOutput == nullptr) {
    WriteKspDebugLog("<<< VeltraExportKey: SUCCESS (query size=%lu)", blob_size);
  } else if (cbOutput < blob_size) {
    WriteKspDebugLog("<<< VeltraExportKey: NTE_BUFFER_TOO_SMALL");
    status = NTE_BUFFER_TOO_SMALL;
  } else {
    CopyMemory(pbOutput, blob, blob_size);
    WriteKspDebugLog("<<< VeltraExportKey: SUCCESS (exported %lu bytes)", blob_size);
  }
  // Released on all three outcomes; the caller only ever receives a copy.
  LocalFree(blob);
  return status;
}

extern "C" SECURITY_STATUS WINAPI VeltraFreeKey(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE hKey) {
  WriteKspDebugLog(">>> VeltraFreeKey");
  // A null handle differs from a bad one only in its log line; both return NTE_INVALID_HANDLE.
  if (hKey == 0) {
    WriteKspDebugLog("<<< VeltraFreeKey: NTE_INVALID_HANDLE (NULL)");
    return NTE_INVALID_HANDLE;
  }
  VeltraKeyBlock* key = KeyFromHandle(hKey);
  if (key == nullptr) {
    WriteKspDebugLog("<<< VeltraFreeKey: NTE_INVALID_HANDLE (bad magic)");
    return NTE_INVALID_HANDLE;
  }
  WriteKspDebugLog("<<< VeltraFreeKey: SUCCESS (key='%ls')", key->pszKeyName);
  // Releases the block behind the handle, so the handle must not be used afterwards.
  ReleaseSizedBlock(key);
  return ERROR_SUCCESS;
}

extern "C" SECURITY_STATUS WINAPI VeltraFreeBuffer(PVOID pvInput) {
  WriteKspDebugLog(">>> VeltraFreeBuffer: pvInput=%08X%08X", KSP_PTR_HALVES(pvInput));
  // A null buffer is accepted and nothing is freed.
  if (pvInput == nullptr) return ERROR_SUCCESS;
  // Enumeration states, key names and algorithm lists all come back here. A state is told by
  // its tag; one stopped midway still holds its last certificate and its store.
  VeltraEnumState* state = static_cast<VeltraEnumState*>(pvInput);
  // A walk that reached its end already has no store, so only its memory remains to free.
  if (state->dwMagic == kEnumStateMagic && state->hStore != nullptr) {
    FinishEnumeration(state);
  }
  // Every buffer that arrives here must come from KspHeapAlloc, as the enumeration states and key
  // names in this file do.
  KspHeapFree(pvInput);
  return ERROR_SUCCESS;
}
