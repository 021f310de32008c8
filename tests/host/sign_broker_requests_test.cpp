// What the broker answers to each kind of request, and how it loads the bridge. The fake
// bridge is loaded by its full path exactly as the shipped bridge is.
#include <gtest/gtest.h>

#include <functional>

#include "broker_test_fixture.h"

namespace kelvaro::test {
namespace {

// Every byte differs, so an echoed id with its bytes in the wrong order would not compare equal.
constexpr std::uint64_t kId = 0x1122334455667788ull;
constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kInvalidArg = 0x80070057;
constexpr std::uint32_t kNotImpl = 0x80004001;
constexpr std::uint32_t kFail = 0x80004005;
constexpr std::uint32_t kUnexpected = 0x8000FFFF;
constexpr std::uint32_t kTimedOut = 0x800705B4;  // HRESULT_FROM_WIN32(ERROR_TIMEOUT)

// Hash byte i is i*3+1 truncated to 8 bits: 1, 4, 7, and so on. For Valid(129), byte 85 gives 256,
// which wraps to 0.
Bytes Valid(std::size_t hash_size = 32, const std::string& thumbprint = kTestThumbprint,
            std::uint32_t flags = 0) {
  Bytes hash(hash_size);
  for (std::size_t i = 0; i < hash_size; ++i) hash[i] = static_cast<std::uint8_t>(i * 3 + 1);
  return SignRequestBytes(kId, thumbprint, hash, flags);
}

// A valid request with bytes at `offset` replaced.
Bytes Patched(Bytes request, std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
  // There is no bounds check, so offset plus the number of bytes must stay within the request.
  std::copy(bytes.begin(), bytes.end(), request.begin() + static_cast<std::ptrdiff_t>(offset));
  return request;
}

// Only the header, announcing `hash_size` bytes of hash.
Bytes HeaderOnly(std::uint32_t hash_size) {
  // Valid(0) yields the header with no hash bytes. The size field at offset 60 is then overwritten
  // little-endian: 0xFFFFFFFF becomes FF FF FF FF, and 129 becomes 81 00 00 00.
  Bytes header = Valid(0);
  return Patched(header, 60,
                 {static_cast<std::uint8_t>(hash_size), static_cast<std::uint8_t>(hash_size >> 8),
                  static_cast<std::uint8_t>(hash_size >> 16),
                  static_cast<std::uint8_t>(hash_size >> 24)});
}

Bytes CutTo(Bytes request, std::size_t size) {
  // Truncating leaves the broker waiting for bytes that never arrive, so the rows built with this
  // expect kTimedOut and the 1460 read failure.
  request.resize(size);
  return request;
}

// A row's request goes to one running broker. The remaining fields are what the answer header, the
// fake bridge's call count and the row's slice of the log must show.
struct RequestCase {
  const char* name;
  Bytes request;
  const wchar_t* bridge_result;    // FAKE_BRIDGE_RESULT, nullptr: success
  const wchar_t* bridge_sig_size;  // FAKE_BRIDGE_SIG_SIZE, nullptr: 256 bytes
  bool echoes_id;
  std::uint32_t status;
  std::uint32_t sig_size;
  bool bridge_called;
  const char* log_line;
};

TEST_F(BrokerTest, AnswersEachRequestWithItsHeaderAndStatus) {
  // Index 10 falls inside the 40-character thumbprint, and the matching row expects the log to
  // show '?' at that place.
  std::string line_feed_thumbprint = kTestThumbprint;
  line_feed_thumbprint[10] = '\n';
  // Rows that fail the header checks expect request_id 0. "hash cut short" still echoes the id
  // because all 68 header bytes arrived, while "header cut short" stops at 67 and does not.
  const RequestCase cases[] = {
      {"valid, 32-byte hash", Valid(), nullptr, nullptr, true, kOk, 256, true,
       "]: firma OK, 256 bytes"},
      {"smallest hash (1 byte)", Valid(1), nullptr, nullptr, true, kOk, 256, true, "hashSize=1 "},
      {"largest hash (128 bytes)", Valid(128), nullptr, nullptr, true, kOk, 256, true,
       "hashSize=128 "},
      {"hash_size 0", HeaderOnly(0), nullptr, nullptr, false, kInvalidArg, 0, false,
       "SignBrokerService: hash_size out of bounds 0"},
      {"hash_size 129, hash sent", Valid(129), nullptr, nullptr, false, kInvalidArg, 0, false,
       "SignBrokerService: hash_size out of bounds 129"},
      {"hash_size 0xFFFFFFFF", HeaderOnly(0xFFFFFFFFu), nullptr, nullptr, false, kInvalidArg, 0,
       false, "SignBrokerService: hash_size out of bounds 4294967295"},
      {"bad magic", Patched(Valid(), 3, {'S'}), nullptr, nullptr, false, kInvalidArg, 0, false,
       "SignBrokerService: bad magic in request"},
      {"version 0", Patched(Valid(), 4, {0, 0}), nullptr, nullptr, false, kNotImpl, 0, false,
       "SignBrokerService: version mismatch req=0"},
      {"version 2", Patched(Valid(), 4, {2, 0}), nullptr, nullptr, false, kNotImpl, 0, false,
       "SignBrokerService: version mismatch req=2"},
      {"msg_type 2 (a response)", Patched(Valid(), 6, {2, 0}), nullptr, nullptr, false, kNotImpl,
       0, false, "SignBrokerService: unsupported msg_type 2"},
      {"reserved not 0 (not checked)", Patched(Valid(), 8, {0xFF, 0xFF, 0xFF, 0xFF}), nullptr,
       nullptr, true, kOk, 256, true, "]: firma OK, 256 bytes"},
      {"thumbprint not hexadecimal (passed on)", Valid(32, std::string(40, 'z')), nullptr,
       nullptr, true, kOk, 256, true, "signing tp=zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz "},
      {"thumbprint with a line feed (logged as ?)", Valid(32, line_feed_thumbprint), nullptr,
       nullptr, true, kOk, 256, true, "signing tp=0123456789?BCDEF"},
      {"PSS flag passed on", Valid(32, kTestThumbprint, 0x8), nullptr, nullptr, true, kOk, 256,
       true, " hashSize=32 flags=0x8"},
      {"header cut short (67 bytes)", CutTo(Valid(), 67), nullptr, nullptr, false, kTimedOut, 0,
       false, "]: ReadFile header failed err=1460"},
      {"hash cut short (31 of 32 bytes)", CutTo(Valid(), 68 + 31), nullptr, nullptr, true,
       kTimedOut, 0, false, "SignBrokerService: ReadFile hash failed err=1460"},
      {"bridge fails", Valid(), L"0x80090016", L"0", true, 0x80090016, 0, true,
       "]: firma fallo hr=0x80090016"},
      {"bridge fails and still hands out a block", Valid(), L"0x80004005", L"64", true, kFail, 0,
       true, "]: firma fallo hr=0x80004005"},
      {"bridge succeeds without a signature", Valid(), L"0", L"0", true, kFail, 0, true,
       "]: firma fallo hr=0x00000000"},
      {"bridge succeeds with S_FALSE", Valid(), L"1", nullptr, true, 1, 256, true,
       "]: firma OK, 256 bytes"},
      {"signature of 1 byte", Valid(), nullptr, L"1", true, kOk, 1, true, "]: firma OK, 1 bytes"},
      {"signature of 1024 bytes", Valid(), nullptr, L"1024", true, kOk, 1024, true,
       "]: firma OK, 1024 bytes"},
      {"signature of 1025 bytes", Valid(), nullptr, L"1025", true, kFail, 0, true,
       "]: firma fallo hr=0x00000000"},
  };

  SignBrokerService service(FakeBridgeConfig());
  ASSERT_TRUE(service.Start());
  for (const RequestCase& row : cases) {
    SCOPED_TRACE(row.name);
    // Every row sets both variables, so one row's failure or size setting cannot carry over into
    // the next row.
    SetWindowsEnv(L"FAKE_BRIDGE_RESULT", row.bridge_result ? row.bridge_result : L"");
    SetWindowsEnv(L"FAKE_BRIDGE_SIG_SIZE", row.bridge_sig_size ? row.bridge_sig_size : L"");
    // FAKE_BRIDGE_CALLS keeps counting across all rows on the same service, so each row checks
    // only the difference from this baseline.
    const long long calls_before = WindowsEnvNumber(L"FAKE_BRIDGE_CALLS");
    // Each row gets its own cursor, so log_line is searched only in what this row's exchange
    // wrote.
    const LogCursor row_log;

    const BrokerAnswer answer = Exchange(row.request);

    ASSERT_TRUE(answer.received);
    const broker::ResponseHeader& header = answer.header;
    EXPECT_EQ(header.magic, broker::kMagic);
    EXPECT_EQ(header.version, 1);
    EXPECT_EQ(header.msg_type, 2);
    EXPECT_EQ(header.reserved, 0u);
    EXPECT_EQ(header.request_id, row.echoes_id ? kId : 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(header.status), row.status);
    EXPECT_EQ(header.sig_size, row.sig_size);
    // For a sig_size of 0 this expects FakeSignature(0), so no signature bytes may follow a failed
    // answer.
    EXPECT_EQ(answer.signature, FakeSignature(row.sig_size));

    EXPECT_EQ(WindowsEnvNumber(L"FAKE_BRIDGE_CALLS") - calls_before, row.bridge_called ? 1 : 0);
    if (row.bridge_called) {
      // The layout these checks rely on: the thumbprint is at bytes 20 to 60, flags are a
      // little-endian 16-bit value at 64, and the hash starts at 68.
      const std::string sent_thumbprint(row.request.begin() + 20, row.request.begin() + 60);
      EXPECT_EQ(WideToUtf8(WindowsEnv(L"FAKE_BRIDGE_THUMBPRINT")), sent_thumbprint);
      EXPECT_EQ(WideToUtf8(WindowsEnv(L"FAKE_BRIDGE_HASH")),
                HexOf(Bytes(row.request.begin() + 68, row.request.end())));
      EXPECT_EQ(WindowsEnvNumber(L"FAKE_BRIDGE_FLAGS"),
                row.request[64] | (row.request[65] << 8));
    }
    EXPECT_NE(row_log.Text().find(row.log_line), std::string::npos)
        << row_log.Text();
  }
  // Stop comes before the block counts are read, so every release the broker still owes has
  // happened by then.
  service.Stop();
  // Every block the bridge handed out was released, sent or not.
  EXPECT_EQ(WindowsEnvNumber(L"FAKE_BRIDGE_BLOCKS"), 12);
  EXPECT_EQ(WindowsEnvNumber(L"FAKE_BRIDGE_FREED"), 12);
}

TEST_F(BrokerTest, ReadsAHeaderAndHashThatArriveInPieces) {
  SignBrokerService service(FakeBridgeConfig(2000));
  ASSERT_TRUE(service.Start());
  const Bytes request = Valid();
  UniqueFile pipe = ConnectToBroker();
  ASSERT_TRUE(pipe);
  // The pieces split the 68-byte header three ways and the 32-byte hash two ways, ending at 100 =
  // 68 + 32. The pause lets each piece arrive as a separate read.
  for (const auto& [from, to] : {std::pair{0, 5}, {5, 40}, {40, 68}, {68, 80}, {80, 100}}) {
    ASSERT_TRUE(WriteToPipe(pipe.get(), request.data() + from, static_cast<std::size_t>(to - from)));
    Sleep(60);
  }
  const BrokerAnswer answer = ReadAnswer(pipe.get());
  ASSERT_TRUE(answer.received);
  EXPECT_EQ(answer.header.request_id, kId);
  EXPECT_EQ(answer.header.status, 0);
  EXPECT_EQ(answer.signature, FakeSignature(256));
  // The hash reassembled from the two pieces reaches the bridge unchanged.
  EXPECT_EQ(WideToUtf8(WindowsEnv(L"FAKE_BRIDGE_HASH")),
            HexOf(Bytes(request.begin() + 68, request.end())));
}

TEST_F(BrokerTest, LoadsTheBridgeAtTheFirstRequestAndKeepsItUntilStop) {
  SignBrokerService service(FakeBridgeConfig());
  ASSERT_TRUE(service.Start());
  // The pause gives the listener thread time to run, so a load at Start would already show here.
  Sleep(50);
  EXPECT_EQ(WindowsEnvNumber(L"FAKE_BRIDGE_LOADS"), 0);

  for (int i = 0; i < 2; ++i) {
    const BrokerAnswer answer = Exchange(Valid());
    ASSERT_TRUE(answer.received);
    EXPECT_EQ(answer.header.status, 0);
  }
  EXPECT_EQ(WindowsEnvNumber(L"FAKE_BRIDGE_LOADS"), 1);
  EXPECT_EQ(WindowsEnvNumber(L"FAKE_BRIDGE_UNLOADS"), 0);
  // Two requests but one log line: the second request reuses the library loaded by the first.
  EXPECT_EQ(Count(NewLog(), "SignBrokerService: bridge cargado desde " +
                                WideToUtf8(FakeBridgePath())),
            1);
  // Called on the listener thread, never on the thread that started the broker.
  EXPECT_NE(WindowsEnvNumber(L"FAKE_BRIDGE_THREAD"), static_cast<long long>(GetCurrentThreadId()));

  service.Stop();
  EXPECT_EQ(WindowsEnvNumber(L"FAKE_BRIDGE_UNLOADS"), 1);
}

TEST_F(BrokerTest, AnswersUnexpectedWhileTheBridgeCannotBeLoaded) {
  // version.dll from the system folder loads but lacks the bridge's exports, which exercises the
  // GetProcAddress branch instead of the LoadLibrary one.
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const struct {
    std::wstring path;
    const char* log_line;
  } bridges[] = {
      {FakeBridgePath() + L".missing",
       "SignBrokerService: LoadLibrary veltra_sign_bridge.dll failed err=126 (bridge no instalado?)"},
      // A library without the bridge's exports.
      {std::wstring(system) + L"\\version.dll",
       "SignBrokerService: GetProcAddress fallo (VeltraSignHashRemote/VeltraFreeSig)"},
  };
  for (const auto& bridge : bridges) {
    SCOPED_TRACE(WideToUtf8(bridge.path));
    SignBrokerConfig config = FakeBridgeConfig();
    config.bridge_path = bridge.path;
    const LogCursor row_log;
    SignBrokerService service(config);
    ASSERT_TRUE(service.Start());
    // Tried again at every request.
    for (int i = 0; i < 2; ++i) {
      const BrokerAnswer answer = Exchange(Valid());
      ASSERT_TRUE(answer.received);
      EXPECT_EQ(answer.header.request_id, kId);
      EXPECT_EQ(static_cast<std::uint32_t>(answer.header.status), kUnexpected);
      EXPECT_EQ(answer.header.sig_size, 0u);
    }
    service.Stop();
    const std::string log = row_log.Text();
    // Two requests give two lines of each kind, showing that a failed load is not remembered
    // between requests.
    EXPECT_EQ(Count(log, bridge.log_line), 2) << log;
    EXPECT_EQ(Count(log, "SignBrokerService: bridge no disponible"), 2);
  }
}

}  // namespace
}  // namespace kelvaro::test
