// The table as CNG sees it: the entry, the provider handle and properties, algorithms, handle
// checks, the entries that are not offered, and the debug log. Nothing here touches the store.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "support/test_env.h"
#include "tests/ksp/ksp_harness.h"

namespace kelvaro::test {
namespace {

using KspTableTest = KspTest;

TEST_F(KspTableTest, InterfaceIsVersionOneWithEveryEntryAndAnswersAnyName) {
  EXPECT_EQ(t_->Version.MajorVersion, 1);
  EXPECT_EQ(t_->Version.MinorVersion, 0);
  // The 26 function pointers from OpenProvider onward are read as one array. Each must be set, and
  // failures are reported counting from 1.
  const void* const* entries = reinterpret_cast<const void* const*>(&t_->OpenProvider);
  for (int i = 0; i < 26; ++i) EXPECT_NE(entries[i], nullptr) << "entry " << i + 1;

  KspLog log;
  NCRYPT_KEY_STORAGE_FUNCTION_TABLE* other = nullptr;
  // entry() is the table's interface function. Any provider name, including null, and any flags
  // give back the same table t_.
  EXPECT_EQ(library_.entry()(L"Some Other Provider", &other, 0), 0);
  EXPECT_EQ(other, t_);
  NCRYPT_KEY_STORAGE_FUNCTION_TABLE* unnamed = nullptr;
  EXPECT_EQ(library_.entry()(nullptr, &unnamed, 0x5), 0);
  EXPECT_EQ(unnamed, t_);
  const std::string lines = log.Since();
  EXPECT_NE(lines.find(">>> GetKeyStorageInterface provider='Some Other Provider' caller=ksp_table_tests.exe (PID="),
            std::string::npos) << lines;
  EXPECT_NE(lines.find(">>> GetKeyStorageInterface provider='(null)' caller="), std::string::npos);
  // Wine runs the process at High integrity; the flags 0x5 are logged as eight hex digits.
  EXPECT_NE(lines.find("integrity=High flags=0x00000005"), std::string::npos) << lines;  // Wine runs as High
  // The table address is logged as 16 hex digits, and the version as one word holding major 1 and
  // minor 0.
  EXPECT_TRUE(std::regex_search(lines, std::regex("    GetKeyStorageInterface returning SUCCESS, "
                                                  "FunctionTable=[0-9A-F]{16} \\(Version=0x00010000\\)")))
      << lines;
}

TEST_F(KspTableTest, EveryLineCarriesTheLocalTimeAndAttachIsLogged) {
  // The whole file, not just the lines since a marker: the attach line is written when the DLL is
  // loaded, before any test runs.
  const std::string all = ReadFileBytes(KspLog::Path());
  EXPECT_TRUE(std::regex_search(all, std::regex("\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] ### DLL_PROCESS_ATTACH "
                                                "caller=ksp_table_tests\\.exe \\(PID=\\d+\\) integrity=High "
                                                "hInst=[0-9A-F]{16}\r\n")))
      << all;
  std::smatch first;
  // Without multiline mode, ^ matches only at the start of the file, so this checks that the very
  // first line also begins with a time stamp.
  ASSERT_TRUE(std::regex_search(all, first, std::regex("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] ")));
}

TEST_F(KspTableTest, EntriesNotOfferedAnswerNotSupportedWithTheirOneLine) {
  // Sentinels: no unsupported call may write its output size or buffer.
  DWORD untouched = 0xDEADBEEF;
  BYTE buffer[16] = {};
  const struct {
    std::function<SECURITY_STATUS()> call;
    const char* line;
  } cases[] = {
      {[&] { return t_->CreatePersistedKey(provider_, nullptr, L"RSA", L"k", 0, 0); },
       ">>> VeltraCreatePersistedKey: NTE_NOT_SUPPORTED (read-only KSP)"},
      {[&] { return t_->SetProviderProperty(provider_, L"Use Context", buffer, 4, 0); },
       ">>> VeltraSetProviderProperty: property='Use Context' NTE_NOT_SUPPORTED"},
      {[&] { return t_->FinalizeKey(provider_, 0, 0); }, ">>> VeltraFinalizeKey: NTE_NOT_SUPPORTED (read-only KSP)"},
      {[&] { return t_->DeleteKey(provider_, 0, 0); }, ">>> VeltraDeleteKey: NTE_NOT_SUPPORTED (read-only KSP)"},
      {[&] { return t_->ImportKey(provider_, 0, L"RSAPRIVATEBLOB", nullptr, nullptr, buffer, 16, 0); },
       ">>> VeltraImportKey: NTE_NOT_SUPPORTED (read-only KSP)"},
      {[&] { return t_->PromptUser(provider_, 0, L"op", 0); }, ">>> VeltraPromptUser: NTE_NOT_SUPPORTED"},
      {[&] { return t_->NotifyChangeKey(provider_, nullptr, 0); }, ">>> VeltraNotifyChangeKey: NTE_NOT_SUPPORTED"},
      {[&] { return t_->SecretAgreement(provider_, 0, 0, nullptr, 0); }, ">>> VeltraSecretAgreement: NTE_NOT_SUPPORTED"},
      {[&] { return t_->DeriveKey(provider_, 0, L"HASH", nullptr, buffer, 16, &untouched, 0); },
       ">>> VeltraDeriveKey: NTE_NOT_SUPPORTED"},
      {[&] { return t_->FreeSecret(provider_, 0); }, ">>> VeltraFreeSecret: NTE_NOT_SUPPORTED"},
      {[&] { return t_->Encrypt(provider_, 0, buffer, 3, nullptr, buffer, 16, &untouched, 0); },
       ">>> VeltraEncrypt: cbInput=3, cbOutput=16"},
      {[&] { return t_->Decrypt(provider_, 0, buffer, 5, nullptr, buffer, 16, &untouched, 0); },
       ">>> VeltraDecrypt: cbInput=5, cbOutput=16"},
      {[&] { return t_->VerifySignature(provider_, 0, nullptr, buffer, 16, buffer, 16, 0); },
       ">>> VeltraVerifySignature: NTE_NOT_SUPPORTED (signing-only KSP)"},
  };
  // Each call must return kNotSupported and write exactly one line, counted by its newline.
  // Encrypt and Decrypt log only their sizes, yet still refuse.
  for (const auto& c : cases) {
    KspLog log;
    EXPECT_EQ(c.call(), kNotSupported) << c.line;
    const std::string lines = log.Since();
    EXPECT_NE(lines.find(std::string(c.line) + "\r\n"), std::string::npos) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  }
  EXPECT_EQ(untouched, 0xDEADBEEF);
  for (BYTE b : buffer) EXPECT_EQ(b, 0);
}

TEST_F(KspTableTest, ProviderPropertiesWithSizeQueriesAndShortBuffers) {
  // The expected property bytes: implementation type 1 and version 0x00010000, each as a 4-byte
  // DWORD.
  const DWORD impl_hardware = 1;
  const DWORD version = 0x00010000;
  const struct {
    const wchar_t* name;
    std::vector<BYTE> value;
    const char* query_line;
    const char* written_line;
  } cases[] = {
      {L"Name", std::vector<BYTE>(reinterpret_cast<const BYTE*>(L"Veltra KSP"), reinterpret_cast<const BYTE*>(L"Veltra KSP") + 22),
       "<<< VeltraGetProviderProperty: SUCCESS (query size, NAME=22 bytes)",
       "<<< VeltraGetProviderProperty: SUCCESS (returned NAME='Veltra KSP')"},
      {L"Impl Type", std::vector<BYTE>(reinterpret_cast<const BYTE*>(&impl_hardware), reinterpret_cast<const BYTE*>(&impl_hardware) + 4),
       "<<< VeltraGetProviderProperty: SUCCESS (query size, IMPL_TYPE=4 bytes)",
       "<<< VeltraGetProviderProperty: SUCCESS (IMPL_TYPE=HARDWARE)"},
      {L"Version", std::vector<BYTE>(reinterpret_cast<const BYTE*>(&version), reinterpret_cast<const BYTE*>(&version) + 4),
       "<<< VeltraGetProviderProperty: SUCCESS (query size, VERSION=4 bytes)",
       "<<< VeltraGetProviderProperty: SUCCESS (VERSION=0x00010000)"},
  };
  // Per property: a size query, then a buffer one byte short, then a buffer 4 bytes larger than
  // needed. For the name, 10 UTF-16 characters plus the terminator make 22 bytes.
  for (const auto& c : cases) {
    const DWORD size = static_cast<DWORD>(c.value.size());
    KspLog log;
    DWORD result = 0;
    EXPECT_EQ(t_->GetProviderProperty(provider_, c.name, nullptr, 0, &result, 0), 0);
    EXPECT_EQ(result, size);
    std::vector<BYTE> out(size + 4, 0xCC);
    result = 0;
    // Too small by one: the size is reported, and the first byte is left at 0xCC, so nothing was
    // written.
    EXPECT_EQ(t_->GetProviderProperty(provider_, c.name, out.data(), size - 1, &result, 0), kBufferTooSmall);
    EXPECT_EQ(result, size);
    EXPECT_EQ(out[0], 0xCC);
    // The larger buffer succeeds, and result is the value's exact size, not the buffer's.
    EXPECT_EQ(t_->GetProviderProperty(provider_, c.name, out.data(), static_cast<DWORD>(out.size()), &result, 0), 0);
    EXPECT_EQ(result, size);
    EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + size), c.value);
    const std::string lines = log.Since();
    EXPECT_NE(lines.find(c.query_line), std::string::npos) << lines;
    EXPECT_NE(lines.find("<<< VeltraGetProviderProperty: NTE_BUFFER_TOO_SMALL"), std::string::npos) << lines;
    EXPECT_NE(lines.find(c.written_line), std::string::npos) << lines;
  }
  // Names are compared exactly; the handle is not looked at.
  KspLog log;
  DWORD result = 0;
  // Lower-case "name" is refused: names are compared case-sensitively.
  EXPECT_EQ(t_->GetProviderProperty(provider_, L"name", nullptr, 0, &result, 0), kNotSupported);
  EXPECT_EQ(t_->GetProviderProperty(0, L"Impl Type", nullptr, 0, &result, 0), 0);
  EXPECT_NE(log.Since().find("<<< VeltraGetProviderProperty: NTE_NOT_SUPPORTED (property='name')"), std::string::npos);
  // A null result pointer is refused even for a size query.
  EXPECT_EQ(t_->GetProviderProperty(provider_, L"Name", nullptr, 0, nullptr, 0), kInvalidParameter);
}

