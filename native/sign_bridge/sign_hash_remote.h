#pragma once
// VeltraSignHashRemote's whole sequence: arguments, the sandbox hand-over to the sign broker,
// the hash format, then the direct path. Never throws.

#include <windows.h>

namespace kelvaro::bridge {

HRESULT SignHashRemote(LPCWSTR thumbprint, const BYTE* hash, DWORD cbHash, DWORD dwFlags,
                       BYTE** ppSig, DWORD* pcbSig);

}  // namespace kelvaro::bridge
