// The library's entry: DllMain and the export that hands CNG the function table.
#include "ksp/ksp_debug_log.h"
#include "ksp/ksp_entry_points.h"

namespace {

// The only state of the provider: constant, in the order of version 1.0 of the interface.
const NCRYPT_KEY_STORAGE_FUNCTION_TABLE kFunctionTable = {
    {VELTRA_KSP_INTERFACE_MAJOR, VELTRA_KSP_INTERFACE_MINOR},
    VeltraOpenProvider,
    VeltraOpenKey,
    VeltraCreatePersistedKey,
    VeltraGetProviderProperty,
    VeltraGetKeyProperty,
    VeltraSetProviderProperty,
    VeltraSetKeyProperty,
    VeltraFinalizeKey,
    VeltraDeleteKey,
    VeltraFreeProvider,
    VeltraFreeKey,
    VeltraFreeBuffer,
    VeltraEncrypt,
    VeltraDecrypt,
    VeltraIsAlgSupported,
    VeltraEnumAlgorithms,
    VeltraEnumKeys,
    VeltraImportKey,
    VeltraExportKey,
    VeltraSignHash,
    VeltraVerifySignature,
    VeltraPromptUser,
    VeltraNotifyChangeKey,
    VeltraSecretAgreement,
    VeltraDeriveKey,
    VeltraFreeSecret,
};

const int kCallerChars = 292;
const int kIntegrityChars = 64;

}  // namespace

extern "C" NTSTATUS WINAPI GetKeyStorageInterface(LPCWSTR pszProviderName,
                                                  NCRYPT_KEY_STORAGE_FUNCTION_TABLE** ppFunctionTable,
                                                  DWORD dwFlags) {
  char caller[kCallerChars];
  char integrity[kIntegrityChars];
  char name[512];
  DescribeCaller(caller, sizeof caller);
  IntegrityLevelName(integrity, sizeof integrity);
  WriteKspDebugLog(">>> GetKeyStorageInterface provider='%s' caller=%s integrity=%s flags=0x%08X",
                   KspNarrow(pszProviderName, name, sizeof name), caller, integrity, dwFlags);
  // Whatever name the router asks for: it only calls a provider under the name it registered.
  if (ppFunctionTable == nullptr) {
    WriteKspDebugLog("    GetKeyStorageInterface returning NTE_INVALID_PARAMETER (no table pointer)");
    return NTE_INVALID_PARAMETER;
  }
  // The router only reads the table; the interface's type is not const.
  *ppFunctionTable = const_cast<NCRYPT_KEY_STORAGE_FUNCTION_TABLE*>(&kFunctionTable);
  const DWORD version = (static_cast<DWORD>(kFunctionTable.Version.MajorVersion) << 16) |
                        kFunctionTable.Version.MinorVersion;
  WriteKspDebugLog("    GetKeyStorageInterface returning SUCCESS, FunctionTable=%08X%08X (Version=0x%08X)",
                   KSP_PTR_HALVES(&kFunctionTable), version);
  return ERROR_SUCCESS;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    char caller[kCallerChars];
    char integrity[kIntegrityChars];
    DescribeCaller(caller, sizeof caller);
    IntegrityLevelName(integrity, sizeof integrity);
    WriteKspDebugLog("### DLL_PROCESS_ATTACH caller=%s integrity=%s hInst=%08X%08X", caller, integrity,
                     KSP_PTR_HALVES(instance));
  } else if (reason == DLL_PROCESS_DETACH) {
    WriteKspDebugLog("### DLL_PROCESS_DETACH hInst=%08X%08X", KSP_PTR_HALVES(instance));
  }
  return TRUE;
}