TEST_F(KspTableTest, OnlyRsaSigningIsOffered) {
  // RSA is accepted even with a zero provider handle. The name check is case-sensitive, so "rsa"
  // is refused, as are the empty and null names.
  EXPECT_EQ(t_->IsAlgSupported(0, L"RSA", 0), 0);
  for (const wchar_t* other : {L"rsa", L"ECDSA_P256", L"AES", L""}) {
    EXPECT_EQ(t_->IsAlgSupported(provider_, other, 0), kNotSupported);
  }
  EXPECT_EQ(t_->IsAlgSupported(provider_, nullptr, 0), kNotSupported);

  // No filter (0) or a mask containing 0x10 each give the single RSA entry, with class 3 and
  // operations 0x10.
  for (DWORD operations : {0x0u, 0x10u, 0x14u}) {
    DWORD count = 99;
    NCryptAlgorithmName* list = nullptr;
    ASSERT_EQ(t_->EnumAlgorithms(provider_, operations, &count, &list, 0), 0);
    ASSERT_EQ(count, 1u);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->pszName, L"RSA");
    EXPECT_EQ(list->dwClass, 3u);
    EXPECT_EQ(list->dwAlgOperations, 0x10u);
    EXPECT_EQ(list->dwFlags, 0u);
    EXPECT_EQ(t_->FreeBuffer(list), 0);
  }
  KspLog log;
  DWORD count = 99;
  // Preset to a non-null value, to prove the list is set to null when nothing matches.
  NCryptAlgorithmName* list = reinterpret_cast<NCryptAlgorithmName*>(1);
  // 0x8 lacks the 0x10 bit, so no algorithm is listed and the log says no signing was requested.
  EXPECT_EQ(t_->EnumAlgorithms(provider_, 0x8, &count, &list, 0), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list, nullptr);
  EXPECT_NE(log.Since().find("<<< VeltraEnumAlgorithms: SUCCESS (0 algorithms, no signing requested)"), std::string::npos);
  EXPECT_EQ(t_->EnumAlgorithms(provider_, 0, nullptr, &list, 0), kInvalidParameter);
  EXPECT_EQ(t_->EnumAlgorithms(provider_, 0, &count, nullptr, 0), kInvalidParameter);
  EXPECT_EQ(t_->FreeBuffer(nullptr), 0);
}

