#include "core/secure_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/credential_pieces.h"
#include "support/debug_output_capture.h"
#include "vault_test_util.h"

namespace kelvaro {
namespace {

using test::DebugOutputCapture;
using test::OwnKey;
using test::VaultEntriesWithPrefix;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every entry of the key in the vault: its own and its continuation entries.
std::vector<test::VaultEntry> EntriesOf(const std::string& key) {
  return VaultEntriesWithPrefix(SecureStorage::BuildTargetName(key));
}

class SecureStorageTest : public ::testing::Test {
 protected:
  void TearDown() override { SecureStorage::DeleteCredential(key_); }
  const std::string key_ = OwnKey();
  DebugOutputCapture capture_;
};

TEST_F(SecureStorageTest, StoresReadsOverwritesAndDeletes) {
  EXPECT_EQ(SecureStorage::BuildTargetName(key_), L"Veltra_Kelvaro_" + Utf8ToWide(key_));
  ASSERT_TRUE(SecureStorage::StoreToken(key_, "first value, the longer one"));
  EXPECT_EQ(SecureStorage::GetToken(key_), "first value, the longer one");
  ASSERT_TRUE(SecureStorage::StoreToken(key_, "second"));
  EXPECT_EQ(SecureStorage::GetToken(key_), "second");

  // An outside reader sees one plain entry in exactly the documented form.
  const auto entries = EntriesOf(key_);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].blob, B("second"));
  EXPECT_EQ(entries[0].user_name, L"VeltraUser");
  EXPECT_EQ(entries[0].comment, L"Veltra Kelvaro - OAuth Token");
  EXPECT_EQ(entries[0].persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_EQ(entries[0].flags, 0u);
  EXPECT_EQ(entries[0].attribute_count, 0u);

  capture_.Clear();
  EXPECT_TRUE(SecureStorage::DeleteToken(key_));
  EXPECT_TRUE(Contains(capture_.All(), "SecureStorage::DeleteToken - Deleting token for key: " + key_));
  EXPECT_TRUE(Contains(capture_.All(), "SecureStorage::DeleteCredential - Successfully deleted credential"));
  EXPECT_TRUE(EntriesOf(key_).empty());

  capture_.Clear();
  EXPECT_EQ(SecureStorage::GetToken(key_), std::nullopt);
  EXPECT_TRUE(Contains(capture_.All(), "[INFO] SecureStorage::RetrieveCredential - Credential not found"));
  EXPECT_TRUE(Contains(capture_.All(), "[INFO] SecureStorage::GetToken - Token not found"));
  Bytes out = B("stale");
  EXPECT_FALSE(SecureStorage::RetrieveCredential(key_, out));
  EXPECT_TRUE(out.empty());

  capture_.Clear();
  EXPECT_TRUE(SecureStorage::DeleteCredential(key_));
  EXPECT_TRUE(Contains(capture_.All(), "SecureStorage::DeleteCredential - Credential not found (already deleted)"));
}

TEST_F(SecureStorageTest, ValuesComeBackByteForByteAtEverySize) {
  // 2560 bytes is the largest single entry Windows accepts; above it the value is split into
  // pieces of 2544 bytes (each also carries a 16-byte write id), plus the key's own entry.
  const Bytes marker_lookalike = [] {
    Bytes b = {0xFF, 'K', 'V', 'P', 'I', 'E', 'C', 'E'};
    b.resize(32, 0x01);
    return b;
  }();
  const struct {
    const char* name;
    Bytes value;
    size_t entries;
  } cases[] = {
      {"non-ASCII text", B("contrase\xC3\xB1" "a \xE2\x82\xAC \xF0\x9F\x94\x91 Aitzol Etxeberria"), 1},
      {"one byte", B("x"), 1},
      {"binary with zeros", Bytes{0, 1, 0, 0xFF, 0}, 1},
      {"2559 bytes", RandomBytes(2559, 1), 1},
      {"2560 bytes", RandomBytes(2560, 2), 1},
      {"2561 bytes", RandomBytes(2561, 3), 1 + 2},
      {"5088 bytes", RandomBytes(5088, 4), 1 + 2},
      {"5089 bytes", RandomBytes(5089, 4), 1 + 3},
      {"20 KB", RandomBytes(20 * 1024, 5), 1 + 9},
      // A short value that starts like a manifest must not be mistaken for one.
      {"manifest look-alike", marker_lookalike, 1 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture_.Clear();
    ASSERT_TRUE(SecureStorage::StoreCredential(key_, c.value));
    Bytes out;
    ASSERT_TRUE(SecureStorage::RetrieveCredential(key_, out));
    EXPECT_EQ(out, c.value);
    EXPECT_TRUE(Contains(capture_.All(), "SecureStorage::RetrieveCredential - Successfully retrieved credential (" +
                                             std::to_string(c.value.size()) + " bytes)"));
    const auto entries = EntriesOf(key_);
    EXPECT_EQ(entries.size(), c.entries);
    for (const auto& e : entries) {
      EXPECT_LE(e.blob.size(), kMaxCredentialBlob);
      EXPECT_EQ(e.user_name, L"VeltraUser");
      EXPECT_EQ(e.persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
    }
    if (c.entries == 1) {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].blob, c.value) << "a value that fits stays one plain entry";
    }
  }
}

TEST_F(SecureStorageTest, OverwritingBetweenSizesLeavesNoStalePieces) {
  const Bytes small = B("small value"), large = RandomBytes(20 * 1024, 6), medium = RandomBytes(6000, 7),
              larger = RandomBytes(30 * 1024, 8);
  const std::pair<const Bytes*, size_t> steps[] = {
      {&small, 1}, {&large, 10}, {&small, 1}, {&medium, 4}, {&larger, 14}, {&medium, 4}, {&large, 10}, {&small, 1},
  };
  for (const auto& [value, entries] : steps) {
    SCOPED_TRACE(value->size());
    ASSERT_TRUE(SecureStorage::StoreCredential(key_, *value));
    Bytes out;
    ASSERT_TRUE(SecureStorage::RetrieveCredential(key_, out));
    EXPECT_EQ(out, *value);
    EXPECT_EQ(EntriesOf(key_).size(), entries);
  }
}

// The piece entries of the key other than those of its current value: leftovers of a write that
// was interrupted, found through the vault itself rather than through the store's naming.
std::vector<std::wstring> PieceNamesOf(const std::string& key) {
  std::vector<std::wstring> names;
  for (const auto& e : EntriesOf(key)) {
    if (IsPieceTargetName(e.target)) names.push_back(e.target);
  }
  return names;
}

TEST_F(SecureStorageTest, DeleteRemovesEveryPieceAndLeftoversOfInterruptedWrites) {
  const std::wstring target = SecureStorage::BuildTargetName(key_);
  const Bytes value = RandomBytes(20 * 1024, 9);
  ASSERT_TRUE(SecureStorage::StoreCredential(key_, value));
  ASSERT_EQ(PieceNamesOf(key_).size(), 9u);
  // A write that stopped before its manifest leaves pieces of its own id in the unused slot.
  const wchar_t used_slot = PieceNamesOf(key_)[0][target.size() + 7];
  const wchar_t unused_slot = used_slot == L'a' ? L'b' : L'a';
  ASSERT_TRUE(test::WriteVaultEntry(PieceTargetName(target, unused_slot, 1), RandomBytes(2560, 10)));
  ASSERT_TRUE(test::WriteVaultEntry(PieceTargetName(target, unused_slot, 2), RandomBytes(100, 11)));
  ASSERT_EQ(EntriesOf(key_).size(), 1u + 9 + 2);
  Bytes out;
  EXPECT_TRUE(SecureStorage::RetrieveCredential(key_, out));
  EXPECT_EQ(out, value) << "leftovers of another write are never joined in";

  capture_.Clear();
  EXPECT_TRUE(SecureStorage::DeleteCredential(key_));
  EXPECT_TRUE(EntriesOf(key_).empty());
  EXPECT_TRUE(Contains(capture_.All(), "SecureStorage::DeleteCredential - Successfully deleted credential"));

  // Leftovers alone (the key's entry already gone) are removed too ...
  ASSERT_TRUE(test::WriteVaultEntry(PieceTargetName(target, L'a', 1), B("leftover")));
  ASSERT_TRUE(test::WriteVaultEntry(PieceTargetName(target, L'b', 1), B("leftover")));
  EXPECT_TRUE(SecureStorage::DeleteCredential(key_));
  EXPECT_TRUE(EntriesOf(key_).empty());
  EXPECT_TRUE(Contains(capture_.All(), "SecureStorage::DeleteCredential - Credential not found (already deleted)"));
  // ... and so by a plain write.
  ASSERT_TRUE(test::WriteVaultEntry(PieceTargetName(target, L'a', 1), B("leftover")));
  ASSERT_TRUE(SecureStorage::StoreToken(key_, "plain"));
  EXPECT_EQ(EntriesOf(key_).size(), 1u);
}

TEST_F(SecureStorageTest, ReaderRefusesAManifestWhosePiecesAreNotAllItsOwn) {
  const std::wstring target = SecureStorage::BuildTargetName(key_);
  ASSERT_TRUE(SecureStorage::StoreCredential(key_, RandomBytes(9000, 12)));
  const auto old_manifest = test::ReadVaultEntry(target);
  ASSERT_TRUE(old_manifest);
  // A later write of the same size replaces the pieces; the earlier manifest put back in place
  // must not pick up the new ones.
  ASSERT_TRUE(SecureStorage::StoreCredential(key_, RandomBytes(9000, 13)));
  ASSERT_TRUE(test::WriteVaultEntry(target, old_manifest->blob));
  capture_.Clear();
  Bytes out = B("stale");
  EXPECT_FALSE(SecureStorage::RetrieveCredential(key_, out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(Contains(capture_.All(), "[ERROR] SecureStorage::RetrieveCredential - Continuation entry 1 of 4 not found"));

  // Pieces of the current value deleted or replaced behind the store's back.
  ASSERT_TRUE(SecureStorage::StoreCredential(key_, RandomBytes(9000, 14)));
  const auto pieces = PieceNamesOf(key_);
  ASSERT_EQ(pieces.size(), 4u);
  const auto piece = [&](wchar_t index) {
    return *std::find_if(pieces.begin(), pieces.end(), [&](const std::wstring& n) { return n.back() == index; });
  };
  ASSERT_TRUE(test::DeleteVaultEntry(piece(L'3')));
  capture_.Clear();
  EXPECT_FALSE(SecureStorage::RetrieveCredential(key_, out));
  EXPECT_TRUE(Contains(capture_.All(), "Continuation entry 3 of 4 not found"));
  auto foreign = test::ReadVaultEntry(piece(L'2'));
  ASSERT_TRUE(foreign);
  foreign->blob[0] ^= 1;  // the same bytes under another write id
  ASSERT_TRUE(test::WriteVaultEntry(piece(L'2'), foreign->blob));
  capture_.Clear();
  EXPECT_FALSE(SecureStorage::RetrieveCredential(key_, out));
  EXPECT_TRUE(Contains(capture_.All(), "[ERROR] SecureStorage::RetrieveCredential - Continuation entry 2 of 4 belongs to another write"));

  // A manifest-marked entry that is not a consistent manifest.
  Bytes broken = old_manifest->blob;
  broken.pop_back();
  ASSERT_TRUE(test::WriteVaultEntry(target, broken));
  EXPECT_FALSE(SecureStorage::RetrieveCredential(key_, out));
  EXPECT_TRUE(Contains(capture_.All(), "[ERROR] SecureStorage::RetrieveCredential - Stored entry is not a valid"));
}

// A caller to whom a failed read is no absent entry learns which it was; the value and the log
// lines are those of every read.
TEST_F(SecureStorageTest, AReadThatFailsIsToldFromAnAbsentEntry) {
  const std::wstring target = SecureStorage::BuildTargetName(key_);
  const struct {
    const char* what;
    std::optional<Bytes> stored;  // written as it stands; nothing: no entry
    std::optional<std::string> value;
    bool failed;
    std::uint32_t error = 0;  // the Windows error a failed read reports
    bool corrupt = false;     // the stored entry is one the vault finds corrupt
  } cases[] = {
      {"no entry", std::nullopt, std::nullopt, false},
      {"a value", B("stored"), "stored", false},
      {"an empty value", Bytes{}, "", false},
      {"a manifest that is not one", Bytes{0xFF, 'K', 'V', 'P', 'I', 'E', 'C', 'E'}, std::nullopt, true,
       ERROR_INVALID_DATA},
      {"an entry the vault finds corrupt", B("stored"), std::nullopt, true, ERROR_REGISTRY_CORRUPT, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SecureStorage::DeleteCredential(key_);
    if (c.stored) ASSERT_TRUE(test::WriteVaultEntry(target, *c.stored));
    std::optional<test::ScopedCorruptVaultEntry> corrupt;
    if (c.corrupt) {
      corrupt.emplace(target);
      ASSERT_TRUE(corrupt->ok());
    }
    SecureStorage::ReadFailure failure{!c.failed, 99};
    capture_.Clear();
    EXPECT_EQ(SecureStorage::GetToken(key_, failure), c.value);
    EXPECT_EQ(failure.failed, c.failed);
    EXPECT_EQ(failure.error, c.error);
    EXPECT_TRUE(Contains(capture_.All(), c.value ? "[INFO] SecureStorage::GetToken - Token retrieved successfully"
                                                 : "[INFO] SecureStorage::GetToken - Token not found"));
  }
  // A piece of a long value gone behind the store's back.
  ASSERT_TRUE(SecureStorage::StoreCredential(key_, RandomBytes(6000, 21)));
  const auto entries = EntriesOf(key_);
  const auto piece = std::find_if(entries.begin(), entries.end(),
                                  [](const test::VaultEntry& e) { return IsPieceTargetName(e.target); });
  ASSERT_NE(piece, entries.end());
  ASSERT_TRUE(test::DeleteVaultEntry(piece->target));
  SecureStorage::ReadFailure failure;
  EXPECT_EQ(SecureStorage::GetToken(key_, failure), std::nullopt);
  EXPECT_TRUE(failure.failed);
}

// A continuation entry that cannot be read may be there with more above it: the deletion says
// it failed and deletes no piece, so what is left stays one run from piece 1 that the next
// deletion finds whole.
TEST_F(SecureStorageTest, DeleteFailsOnAPieceItCannotReadAndLeavesThePiecesWhole) {
  const std::wstring target = SecureStorage::BuildTargetName(key_);
  ASSERT_TRUE(SecureStorage::StoreCredential(key_, RandomBytes(6000, 22)));
  const auto pieces = PieceNamesOf(key_);
  ASSERT_EQ(pieces.size(), 3u);
  const auto first = std::find_if(pieces.begin(), pieces.end(), [](const std::wstring& n) { return n.back() == L'1'; });
  ASSERT_NE(first, pieces.end());
  capture_.Clear();
  {
    const test::ScopedCorruptVaultEntry corrupt(*first);
    ASSERT_TRUE(corrupt.ok());
    EXPECT_FALSE(SecureStorage::DeleteCredential(key_));
  }
  EXPECT_TRUE(Contains(capture_.All(),
                       "[ERROR] SecureStorage::DeleteCredential - CredRead of continuation entry 1 failed with error: 1015"));
  EXPECT_FALSE(Contains(capture_.All(), "SecureStorage::DeleteCredential - Successfully deleted credential"));
  EXPECT_EQ(PieceNamesOf(key_), pieces);
  EXPECT_FALSE(test::ReadVaultEntry(target)) << "the key's own entry goes first";

  EXPECT_TRUE(SecureStorage::DeleteCredential(key_));
  EXPECT_TRUE(EntriesOf(key_).empty());
}

// A value in pieces goes into the slot the stored manifest does not use. When the key's entry
// cannot be read, that slot is not known: the write is refused with the read's Windows error,
// and every entry of the stored value stays as it was, so it reads back once the vault does.
TEST_F(SecureStorageTest, AWriteInPiecesThatCannotReadTheStoredEntryIsRefusedAndTheValueStays) {
  const std::wstring target = SecureStorage::BuildTargetName(key_);
  const struct {
    const char* what;
    std::vector<Bytes> writes;  // the last one is the stored value
  } cases[] = {
      {"a value in pieces of the first slot", {RandomBytes(6000, 31)}},
      {"a value in pieces of the second slot", {RandomBytes(6000, 32), RandomBytes(9000, 33)}},
      {"a plain value", {B("plain stored value")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(SecureStorage::DeleteCredential(key_));
    for (const Bytes& value : c.writes) ASSERT_TRUE(SecureStorage::StoreCredential(key_, value));
    const auto by_target = [](const test::VaultEntry& a, const test::VaultEntry& b) { return a.target < b.target; };
    auto before = EntriesOf(key_);
    std::sort(before.begin(), before.end(), by_target);
    capture_.Clear();
    {
      const test::ScopedCorruptVaultEntry corrupt(target);
      ASSERT_TRUE(corrupt.ok());
      EXPECT_FALSE(SecureStorage::StoreCredential(key_, RandomBytes(6000, 34)));
    }
    EXPECT_TRUE(Contains(capture_.All(),
                         "[ERROR] SecureStorage::StoreCredential - CredRead of the current entry failed with error: 1015"))
        << capture_.All();
    EXPECT_FALSE(Contains(capture_.All(), "Successfully stored credential"));
    auto after = EntriesOf(key_);
    std::sort(after.begin(), after.end(), by_target);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].target, before[i].target);
      EXPECT_EQ(after[i].blob, before[i].blob) << WideToUtf8(after[i].target);
    }
    Bytes out;
    ASSERT_TRUE(SecureStorage::RetrieveCredential(key_, out));
    EXPECT_EQ(out, c.writes.back());
  }
}

TEST_F(SecureStorageTest, EmptyKeysAndValuesAreRefusedAndLeaveEntriesAsTheyWere) {
  ASSERT_TRUE(SecureStorage::StoreToken(key_, "kept"));
  capture_.Clear();
  EXPECT_FALSE(SecureStorage::StoreToken(key_, ""));
  EXPECT_FALSE(SecureStorage::StoreCredential(key_, {}));
  EXPECT_EQ(SecureStorage::GetToken(key_), "kept");
  const std::string log = capture_.All();
  EXPECT_TRUE(Contains(log, "[ERROR] SecureStorage::StoreToken - Token is empty"));
  EXPECT_TRUE(Contains(log, "[ERROR] SecureStorage::StoreCredential - Data is empty"));

  capture_.Clear();
  Bytes out;
  EXPECT_FALSE(SecureStorage::StoreCredential("", B("v")));
  EXPECT_FALSE(SecureStorage::RetrieveCredential("", out));
  EXPECT_FALSE(SecureStorage::DeleteCredential(""));
  EXPECT_FALSE(SecureStorage::StoreToken("", "v"));
  EXPECT_EQ(SecureStorage::GetToken(""), std::nullopt);
  EXPECT_FALSE(SecureStorage::DeleteToken(""));
  const std::string refusals = capture_.All();
  for (const char* line : {"[ERROR] SecureStorage::StoreCredential - Key is empty",
                           "[ERROR] SecureStorage::RetrieveCredential - Key is empty",
                           "[ERROR] SecureStorage::DeleteCredential - Key is empty"}) {
    EXPECT_TRUE(Contains(refusals, line)) << line;
  }
}

TEST_F(SecureStorageTest, KeysAreComparedWithoutRegardToCaseAsTheVaultDoes) {
  // Credential target names are case-insensitive on Windows, so a key differing only in case
  // addresses the same entry, pieces included.
  std::string upper = key_;
  for (auto& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  const Bytes large = RandomBytes(8000, 15);
  ASSERT_TRUE(SecureStorage::StoreCredential(key_, large));
  Bytes out;
  ASSERT_TRUE(SecureStorage::RetrieveCredential(upper, out));
  EXPECT_EQ(out, large);
  ASSERT_TRUE(SecureStorage::StoreToken(upper, "short"));
  EXPECT_EQ(SecureStorage::GetToken(key_), "short");
  EXPECT_EQ(EntriesOf(key_).size(), 1u);
  EXPECT_TRUE(SecureStorage::DeleteToken(upper));
  EXPECT_TRUE(EntriesOf(key_).empty());
}

TEST_F(SecureStorageTest, LogsCarryKeysAndSizesButNeverValues) {
  std::string secret = "eyJhbGciOiJSUzI1NiJ9.secret-" + std::to_string(GetTickCount64());
  std::string large_secret;
  while (large_secret.size() < 6000) large_secret += secret;
  for (const std::string* value : {&secret, &large_secret}) {
    capture_.Clear();
    ASSERT_TRUE(SecureStorage::StoreToken(key_, *value));
    ASSERT_EQ(SecureStorage::GetToken(key_), *value);
    ASSERT_TRUE(SecureStorage::DeleteToken(key_));
    const std::string log = capture_.All();
    EXPECT_TRUE(Contains(log, "SecureStorage::StoreToken - Storing token for key: " + key_));
    EXPECT_TRUE(Contains(log, "SecureStorage::StoreCredential - Storing credential for key: " + key_));
    EXPECT_TRUE(Contains(log, "SecureStorage::StoreCredential - Successfully stored credential"));
    EXPECT_TRUE(Contains(log, "SecureStorage::GetToken - Token retrieved successfully"));
    EXPECT_FALSE(Contains(log, "secret-")) << log;
  }
}

}  // namespace
}  // namespace kelvaro
