// The bridge's pipe client against a scripted fake broker on the real pipe name. No process
// here can run in an AppContainer, so the test links the client's code and calls it directly:
// the shipped library has no switch to force the pipe path.

#include "sign_bridge/sign_broker_client.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_handle.h"
#include "core/sign_broker_protocol.h"
#include "sign_bridge/bridge_error.h"
#include "sign_bridge/sign_hash_remote.h"
#include "support/debug_output_capture.h"

namespace kelvaro::bridge {
namespace {

const wchar_t* const kPipe = reinterpret_cast<const wchar_t*>(broker::kPipeName);
// Any ASCII passes the client; letters beyond F included.
const wchar_t kThumbprint[] = L"0123456789ABCDEFZZ23456789ABCDEF01234567";

struct ReceivedRequest {
  broker::RequestHeader header;
  std::vector<BYTE> hash;
};

bool ReadAll(HANDLE pipe, void* buffer, DWORD count) {
  return SUCCEEDED(ReadExact(pipe, buffer, count));
}

// Writes in small random pieces, so the client's reads see every kind of split.
void WriteChunked(HANDLE pipe, const BYTE* data, size_t size) {
  static std::mt19937 random(115);
  size_t done = 0;
  while (done < size) {
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(size - done, 1 + random() % 13));
    DWORD written = 0;
    if (!WriteFile(pipe, data + done, piece, &written, nullptr) || written == 0) return;
    done += written;
  }
}

// One pipe instance, created at once (so the client's wait finds it), served by a thread with
// a script. Unserved instances are woken by a connection of our own at the end.
class FakeBroker {
 public:
  using Script = std::function<void(HANDLE pipe)>;