TEST_F(KspTableTest, ProviderHandlesAreCheckedByTag) {
  // A block with another tag in its second field, as a key handle has.
  DWORD other_block[8] = {sizeof other_block, 0x4B455950, 0};
  const NCRYPT_PROV_HANDLE not_a_provider = reinterpret_cast<NCRYPT_PROV_HANDLE>(other_block);
  KspLog log;
  // A null handle and a wrong tag are both refused, each with its own reason in the log.
  EXPECT_EQ(t_->FreeProvider(0), kInvalidHandle);
  EXPECT_EQ(t_->FreeProvider(not_a_provider), kInvalidHandle);
  const std::string lines = log.Since();
  EXPECT_NE(lines.find("<<< VeltraFreeProvider: NTE_INVALID_HANDLE (NULL)"), std::string::npos) << lines;
  EXPECT_NE(lines.find("<<< VeltraFreeProvider: NTE_INVALID_HANDLE (bad magic)"), std::string::npos) << lines;

  NCRYPT_KEY_HANDLE key = 0;
  EXPECT_EQ(t_->OpenKey(0, &key, L"name", 0, 0), kInvalidHandle);
  EXPECT_EQ(t_->OpenKey(not_a_provider, &key, L"name", 0, 0), kInvalidHandle);
  NCryptKeyName* name = nullptr;
  void* state = nullptr;
  EXPECT_EQ(t_->EnumKeys(not_a_provider, nullptr, &name, &state, 0), kInvalidHandle);
  // With a valid provider handle, null output pointers are refused as bad parameters instead.
  EXPECT_EQ(t_->EnumKeys(provider_, nullptr, nullptr, &state, 0), kInvalidParameter);
  EXPECT_EQ(t_->EnumKeys(provider_, nullptr, &name, nullptr, 0), kInvalidParameter);
  EXPECT_EQ(t_->OpenKey(provider_, nullptr, L"name", 0, 0), kInvalidParameter);
  EXPECT_EQ(t_->OpenKey(provider_, &key, nullptr, 0, 0), kInvalidParameter);
  // A foreign enumeration state is refused, not walked.
  DWORD foreign_state[8] = {0, 0x12345678};
  void* foreign = foreign_state;
  EXPECT_EQ(t_->EnumKeys(provider_, nullptr, &name, &foreign, 0), kInvalidParameter);
}

