/*
 * Holds the main window's current section in two process-wide integers and keeps section geometry
 * in the current user's registry. Every read opens its key for reading only, every write creates
 * the key when it is missing, and each handle closes when its wrapper leaves scope. ReadPair and
 * WritePair carry the width and height pairs, both for the last active section and for each
 * section's own subkey, whose path SectionKeyPath builds from the section's numbers. No function
 * here tells its caller that the registry failed.
 */
#include "host/window_geometry.h"

#include <windows.h>

#include <cmath>

#include "core/unique_handle.h"

namespace kelvaro {
namespace {

constexpr wchar_t kWindowKey[] = L"Software\\Veltra\\Kelvaro\\Window";

// These change only through SetCurrentSection, which does not check the values it is given.
std::int32_t g_section_width = 550;
std::int32_t g_section_height = 680;

UniqueRegistryKey OpenForRead(const std::wstring& path) {
  HKEY key = nullptr;
  // A missing or unopenable key yields an empty handle, and every caller tests it before reading.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  return UniqueRegistryKey(key);
}

UniqueRegistryKey OpenForWrite(const std::wstring& path) {
  HKEY key = nullptr;
  // Creates the key, its parents included, the first time anything is written for a profile.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return {};
  }
  return UniqueRegistryKey(key);
}

std::optional<DWORD> ReadDword(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  // A value of the wrong type, of the wrong length or too big for four bytes reads as absent, the
  // same as a missing name.
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(value)) {
    return std::nullopt;
  }
  return value;
}

void WriteDword(HKEY key, const wchar_t* name, DWORD value) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

bool IsWindowSize(const std::optional<DWORD>& value) {
  // The comparison is unsigned, so a stored -5 reads as 4294967291 and fails the upper bound,
  // while 0 fails the lower one.
  return value && *value >= 1 && *value <= static_cast<DWORD>(kLargestWindowSize);
}

// A stored pair counts only when both values read as REG_DWORD and both are sizes a window can
// have: a corrupt value must not reach the window's creation or placement.
std::optional<SectionSize> ReadPair(const std::wstring& path, const wchar_t* width_name,
                                    const wchar_t* height_name) {
  UniqueRegistryKey key = OpenForRead(path);
  if (!key) return std::nullopt;
  auto width = ReadDword(key.get(), width_name);
  auto height = ReadDword(key.get(), height_name);
  if (!IsWindowSize(width) || !IsWindowSize(height)) return std::nullopt;
  return SectionSize{static_cast<std::int32_t>(*width), static_cast<std::int32_t>(*height)};
}

void WritePair(const std::wstring& path, const wchar_t* width_name, const wchar_t* height_name,
               std::int32_t width, std::int32_t height) {
  UniqueRegistryKey key = OpenForWrite(path);
  if (!key) return;
  WriteDword(key.get(), width_name, static_cast<DWORD>(width));
  WriteDword(key.get(), height_name, static_cast<DWORD>(height));
}

}  // namespace

std::int32_t LogicalToPhysical(std::int32_t logical, double scale) {
  // Example at 125 %: 550 × 1.25 = 687.5 rounds to 688, and 688 / 1.25 = 550.4 rounds back to 550.
  return static_cast<std::int32_t>(std::lround(logical * scale));
}

std::int32_t PhysicalToLogical(std::int32_t physical, double scale) {
  return static_cast<std::int32_t>(std::lround(physical / scale));
}

void CurrentSection(std::int32_t* width, std::int32_t* height) {
  if (width) *width = g_section_width;
  if (height) *height = g_section_height;
}

void SetCurrentSection(std::int32_t width, std::int32_t height) {
  g_section_width = width;
  g_section_height = height;
}

std::optional<SectionSize> ReadLastActiveSection() {
  return ReadPair(kWindowKey, L"LastActiveW", L"LastActiveH");
}

void WriteLastActiveSection(std::int32_t width, std::int32_t height) {
  WritePair(kWindowKey, L"LastActiveW", L"LastActiveH", width, height);
}

std::optional<SectionSize> ReadSectionSize(std::int32_t sectionWidth, std::int32_t sectionHeight) {
  return ReadPair(SectionKeyPath(sectionWidth, sectionHeight), L"Width", L"Height");
}

void WriteSectionSize(std::int32_t sectionWidth, std::int32_t sectionHeight, std::int32_t width,
                      std::int32_t height) {
  // Zero or negative sizes stop here, before the section's subkey is created.
  if (width <= 0 || height <= 0) return;
  WritePair(SectionKeyPath(sectionWidth, sectionHeight), L"Width", L"Height", width, height);
}

bool ReadMaximized() {
  UniqueRegistryKey key = OpenForRead(kWindowKey);
  if (!key) return false;
  auto value = ReadDword(key.get(), L"Maximized");
  // A missing key or value reads as not maximised, and any nonzero DWORD reads as maximised.
  return value && *value != 0;
}

void WriteMaximized(bool maximized) {
  UniqueRegistryKey key = OpenForWrite(kWindowKey);
  if (!key) return;
  WriteDword(key.get(), L"Maximized", maximized ? 1u : 0u);
}

std::wstring SectionKeyPath(std::int32_t sectionWidth, std::int32_t sectionHeight) {
  // Example: section 550 by 680 lands under ...\Sections\550x680, and a negative number keeps its
  // minus sign.
  return std::wstring(kWindowKey) + L"\\Sections\\" + std::to_wstring(sectionWidth) + L"x" +
         std::to_wstring(sectionHeight);
}

}  // namespace kelvaro
