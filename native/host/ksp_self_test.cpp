/*
 * Runs a five-step check of the "Veltra KSP" provider and turns it into a reply map.
 * RunKspSelfTest opens the provider and lists its key names. TestFirstKey then opens only the
 * first key, reads its length and signs a fixed hash; each step adds a line to ResultLines, which
 * becomes the "logs" entry. Every CNG call goes through a KspCalls object: NCryptCalls forwards to
 * NCrypt, and TestKspDummy uses g_calls_for_testing instead whenever it is set.
 */
#include "host/ksp_self_test.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/hex_text.h"
#include "core/logger.h"
#include "host/diagnostic_groups.h"

namespace kelvaro {
namespace {

using engine::EncodableList;
using engine::EncodableMap;

constexpr char kSeparator[] = "========================================";
constexpr char kPassed[] = "  \xE2\x9C\x85 ";
constexpr char kFailed[] = "  \xE2\x9D\x8C ";

// Key-level calls drop the provider handle, since NCrypt addresses a key by its own handle;
// FreeKey and FreeProvider both end in NCryptFreeObject.
class NCryptCalls final : public KspCalls {
 public:
  SECURITY_STATUS OpenProvider(NCRYPT_PROV_HANDLE* provider, const wchar_t* name) override {
    return NCryptOpenStorageProvider(provider, name, 0);
  }
  SECURITY_STATUS EnumKeys(NCRYPT_PROV_HANDLE provider, NCryptKeyName** key_name, void** state) override {
    // Passes a null scope and zero flags. The state pointer keeps the position between calls, and
    // the caller frees it once the loop ends.
    return NCryptEnumKeys(provider, nullptr, key_name, state, 0);
  }
  SECURITY_STATUS FreeBuffer(void* buffer) override { return NCryptFreeBuffer(buffer); }
  SECURITY_STATUS OpenKey(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE* key, const wchar_t* name) override {
    return NCryptOpenKey(provider, key, name, 0, 0);
  }
  SECURITY_STATUS GetKeyProperty(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE key, const wchar_t* property, BYTE* output,
                                 DWORD output_size, DWORD* result) override {
    return NCryptGetProperty(key, property, output, output_size, result, 0);
  }
  SECURITY_STATUS SignHash(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE key, BYTE* hash, DWORD hash_size, BYTE* signature,
                           DWORD signature_size, DWORD* result) override {
    return NCryptSignHash(key, nullptr, hash, hash_size, signature, signature_size, result, 0);
  }
  SECURITY_STATUS FreeKey(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE key) override { return NCryptFreeObject(key); }
  SECURITY_STATUS FreeProvider(NCRYPT_PROV_HANDLE provider) override { return NCryptFreeObject(provider); }
};

KspCalls* g_calls_for_testing = nullptr;

std::string Status(SECURITY_STATUS status) {
  // Sixteen bytes hold "0x", eight hex digits and the terminator, e.g. status 5 gives
  // "0x00000005".
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
  return text;
}

// The result lines of one run; they go into the answer, not into the log file.
class ResultLines {
 public:
  void Add(std::string line) { lines_.emplace_back(std::move(line)); }
  EncodableList Take() { return std::move(lines_); }