  explicit FakeBroker(Script script) {
    pipe_.reset(CreateNamedPipeW(kPipe, PIPE_ACCESS_DUPLEX,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                 15000, nullptr));
    if (!pipe_) return;
    thread_ = std::thread([this, script = std::move(script)] {
      const BOOL connected =
          ConnectNamedPipe(pipe_.get(), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
      if (connected && !stopping_) {
        served_ = true;
        script(pipe_.get());
        FlushFileBuffers(pipe_.get());
      }
      DisconnectNamedPipe(pipe_.get());
    });
  }
  ~FakeBroker() {
    stopping_ = true;
    if (thread_.joinable()) {
      if (!served_) {
        UniqueFile wake(CreateFileW(kPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
      }
      thread_.join();
    }
  }
  bool Listening() const { return static_cast<bool>(pipe_); }
  bool Served() const { return served_; }

 private:
  UniqueFile pipe_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> served_{false};
};

// A broker that reads the request and answers with what `answer` makes of it.
struct Answer {
  broker::ResponseHeader header;
  std::vector<BYTE> signature;  // bytes sent after the header
  size_t header_bytes = broker::kResponseHeaderSize;  // fewer: the broker hangs up early
};
FakeBroker::Script Respond(ReceivedRequest& received,
                           std::function<Answer(const broker::RequestHeader&)> answer) {
  return [&received, answer](HANDLE pipe) {
    broker::RequestHeaderBytes bytes{};
    if (!ReadAll(pipe, bytes.data(), static_cast<DWORD>(bytes.size()))) return;
    received.header = broker::DecodeRequestHeader(bytes);
    received.hash.resize(received.header.hash_size);
    if (!ReadAll(pipe, received.hash.data(), static_cast<DWORD>(received.hash.size()))) return;
    const Answer a = answer(received.header);
    const broker::ResponseHeaderBytes header = broker::EncodeResponseHeader(a.header);
    WriteChunked(pipe, header.data(), a.header_bytes);
    WriteChunked(pipe, a.signature.data(), a.signature.size());
  };
}

Answer SignatureOf(const broker::RequestHeader& request, size_t size) {
  Answer a;
  a.header = broker::MakeSignResponse();
  a.header.request_id = request.request_id;
  a.header.sig_size = static_cast<std::uint32_t>(size);
  for (size_t i = 0; i < size; ++i) a.signature.push_back(static_cast<BYTE>(i * 7 + 1));
  return a;
}

struct CallResult {
  HRESULT hr;
  std::vector<BYTE> signature;
  bool outputs_cleared;
};

CallResult Call(LPCWSTR thumbprint, const std::vector<BYTE>& hash, DWORD flags = 0) {
  BYTE* sig = reinterpret_cast<BYTE*>(0x1);
  DWORD size = 1;
  CallResult r;
  r.hr = SignBrokerClient(thumbprint, hash.data(), static_cast<DWORD>(hash.size()), flags, &sig,
                          &size);
  r.outputs_cleared = sig == nullptr && size == 0;
  if (SUCCEEDED(r.hr) && sig != nullptr) {
    r.signature.assign(sig, sig + size);
    CoTaskMemFree(sig);  // what VeltraFreeSig does
  }
  return r;
}

std::vector<BYTE> Hash(size_t size) {
  std::vector<BYTE> hash(size);
  for (size_t i = 0; i < size; ++i) hash[i] = static_cast<BYTE>(0xA0 + i);
  return hash;
}

TEST(SignBrokerClient, SendsTheRequestAndReturnsTheBrokersSignature) {
  test::DebugOutputCapture capture;
  ReceivedRequest received;
  Answer sent;
  {
    FakeBroker broker(Respond(received, [&](const broker::RequestHeader& request) {
      sent = SignatureOf(request, 256);
      return sent;
    }));
    ASSERT_TRUE(broker.Listening());
    const CallResult r = Call(kThumbprint, Hash(48), 0x8);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.signature, sent.signature);
  }
  const broker::RequestHeader& h = received.header;
  EXPECT_EQ(broker::CheckRequestHeader(h), broker::RequestFault::kNone);
  EXPECT_EQ(h.reserved, 0u);
  EXPECT_EQ(std::string(h.thumbprint.begin(), h.thumbprint.end()),
            "0123456789ABCDEFZZ23456789ABCDEF01234567");
  EXPECT_EQ(h.hash_size, 48u);
  EXPECT_EQ(h.flags, 0x8u);
  EXPECT_EQ(received.hash, Hash(48));
  const std::string id = std::to_string(h.request_id);
  const std::string all = capture.All();
  EXPECT_NE(all.find("] [INFO] SignBrokerClient[" + id + "]: SignHash hashSize=48 flags=0x8\n"),
            std::string::npos);
  EXPECT_NE(all.find("] [INFO] SignBrokerClient[" + id + "]: firma recibida OK, 256 bytes\n"),
            std::string::npos);
  // Wine keeps no owner on pipes: the peer check says so instead of refusing every broker.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (GetProcAddress(ntdll, "wine_get_version") != nullptr) {
    EXPECT_NE(all.find("] [WARNING] SignBrokerClient: pipe owner not available under Wine, peer "
                       "check skipped\n"),
              std::string::npos);
  }

  // The next call takes the next id.
  ReceivedRequest second;
  {
    FakeBroker broker(Respond(second, [](const broker::RequestHeader& r) {
      return SignatureOf(r, 1024);
    }));
    const CallResult r = Call(kThumbprint, Hash(1));
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.signature.size(), 1024u);
  }
  EXPECT_EQ(second.header.request_id, h.request_id + 1);
}

TEST(SignBrokerClient, RefusesEveryMalformedResponse) {
  const HRESULT kBadKey = static_cast<HRESULT>(0x80090016);
  struct Case {
    const char* what;
    std::function<void(Answer&)> spoil;
    HRESULT hr;  // S_OK here: any failure code of the pipe
    std::string line;  // {id} stands for the request id
  } cases[] = {
      {"bad magic", [](Answer& a) { a.header.magic[3] = 'X'; }, E_FAIL,
       "[WARNING] SignBrokerClient: response magic invalido"},
      {"version 2", [](Answer& a) { a.header.version = 2; }, E_NOTIMPL,
       "[WARNING] SignBrokerClient: response version mismatch 2"},
      {"msg_type 1", [](Answer& a) { a.header.msg_type = 1; }, E_FAIL,
       "[WARNING] SignBrokerClient: response msg_type inesperado 1"},
      {"request refused by the broker (id 0)",
       [](Answer& a) {
         a.header.request_id = 0;
         a.header.status = E_INVALIDARG;
         a.header.sig_size = 0;
         a.signature.clear();
       },
       E_FAIL, "[WARNING] SignBrokerClient: request_id no coincide (esperado {id}, recibido 0)"},
      {"broker's failure status",
       [&](Answer& a) {
         a.header.status = kBadKey;
         a.header.sig_size = 0;
         a.signature.clear();
       },
       kBadKey, "[WARNING] SignBrokerClient[{id}]: server devolvio error hr=0x80090016"},
      {"success without a signature",
       [](Answer& a) {
         a.header.sig_size = 0;
         a.signature.clear();
       },
       E_FAIL, "[WARNING] SignBrokerClient: sig_size out of bounds 0"},
      {"signature of 1025 bytes",
       [](Answer& a) {
         a.header.sig_size = 1025;
         a.signature.resize(1025);
       },
       E_FAIL, "[WARNING] SignBrokerClient: sig_size out of bounds 1025"},
      {"short header", [](Answer& a) { a.header_bytes = 20; a.signature.clear(); }, S_OK,
       "[WARNING] SignBrokerClient: ReadExact resp header fallo hr=0x"},
      {"short signature", [](Answer& a) { a.signature.resize(100); }, S_OK,
       "[WARNING] SignBrokerClient: ReadExact sig fallo hr=0x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::DebugOutputCapture capture;
    ReceivedRequest received;
    CallResult r;
    {
      FakeBroker broker(Respond(received, [&](const broker::RequestHeader& request) {
        Answer a = SignatureOf(request, 256);
        c.spoil(a);
        return a;
      }));
      ASSERT_TRUE(broker.Listening());
      r = Call(kThumbprint, Hash(32));
    }
    if (c.hr == S_OK) {
      EXPECT_TRUE(FAILED(r.hr)) << std::hex << r.hr;
    } else {
      EXPECT_EQ(r.hr, c.hr) << std::hex << r.hr;
    }
    EXPECT_TRUE(r.outputs_cleared);
    std::string line = c.line;
    const size_t at = line.find("{id}");
    if (at != std::string::npos) line.replace(at, 4, std::to_string(received.header.request_id));
    EXPECT_NE(capture.All().find(line), std::string::npos) << capture.All();
  }
}

TEST(SignBrokerClient, RefusesBadArgumentsBeforeConnecting) {
  std::vector<BYTE> hash = Hash(32);
  // Hash lengths outside 1 to 128: nothing is logged, no id is used, the outputs stay.
  for (DWORD size : {0u, 129u}) {
    test::DebugOutputCapture capture;
    std::vector<BYTE> big(200);
    BYTE* sig = reinterpret_cast<BYTE*>(0x1);
    DWORD sig_size = 5;
    EXPECT_EQ(SignBrokerClient(kThumbprint, big.data(), size, 0, &sig, &sig_size), E_INVALIDARG);
    EXPECT_EQ(sig, reinterpret_cast<BYTE*>(0x1));
    EXPECT_EQ(sig_size, 5u);
    EXPECT_EQ(capture.All(), "");
  }
  BYTE* sig = nullptr;
  DWORD sig_size = 0;
  EXPECT_EQ(SignBrokerClient(nullptr, hash.data(), 32, 0, &sig, &sig_size), E_INVALIDARG);
  EXPECT_EQ(SignBrokerClient(kThumbprint, nullptr, 32, 0, &sig, &sig_size), E_INVALIDARG);

  // Find the current id, then spend two on refused thumbprints: the broker never hears of them.
  ReceivedRequest first;
  {
    FakeBroker broker(Respond(first, [](const broker::RequestHeader& r) { return SignatureOf(r, 8); }));
    ASSERT_EQ(Call(kThumbprint, hash).hr, S_OK);
  }
  {
    FakeBroker broker([](HANDLE) { ADD_FAILURE() << "connected for a refused thumbprint"; });
    test::DebugOutputCapture capture;
    const std::wstring tp(kThumbprint);
    const std::wstring wide_unit = tp.substr(0, 5) + L"\u0141" + tp.substr(6);
    for (const std::wstring& bad : {tp.substr(0, 39), tp + L"0", wide_unit}) {
      const CallResult r = Call(bad.c_str(), hash);
      EXPECT_EQ(r.hr, E_INVALIDARG);
      EXPECT_TRUE(r.outputs_cleared);
    }
    EXPECT_NE(capture.All().find(
                  "[WARNING] SignBrokerClient: thumbprint invalido (no 40 hex chars null-term)"),
              std::string::npos);
    EXPECT_FALSE(broker.Served());
  }
  ReceivedRequest next;
  {
    FakeBroker broker(Respond(next, [](const broker::RequestHeader& r) { return SignatureOf(r, 8); }));
    ASSERT_EQ(Call(kThumbprint, hash).hr, S_OK);
  }
  EXPECT_EQ(next.header.request_id, first.header.request_id + 4);
}

TEST(SignBrokerClient, NoBrokerListening) {
  test::DebugOutputCapture capture;
  const CallResult r = Call(kThumbprint, Hash(32));
  EXPECT_EQ(r.hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) << std::hex << r.hr;
  EXPECT_TRUE(r.outputs_cleared);
  EXPECT_NE(capture.All().find("[WARNING] SignBrokerClient: WaitNamedPipe fallo err=2 "
                               "\xE2\x80\x94 Kelvaro no corriendo?\n"),
            std::string::npos)
      << capture.All();
}

// The broker serves one client at a time: while its only instance is taken, a second signer
// waits for the pipe up to its time-out and then gives up with the wait's error.
TEST(SignBrokerClient, BusyBrokerEndsAfterTheWait) {
  UniqueKernelHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  FakeBroker broker([&](HANDLE) { WaitForSingleObject(release.get(), 20000); });
  ASSERT_TRUE(broker.Listening());
  UniqueFile first(CreateFileW(kPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                               nullptr));
  ASSERT_TRUE(first);
  test::DebugOutputCapture capture;
  const ULONGLONG start = GetTickCount64();
  const CallResult r = Call(kThumbprint, Hash(32));
  const ULONGLONG waited = GetTickCount64() - start;
  SetEvent(release.get());
  EXPECT_TRUE(FAILED(r.hr));
  EXPECT_EQ(HRESULT_FACILITY(r.hr), FACILITY_WIN32) << std::hex << r.hr;
  EXPECT_TRUE(r.outputs_cleared);
  EXPECT_GE(waited, 4500u);
  EXPECT_NE(capture.All().find("[WARNING] SignBrokerClient: WaitNamedPipe fallo err="),
            std::string::npos)
      << capture.All();
}


// The export's whole sequence in a sandboxed process: the request goes to the broker unchanged,
// the broker's answer comes back, and nothing of the direct path runs.
class SandboxedSigning : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(BridgeErrorAttach()); }
  static void TearDownTestSuite() { BridgeErrorDetach(); }
  static bool Sandboxed() { return true; }
  static bool NotSandboxed() { return false; }
};

