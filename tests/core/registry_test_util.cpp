/*
 * Reads, writes and deletes HKLM values in the 64-bit registry view for tests, and provides a
 * guard that restores a value when it goes out of scope. ReadMachineValue tells a missing key or
 * value apart from one that could not be read. SavedMachineValue reads the value once when it is
 * constructed, so it must be created before the test changes that value. When it is destroyed it
 * writes back the type and bytes it saved, or deletes the value if there was none.
 */
#include "registry_test_util.h"

#include <gtest/gtest.h>

#include "core/encoding.h"
#include "core/unique_handle.h"

namespace kelvaro::test {

namespace {

// Nothing for a key or value that is not there; any other error fails the calling test, since a
// value that could not be read is not an absent one (and would not be put back).
bool Found(LSTATUS status, const std::wstring& subkey, const std::wstring& name) {
  if (status == ERROR_SUCCESS) return true;
  if (status != ERROR_FILE_NOT_FOUND) {
    ADD_FAILURE() << "The value HKLM\\" << WideToUtf8(subkey) << " " << WideToUtf8(name) << " could not be read (error "
                  << status << ")";
  }
  return false;
}

}  // namespace

std::optional<RegistryValue> ReadMachineValue(const std::wstring& subkey, const std::wstring& name) {
  // The handle is filled through put() and closed when the function returns on any path.
  UniqueRegistryKey key;
  if (!Found(RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()),
             subkey, name)) {
    return std::nullopt;
  }
  RegistryValue value;
  // The first query passes no buffer, so it reports only the type and the byte count needed.
  DWORD size = 0;
  if (!Found(RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type, nullptr, &size), subkey, name)) {
    return std::nullopt;
  }
  value.data.resize(size);
  if (!Found(RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type, value.data.data(), &size), subkey,
             name)) {
    return std::nullopt;
  }
  // The second query sets size to the bytes actually written, and the vector is cut down to that
  // count.
  value.data.resize(size);
  return value;
}

bool WriteMachineValue(const std::wstring& subkey, const std::wstring& name, const RegistryValue& value) {
  UniqueRegistryKey key;
  // The key is created if it is missing, so a restore still works after a test has removed the
  // key. A failure returns false and does not fail the test.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                      key.put(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return RegSetValueExW(key.get(), name.c_str(), 0, value.type, value.data.data(),
                        static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
}

bool WriteMachineText(const std::wstring& subkey, const std::wstring& name, const std::wstring& text, DWORD type,
                      bool with_terminator) {
  RegistryValue value;
  value.type = type;
  // For example, "abc" gives 4 units and 8 bytes with the terminator, or 6 bytes without it.
  // c_str() always has the terminating zero to copy.
  const size_t units = text.size() + (with_terminator ? 1 : 0);
  const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
  value.data.assign(bytes, bytes + units * sizeof(wchar_t));
  return WriteMachineValue(subkey, name, value);
}

// A key or value that is not there is ignored, and so is a failed delete.
void DeleteMachineValue(const std::wstring& subkey, const std::wstring& name) {
  UniqueRegistryKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.put()) ==
      ERROR_SUCCESS) {
    RegDeleteValueW(key.get(), name.c_str());
  }
}

// saved_ is declared after subkey_ and name_, so it is read only once both are set.
SavedMachineValue::SavedMachineValue(std::wstring subkey, std::wstring name)
    : subkey_(std::move(subkey)), name_(std::move(name)), saved_(ReadMachineValue(subkey_, name_)) {}

SavedMachineValue::~SavedMachineValue() {
  if (saved_) {
    WriteMachineValue(subkey_, name_, *saved_);
  } else {
    DeleteMachineValue(subkey_, name_);
  }
}

}  // namespace kelvaro::test
