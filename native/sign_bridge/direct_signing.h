#pragma once
// The direct signing path of an ordinary (unsandboxed) process: the profile, token and sign
// identity recorded for the thumbprint in the credential store, the service address for the
// profile and environment, and the remote signing request. Every failure sets the bridge's
// last-failure text before it returns.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kelvaro::bridge {

// The wide thumbprint as narrow text, unit by unit (the low byte of each), case unchanged.
std::string NarrowThumbprint(LPCWSTR thumbprint);

// Signs `raw_hash` with `algorithm` for the certificate of `thumbprint`. On success *ppSig
// receives a CoTaskMemAlloc block and *pcbSig its size; on failure both are left alone.
HRESULT SignDirect(LPCWSTR thumbprint, std::span<const std::uint8_t> raw_hash,
                   const std::string& algorithm, BYTE** ppSig, DWORD* pcbSig);

}  // namespace kelvaro::bridge
