// A stand-in for veltra_sign_bridge.dll with scripted answers, so the provider's signing path can
// be driven without the real bridge and service. The script is the process's environment
// variable KELVARO_FAKE_BRIDGE, read on every call:
//   sign:<path>   sign with the BCrypt RSA full private blob in <path> (PSS when flag 0x8 is set)
//   echo          answer flags (4 bytes, little-endian), the hash length (4 bytes), the hash and
//                 the thumbprint (one byte per character)
//   bytes:<hex>   answer exactly these bytes
//   fail:<text>   fail with E_FAIL and <text> as the last failure
// Signatures come from the COM task allocator, as the real bridge's do.
#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

char g_last_error[512] = "";

std::string Script() {
  char value[2048];
  const DWORD n = GetEnvironmentVariableA("KELVARO_FAKE_BRIDGE", value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

HRESULT Answer(const std::vector<BYTE>& bytes, BYTE** sig, DWORD* size) {
  BYTE* out = static_cast<BYTE*>(CoTaskMemAlloc(bytes.empty() ? 1 : bytes.size()));
  if (out == nullptr) return E_OUTOFMEMORY;
  if (!bytes.empty()) memcpy(out, bytes.data(), bytes.size());
  *sig = out;
  *size = static_cast<DWORD>(bytes.size());
  return S_OK;
}

HRESULT Fail(const std::string& text) {
  snprintf(g_last_error, sizeof g_last_error, "%s", text.c_str());
  return E_FAIL;
}

const wchar_t* HashAlgorithm(DWORD cb) {
  switch (cb) {
    case 20: return BCRYPT_SHA1_ALGORITHM;
    case 32: return BCRYPT_SHA256_ALGORITHM;
    case 48: return BCRYPT_SHA384_ALGORITHM;
    case 64: return BCRYPT_SHA512_ALGORITHM;
    default: return nullptr;
  }
}

HRESULT Sign(const std::string& path, const BYTE* hash, DWORD cb, DWORD flags, BYTE** sig, DWORD* size) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return Fail("fake bridge: no key file " + path);
  std::vector<BYTE> blob(8192);
  blob.resize(fread(blob.data(), 1, blob.size(), f));
  fclose(f);
  const wchar_t* algorithm = HashAlgorithm(cb);
  if (algorithm == nullptr) return Fail("fake bridge: unexpected hash length");
  BCRYPT_ALG_HANDLE rsa = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  HRESULT hr = E_FAIL;
  if (BCryptOpenAlgorithmProvider(&rsa, BCRYPT_RSA_ALGORITHM, nullptr, 0) == 0 &&
      BCryptImportKeyPair(rsa, nullptr, BCRYPT_RSAFULLPRIVATE_BLOB, &key, blob.data(),
                          static_cast<ULONG>(blob.size()), 0) == 0) {
    BCRYPT_PKCS1_PADDING_INFO pkcs1 = {algorithm};
    BCRYPT_PSS_PADDING_INFO pss = {algorithm, cb};
    const bool use_pss = (flags & BCRYPT_PAD_PSS) != 0;
    void* padding = use_pss ? static_cast<void*>(&pss) : static_cast<void*>(&pkcs1);
    const ULONG pad_flag = use_pss ? BCRYPT_PAD_PSS : BCRYPT_PAD_PKCS1;
    std::vector<BYTE> out(1024);
    ULONG written = 0;
    if (BCryptSignHash(key, padding, const_cast<BYTE*>(hash), cb, out.data(), static_cast<ULONG>(out.size()),
                       &written, pad_flag) == 0) {
      out.resize(written);
      hr = Answer(out, sig, size);
    } else {
      hr = Fail("fake bridge: BCryptSignHash failed");
    }
  } else {
    hr = Fail("fake bridge: key blob not accepted");
  }
  if (key != nullptr) BCryptDestroyKey(key);
  if (rsa != nullptr) BCryptCloseAlgorithmProvider(rsa, 0);
  return hr;
}

}  // namespace

extern "C" HRESULT WINAPI VeltraSignHashRemote(LPCWSTR thumbprint, const BYTE* hash, DWORD cbHash, DWORD dwFlags,
                                               BYTE** ppSig, DWORD* pcbSig) {
  if (thumbprint == nullptr || hash == nullptr || ppSig == nullptr || pcbSig == nullptr) {
    return Fail("Invalid parameters");
  }
  const std::string script = Script();
  if (script.rfind("sign:", 0) == 0) return Sign(script.substr(5), hash, cbHash, dwFlags, ppSig, pcbSig);
  if (script == "echo") {
    std::vector<BYTE> out(8);
    memcpy(out.data(), &dwFlags, 4);
    memcpy(out.data() + 4, &cbHash, 4);
    out.insert(out.end(), hash, hash + cbHash);
    for (const wchar_t* c = thumbprint; *c != L'\0'; ++c) out.push_back(static_cast<BYTE>(*c));
    return Answer(out, ppSig, pcbSig);
  }
  if (script.rfind("bytes:", 0) == 0) {
    std::vector<BYTE> out;
    for (size_t i = 6; i + 1 < script.size(); i += 2) {
      out.push_back(static_cast<BYTE>(std::stoi(script.substr(i, 2), nullptr, 16)));
    }
    return Answer(out, ppSig, pcbSig);
  }
  if (script.rfind("fail:", 0) == 0) return Fail(script.substr(5));
  return Fail("fake bridge: no script");
}

extern "C" void WINAPI VeltraFreeSig(void* signature) {
  if (signature != nullptr) CoTaskMemFree(signature);
}

extern "C" const char* WINAPI VeltraGetLastError(void) { return g_last_error; }
