#pragma once
// VeltraSignHashRemote's whole sequence: arguments, the sandbox hand-over to the sign broker,
// the hash format, then the direct path. Never throws.

#include <windows.h>

namespace kelvaro::bridge {

// `in_app_container` answers whether the calling process is sandboxed; the export passes
// IsAppContainerProcess. (No process here can be an AppContainer, so tests pass their own answer
// to reach the broker hand-over; the shipped library has no other way in.)
using SandboxQuery = bool (*)();
HRESULT SignHashRemote(LPCWSTR thumbprint, const BYTE* hash, DWORD cbHash, DWORD dwFlags,
                       BYTE** ppSig, DWORD* pcbSig, SandboxQuery in_app_container);

}  // namespace kelvaro::bridge
