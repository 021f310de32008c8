// The user record's stored form and the record store's file, on real files.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "models/api_user.h"
#include "runtime/errors.h"
#include "runtime/test_loop.h"
#include "services/record_file.h"
#include "services/record_store.h"
#include "ui/ui_test_support.h"

namespace kelvaro::ui {
namespace {

// The accented texts check that multi-byte text survives Write and Read unchanged.
const ApiUser kAccented{"José María", "Núñez Ibáñez", "12345678Z", "profesional", "Ayuntamiento de Añorbe"};

// Builds record bytes by hand: the head bytes go in raw (here the field count), then each field as
// an index byte and its text. This allows layouts that ApiUserAdapter::Write never produces, such
// as wrong counts or unknown indices.
RecordBytes Bytes(std::initializer_list<std::uint8_t> head, const std::vector<std::pair<int, std::string>>& fields) {
  RecordWriter writer;
  for (auto b : head) writer.WriteByte(b);
  for (const auto& [index, text] : fields) {
    writer.WriteByte(static_cast<std::uint8_t>(index));
    writer.WriteText(text);
  }
  return writer.bytes();
}

TEST(ApiUserAdapter, ReadsWhatTheTableSays) {
  const RecordBytes whole = ApiUserAdapter::Write(kAccented);
  // The count says 5 but only two fields follow, so Read runs out of bytes where the third index
  // should be.
  RecordBytes cut_at_index = Bytes({5}, {{0, "a"}, {1, "b"}});
  struct Case {
    const char* what;
    RecordBytes bytes;
    std::optional<ApiUser> expected;
    std::string error;
  } cases[] = {
      {"round trip with accented texts", whole, kAccented, ""},
      {"cut at the count", {}, std::nullopt, "Not enough bytes available."},
      {"cut at an index", cut_at_index, std::nullopt, "Not enough bytes available."},
      {"unknown index ignored", Bytes({6}, {{0, "n"}, {9, "x"}, {1, "a"}, {2, "d"}, {3, "t"}, {4, "o"}}),
       ApiUser{"n", "a", "d", "t", "o"}, ""},
      {"a field missing", Bytes({4}, {{0, "n"}, {1, "a"}, {2, "d"}, {3, "t"}}), std::nullopt,
       "ApiUser record lacks organizacion"},
  };
  // Each case either matches the expected user, or throws a kFormat UiError with the exact text. A
  // Read that returns in a failing case is a failure itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordReader reader(c.bytes);
    if (c.expected) {
      EXPECT_EQ(ApiUserAdapter::Read(reader), *c.expected);
    } else {
      try {
        ApiUserAdapter::Read(reader);
        ADD_FAILURE() << "read";
      } catch (const UiError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::kFormat);
        EXPECT_EQ(e.text(), c.error);
      }
    }
  }
  // The layout itself: count 5, then index 0 and nombre's text.
  ASSERT_GE(whole.size(), 7u);
  // The first byte is the field count and the second is nombre's index, 0.
  EXPECT_EQ(whole[0], 5);
  EXPECT_EQ(whole[1], 0);
  // ToMap and FromMap round-trip the same user.
  EXPECT_EQ(ApiUser::FromMap(kAccented.ToMap()), kAccented);
}

class RecordStoreTest : public testing::Test {
 protected:
  void SetUp() override { folder_ = test::FreshFolder(); }

