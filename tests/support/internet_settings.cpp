/*
 * Replaces the current user's DefaultConnectionSettings registry value with a blob built from
 * InternetProxySettings, and puts it back on destruction. The constructor saves any existing bytes
 * in previous_ before writing the new blob, and records in applied_ whether the write succeeded.
 * The destructor writes previous_ back, or deletes the value when none existed before.
 */
#include "support/internet_settings.h"

#include <windows.h>

#include <cstdint>

#include "core/unique_handle.h"

namespace kelvaro::test {
namespace {

constexpr wchar_t kConnectionsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr wchar_t kValueName[] = L"DefaultConnectionSettings";

// The binary form the Internet Options keep: a header (version 0x46, a change counter, flags),
// then length-prefixed ANSI texts: proxy list, bypass list, script address.
constexpr std::uint32_t kVersion = 0x46;
constexpr std::uint32_t kDirect = 0x1, kProxy = 0x2, kScript = 0x4, kAutoDetect = 0x8;

// Little-endian: 0x46 becomes the bytes 46 00 00 00.
void PutDword(std::vector<unsigned char>& blob, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) blob.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The prefix counts bytes and no terminator is written, so an empty text is four zero bytes.
void PutText(std::vector<unsigned char>& blob, const std::string& text) {
  PutDword(blob, static_cast<std::uint32_t>(text.size()));
  blob.insert(blob.end(), text.begin(), text.end());
}

// Creates the key when it is absent; on failure the handle stays empty, which both callers test
// with !key.
UniqueRegistryKey OpenConnections() {
  UniqueRegistryKey key;
  RegCreateKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                  key.put(), nullptr);
  return key;
}

}  // namespace

InternetSettingsOverride::InternetSettingsOverride(const InternetProxySettings& settings) {
  UniqueRegistryKey key = OpenConnections();
  if (!key) return;
  DWORD type = 0;
  DWORD size = 0;
  // The first query passes no buffer and only learns the size. The second reads the data, and
  // resize keeps the size it actually returned.
  if (RegQueryValueExW(key.get(), kValueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<unsigned char> old(size);
    if (RegQueryValueExW(key.get(), kValueName, nullptr, &type, old.data(), &size) == ERROR_SUCCESS) {
      old.resize(size);
      previous_ = std::move(old);
    }
  }
  // kDirect is always set, and each other flag is added by its field. E.g. a proxy with
  // auto_detect gives 0x1|0x2|0x8 = 0xB.
  std::uint32_t flags = kDirect;
  if (!settings.proxy.empty()) flags |= kProxy;
  if (!settings.pac_url.empty()) flags |= kScript;
  if (settings.auto_detect) flags |= kAutoDetect;
  std::vector<unsigned char> blob;
  PutDword(blob, kVersion);
  // The change counter is written as 1.
  PutDword(blob, 1);
  PutDword(blob, flags);
  PutText(blob, settings.proxy);
  PutText(blob, settings.bypass);
  PutText(blob, settings.pac_url);
  blob.resize(blob.size() + 32, 0);  // the fields Windows keeps after them, all unset
  applied_ = RegSetValueExW(key.get(), kValueName, 0, REG_BINARY, blob.data(),
                            static_cast<DWORD>(blob.size())) == ERROR_SUCCESS;
}

InternetSettingsOverride::~InternetSettingsOverride() {
  UniqueRegistryKey key = OpenConnections();
  if (!key) return;
  if (previous_) {
    RegSetValueExW(key.get(), kValueName, 0, REG_BINARY, previous_->data(),
                   static_cast<DWORD>(previous_->size()));
  } else {
    // Without a saved value, the value the constructor wrote is removed rather than left behind.
    RegDeleteValueW(key.get(), kValueName);
  }
}

}  // namespace kelvaro::test
