// What the system adds to one signature: a signature through "Veltra KSP" (size query, bridge
// loaded from the system folder, mappings and token read from the Credential Manager, one HTTPS
// request) against the same raw-signature request made directly to the same loopback service
// with the API client. Reports the median and mean of each and their ratio.
//
// With --soak N it signs N times through the provider instead and reports the process's handle
// count and private bytes before and after (after a warm-up that sets up what the process keeps
// once).
//
// Last, ksp_sign_alone_bench signs in a process of its own that has not loaded WinHTTP or COM.
//
//   ksp_sign_bench --address A --provider PATH --bridge PATH [--rounds N] [--soak N]
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "bench/opened_key.h"
#include "core/encoding.h"
#include "core/unique_handle.h"
#include "core/veltra_api_client.h"
#include "tests/ksp/ksp_client.h"
#include "tests/ksp/ksp_link.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double median_ms = 0;
  double mean_ms = 0;
};

Figures Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  Figures f;
  f.median_ms = samples[samples.size() / 2];
  f.mean_ms = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
  return f;
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct ProcessFigures {
  int handles = 0;
  size_t private_bytes = 0;
  size_t heap_in_use = 0;
};

ProcessFigures MeasureProcess() {
  ProcessFigures f;
  f.handles = kelvaro::test::CountProcessHandles();
  // Private bytes are the committed memory of the process's own (not mapped, not image)
  // regions; Wine's process memory counters leave that figure at 0, so the regions are summed.
  MEMORY_BASIC_INFORMATION region{};
  for (const BYTE* address = nullptr; VirtualQuery(address, &region, sizeof region) == sizeof region;
       address = static_cast<const BYTE*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) f.private_bytes += region.RegionSize;
  }
  f.heap_in_use = kelvaro::test::ProcessHeapInUse();
  return f;
}

// Signs `count` hashes through the provider, each verified with the certificate; the failures.
int SignMany(const NCRYPT_KEY_STORAGE_FUNCTION_TABLE* t, NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key,
             const kelvaro::Bytes& der, int count, int first) {
  int failures = 0;
  const std::vector<std::uint8_t> certificate(der.begin(), der.end());
  for (int i = first; i < first + count; ++i) {
    const std::vector<BYTE> hash = kelvaro::test::HashWith(BCRYPT_SHA256_ALGORITHM, "soak " + std::to_string(i));
    std::vector<BYTE> signature;
    if (kelvaro::test::SignWithKey(t, provider, key, hash, false, &signature) != 0 ||
        !kelvaro::test::VerifiesWithCertificate(certificate, BCRYPT_SHA256_ALGORITHM, hash, signature, false)) {
      ++failures;
    }
  }
  return failures;
}

double BridgeLoadMedianMs(int rounds);

int Soak(const NCRYPT_KEY_STORAGE_FUNCTION_TABLE* t, NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key,
         const kelvaro::Bytes& der, int count) {
  constexpr int kWarmUp = 50;
  int failures = SignMany(t, provider, key, der, kWarmUp, -kWarmUp);
  const ProcessFigures before = MeasureProcess();
  const Clock::time_point start = Clock::now();
  failures += SignMany(t, provider, key, der, count, 0);
  const double seconds = MillisecondsSince(start) / 1000.0;
  const ProcessFigures after = MeasureProcess();
  printf("%d signatures through Veltra KSP and the sign bridge in %.1f s (%.2f ms each), %d failed:\n", count,
         seconds, seconds * 1000.0 / count, failures);
  printf("  handles:       %d before, %d after (%+d)\n", before.handles, after.handles, after.handles - before.handles);
  printf("  private bytes: %zu before, %zu after (%+lld)\n", before.private_bytes, after.private_bytes,
         static_cast<long long>(after.private_bytes) - static_cast<long long>(before.private_bytes));
  printf("  process heap in use: %zu before, %zu after (%+lld)\n", before.heap_in_use, after.heap_in_use,
         static_cast<long long>(after.heap_in_use) - static_cast<long long>(before.heap_in_use));
  // The provider loads and releases the bridge for every signature: what that alone leaves.
  constexpr int kLoads = 200;
  const ProcessFigures loads_before = MeasureProcess();
  BridgeLoadMedianMs(kLoads);
  const ProcessFigures loads_after = MeasureProcess();
  printf("  the bridge loaded and released %d times alone: handles %+d, private bytes %+lld\n", kLoads,
         loads_after.handles - loads_before.handles,
         static_cast<long long>(loads_after.private_bytes) - static_cast<long long>(loads_before.private_bytes));
  return failures == 0 ? 0 : 1;
}

// What loading and releasing the bridge from the system folder costs, as the provider does for
// every signature.
double BridgeLoadMedianMs(int rounds) {
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    const Clock::time_point start = Clock::now();
    HMODULE bridge = LoadLibraryExW(L"veltra_sign_bridge.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (bridge == nullptr) return -1;
    FreeLibrary(bridge);
    samples.push_back(MillisecondsSince(start));
  }
  return Summarise(samples).median_ms;
}

