// Key properties: fixed answers of a remote RSA signing key, its name, and its certificate.
#include <wchar.h>

#include "ksp/ksp_blocks.h"
#include "ksp/ksp_cert_lookup.h"
#include "ksp/ksp_debug_log.h"
#include "ksp/ksp_entry_points.h"

namespace {

// Three log formats for one property: the size-only query, the successful write, and the too-small
// buffer. Only the first two receive an argument.
struct PropertyLines {
  const char* query;    // may take the value as %lu
  const char* written;  // may take the value as %lu or %ls
  const char* too_small;
};

// Stores the size, then answers a size query, a short buffer or writes the value, each with its
// line. The argument fills the lines' one format field (a number or the key name).
SECURITY_STATUS AnswerProperty(const void* value, DWORD size, PBYTE out, DWORD cbOut, DWORD* pcbResult,
                               const PropertyLines& lines, ULONG_PTR query_arg, ULONG_PTR written_arg) {
  *pcbResult = size;
  // A null output buffer is a size query. The needed size is already in *pcbResult and nothing is
  // copied, whatever cbOut says.
  if (out == nullptr) {
    WriteKspDebugLog(lines.query, query_arg);
    return ERROR_SUCCESS;
  }
  // The needed size stays in *pcbResult on this failure too, so the caller can retry with a buffer
  // of that size.
  if (cbOut < size) {
    WriteKspDebugLog(lines.too_small);
    return NTE_BUFFER_TOO_SMALL;
  }
  // Copies exactly size bytes; any bytes after them in a larger buffer are left as they were.
  CopyMemory(out, value, size);
  WriteKspDebugLog(lines.written, written_arg);
  return ERROR_SUCCESS;
}

// The value is a local copy whose address stays valid through the copy. The written line always
// gets the value itself; the query line gets query_arg, which is 0 unless the caller passes one.
SECURITY_STATUS AnswerDword(DWORD value, PBYTE out, DWORD cbOut, DWORD* pcbResult, const PropertyLines& lines,
                            ULONG_PTR query_arg = 0) {
  return AnswerProperty(&value, sizeof value, out, cbOut, pcbResult, lines, query_arg, value);
}

// The certificate behind a key, found by the thumbprint in its name or, for another name, by the
// first certificate whose subject contains it. Certificate and stores are released on every path.
SECURITY_STATUS AnswerCertificate(const VeltraKeyBlock* key, PBYTE out, DWORD cbOut, DWORD* pcbResult) {
  WriteKspDebugLog(">>> Requesting NCRYPT_CERTIFICATE_PROPERTY for key '%ls'", key->pszKeyName);
  // Both branches below end with the certificate's SHA-1 hash in here, so the final lookup is the
  // same for either kind of name.
  BYTE hash[kThumbprintBytes];
  DWORD hash_length = 0;
  if (ParseThumbprint(key->pszKeyName, hash, &hash_length)) {
    WriteKspDebugLog("    Key name is thumbprint (40 hex chars)");
  } else {
    WriteKspDebugLog("    Key name is CN, searching by subject...");
    // This store serves only the subject search and is closed before the second store is opened
    // below.
    HCERTSTORE store = OpenMyStore();
    if (store == nullptr) {
      WriteKspDebugLog("<<< NCRYPT_CERTIFICATE_PROPERTY: Failed to open Certificate Store (error=%lu)",
                       GetLastError());
      return NTE_NOT_FOUND;
    }
    // A subject that merely contains the key name matches, and the first one in store order wins.
    // For example, the name "Test" can pick a certificate whose subject holds "Test User".
    PCCERT_CONTEXT cert = CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                     CERT_FIND_SUBJECT_STR_W, key->pszKeyName, nullptr);
    if (cert == nullptr) {
      WriteKspDebugLog("<<< NCRYPT_CERTIFICATE_PROPERTY: Certificate not found by CN (error=%lu)", GetLastError());
      CertCloseStore(store, 0);
      return NTE_NOT_FOUND;
    }
    // In-out size: the call reads the buffer capacity from hash_length and writes back the hash
    // length.
    hash_length = sizeof hash;
    const BOOL have_hash = CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &hash_length);
    // Read before the frees below, which could overwrite the last error.
    const DWORD error = GetLastError();
    CertFreeCertificateContext(cert);
    CertCloseStore(store, 0);
    if (!have_hash) {
      WriteKspDebugLog("<<< NCRYPT_CERTIFICATE_PROPERTY: Failed to get thumbprint from cert (error=%lu)", error);
      return NTE_INTERNAL_ERROR;
    }
    WriteKspDebugLog("    Found certificate and extracted thumbprint");
  }

  // A key named by subject goes through the same lookup by hash as a key named by thumbprint, so
  // both end on the certificate the hash picks.
  HCERTSTORE store = OpenMyStore();
  if (store == nullptr) {
    WriteKspDebugLog("<<< NCRYPT_CERTIFICATE_PROPERTY: Failed to open Certificate Store (error=%lu)",
                     GetLastError());
    return NTE_NOT_FOUND;
  }
  PCCERT_CONTEXT cert = FindCertificateByHash(store, hash, hash_length);
  if (cert == nullptr) {
    WriteKspDebugLog("<<< NCRYPT_CERTIFICATE_PROPERTY: Certificate not found by thumbprint (error=%lu)",
                     GetLastError());
    CertCloseStore(store, 0);
    return NTE_NOT_FOUND;
  }
  // *pcbResult is set only here, after the certificate is found; on the earlier failure paths it
  // keeps whatever the caller had in it.
  const DWORD der_size = cert->cbCertEncoded;
  *pcbResult = der_size;
  WriteKspDebugLog("    Certificate found, DER size=%lu bytes", der_size);
  SECURITY_STATUS status = ERROR_SUCCESS;
  // Same three-way answer as AnswerProperty, but the status is held so the certificate and store
  // are released on every outcome.
  if (out == nullptr) {
    WriteKspDebugLog("<<< NCRYPT_CERTIFICATE_PROPERTY: Query size SUCCESS (size=%lu)", der_size);
  } else if (cbOut < der_size) {
    WriteKspDebugLog("<<< NCRYPT_CERTIFICATE_PROPERTY: Buffer too small (provided=%lu, needed=%lu)", cbOut,
                     der_size);
    status = NTE_BUFFER_TOO_SMALL;
  } else {
    CopyMemory(out, cert->pbCertEncoded, der_size);
    WriteKspDebugLog("<<< NCRYPT_CERTIFICATE_PROPERTY: SUCCESS (returned %lu bytes)", der_size);
  }
  CertFreeCertificateContext(cert);
  CertCloseStore(store, 0);
  return status;
}

