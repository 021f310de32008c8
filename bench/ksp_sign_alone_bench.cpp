// Signatures through "Veltra KSP" in a process that has loaded neither WinHTTP nor COM itself, as
// many callers of a key storage provider are. The bridge brings both with it: what that costs
// shows in the first signature, and in every later one if they went again with the bridge.
// Started by ksp_sign_bench with the key it linked; prints one line of figures.
//
//   ksp_sign_alone_bench --provider PATH --key THUMBPRINT [--rounds N]
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/opened_key.h"
#include "tests/ksp/ksp_client.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Loaded(const wchar_t* name) { return GetModuleHandleW(name) != nullptr; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Looked at before anything else of the process can load them.
  const bool loaded_at_start = Loaded(L"winhttp.dll") || Loaded(L"ole32.dll");
  std::wstring provider_path, key_name;
  int rounds = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring name = argv[i];
    if (name == L"--provider") provider_path = argv[i + 1];
    else if (name == L"--key") key_name = argv[i + 1];
    else if (name == L"--rounds") rounds = std::max(2, _wtoi(argv[i + 1]));
  }
  if (provider_path.empty() || key_name.empty()) {
    fprintf(stderr, "usage: ksp_sign_alone_bench --provider PATH --key THUMBPRINT [--rounds N]\n");
    return 2;
  }
  const kelvaro::bench::OpenedKey opened(provider_path, key_name);
  if (!opened.error().empty()) {
    printf("FAILED: %s\n", opened.error().c_str());
    return 1;
  }
  std::vector<double> samples;
  int failures = 0;
  for (int i = 0; i < rounds; ++i) {
    const std::vector<BYTE> hash = kelvaro::test::HashWith(BCRYPT_SHA256_ALGORITHM, "alone " + std::to_string(i));
    std::vector<BYTE> signature;
    const Clock::time_point start = Clock::now();
    if (kelvaro::test::SignWithKey(opened.table(), opened.provider(), opened.key(), hash, false, &signature) != 0) {
      ++failures;
    }
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  if (failures != 0) {
    printf("FAILED: %d signatures failed\n", failures);
    return 1;
  }
  const double first = samples.front();
  std::vector<double> later(samples.begin() + 1, samples.end());
  std::sort(later.begin(), later.end());
  printf("  in a process that had not loaded WinHTTP or COM itself: first signature %.2f ms, "
         "later ones median %.2f ms%s\n",
         first, later[later.size() / 2],
         loaded_at_start ? " (WinHTTP or COM was loaded at the start: not what this figure is about)" : "");
  return 0;
}
