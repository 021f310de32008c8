/*
 * Writes, checks and removes the registry entries of the key storage provider with the Win32
 * registry calls, each step logging its outcome with the caller's name and the numeric status.
 * RegisterVeltraKsp builds the provider definition top-down, because every child key is created
 * under the handle of the parent just opened. The HKLM form runs that definition first and writes
 * its list entry only after it succeeded; the HKCU form writes the list entry alone. The checks
 * only open the list key for reading, and unregistration deletes the provider subtree under
 * Providers.
 */
#include "core/ksp_registration.h"

#include <windows.h>

#include <string>

#include "core/logger.h"
#include "core/unique_handle.h"

namespace kelvaro {
namespace {

// kProvidersKey plus kProviderName must name the same key as kProviderKey: registration creates
// kProviderKey, and unregistration deletes kProviderName below kProvidersKey.
constexpr wchar_t kProvidersKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Cryptography\\Providers";
constexpr wchar_t kProviderKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Cryptography\\Providers\\Veltra KSP";
constexpr wchar_t kProviderName[] = L"Veltra KSP";
constexpr wchar_t kKspListKey[] =
    L"SOFTWARE\\Microsoft\\Cryptography\\CNG\\KeyStorageProviders\\Veltra KSP";
// The UM key's Image holds only this file name; the interface key and the list entries hold the
// full path below.
constexpr wchar_t kImageFileName[] = L"veltra_ksp.dll";
constexpr wchar_t kImagePath[] = L"C:\\Windows\\System32\\veltra_ksp.dll";
// REG_MULTI_SZ: one string, its zero and the list's closing zero.
constexpr wchar_t kFunctions[] = L"KEY_STORAGE\0";

// The status is logged as its decimal number, for example 5 when access to HKLM is denied.
std::string Status(LSTATUS status) { return std::to_string(status); }

// RegCreateKeyExW opens the key when it already exists and creates any missing keys on the path,
// so registering twice rewrites the same values instead of failing.
LSTATUS CreateKey(HKEY parent, const wchar_t* path, UniqueRegistryKey& key) {
  return RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                         key.put(), nullptr);
}

// Text values carry their terminating zero in the size; a multi-string literal its two.
template <size_t N>
LSTATUS SetText(HKEY key, const wchar_t* name, const wchar_t (&text)[N], DWORD type = REG_SZ) {
  // N counts the literal's elements with its terminating zero: L"veltra_ksp.dll" has 14
  // characters, so N is 15 and 30 bytes are written.
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(N * sizeof(wchar_t)));
}

LSTATUS SetDword(HKEY key, const wchar_t* name, DWORD value) {
  // sizeof value is 4, the size REG_DWORD requires.
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value);
}