TEST_F(SandboxedSigning, HandsTheUnchangedRequestToTheBroker) {
  // A 51-byte SHA-256 DigestInfo: the broker's own call of the export normalises it.
  std::vector<BYTE> digest_info = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                   0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  digest_info.resize(51, 0x5A);
  test::DebugOutputCapture capture;
  ReceivedRequest received;
  BYTE* sig = nullptr;
  DWORD size = 0;
  {
    FakeBroker broker(Respond(received, [](const broker::RequestHeader& r) {
      return SignatureOf(r, 384);
    }));
    EXPECT_EQ(SignHashRemote(kThumbprint, digest_info.data(), 51, 0x8, &sig, &size, &Sandboxed),
              S_OK);
  }
  ASSERT_NE(sig, nullptr);
  EXPECT_EQ(size, 384u);
  CoTaskMemFree(sig);
  EXPECT_EQ(received.hash, digest_info);
  EXPECT_EQ(received.header.flags, 0x8u);
  const std::string all = capture.All();
  EXPECT_NE(all.find("] [INFO] VeltraSignHashRemote: proceso corriendo en AppContainer, delegando "
                     "al broker\n"),
            std::string::npos);
  EXPECT_NE(all.find("] [INFO] VeltraSignHashRemote: firma OK via broker\n"), std::string::npos);
  EXPECT_EQ(all.find("DigestInfo detected"), std::string::npos);
}