// Exact, case-sensitive comparison: a property name that differs only in case falls through to
// NTE_NOT_SUPPORTED.
bool Equals(LPCWSTR a, const wchar_t* b) { return wcscmp(a, b) == 0; }

}  // namespace

// Answers each property from the key block or from constants, ignoring the provider handle and the
// flags. Only the certificate property reaches the certificate store.
extern "C" SECURITY_STATUS WINAPI VeltraGetKeyProperty(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE hKey,
                                                       LPCWSTR pszProperty, PBYTE pbOutput, DWORD cbOutput,
                                                       DWORD* pcbResult, DWORD) {
  char property[256];
  // The narrowed copy of at most 256 bytes serves only the log lines, including the
  // unsupported-property line at the end.
  const char* narrow = KspNarrow(pszProperty, property, sizeof property);
  WriteKspDebugLog(">>> VeltraGetKeyProperty: property='%s', cbOutput=%lu", narrow, cbOutput);
  // The key handle is checked before the arguments, so a bad handle with a null pcbResult reports
  // NTE_INVALID_HANDLE.
  const VeltraKeyBlock* key = KeyFromHandle(hKey);
  if (key == nullptr) {
    WriteKspDebugLog("<<< VeltraGetKeyProperty: NTE_INVALID_HANDLE");
    return NTE_INVALID_HANDLE;
  }
  if (pszProperty == nullptr || pcbResult == nullptr) {
    WriteKspDebugLog("<<< VeltraGetKeyProperty: NTE_INVALID_PARAMETER");
    return NTE_INVALID_PARAMETER;
  }

  if (Equals(pszProperty, L"Length")) {
    static const PropertyLines lines = {"<<< VeltraGetKeyProperty: SUCCESS (query size, LENGTH=%lu)",
                                        "<<< VeltraGetKeyProperty: SUCCESS (LENGTH=%lu)",
                                        "<<< VeltraGetKeyProperty: NTE_BUFFER_TOO_SMALL"};
    // The bit count is both the stored value and the size-query log argument. For example, a
    // 2048-bit key reports 4 bytes needed and logs 2048.
    return AnswerDword(key->dwKeyBits, pbOutput, cbOutput, pcbResult, lines, key->dwKeyBits);
  }
  if (Equals(pszProperty, L"Algorithm Name") || Equals(pszProperty, L"Algorithm Group")) {
    static const PropertyLines name_lines = {"<<< VeltraGetKeyProperty: SUCCESS (query size, ALGORITHM)",
                                             "<<< VeltraGetKeyProperty: SUCCESS (ALGORITHM=RSA)",
                                             "<<< VeltraGetKeyProperty: NTE_BUFFER_TOO_SMALL"};
    static const PropertyLines group_lines = {"<<< VeltraGetKeyProperty: SUCCESS (query size, ALGORITHM_GROUP)",
                                              "<<< VeltraGetKeyProperty: SUCCESS (ALGORITHM_GROUP=RSA)",
                                              "<<< VeltraGetKeyProperty: NTE_BUFFER_TOO_SMALL"};
    // sizeof L"RSA" counts the terminator: 4 wide characters, or 8 bytes. Name and group return
    // the same value and differ only in their log lines.
    return AnswerProperty(L"RSA", sizeof L"RSA", pbOutput, cbOutput, pcbResult,
                          Equals(pszProperty, L"Algorithm Name") ? name_lines : group_lines, 0, 0);
  }
  if (Equals(pszProperty, L"Name") || Equals(pszProperty, L"Unique Name")) {
    static const PropertyLines name_lines = {
        "<<< VeltraGetKeyProperty: SUCCESS (query size, NCRYPT_NAME_PROPERTY=%lu bytes)",
        "<<< VeltraGetKeyProperty: SUCCESS (NCRYPT_NAME_PROPERTY='%ls')",
        "<<< VeltraGetKeyProperty: NTE_BUFFER_TOO_SMALL (NCRYPT_NAME_PROPERTY)"};
    static const PropertyLines unique_lines = {
        "<<< VeltraGetKeyProperty: SUCCESS (query size, NCRYPT_UNIQUE_NAME_PROPERTY=%lu bytes)",
        "<<< VeltraGetKeyProperty: SUCCESS (NCRYPT_UNIQUE_NAME_PROPERTY='%ls')",
        "<<< VeltraGetKeyProperty: NTE_BUFFER_TOO_SMALL (NCRYPT_UNIQUE_NAME_PROPERTY)"};
    // Byte size including the terminator; a 40-character thumbprint name gives (40 + 1) × 2 = 82.
    // Both properties return the same name.
    const DWORD size = (static_cast<DWORD>(lstrlenW(key->pszKeyName)) + 1) * sizeof(wchar_t);
    return AnswerProperty(key->pszKeyName, size, pbOutput, cbOutput, pcbResult,
                          Equals(pszProperty, L"Name") ? name_lines : unique_lines, size,
                          reinterpret_cast<ULONG_PTR>(key->pszKeyName));
  }
  if (Equals(pszProperty, L"Export Policy")) {
    static const PropertyLines lines = {"<<< VeltraGetKeyProperty: SUCCESS (query size, EXPORT_POLICY)",
                                        "<<< VeltraGetKeyProperty: SUCCESS (EXPORT_POLICY=0 - not exportable)",
                                        "<<< VeltraGetKeyProperty: NTE_BUFFER_TOO_SMALL (EXPORT_POLICY)"};
    // Export policy 0: no export flag is set.
    return AnswerDword(0, pbOutput, cbOutput, pcbResult, lines);
  }
  if (Equals(pszProperty, L"Key Usage")) {
    static const PropertyLines lines = {"<<< VeltraGetKeyProperty: SUCCESS (query size, KEY_USAGE)",
                                        "<<< VeltraGetKeyProperty: SUCCESS (KEY_USAGE=SIGNING)",
                                        "<<< VeltraGetKeyProperty: NTE_BUFFER_TOO_SMALL (KEY_USAGE)"};
    return AnswerDword(NCRYPT_ALLOW_SIGNING_FLAG, pbOutput, cbOutput, pcbResult, lines);
  }
  if (Equals(pszProperty, L"Key Type")) {
    static const PropertyLines lines = {"<<< VeltraGetKeyProperty: SUCCESS (query size, KEY_TYPE)",
                                        "<<< VeltraGetKeyProperty: SUCCESS (KEY_TYPE=asymmetric)",
                                        "<<< VeltraGetKeyProperty: NTE_BUFFER_TOO_SMALL (KEY_TYPE)"};
    // Key type 0, with no flag set.
    return AnswerDword(0, pbOutput, cbOutput, pcbResult, lines);
  }
  if (Equals(pszProperty, L"Block Length")) {
    static const PropertyLines lines = {"<<< VeltraGetKeyProperty: SUCCESS (query size, BLOCK_LENGTH)",
                                        "<<< VeltraGetKeyProperty: SUCCESS (BLOCK_LENGTH=%lu bytes)",
                                        "<<< VeltraGetKeyProperty: NTE_BUFFER_TOO_SMALL (BLOCK_LENGTH)"};
    // Block length in bytes from the bit count: a 2048-bit key gives 256, and a bit count not
    // divisible by 8 is rounded down.
    return AnswerDword(key->dwKeyBits / 8, pbOutput, cbOutput, pcbResult, lines);
  }
  // Returns the DER certificate bytes, looked up in the store again on every call rather than held
  // in the key block.
  if (Equals(pszProperty, L"SmartCardKeyCertificate")) {
    return AnswerCertificate(key, pbOutput, cbOutput, pcbResult);
  }
  // Any property not matched above ends here.
  WriteKspDebugLog("<<< VeltraGetKeyProperty: NTE_NOT_SUPPORTED (property='%s')", narrow);
  return NTE_NOT_SUPPORTED;
}
