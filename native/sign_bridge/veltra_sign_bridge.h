#pragma once
// The sign bridge's exports, as the key storage provider and the program's sign broker bind
// them by name from veltra_sign_bridge.dll (never linked). WINAPI: callee-cleaned in the 32-bit
// build, exported undecorated there too.
//
// VeltraSignHashRemote: thumbprint (40 characters, the certificate's key container name), a raw
//   SHA-1/256/384/512 hash or its DigestInfo, the CNG flags (0x8 = PSS). S_OK with a signature
//   in *ppSig/*pcbSig, else a failure HRESULT and the calling thread's text in
//   VeltraGetLastError. The thumbprint and the hash stay the caller's.
// VeltraFreeSig: releases a signature the bridge handed out (COM task allocator); null is fine.
// VeltraGetLastError: the calling thread's last failure text, "" before any; never freed by the
//   caller, valid until that thread's next failure or its end.

#include <windows.h>

extern "C" {
HRESULT WINAPI VeltraSignHashRemote(LPCWSTR thumbprint, const BYTE* hash, DWORD cbHash,
                                    DWORD dwFlags, BYTE** ppSig, DWORD* pcbSig);
void WINAPI VeltraFreeSig(void* signature);
const char* WINAPI VeltraGetLastError(void);
}

namespace kelvaro {
// Pointer types for GetProcAddress; names as exported.
using VeltraSignHashRemoteFn = decltype(&VeltraSignHashRemote);
using VeltraFreeSigFn = decltype(&VeltraFreeSig);
using VeltraGetLastErrorFn = decltype(&VeltraGetLastError);
inline constexpr char kVeltraSignBridgeDll[] = "veltra_sign_bridge.dll";
}  // namespace kelvaro