TEST_F(SandboxedSigning, BrokerFailureIsReturnedWithoutFallbackAndKeepsTheFailureText) {
  const std::vector<BYTE> hash = Hash(32);
  BYTE* sig = nullptr;
  DWORD size = 0;
  // An earlier failure on this thread, then the hand-over fails: its text stays.
  EXPECT_EQ(SignHashRemote(nullptr, hash.data(), 32, 0, &sig, &size, &NotSandboxed), E_INVALIDARG);
  EXPECT_STREQ(LastBridgeError(), "Invalid parameters");

  test::DebugOutputCapture capture;
  const HRESULT hr = SignHashRemote(kThumbprint, hash.data(), 32, 0, &sig, &size, &Sandboxed);
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(sig, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_STREQ(LastBridgeError(), "Invalid parameters");
  const std::string all = capture.All();
  EXPECT_NE(all.find("] [WARNING] VeltraSignHashRemote: broker fallo hr=0x80070002, no reintento "
                     "CredReadW en AC\n"),
            std::string::npos)
      << all;
  // Nothing was read from the credential store.
  EXPECT_EQ(all.find("SecureStorage::"), std::string::npos);
  EXPECT_EQ(all.find("Looking up"), std::string::npos);

  // A null hash is refused before the hand-over, sandboxed or not.
  EXPECT_EQ(SignHashRemote(kThumbprint, nullptr, 32, 0, &sig, &size, &Sandboxed), E_INVALIDARG);
  EXPECT_STREQ(LastBridgeError(), "Invalid parameters");
}

}  // namespace
}  // namespace kelvaro::bridge