  // The adapter is registered before openBox, because opening decodes the stored records and fails
  // on a type it cannot read.
  Task<void> Open(RecordStore& store) {
    store.registerAdapter<ApiUserAdapter>();
    return store.openBox("userBox");
  }
  // BoxFile gives the box's path in the folder; the name is lowercased with a .box suffix.
  std::filesystem::path File() const { return RecordStore::BoxFile(folder_, "userBox"); }
  std::vector<std::uint8_t> FileBytes() const {
    std::ifstream in(File(), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFileBytes(const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(File(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  TestLoop loop_;
  std::filesystem::path folder_;
};

TEST_F(RecordStoreTest, PutReopenAndRead) {
  {
    RecordStore store(folder_);
    loop_.RunToCompletion(Open(store));
    EXPECT_EQ(File().filename(), L"userbox.box");
    // put stores the user under its key through the registered adapter.
    loop_.RunToCompletion(store.box("userBox")->put<ApiUserAdapter>("ciudadano_user", kAccented));
    // Held while open: a second opener is refused.
    RecordStore second(folder_);
    try {
      loop_.RunToCompletion(Open(second));
      ADD_FAILURE() << "opened twice";
    } catch (const UiError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kFileSystem);
      EXPECT_EQ(e.os_error().value_or(0), static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
    }
    // Closing releases the file, so the reopen below can take it.
    loop_.RunToCompletion(store.box("userBox")->close());
  }
  RecordStore reopened(folder_);
  loop_.RunToCompletion(Open(reopened));
  EXPECT_EQ(reopened.box("userBox")->get<ApiUserAdapter>("ciudadano_user"), kAccented);
  // A key that was never put gives an empty result.
  EXPECT_FALSE(reopened.box("userBox")->get<ApiUserAdapter>("profesional_user"));
}

TEST_F(RecordStoreTest, TornLastFrameIsDroppedAtOpen) {
  const ApiUser other{"A", "B", "C", "ciudadano", ""};
  // Each stored record pairs a type id, here 1, with the adapter's bytes.
  const StoredRecords one{{"ciudadano_user", {1, ApiUserAdapter::Write(other)}}};
  StoredRecords two = one;
  two["profesional_user"] = {1, ApiUserAdapter::Write(kAccented)};
  // Both cuts fall inside the last frame only, so the first frame stays whole and its record is
  // read.
  for (std::size_t cut : {std::size_t{3}, std::size_t{20}}) {
    SCOPED_TRACE(cut);
    auto bytes = SerializeRecordFile(two);
    bytes.resize(bytes.size() - cut);
    WriteFileBytes(bytes);
    RecordStore store(folder_);
    loop_.RunToCompletion(Open(store));
    EXPECT_EQ(store.box("userBox")->get<ApiUserAdapter>("ciudadano_user"), other);
    EXPECT_FALSE(store.box("userBox")->get<ApiUserAdapter>("profesional_user"));
    // After the open, the file holds exactly the bytes of the first record's serialization.
    EXPECT_EQ(FileBytes(), SerializeRecordFile(one)) << "the file keeps its torn frame";
    loop_.RunToCompletion(store.box("userBox")->close());
  }
  // A flipped byte in the last frame's record is a torn write too.
  auto bytes = SerializeRecordFile(two);
  // A changed last byte damages only the last frame; the open still succeeds and that record is
  // simply absent.
  bytes.back() ^= 0x55;
  WriteFileBytes(bytes);
  RecordStore store(folder_);
  loop_.RunToCompletion(Open(store));
  EXPECT_FALSE(store.box("userBox")->contains("profesional_user"));
}

TEST_F(RecordStoreTest, RecordThatCannotBeDecodedFailsTheOpen) {
  const StoredRecords good{{"ciudadano_user", {1, ApiUserAdapter::Write(kAccented)}}};
  auto damaged_middle = SerializeRecordFile(
      StoredRecords{{"a", {1, ApiUserAdapter::Write(kAccented)}}, {"b", {1, ApiUserAdapter::Write(kAccented)}}});
  // The case name places this byte in a frame before the last; damage there fails the open instead
  // of being dropped.
  damaged_middle[20] ^= 0xFF;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
  } cases[] = {
      {"a record lacking a field", SerializeRecordFile({{"ciudadano_user", {1, Bytes({1}, {{0, "n"}})}}})},
      {"a record of a type nobody reads", SerializeRecordFile({{"ciudadano_user", {7, {0}}}})},
      {"a damaged frame before the last", damaged_middle},
      {"not a store file", {'{', '}', '\n', ' ', ' ', ' '}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(c.file);
    RecordStore store(folder_);
    // The task is not run to completion: Settle runs the loop until nothing is pending, and the
    // failure is then read from the task without being rethrown.
    Task<void> open = Open(store);
    loop_.Settle();
    ASSERT_TRUE(open.failed());
    EXPECT_EQ(AsUiError(open.error()).kind(), ErrorKind::kFormat) << DescribeError(open.error());
    // A failed open leaves the box closed and, unlike the torn-tail case, the file unchanged.
    EXPECT_FALSE(store.isBoxOpen("userBox"));
    EXPECT_EQ(FileBytes(), c.file) << "the file was changed by a failed open";
  }
}

}  // namespace
}  // namespace kelvaro::ui