TEST_F(KspTableTest, KeyHandlesAreCheckedByTag) {
  // The provider handle is a block of another kind: every key entry refuses it.
  const NCRYPT_KEY_HANDLE not_a_key = provider_;
  DWORD size = 0;
  BYTE buffer[512];
  KspLog log;
  EXPECT_EQ(t_->GetKeyProperty(provider_, not_a_key, L"Length", nullptr, 0, &size, 0), kInvalidHandle);
  EXPECT_EQ(t_->GetKeyProperty(provider_, 0, L"Length", nullptr, 0, &size, 0), kInvalidHandle);
  EXPECT_EQ(t_->ExportKey(provider_, not_a_key, 0, L"RSAPUBLICBLOB", nullptr, nullptr, 0, &size, 0), kInvalidHandle);
  EXPECT_EQ(t_->FreeKey(provider_, 0), kInvalidHandle);
  EXPECT_EQ(t_->FreeKey(provider_, not_a_key), kInvalidHandle);
  const std::string lines = log.Since();
  EXPECT_NE(lines.find("<<< VeltraGetKeyProperty: NTE_INVALID_HANDLE"), std::string::npos) << lines;
  EXPECT_NE(lines.find("<<< VeltraExportKey: NTE_INVALID_HANDLE"), std::string::npos) << lines;
  EXPECT_NE(lines.find("<<< VeltraFreeKey: NTE_INVALID_HANDLE (NULL)"), std::string::npos) << lines;
  EXPECT_NE(lines.find("<<< VeltraFreeKey: NTE_INVALID_HANDLE (bad magic)"), std::string::npos) << lines;

  // Signing with a foreign handle is refused before anything is logged.
  KspLog sign_log;
  // Key handles are checked before any log line is written, so the sign log stays empty for both
  // the wrong tag and null.
  EXPECT_EQ(t_->SignHash(provider_, not_a_key, nullptr, buffer, 32, buffer, sizeof buffer, &size, 0), kInvalidHandle);
  EXPECT_EQ(t_->SignHash(provider_, 0, nullptr, buffer, 32, nullptr, 0, &size, 0), kInvalidHandle);
  EXPECT_EQ(sign_log.Since(), "");
}

