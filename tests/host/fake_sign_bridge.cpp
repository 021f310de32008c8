// A stand-in for the sign bridge that the broker loads by full path exactly as it loads the
// real one. It answers as the test scripts it and records what it receives, both through this
// process's environment block, which outlives the library between the broker's load and
// unload:
//   FAKE_BRIDGE_RESULT    the HRESULT to return (decimal or 0x-hexadecimal; default 0)
//   FAKE_BRIDGE_SIG_SIZE  bytes of signature to hand out (default 256; 0: none)
//   FAKE_BRIDGE_DELAY_MS  time to take before answering (default 0)
// and it sets FAKE_BRIDGE_LOADS, FAKE_BRIDGE_UNLOADS, FAKE_BRIDGE_CALLS, FAKE_BRIDGE_FREED
// (signatures of its own released through VeltraFreeSig), FAKE_BRIDGE_BLOCKS (signatures
// handed out), FAKE_BRIDGE_THUMBPRINT,
// FAKE_BRIDGE_HASH (hexadecimal), FAKE_BRIDGE_FLAGS and FAKE_BRIDGE_THREAD (the calling thread).
// The signature's byte i is (i * 7 + 3) mod 256.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

long long ReadNumber(const wchar_t* name, long long fallback) {
  wchar_t text[64] = {};
  const DWORD n = GetEnvironmentVariableW(name, text, 64);
  if (n == 0 || n >= 64) return fallback;
  return std::wcstoll(text, nullptr, 0);
}

void WriteNumber(const wchar_t* name, long long value) {
  SetEnvironmentVariableW(name, std::to_wstring(value).c_str());
}

void Increment(const wchar_t* name) { WriteNumber(name, ReadNumber(name, 0) + 1); }

// Blocks handed out and not yet released, so VeltraFreeSig counts only its own.
constexpr int kMaxOutstanding = 64;
void* g_outstanding[kMaxOutstanding] = {};

}  // namespace

extern "C" {

HRESULT WINAPI VeltraSignHashRemote(LPCWSTR thumbprint, const BYTE* hash, DWORD cb_hash,
                                    DWORD flags, BYTE** signature, DWORD* cb_signature) {
  Increment(L"FAKE_BRIDGE_CALLS");
  WriteNumber(L"FAKE_BRIDGE_THREAD", static_cast<long long>(GetCurrentThreadId()));
  SetEnvironmentVariableW(L"FAKE_BRIDGE_THUMBPRINT", thumbprint);
  std::wstring hex;
  for (DWORD i = 0; i < cb_hash; ++i) {
    wchar_t two[3];
    std::swprintf(two, 3, L"%02X", hash[i]);
    hex += two;
  }
  SetEnvironmentVariableW(L"FAKE_BRIDGE_HASH", hex.c_str());
  WriteNumber(L"FAKE_BRIDGE_FLAGS", flags);
  Sleep(static_cast<DWORD>(ReadNumber(L"FAKE_BRIDGE_DELAY_MS", 0)));

  const long long size = ReadNumber(L"FAKE_BRIDGE_SIG_SIZE", 256);
  if (size > 0) {
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<SIZE_T>(size)));
    if (block == nullptr) return E_OUTOFMEMORY;
    for (long long i = 0; i < size; ++i) block[i] = static_cast<BYTE>((i * 7 + 3) & 0xFF);
    for (void*& slot : g_outstanding) {
      if (slot == nullptr) {
        slot = block;
        break;
      }
    }
    Increment(L"FAKE_BRIDGE_BLOCKS");
    *signature = block;
    *cb_signature = static_cast<DWORD>(size);
  }
  return static_cast<HRESULT>(ReadNumber(L"FAKE_BRIDGE_RESULT", 0));
}

void WINAPI VeltraFreeSig(void* signature) {
  if (signature == nullptr) return;
  for (void*& slot : g_outstanding) {
    if (slot == signature) {
      slot = nullptr;
      Increment(L"FAKE_BRIDGE_FREED");
    }
  }
  CoTaskMemFree(signature);
}

const char* WINAPI VeltraGetLastError() { return "fake bridge failure"; }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Increment(L"FAKE_BRIDGE_LOADS");
  if (reason == DLL_PROCESS_DETACH) Increment(L"FAKE_BRIDGE_UNLOADS");
  return TRUE;
}

}  // extern "C"