// The signature of the bench made in a process of its own that has not loaded WinHTTP or COM
// (ksp_sign_alone_bench, beside this program), which prints its own line of figures.
bool SignAlone(const std::wstring& provider_path, const std::string& thumbprint, int rounds) {
  wchar_t self[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring program(self, length);
  program = program.substr(0, program.find_last_of(L'\\') + 1) + L"ksp_sign_alone_bench.exe";
  std::wstring command = L"\"" + program + L"\" --provider \"" + provider_path + L"\" --key " +
                         kelvaro::Utf8ToWide(thumbprint) + L" --rounds " + std::to_wstring(rounds);
  // The child writes into this program's own output.
  fflush(stdout);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE h : {startup.hStdOutput, startup.hStdError}) {
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &started)) {
    printf("FAILED: ksp_sign_alone_bench did not start (error %lu)\n", GetLastError());
    return false;
  }
  const kelvaro::UniqueKernelHandle process(started.hProcess);
  const kelvaro::UniqueKernelHandle thread(started.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  return code == 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string address;
  std::wstring provider_path, bridge_path;
  int rounds = 40;
  int soak = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring name = argv[i];
    if (name == L"--address") address = kelvaro::WideToUtf8(argv[i + 1]);
    else if (name == L"--provider") provider_path = argv[i + 1];
    else if (name == L"--bridge") bridge_path = argv[i + 1];
    else if (name == L"--rounds") rounds = std::max(1, _wtoi(argv[i + 1]));
    else if (name == L"--soak") soak = std::max(1, _wtoi(argv[i + 1]));
  }
  if (address.empty() || provider_path.empty() || bridge_path.empty()) {
    fprintf(stderr, "usage: ksp_sign_bench --address A --provider PATH --bridge PATH [--rounds N]\n");
    return 2;
  }
  const std::string token = "kelvaro-test-token";
  const std::string identity = "id-ciudadano";
  kelvaro::test::ScopedLink link({address, token, identity, "ciudadano", bridge_path});
  if (!link.error().empty()) {
    printf("FAILED: %s\n", link.error().c_str());
    return 1;
  }
  const kelvaro::bench::OpenedKey opened(provider_path, kelvaro::Utf8ToWide(link.thumbprint()));
  if (!opened.error().empty()) {
    printf("FAILED: %s\n", opened.error().c_str());
    return 1;
  }
  const NCRYPT_KEY_STORAGE_FUNCTION_TABLE* t = opened.table();
  const NCRYPT_PROV_HANDLE provider = opened.provider();
  const NCRYPT_KEY_HANDLE key = opened.key();

  if (soak > 0) return Soak(t, provider, key, link.certificate(), soak);

  std::vector<double> through_provider, direct;
  int failures = 0;
  // Two warm-up rounds (TLS session, first loads), then the measured ones, the two paths taking
  // turns so that a slow spell of the machine falls on both.
  for (int round = -2; round < rounds; ++round) {
    const std::vector<BYTE> hash = kelvaro::test::HashWith(BCRYPT_SHA256_ALGORITHM, "bench " + std::to_string(round));
    std::vector<BYTE> signature;
    Clock::time_point start = Clock::now();
    if (kelvaro::test::SignWithKey(t, provider, key, hash, false, &signature) != 0) ++failures;
    const double provider_ms = MillisecondsSince(start);

    kelvaro::SignHashRequest request;
    request.sign_identity_id = identity;
    request.digest_value = kelvaro::Base64Encode(kelvaro::Bytes(hash.begin(), hash.end()));
    request.signature_algorithm = "rsa-sha256";
    start = Clock::now();
    kelvaro::VeltraApiClient client(link.BaseUrl(), token);
    if (!client.SignHash(request)) ++failures;
    const double direct_ms = MillisecondsSince(start);
    if (round >= 0) {
      through_provider.push_back(provider_ms);
      direct.push_back(direct_ms);
    }
  }
  if (failures != 0) {
    printf("FAILED: %d signatures failed\n", failures);
    return 1;
  }
  const Figures p = Summarise(through_provider);
  const Figures d = Summarise(direct);
  printf("One RSA-2048 SHA-256 signature, %d rounds against https://%s:8082 (loopback identity service):\n", rounds,
         address.c_str());
  printf("  through Veltra KSP and the sign bridge: median %.2f ms, mean %.2f ms\n", p.median_ms, p.mean_ms);
  printf("  the same request made directly:         median %.2f ms, mean %.2f ms\n", d.median_ms, d.mean_ms);
  printf("  ratio (median): %.2f; the system adds %.2f ms per signature\n", p.median_ms / d.median_ms,
         p.median_ms - d.median_ms);
  printf("  of which loading and releasing the bridge from the system folder: median %.2f ms\n",
         BridgeLoadMedianMs(std::min(rounds, 20)));
  return SignAlone(provider_path, link.thumbprint(), std::min(rounds, 20)) ? 0 : 1;
}