 private:
  EncodableList lines_;
};

// Steps 3 to 5 on the first key; false when a step failed.
bool TestFirstKey(KspCalls& cng, NCRYPT_PROV_HANDLE provider, const std::wstring& name, ResultLines& lines,
                  EncodableMap& answer) {
  lines.Add("[3/5] Opening first certificate...");
  NCRYPT_KEY_HANDLE key = 0;
  SECURITY_STATUS status = cng.OpenKey(provider, &key, name.c_str());
  // No key was opened, so nothing is freed and steps 4 and 5 are skipped.
  if (status != ERROR_SUCCESS) {
    lines.Add(kFailed + std::string("Failed to open key: ") + Status(status));
    return false;
  }
  lines.Add(kPassed + std::string("Key opened successfully"));

  lines.Add("[4/5] Getting key properties...");
  DWORD size = 0;
  // Queries the size with a null buffer first, then reads the value. A missing or short property
  // adds no line and does not fail the test.
  if (cng.GetKeyProperty(provider, key, L"Length", nullptr, 0, &size) == ERROR_SUCCESS && size > 0) {
    std::vector<BYTE> value(size);
    DWORD read = 0;
    if (cng.GetKeyProperty(provider, key, L"Length", value.data(), size, &read) == ERROR_SUCCESS && read >= 4) {
      DWORD bits = 0;
      std::memcpy(&bits, value.data(), sizeof bits);
      lines.Add(kPassed + std::string("Key Length: ") + std::to_string(bits) + " bits");
      answer["keyLength"] = static_cast<std::int32_t>(bits);
    }
  }

  lines.Add("[5/5] Testing signature generation...");
  BYTE hash[32];
  // Fills the bytes 0, 7, 14 and so on up to 217, so every run signs the same 32 bytes.
  for (int i = 0; i < 32; ++i) hash[i] = static_cast<BYTE>(7 * i);
  bool signed_ok = false;
  DWORD signature_size = 0;
  // The first call has no buffer and only asks for the signature size. The second call signs into
  // a buffer of that size, and written reports how many bytes were filled.
  status = cng.SignHash(provider, key, hash, sizeof hash, nullptr, 0, &signature_size);
  if (status != ERROR_SUCCESS) {
    lines.Add(kFailed + std::string("Failed to get signature size: ") + Status(status));
  } else {
    std::vector<BYTE> signature(signature_size);
    DWORD written = 0;
    status = cng.SignHash(provider, key, hash, sizeof hash, signature.data(), signature_size, &written);
    if (status != ERROR_SUCCESS) {
      lines.Add(kFailed + std::string("Failed to sign hash: ") + Status(status));
    } else {
      signed_ok = true;
      lines.Add(kPassed + std::string("Signature generated: ") + std::to_string(written) + " bytes");
      std::string first;
      // Shows at most 16 bytes, fewer when the signature is shorter, each followed by a space.
      for (DWORD i = 0; i < written && i < 16; ++i) first += HexEncode(&signature[i], 1, true) + " ";
      lines.Add("    First 16 bytes: " + first + "...");
    }
  }
  // Both signing outcomes reach this line, so a key that was opened is freed here.
  cng.FreeKey(provider, key);
  return signed_ok;
}

}  // namespace

EncodableMap RunKspSelfTest(KspCalls& cng) {
  Logger::Info(kSeparator);
  Logger::Info("Testing Veltra KSP with Dummy Data");
  Logger::Info(kSeparator);
  ResultLines lines;
  EncodableMap answer;

  lines.Add("[1/5] Opening Provider 'Veltra KSP'...");
  NCRYPT_PROV_HANDLE provider = 0;
  SECURITY_STATUS status = cng.OpenProvider(&provider, L"Veltra KSP");
  if (status != ERROR_SUCCESS) {
    lines.Add(kFailed + std::string("Failed to open provider: ") + Status(status));
    Logger::Error("NCryptOpenStorageProvider failed: " + Status(status));
    // The answer then has only "success", "error" and "logs"; there is no provider handle to free.
    return {{"success", false}, {"error", "Failed to open KSP provider"}, {"logs", lines.Take()}};
  }
  lines.Add(kPassed + std::string("Provider opened successfully"));
  Logger::Info("Provider opened: " + std::to_string(provider));

  // Starts true; a failed enumeration, an empty list or a failed first key clears it.
  bool success = true;
  lines.Add("[2/5] Enumerating certificates...");
  std::vector<std::wstring> names;
  void* state = nullptr;
  // The loop ends on NTE_NO_MORE_ITEMS as the normal end, on any other status as a failure, or on
  // a null name. Each returned name is copied before its buffer is freed.
  for (;;) {
    NCryptKeyName* key_name = nullptr;
    status = cng.EnumKeys(provider, &key_name, &state);
    if (status == NTE_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) {
      lines.Add(kFailed + std::string("NCryptEnumKeys failed: ") + Status(status));
      success = false;
      break;
    }
    if (key_name == nullptr) break;
    // A key without a name is kept as an empty string, so it still counts and still takes a number
    // in the lines.
    names.emplace_back(key_name->pszName != nullptr ? key_name->pszName : L"");
    lines.Add("  - Certificate " + std::to_string(names.size()) + ": " + WideToUtf8(names.back()));
    cng.FreeBuffer(key_name);
  }
  if (state != nullptr) cng.FreeBuffer(state);

  if (names.empty()) {
    lines.Add(kFailed + std::string("No certificates found"));
    success = false;
  } else {
    lines.Add(kPassed + std::string("Found ") + std::to_string(names.size()) + " certificates");
    EncodableList certificates;
    for (const std::wstring& name : names) certificates.emplace_back(WideToUtf8(name));
    answer["certificates"] = std::move(certificates);
    // TestFirstKey stands left of &&, so it runs even when enumeration already failed, and that
    // earlier failure still keeps success false.
    success = TestFirstKey(cng, provider, names.front(), lines, answer) && success;
  }

  cng.FreeProvider(provider);
  lines.Add("");
  lines.Add(kSeparator);
  lines.Add(success ? "\xE2\x9C\x85 ALL TESTS PASSED!" : "\xE2\x9A\xA0\xEF\xB8\x8F SOME TESTS FAILED");
  lines.Add(kSeparator);
  Logger::Info(std::string("KSP Test completed. Success: ") + (success ? "true" : "false"));
  answer["success"] = success;
  // Set on every path after the provider opened; zero when no key was listed.
  answer["certificateCount"] = static_cast<std::int32_t>(names.size());
  answer["logs"] = lines.Take();
  return answer;
}

void SetKspCallsForTesting(KspCalls* calls) { g_calls_for_testing = calls; }

namespace diagnostics {

void TestKspDummy(HostServices&, const engine::MethodCall&, Reply& reply) {
  NCryptCalls ncrypt;
  // Builds a fresh NCryptCalls on each call and uses it only when no test calls were set.
  reply->Success(RunKspSelfTest(g_calls_for_testing != nullptr ? *g_calls_for_testing : ncrypt));
}

}  // namespace diagnostics
}  // namespace kelvaro
