#pragma once
// The provider's library loaded and one key opened in "Veltra KSP" as the CNG router would open
// it, for the benchmarks; key and provider are freed at the end.

#include <string>

#include "core/encoding.h"
#include "tests/ksp/ksp_client.h"

namespace kelvaro::bench {

class OpenedKey {
 public:
  OpenedKey(const std::wstring& provider_path, const std::wstring& key_name) : library_(provider_path) {
    if (!library_.error().empty()) {
      error_ = library_.error();
      return;
    }
    table_ = library_.table();
    if (table_->OpenProvider(&provider_, L"Veltra KSP", 0) != 0 ||
        table_->OpenKey(provider_, &key_, key_name.c_str(), 0, 0) != 0) {
      error_ = "the key " + WideToUtf8(key_name) + " did not open";
    }
  }
  ~OpenedKey() {
    if (key_ != 0) table_->FreeKey(provider_, key_);
    if (provider_ != 0) table_->FreeProvider(provider_);
  }
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;

  // Empty when the key is open, else what failed.
  const std::string& error() const { return error_; }
  const NCRYPT_KEY_STORAGE_FUNCTION_TABLE* table() const { return table_; }
  NCRYPT_PROV_HANDLE provider() const { return provider_; }
  NCRYPT_KEY_HANDLE key() const { return key_; }

 private:
  test::KspLibrary library_;
  const NCRYPT_KEY_STORAGE_FUNCTION_TABLE* table_ = nullptr;
  NCRYPT_PROV_HANDLE provider_ = 0;
  NCRYPT_KEY_HANDLE key_ = 0;
  std::string error_;
};

}  // namespace kelvaro::bench
