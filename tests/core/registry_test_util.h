#pragma once
// HKLM values for the environment and settings tests (64-bit view, as the product reads them),
// with a guard that puts back what a value held before the test.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvaro::test {

struct RegistryValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Nothing when the key or the value is not there; a value that is there but cannot be read fails
// the calling test with a message of its own.
std::optional<RegistryValue> ReadMachineValue(const std::wstring& subkey, const std::wstring& name);
bool WriteMachineValue(const std::wstring& subkey, const std::wstring& name, const RegistryValue& value);
// A text value; `with_terminator` false stores the characters without the terminating zero.
bool WriteMachineText(const std::wstring& subkey, const std::wstring& name, const std::wstring& text,
                      DWORD type = REG_SZ, bool with_terminator = true);
void DeleteMachineValue(const std::wstring& subkey, const std::wstring& name);

// Restores (or removes) the value when the test ends.
class SavedMachineValue {
 public:
  SavedMachineValue(std::wstring subkey, std::wstring name);
  ~SavedMachineValue();
  SavedMachineValue(const SavedMachineValue&) = delete;
  SavedMachineValue& operator=(const SavedMachineValue&) = delete;

 private:
  std::wstring subkey_, name_;
  std::optional<RegistryValue> saved_;
};

}  // namespace kelvaro::test