TEST_F(KspTableTest, OpenProviderChecksItsArgumentsAndKeepsTheName) {
  NCRYPT_PROV_HANDLE handle = 0;
  KspLog log;
  // A null handle pointer and a null name are both refused.
  EXPECT_EQ(t_->OpenProvider(nullptr, L"Veltra KSP", 0), kInvalidParameter);
  EXPECT_EQ(t_->OpenProvider(&handle, nullptr, 0), kInvalidParameter);
  // 32767 characters no longer fit a 16-bit byte count with the terminator; one fewer does.
  EXPECT_EQ(t_->OpenProvider(&handle, std::wstring(32767, L'x').c_str(), 0), kInvalidParameter);
  // 32766 characters plus the terminator are 32767 UTF-16 units, 65534 bytes, within 65535. One
  // more character needs 65536 bytes.
  ASSERT_EQ(t_->OpenProvider(&handle, std::wstring(32766, L'x').c_str(), 0x40), 0);
  EXPECT_EQ(t_->FreeProvider(handle), 0);
  // The name is not matched against the provider's own; any name opens a handle.
  ASSERT_EQ(t_->OpenProvider(&handle, L"any name at all", 0), 0);
  EXPECT_EQ(t_->FreeProvider(handle), 0);
  const std::string lines = log.Since();
  EXPECT_TRUE(std::regex_search(lines, std::regex(">>> VeltraOpenProvider caller=ksp_table_tests\\.exe \\(PID=\\d+\\) "
                                                  "integrity=High flags=0x00000040 TID=\\d+")))
      << lines;
  // The refused calls log their status with a zero handle.
  EXPECT_NE(lines.find("<<< VeltraOpenProvider: status=0x80090027 hProv=0000000000000000 TID="), std::string::npos)
      << lines;
  // The successful opens log status 0x0 and a 16-digit handle.
  EXPECT_TRUE(std::regex_search(lines, std::regex("<<< VeltraOpenProvider: status=0x0 hProv=[0-9A-F]{16} TID=\\d+")));
  EXPECT_NE(lines.find("<<< VeltraFreeProvider: SUCCESS"), std::string::npos);
}

TEST_F(KspTableTest, OnlyTheWindowHandleCanBeSetOnAKey) {
  HWND window = nullptr;
  KspLog log;
  // Key handle 0 is passed, and the window handle property is still accepted. The log shows 8
  // bytes, the pointer size.
  EXPECT_EQ(t_->SetKeyProperty(provider_, 0, L"HWND Handle", reinterpret_cast<PBYTE>(&window), sizeof window, 0), 0);
  // Any other key property is refused.
  EXPECT_EQ(t_->SetKeyProperty(provider_, 0, L"Length", nullptr, 0, 0), kNotSupported);
  const std::string lines = log.Since();
  EXPECT_NE(lines.find(">>> VeltraSetKeyProperty: property='HWND Handle', cbInput=8"), std::string::npos) << lines;
  EXPECT_NE(lines.find("<<< VeltraSetKeyProperty: SUCCESS (WINDOW_HANDLE accepted, unused for HSM)"), std::string::npos);
  EXPECT_NE(lines.find("<<< VeltraSetKeyProperty: NTE_NOT_SUPPORTED (property='Length')"), std::string::npos);
}

TEST_F(KspTableTest, ATemporaryFolderTooLongForTheLogDropsTheLinesOnly) {
  wchar_t saved[MAX_PATH + 1] = {};
  // The old TMP is saved so it can be put back before any check runs.
  GetEnvironmentVariableW(L"TMP", saved, MAX_PATH + 1);
  // 228 characters with the backslash: the log file's name would no longer fit MAX_PATH.
  const std::wstring long_folder = L"C:\\" + std::wstring(224, L'l') + L"\\";
  ASSERT_EQ(long_folder.size(), 228u);
  KspLog log;
  SetEnvironmentVariableW(L"TMP", long_folder.c_str());
  DWORD result = 0;
  // The call still succeeds and answers 4 while its log lines are dropped.
  const SECURITY_STATUS status = t_->GetProviderProperty(provider_, L"Impl Type", nullptr, 0, &result, 0);
  // TMP is restored before the checks, so a failing check cannot leave the long folder in place
  // for later tests.
  SetEnvironmentVariableW(L"TMP", saved);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(result, 4u);
  EXPECT_EQ(log.Since(), "");
  // With the folder back, lines are written again.
  t_->GetProviderProperty(provider_, L"Impl Type", nullptr, 0, &result, 0);
  // Lines appear again once TMP is restored, so the log path follows TMP on each write.
  EXPECT_NE(log.Since().find("IMPL_TYPE=4 bytes"), std::string::npos);
}

}  // namespace
}  // namespace kelvaro::test
