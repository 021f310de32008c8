#pragma once
// How the provider finds its keys: the linked certificates of the current user's "MY" store.
// Every operation opens the store afresh and closes it before it returns.

#include <windows.h>
#include <wincrypt.h>

const DWORD kThumbprintChars = 40;
const DWORD kThumbprintBytes = 20;

// True when name is exactly 40 hexadecimal characters (either case); then hash receives the 20
// bytes, high digit first, and length 20.
bool ParseThumbprint(LPCWSTR name, BYTE* hash, DWORD* length);

// Key length in bits from the size of the certificate's encoded public key.
DWORD KeyBitsFromPublicKey(const CERT_PUBLIC_KEY_INFO* info);

// The current user's "MY" system store, or null (GetLastError tells why).
HCERTSTORE OpenMyStore();
// The certificate with this SHA-1 hash, or null. The caller frees it.
PCCERT_CONTEXT FindCertificateByHash(HCERTSTORE store, const BYTE* hash, DWORD length);

// The friendly name into a buffer of 256 UTF-16 units; false when absent or longer.
bool ReadFriendlyName(PCCERT_CONTEXT cert, wchar_t* buffer, DWORD chars);
// The provider's word test: the friendly name contains "Veltra" (case-sensitive).
bool HasVeltraFriendlyName(PCCERT_CONTEXT cert);
// The subject's common name (2.5.4.3), cut to chars - 1; empty when absent.
void ReadCommonName(PCCERT_CONTEXT cert, wchar_t* buffer, DWORD chars);

const DWORD kNameChars = 256;