// Any failure to open, a missing key or denied access alike, reads as not registered.
bool KeyOpens(HKEY root) {
  UniqueRegistryKey key;
  return RegOpenKeyExW(root, kKspListKey, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// Writes the list entry "Image" under root; logs with the caller's name and scope.
bool WriteListEntry(HKEY root, const std::string& caller, const std::string& scope) {
  UniqueRegistryKey key;
  LSTATUS status = CreateKey(root, kKspListKey, key);
  if (status != ERROR_SUCCESS) {
    Logger::Error(caller + ": Failed to create CNG key in " + scope + ": " + Status(status));
    return false;
  }
  status = SetText(key.get(), L"Image", kImagePath);
  if (status != ERROR_SUCCESS) {
    Logger::Error(caller + ": Failed to set Image value in CNG: " + Status(status));
    return false;
  }
  return true;
}

}  // namespace

bool IsVeltraKspRegisteredHKCU() { return KeyOpens(HKEY_CURRENT_USER); }
bool IsVeltraKspRegisteredHKLM() { return KeyOpens(HKEY_LOCAL_MACHINE); }

bool RegisterVeltraKsp() {
  Logger::Info("RegisterVeltraKsp: Starting registration...");
  UniqueRegistryKey provider;
  LSTATUS status = CreateKey(HKEY_LOCAL_MACHINE, kProviderKey, provider);
  if (status != ERROR_SUCCESS) {
    Logger::Error("RegisterVeltraKsp: Failed to create provider key: " + Status(status));
    return false;
  }
  Logger::Info("RegisterVeltraKsp: Provider key created");

  UniqueRegistryKey um;
  // Each child key is created relative to its parent's handle, so the steps must run in this order
  // and provider must still be open here.
  status = CreateKey(provider.get(), L"UM", um);
  if (status != ERROR_SUCCESS) {
    Logger::Error("RegisterVeltraKsp: Failed to create UM key: " + Status(status));
    return false;
  }
  status = SetText(um.get(), L"Image", kImageFileName);
  if (status != ERROR_SUCCESS) {
    Logger::Error("RegisterVeltraKsp: Failed to set UM Image value: " + Status(status));
    return false;
  }
  Logger::Info("RegisterVeltraKsp: UM key configured");

  UniqueRegistryKey interface_key;
  status = CreateKey(um.get(), L"00010001", interface_key);
  if (status != ERROR_SUCCESS) {
    Logger::Error("RegisterVeltraKsp: Failed to create interface key: " + Status(status));
    return false;
  }
  const HKEY ik = interface_key.get();
  if ((status = SetText(ik, L"Image", kImagePath)) != ERROR_SUCCESS) {
    Logger::Error("RegisterVeltraKsp: Failed to set interface Image value: " + Status(status));
    return false;
  }
  if ((status = SetDword(ik, L"Type", 1)) != ERROR_SUCCESS) {
    Logger::Error("RegisterVeltraKsp: Failed to set Type value: " + Status(status));
    return false;
  }
  if ((status = SetDword(ik, L"Flags", 1)) != ERROR_SUCCESS) {
    Logger::Error("RegisterVeltraKsp: Failed to set Flags value: " + Status(status));
    return false;
  }
  // With REG_MULTI_SZ the explicit zero of kFunctions plus the literal's own zero form the list's
  // end.
  if ((status = SetText(ik, L"Functions", kFunctions, REG_MULTI_SZ)) != ERROR_SUCCESS) {
    Logger::Error("RegisterVeltraKsp: Failed to set Functions value: " + Status(status));
    return false;
  }
  Logger::Info("RegisterVeltraKsp: KSP registered successfully!");
  return true;
}

bool RegisterVeltraKspHKLM() {
  Logger::Info("RegisterVeltraKspHKLM: Starting HKLM registration (requires admin)...");
  if (!RegisterVeltraKsp()) {
    Logger::Error("RegisterVeltraKspHKLM: Failed to register in HKLM\\SYSTEM");
    return false;
  }
  // Reached only after the definition succeeded; when the list entry fails, the definition stays
  // written and the call returns false.
  if (!WriteListEntry(HKEY_LOCAL_MACHINE, "RegisterVeltraKspHKLM", "HKLM")) return false;
  Logger::Info("RegisterVeltraKspHKLM: KSP registered in HKLM (CNG) successfully!");
  return true;
}

bool RegisterVeltraKspHKCU() {
  Logger::Info("RegisterVeltraKspHKCU: Starting HKCU registration...");
  if (!WriteListEntry(HKEY_CURRENT_USER, "RegisterVeltraKspHKCU", "HKCU")) return false;
  Logger::Info("RegisterVeltraKspHKCU: KSP registered in HKCU (CNG) successfully!");
  return true;
}

bool UnregisterVeltraKsp() {
  Logger::Info("UnregisterVeltraKsp: Starting unregistration...");
  UniqueRegistryKey providers;
  // A missing Providers key ends the call as a failure before anything is deleted.
  LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProvidersKey, 0, KEY_WRITE | KEY_READ,
                                 providers.put());
  if (status != ERROR_SUCCESS) {
    Logger::Error("UnregisterVeltraKsp: Failed to open Providers key: " + Status(status));
    return false;
  }
  // When the provider key is not there, RegDeleteTreeW gives ERROR_FILE_NOT_FOUND and the call
  // returns false, so a second unregistration reports a failure.
  status = RegDeleteTreeW(providers.get(), kProviderName);
  if (status != ERROR_SUCCESS) {
    Logger::Error("UnregisterVeltraKsp: Failed to delete provider tree: " + Status(status));
    return false;
  }
  Logger::Info("UnregisterVeltraKsp: KSP unregistered successfully!");
  return true;
}

}  // namespace kelvaro
