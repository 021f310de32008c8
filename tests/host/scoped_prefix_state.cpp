/*
 * Sets a machine setting or a store credential for the length of a test and puts back the earlier
 * state. ScopedSetting initialises its SavedMachineValue member before the constructor body writes
 * or deletes the value, because members are built first. ScopedCredential reads the token before
 * writing it, and its destructor passes what it read to the same WriteCredential helper.
 */
#include "scoped_prefix_state.h"

#include <gtest/gtest.h>

#include "core/encoding.h"
#include "core/secure_storage.h"

namespace kelvaro::test {
namespace {

constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Veltra\\Kelvaro\\Settings";

void WriteCredential(const std::string& key, const std::optional<std::string>& value) {
  if (value) {
    SecureStorage::StoreToken(key, *value);
  } else {
    SecureStorage::DeleteToken(key);
  }
}

}  // namespace

ScopedSetting::ScopedSetting(const std::string& name, const std::optional<std::string>& value)
    : saved_(kSettingsKey, Utf8ToWide(name)) {
  if (value) {
    WriteMachineText(kSettingsKey, Utf8ToWide(name), Utf8ToWide(*value));
  } else {
    DeleteMachineValue(kSettingsKey, Utf8ToWide(name));
  }
}

ScopedCredential::ScopedCredential(std::string key, const std::optional<std::string>& value) : key_(std::move(key)) {
  SecureStorage::ReadFailure failure;
  saved_ = SecureStorage::GetToken(key_, failure);
  saved_unreadable_ = failure.failed;
  // What could not be read cannot be put back: the test fails rather than delete it afterwards.
  if (saved_unreadable_) ADD_FAILURE() << "The credential " << key_ << " could not be read before the test set it";
  WriteCredential(key_, value);
}

ScopedCredential::~ScopedCredential() {
  // A saved nullopt goes through the delete branch, so a credential that was absent before the
  // test is absent after it.
  if (!saved_unreadable_) WriteCredential(key_, saved_);
}

}  // namespace kelvaro::test
