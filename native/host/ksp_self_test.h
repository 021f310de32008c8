#pragma once
// The self-test of the key storage provider "Veltra KSP" through CNG ("testKspDummy"): open the
// provider, list its keys, open the first, read its length, sign a fixed 32-byte hash.
//
// The five steps make their CNG calls through KspCalls. The program uses NCrypt's; a test hands
// in calls over the provider's own function table, since Wine's CNG opens any provider name and
// then supports nothing, so the steps could otherwise never reach the real provider here.

#include <windows.h>
#include <ncrypt.h>

#include "engine/encodable_value.h"

namespace kelvaro {

// The CNG calls of the self-test, shaped like a provider's table entries: every call names the
// provider handle, flags are always 0, the signature has no padding information.
class KspCalls {
 public:
  virtual ~KspCalls() = default;
  virtual SECURITY_STATUS OpenProvider(NCRYPT_PROV_HANDLE* provider, const wchar_t* name) = 0;
  virtual SECURITY_STATUS EnumKeys(NCRYPT_PROV_HANDLE provider, NCryptKeyName** key_name, void** state) = 0;
  virtual SECURITY_STATUS FreeBuffer(void* buffer) = 0;
  virtual SECURITY_STATUS OpenKey(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE* key, const wchar_t* name) = 0;
  virtual SECURITY_STATUS GetKeyProperty(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key, const wchar_t* property,
                                         BYTE* output, DWORD output_size, DWORD* result) = 0;
  virtual SECURITY_STATUS SignHash(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key, BYTE* hash, DWORD hash_size,
                                   BYTE* signature, DWORD signature_size, DWORD* result) = 0;
  virtual SECURITY_STATUS FreeKey(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key) = 0;
  virtual SECURITY_STATUS FreeProvider(NCRYPT_PROV_HANDLE provider) = 0;
};

// The answer of "testKspDummy": "success", "certificateCount", "logs", and "certificates",
// "keyLength" or "error" when the steps gave them.
engine::EncodableMap RunKspSelfTest(KspCalls& calls);

// Tests only: the calls "testKspDummy" makes from now on (null: NCrypt's again). Main thread.
void SetKspCallsForTesting(KspCalls* calls);

}  // namespace kelvaro
