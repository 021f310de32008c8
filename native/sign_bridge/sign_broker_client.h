#pragma once
// The sign bridge's side of the sign broker's pipe: inside an AppContainer the bridge cannot
// read the credential store, so it hands the request unchanged to the broker in the running
// program and returns its answer. One connection per call; no retry, no fallback.

#include <windows.h>

namespace kelvaro::bridge {

// Same arguments as VeltraSignHashRemote. Refuses null arguments and hash lengths outside 1 to
// 128 with E_INVALIDARG before touching anything; otherwise sets *ppSig to null and *pcbSig to
// 0 first, and on success stores a CoTaskMemAlloc block (released through VeltraFreeSig) and its
// size. Failures are logged; the bridge's last-failure text is not touched.
HRESULT SignBrokerClient(LPCWSTR thumbprint, const BYTE* hash, DWORD cbHash, DWORD dwFlags,
                         BYTE** ppSig, DWORD* pcbSig);

// Exactly `count` bytes through synchronous ReadFile or WriteFile. A failing call gives
// HRESULT_FROM_WIN32 of its error; a call that moves nothing gives E_FAIL.
HRESULT ReadExact(HANDLE handle, void* buffer, DWORD count);
HRESULT WriteExact(HANDLE handle, const void* buffer, DWORD count);

}  // namespace kelvaro::bridge
