// Signing: size queries answered from the key length, every real signature handed to the sign
// bridge on the calling thread. Encryption, decryption and verification are not offered.
#include "ksp/ksp_blocks.h"
#include "ksp/ksp_debug_log.h"
#include "ksp/ksp_entry_points.h"

namespace {

// The bridge's exports, all __stdcall, bound by name.
typedef HRESULT(WINAPI* VeltraSignHashRemoteFn)(LPCWSTR thumbprint, const BYTE* hash, DWORD cbHash,
                                                DWORD dwFlags, BYTE** ppSig, DWORD* pcbSig);
typedef void(WINAPI* VeltraFreeSigFn)(void* signature);
typedef const char*(WINAPI* VeltraGetLastErrorFn)(void);

const DWORD kPadPss = 0x8;  // BCRYPT_PAD_PSS

// Every diagnostic of the hash as it comes; none of them decides anything.
void LogHashDiagnostics(const BYTE* hash, DWORD size, const void* padding, DWORD flags, DWORD sig_size) {
  if (size != 0 && hash != nullptr) {
    char prefix[8 * 3 + 1] = "";
    const DWORD shown = size < 8 ? size : 8;
    for (DWORD i = 0; i < shown; ++i) wsprintfA(prefix + 3 * i, "%02X ", hash[i]);
    WriteKspDebugLog("    Hash prefix (%d/%lu bytes): %s...", static_cast<int>(shown), size, prefix);
  }
  if (padding == nullptr) {
    WriteKspDebugLog("    PaddingInfo: NULL (no padding info provided)");
  } else {
    // PKCS #1 and PSS padding structures both begin with the hash algorithm's name.
    const LPCWSTR algorithm = *static_cast<const LPCWSTR*>(padding);
    if (algorithm == nullptr) {
      WriteKspDebugLog("    PaddingInfo: algorithm=NULL");
    } else {
      char narrow[128];
      WriteKspDebugLog("    PaddingInfo: algorithm='%s'", KspNarrow(algorithm, narrow, sizeof narrow));
    }
  }
  WriteKspDebugLog("    Flags: 0x%08X", flags);
  const int n = static_cast<int>(size);
  if (size != 32 && size != 48 && size != 64) {
    WriteKspDebugLog("    WARNING: Non-standard hash size %d (expected 32/48/64 for raw SHA-256/384/512)", n);
    if (size == 36) {
      WriteKspDebugLog("    Likely TLS 1.0/1.1 MD5+SHA1 concatenation (16+20=36 bytes)");
    } else if (size >= 20 && hash != nullptr) {
      if (hash[0] == 0x30 && size == 51 && hash[1] == 0x31) {
        WriteKspDebugLog("    Likely DigestInfo wrapping SHA-256 hash (51 bytes)");
      } else if (hash[0] == 0x30 && size == 67 && hash[1] == 0x41) {
        WriteKspDebugLog("    Likely DigestInfo wrapping SHA-384 hash (67 bytes)");
      } else if (hash[0] == 0x30 && size == 83 && hash[1] == 0x51) {
        WriteKspDebugLog("    Likely DigestInfo wrapping SHA-512 hash (83 bytes)");
      } else if (hash[0] == 0x30) {
        WriteKspDebugLog("    Possible DigestInfo structure (starts with 0x30, total %d bytes)", n);
      } else {
        WriteKspDebugLog("    Unknown format (first byte: 0x%02X)", hash[0]);
      }
    }
  }
  if ((flags & kPadPss) != 0) {
    WriteKspDebugLog("    PSS padding detected - forwarding to HSM");
    WriteKspDebugLog("    Expected signature size: %u bytes (key size)", sig_size);
  }
}

}  // namespace

