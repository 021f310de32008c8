// The bridge's exports as callers see them, through the loaded DLL: argument and hash-format
// failures (which never reach the credential store), the per-thread failure text, the signature
// allocator, and loading and unloading around every call.

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "bridge_library.h"
#include "support/debug_output_capture.h"

namespace kelvaro {
namespace {

using test::BridgeLibrary;

// A thumbprint-shaped value; every Sign call in this file fails before any lookup by thumbprint.
const wchar_t kThumbprint[] = L"00112233445566778899AABBCCDDEEFF00112233";

// Appends hash_size filler bytes of 0xAB to a prefix. For example, the 19-byte kSha384Prefix with
// 32 gives 51 bytes.
std::vector<BYTE> WithPrefix(std::vector<BYTE> prefix, size_t hash_size) {
  prefix.resize(prefix.size() + hash_size, 0xAB);
  return prefix;
}

const std::vector<BYTE> kSha384Prefix = {0x30, 0x41, 0x30, 0x0D, 0x06, 0x09, 0x60,
                                         0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                         0x02, 0x05, 0x00, 0x04, 0x30};

// Each test loads the library on its own. SetUp stops the test, reporting the load error, if the
// file or any of its three exports was not found.
class BridgeExportsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bridge_.Loaded()) << "GetLastError " << GetLastError(); }
  BridgeLibrary bridge_;
};

TEST_F(BridgeExportsTest, RefusesNullArgumentsWithoutTouchingOutputs) {
  const BYTE hash[32] = {};
  // Sentinel values: after each refused call they must still be 0x1234 and 77, which shows the
  // bridge wrote neither output.
  BYTE* sig = reinterpret_cast<BYTE*>(0x1234);
  DWORD size = 77;
  struct Case {
    const char* what;
    LPCWSTR thumbprint;
    const BYTE* hash;
    BYTE** sig;
    DWORD* size;
  } cases[] = {
      {"thumbprint", nullptr, hash, &sig, &size},
      {"hash", kThumbprint, nullptr, &sig, &size},
      {"signature out", kThumbprint, hash, nullptr, &size},
      {"size out", kThumbprint, hash, &sig, nullptr},
  };
  // Each case nulls one of the four pointer arguments and keeps the others valid. All four give
  // E_INVALIDARG and the same text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bridge_.Sign(c.thumbprint, c.hash, 32, 0, c.sig, c.size), E_INVALIDARG);
    EXPECT_EQ(bridge_.LastError(), "Invalid parameters");
  }
  EXPECT_EQ(sig, reinterpret_cast<BYTE*>(0x1234));
  EXPECT_EQ(size, 77u);
}

TEST_F(BridgeExportsTest, RefusesHashFormatsTheServiceCannotSign) {
  // The accepted lengths in this tail are the raw sizes and those sizes plus a prefix. For
  // example, 51 is 32 plus a 19-byte prefix.
  const std::string unrecognized = " bytes. Expected raw hash (20/32/48/64) or DigestInfo ASN.1 "
                                   "(35/51/67/83).";
  // The 36-byte case has its own text instead of the generic one.
  struct Case {
    const char* what;
    std::vector<BYTE> hash;
    std::string text;
  } cases[] = {
      {"empty", {}, "Unrecognized hash format: 0" + unrecognized},
      {"19 bytes", std::vector<BYTE>(19), "Unrecognized hash format: 19" + unrecognized},
      {"TLS 1.0 MD5+SHA1", std::vector<BYTE>(36),
       "TLS 1.0/1.1 MD5+SHA1 concatenation (36 bytes) not supported by HSM. Upgrade to TLS 1.2+ "
       "which uses raw SHA-256/384/512 hashes."},
      {"51 bytes with the SHA-384 prefix", WithPrefix(kSha384Prefix, 32),
       "Unrecognized hash format: 51" + unrecognized},
      {"35 bytes without a prefix", std::vector<BYTE>(35),
       "Unrecognized hash format: 35" + unrecognized},
      {"129 bytes", std::vector<BYTE>(129), "Unrecognized hash format: 129" + unrecognized},
  };
  // Captures the debug output the bridge writes, so its log lines can be checked alongside the
  // returned text.
  test::DebugOutputCapture capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A valid pointer for the empty case, so the call fails on its size rather than on a null
    // hash.
    const BYTE dummy = 0;
    BYTE* sig = nullptr;
    DWORD size = 0;
    EXPECT_EQ(bridge_.Sign(kThumbprint, c.hash.empty() ? &dummy : c.hash.data(),
                           static_cast<DWORD>(c.hash.size()), 0, &sig, &size),
              E_INVALIDARG);
    EXPECT_EQ(bridge_.LastError(), c.text);
    // Each failure is logged with the same text LastError returns.
    EXPECT_NE(capture.All().find("[ERROR] VeltraSignBridge: " + c.text + "\n"), std::string::npos);
    EXPECT_EQ(sig, nullptr);
  }
  // The banner and the padding line come first, whatever follows.
  const std::string all = capture.All();
  // Forty equals signs make the banner's rule line.
  const std::string separator(40, '=');
  EXPECT_NE(all.find("] [INFO] " + separator + "\n"), std::string::npos);
  EXPECT_NE(all.find("VeltraSignHashRemote v7.0"), std::string::npos);
  EXPECT_NE(all.find("AppContainer pipe broker"), std::string::npos);
  EXPECT_NE(all.find("] [INFO] VeltraSignHashRemote: Starting remote signature\n"),
            std::string::npos);
  EXPECT_NE(all.find("] [INFO] Padding flags: 0x0 (PKCS1)\n"), std::string::npos);
  // Nothing of the direct path ran.
  EXPECT_EQ(all.find("Looking up user_type"), std::string::npos);

  // Clear drops everything captured so far, so the next check sees only this call's lines.
  capture.Clear();
  BYTE* sig = nullptr;
  DWORD size = 0;
  // 0x8 | 0x2 is 0xA. The call still fails on its 36 bytes, but it logs the padding flags,
  // labelled PSS, before failing.
  bridge_.Sign(kThumbprint, std::vector<BYTE>(36).data(), 36, 0x8 | 0x2, &sig, &size);
  EXPECT_NE(capture.All().find("] [INFO] Padding flags: 0xA (PSS)\n"), std::string::npos);
}

