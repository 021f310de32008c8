/*
 * Turns a key name into a certificate lookup and reads what the provider needs from the
 * certificate it finds. ParseThumbprint yields the 20-byte SHA-1 hash that FindCertificateByHash
 * searches the store for. The other functions take the key length, the friendly name and the
 * common name from that certificate.
 */
#include "ksp/ksp_cert_lookup.h"

#include <wchar.h>

#include "ksp/ksp_debug_log.h"

namespace {

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

}  // namespace

bool ParseThumbprint(LPCWSTR name, BYTE* hash, DWORD* length) {
  if (name == nullptr) return false;
  DWORD chars = 0;
  while (chars <= kThumbprintChars && name[chars] != L'\0') ++chars;
  if (chars != kThumbprintChars) return false;
  BYTE bytes[kThumbprintBytes];
  for (DWORD i = 0; i < kThumbprintBytes; ++i) {
    // Each pair of digits becomes one byte, high digit first: "0A" gives 0 × 16 + 10 = 10.
    const int high = HexDigit(name[2 * i]);
    const int low = HexDigit(name[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<BYTE>(high * 16 + low);
  }
  // The outputs are written only after every digit has passed, so a bad name leaves hash
  // untouched.
  if (hash != nullptr) CopyMemory(hash, bytes, kThumbprintBytes);
  if (length != nullptr) *length = kThumbprintBytes;
  return true;
}

DWORD KeyBitsFromPublicKey(const CERT_PUBLIC_KEY_INFO* info) {
  if (info == nullptr || info->PublicKey.cbData == 0) {
    WriteKspDebugLog("    WARNING: Invalid public key info, using default 2048 bits");
    return 2048;
  }
  // The encoded RSAPublicKey is the modulus plus a few bytes of DER around it and the exponent.
  const int size = static_cast<int>(info->PublicKey.cbData);
  WriteKspDebugLog("    Public key DER size: %d bytes", size);
  // A 2048-bit modulus is 256 bytes, so its encoding lands between 250 and 379 bytes and reports
  // 2048.
  if (size >= 510) {
    WriteKspDebugLog("    Detected RSA 4096-bit key");
    return 4096;
  }
  if (size >= 380) {
    WriteKspDebugLog("    Detected RSA 3072-bit key");
    return 3072;
  }
  if (size >= 250) {
    WriteKspDebugLog("    Detected RSA 2048-bit key");
    return 2048;
  }
  if (size >= 125) {
    WriteKspDebugLog("    Detected RSA 1024-bit key");
    return 1024;
  }
  WriteKspDebugLog("    WARNING: Unexpected key size (cbData=%d), using default 2048 bits", size);
  return 2048;
}

HCERTSTORE OpenMyStore() { return CertOpenSystemStoreW(0, L"MY"); }

PCCERT_CONTEXT FindCertificateByHash(HCERTSTORE store, const BYTE* hash, DWORD length) {
  CRYPT_HASH_BLOB blob;
  blob.cbData = length;
  blob.pbData = const_cast<BYTE*>(hash);
  return CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                    CERT_FIND_SHA1_HASH, &blob, nullptr);
}

bool ReadFriendlyName(PCCERT_CONTEXT cert, wchar_t* buffer, DWORD chars) {
  DWORD size = chars * sizeof(wchar_t);
  if (!CertGetCertificateContextProperty(cert, CERT_FRIENDLY_NAME_PROP_ID, buffer, &size)) {
    // Failure also covers a name too long for the buffer, so the buffer is emptied in every
    // failing case.
    buffer[0] = L'\0';
    return false;
  }
  // The stored text normally counts its terminator; make sure one is there.
  const DWORD stored = size / sizeof(wchar_t);
  // Example: a 10-character name stored with its terminator gives size 22 and stored 11, so
  // buffer[11] is set. A value that fills the whole buffer is terminated at chars - 1 instead.
  buffer[stored < chars ? stored : chars - 1] = L'\0';
  return true;
}

bool HasVeltraFriendlyName(PCCERT_CONTEXT cert) {
  wchar_t name[kNameChars];
  if (!ReadFriendlyName(cert, name, kNameChars) || name[0] == L'\0') return false;
  return wcsstr(name, L"Veltra") != nullptr;
}

void ReadCommonName(PCCERT_CONTEXT cert, wchar_t* buffer, DWORD chars) {
  buffer[0] = L'\0';
  const DWORD written = CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0,
                                           const_cast<char*>(szOID_COMMON_NAME), buffer, chars);
  // A zero return promises no terminator, so the buffer is emptied again.
  if (written == 0) buffer[0] = L'\0';
}