extern "C" SECURITY_STATUS WINAPI VeltraSignHash(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE hKey, VOID* pPaddingInfo,
                                                 PBYTE pbHashValue, DWORD cbHashValue, PBYTE pbSignature,
                                                 DWORD cbSignature, DWORD* pcbResult, DWORD dwFlags) {
  const VeltraKeyBlock* key = KeyFromHandle(hKey);
  if (key == nullptr) return NTE_INVALID_HANDLE;
  char key_name[512];
  KspNarrow(key->pszKeyName, key_name, sizeof key_name);
  WriteKspDebugLog(">>> VeltraSignHash: keyName='%s' hashSize=%d", key_name, static_cast<int>(cbHashValue));
  const DWORD sig_size = key->dwKeyBits / 8;
  LogHashDiagnostics(pbHashValue, cbHashValue, pPaddingInfo, dwFlags, sig_size);

  if (pcbResult == nullptr) {
    WriteKspDebugLog("<<< VeltraSignHash: NTE_INVALID_PARAMETER");
    return NTE_INVALID_PARAMETER;
  }
  *pcbResult = sig_size;
  // A size query costs no remote call and no library load.
  if (pbSignature == nullptr) {
    WriteKspDebugLog("<<< VeltraSignHash: SUCCESS (query size=%lu)", sig_size);
    return ERROR_SUCCESS;
  }
  if (cbSignature < sig_size) {
    WriteKspDebugLog("<<< VeltraSignHash: NTE_BUFFER_TOO_SMALL (provided=%lu, needed=%lu)", cbSignature, sig_size);
    return NTE_BUFFER_TOO_SMALL;
  }
  WriteKspDebugLog("    Sending raw hash to API (API will construct DigestInfo internally)");

  // Only the system folder: a process gets the bridge of its own width, never one planted in
  // its working or application folder.
  HMODULE bridge = LoadLibraryExW(L"veltra_sign_bridge.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (bridge == nullptr) {
    WriteKspDebugLog("    Bridge DLL not found");
    WriteKspDebugLog("<<< VeltraSignHash: NTE_INTERNAL_ERROR (bridge DLL not found)");
    return NTE_INTERNAL_ERROR;
  }
  VeltraSignHashRemoteFn sign_remote =
      reinterpret_cast<VeltraSignHashRemoteFn>(GetProcAddress(bridge, "VeltraSignHashRemote"));
  VeltraFreeSigFn free_sig = reinterpret_cast<VeltraFreeSigFn>(GetProcAddress(bridge, "VeltraFreeSig"));
  if (sign_remote == nullptr || free_sig == nullptr) {
    WriteKspDebugLog("    Bridge DLL loaded but functions not found");
    FreeLibrary(bridge);
    WriteKspDebugLog("<<< VeltraSignHash: NTE_INTERNAL_ERROR (bridge functions missing)");
    return NTE_INTERNAL_ERROR;
  }

  WriteKspDebugLog("    Calling HSM via bridge DLL with %d bytes, flags=0x%08X...", static_cast<int>(cbHashValue),
                   dwFlags);
  BYTE* signature = nullptr;
  DWORD signature_size = 0;
  const HRESULT hr = sign_remote(key->pszKeyName, pbHashValue, cbHashValue, dwFlags, &signature, &signature_size);
  WriteKspDebugLog("    Bridge returned: hr=0x%08X, pSig=%08X%08X, sigSize=%d (expected=%d)", hr,
                   KSP_PTR_HALVES(signature), static_cast<int>(signature_size), static_cast<int>(sig_size));

  if (SUCCEEDED(hr) && signature != nullptr && signature_size != 0) {
    if (signature_size > sig_size) {
      // More bytes than the key's modulus cannot be a signature of this key; cutting them would
      // hand the caller a wrong signature as a good one.
      WriteKspDebugLog("    Bridge signature longer than the key size (%d > %d bytes)",
                       static_cast<int>(signature_size), static_cast<int>(sig_size));
      free_sig(signature);
      FreeLibrary(bridge);
      WriteKspDebugLog("<<< VeltraSignHash: NTE_INTERNAL_ERROR (signature longer than key size)");
      return NTE_INTERNAL_ERROR;
    }
    // A signature is a number of the key's size: a shorter one lost its leading zero bytes.
    // Left-padding restores it, and the whole signature-sized part of the buffer is written.
    const DWORD padding = sig_size - signature_size;
    if (padding != 0) {
      WriteKspDebugLog("    Bridge signature shorter than the key size (%d < %d bytes), left-padded with zeros",
                       static_cast<int>(signature_size), static_cast<int>(sig_size));
      ZeroMemory(pbSignature, padding);
    }
    CopyMemory(pbSignature + padding, signature, signature_size);
    free_sig(signature);
    FreeLibrary(bridge);
    WriteKspDebugLog("<<< VeltraSignHash: SUCCESS sigSize=%d (HSM real signature)", static_cast<int>(sig_size));
    return ERROR_SUCCESS;
  }

  // The failure text belongs to this thread's call; the bridge's code is not passed on.
  VeltraGetLastErrorFn last_error =
      reinterpret_cast<VeltraGetLastErrorFn>(GetProcAddress(bridge, "VeltraGetLastError"));
  const char* text = last_error != nullptr ? last_error() : "";
  WriteKspDebugLog("    HSM signature failed (hr=0x%08X, pSig=%08X%08X, size=%d): %s", hr,
                   KSP_PTR_HALVES(signature), static_cast<int>(signature_size), text != nullptr ? text : "");
  if (signature != nullptr) free_sig(signature);
  FreeLibrary(bridge);
  WriteKspDebugLog("<<< VeltraSignHash: NTE_INTERNAL_ERROR (HSM failed)");
  return NTE_INTERNAL_ERROR;
}

extern "C" SECURITY_STATUS WINAPI VeltraEncrypt(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE, PBYTE, DWORD cbInput, VOID*,
                                                PBYTE, DWORD cbOutput, DWORD*, DWORD) {
  WriteKspDebugLog(">>> VeltraEncrypt: cbInput=%lu, cbOutput=%lu", cbInput, cbOutput);
  return NTE_NOT_SUPPORTED;
}

extern "C" SECURITY_STATUS WINAPI VeltraDecrypt(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE, PBYTE, DWORD cbInput, VOID*,
                                                PBYTE, DWORD cbOutput, DWORD*, DWORD) {
  WriteKspDebugLog(">>> VeltraDecrypt: cbInput=%lu, cbOutput=%lu", cbInput, cbOutput);
  return NTE_NOT_SUPPORTED;
}

extern "C" SECURITY_STATUS WINAPI VeltraVerifySignature(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE, VOID*, PBYTE, DWORD,
                                                        PBYTE, DWORD, DWORD) {
  WriteKspDebugLog(">>> VeltraVerifySignature: NTE_NOT_SUPPORTED (signing-only KSP)");
  return NTE_NOT_SUPPORTED;
}