TEST_F(BridgeExportsTest, EachThreadKeepsItsOwnLastFailure) {
  EXPECT_EQ(bridge_.LastError(), "") << "no failure on this thread yet";
  std::vector<std::thread> threads;
  std::vector<std::string> seen(8);
  std::vector<std::string> before(8);
  // Eight threads each fail ten times, each with its own length from 100 to 107. Each must read
  // back its own length, so the text is kept per thread, not shared.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      // Read before the thread's first call: a new thread starts with empty text.
      before[i] = bridge_.LastError();
      std::vector<BYTE> hash(100 + i);
      BYTE* sig = nullptr;
      DWORD size = 0;
      for (int round = 0; round < 10; ++round) {
        bridge_.Sign(kThumbprint, hash.data(), static_cast<DWORD>(hash.size()), 0, &sig, &size);
      }
      seen[i] = bridge_.LastError();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(before[i], "");
    EXPECT_EQ(seen[i].rfind("Unrecognized hash format: " + std::to_string(100 + i) + " bytes", 0),
              0u)
        << seen[i];
  }
  // This thread never failed, whatever the others did.
  EXPECT_EQ(bridge_.LastError(), "");
  // A later failure replaces the text.
  BYTE* sig = nullptr;
  DWORD size = 0;
  bridge_.Sign(nullptr, nullptr, 0, 0, &sig, &size);
  EXPECT_EQ(bridge_.LastError(), "Invalid parameters");
  // Then 36 bytes replace the text again with the one for that length.
  bridge_.Sign(kThumbprint, std::vector<BYTE>(36).data(), 36, 0, &sig, &size);
  EXPECT_EQ(bridge_.LastError().rfind("TLS 1.0/1.1", 0), 0u);
}

TEST_F(BridgeExportsTest, FreeSigReleasesTaskAllocatorBlocksAndIgnoresNull) {
  // Freeing null must return without effect. After that, a block from the COM task allocator is
  // handed to the same release path.
  bridge_.Free(nullptr);
  void* block = CoTaskMemAlloc(256);
  ASSERT_NE(block, nullptr);
  bridge_.Free(block);  // a heap check failure here would crash the test
}

// The provider loads and unloads the bridge around every signature, on threads that outlive
// the library: a thread's failure text must neither keep the library loaded nor run code of the
// unloaded library when that thread ends.
TEST(BridgeLifetime, LoadingAndUnloadingAroundEveryCallLeavesNothingBehind) {
  // Each round loads a fresh copy, makes one failure on a new thread, and unloads while that
  // thread is still alive.
  for (int round = 0; round < 10; ++round) {
    BridgeLibrary bridge;
    ASSERT_TRUE(bridge.Loaded());
    // Manual-reset events, created unsignaled: failed tells this thread the text was read, and
    // proceed lets the signer end.
    UniqueKernelHandle failed(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueKernelHandle proceed(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::string text;
    std::thread signer([&] {
      BYTE* sig = nullptr;
      DWORD size = 0;
      bridge.Sign(nullptr, nullptr, 0, 0, &sig, &size);
      text = bridge.LastError();
      SetEvent(failed.get());
      WaitForSingleObject(proceed.get(), 10000);  // ends only after the library is gone
    });
    ASSERT_EQ(WaitForSingleObject(failed.get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(text, "Invalid parameters");
    // Unloaded while the signer thread still lives and still has failure text from this library.
    bridge.Unload();
    // A null handle for the name shows that no reference to the library remains.
    EXPECT_EQ(GetModuleHandleW(L"veltra_sign_bridge.dll"), nullptr) << "the library stayed loaded";
    SetEvent(proceed.get());
    // Joining waits for the thread's exit, after the unload, where any per-thread cleanup of the
    // failure text happens.
    signer.join();
  }
}

}  // namespace
}  // namespace kelvaro
