#include "support/child_at_dpi.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/encoding.h"
#include "core/unique_handle.h"
#include "support/test_env.h"

namespace kelvaro::test {
namespace {

constexpr char kStartedVariable[] = "KELVARO_DPI_CHILD_STARTED";

void SetPrefixDpi(DWORD dpi) {
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi, sizeof dpi);
}

}  // namespace

std::optional<std::vector<long>> NumbersFromSelfAtDpi(DWORD dpi, const std::wstring& gtest_filter,
                                                      const std::wstring& result_variable,
                                                      const std::wstring& extra_environment) {
  static int children = 0;
  const std::wstring result = TempFolder() + L"dpi-child-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++children) + L".txt";
  DeleteFileW(result.c_str());
  const std::wstring started_name = L"Local\\KelvaroDpiChildStarted" + std::to_wstring(GetCurrentProcessId());
  const UniqueKernelHandle started(CreateEventW(nullptr, TRUE, FALSE, started_name.c_str()));
  SetPrefixDpi(dpi);
  int exit_code = -1;
  std::thread child([&] {
    exit_code = RunProcess(L"\"" + SelfPath() + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + gtest_filter,
                           extra_environment + L"\n" + result_variable + L"=" + result + L"\n" +
                               Utf8ToWide(kStartedVariable) + L"=" + started_name,
                           120000);
  });
  WaitForSingleObject(started.get(), 60000);
  SetPrefixDpi(96);
  child.join();
  if (exit_code != 0) {
    ADD_FAILURE() << "the child ended with " << exit_code;
    return std::nullopt;
  }
  std::ifstream in(WideToUtf8(result));
  std::vector<long> numbers;
  for (long n = 0; in >> n;) numbers.push_back(n);
  return numbers;
}

void SignalChildStarted() {
  const UniqueKernelHandle started(
      OpenEventW(EVENT_MODIFY_STATE, FALSE, Utf8ToWide(EnvVar(kStartedVariable)).c_str()));
  if (started) SetEvent(started.get());
}

}  // namespace kelvaro::test
