/*
 * Runs a filtered part of this test executable in a child process at a chosen DPI through the
 * run-at-dpi script, then collects the numbers the child wrote to a result file. The script
 * receives a done-marker path and a time limit, and RunScriptUntilDone waits for that marker.
 * Every failure (no test data folder, timeout, nonzero exit, no numbers) is reported as a test
 * failure and yields nothing.
 */
#include "support/child_at_dpi.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/encoding.h"
#include "support/test_env.h"
#include "support/unix_script.h"

namespace kelvaro::test {

std::optional<std::vector<long>> NumbersFromSelfAtDpi(DWORD dpi, const std::wstring& gtest_filter,
                                                      const std::wstring& result_variable,
                                                      const std::wstring& extra_environment) {
  const std::string data = EnvVar("KELVARO_TEST_DATA");
  if (data.empty()) {
    ADD_FAILURE() << "KELVARO_TEST_DATA is not set: no display-scale prefix";
    return std::nullopt;
  }
  // Files under the build tree's test data, which both prefixes reach through drive Z:.
  static int children = 0;
  // The process id plus a per-process counter gives each child its own stem, even across repeated
  // calls and parallel test processes.
  const std::string stem =
      data + "/dpi-child-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++children);
  const std::wstring result = WindowsPathOfUnix(stem + ".txt");
  // Removes a stale result so old numbers cannot be read as this child's.
  DeleteFileW(result.c_str());
  const std::string prefix = data + "/wineprefix-dpi";
  // The script stops the child when its time is up (the wait for the prefix included) and then
  // stops the prefix's Wine processes, which takes a moment more.
  constexpr unsigned kChildSeconds = 180;
  // Script arguments, in order: the DPI, the prefix, the done-marker path, the time limit in
  // seconds, the quoted path of this executable, then the gtest flags.
  const std::wstring arguments = std::to_wstring(dpi) + L" " + Utf8ToWide(prefix + " " + stem + ".done") + L" " +
                                 std::to_wstring(kChildSeconds) + L" \"" + SelfPath() +
                                 L"\" --gtest_also_run_disabled_tests --gtest_filter=" + gtest_filter;
  // The 30 extra seconds, in milliseconds, leave the script time to stop the prefix's Wine
  // processes after its own timeout.
  const auto exit_code = RunScriptUntilDone("tests/fixtures/run-at-dpi", arguments, stem + ".done",
                                            extra_environment + L"\n" + result_variable + L"=" + result,
                                            prefix + ".log", (kChildSeconds + 30) * 1000);
  if (!exit_code) return std::nullopt;
  // 124 is the exit code the script gives when it stopped the child at its time limit.
  if (*exit_code == 124) {
    ADD_FAILURE() << "the child at " << dpi << " dpi did not end within " << kChildSeconds << " s and was stopped; see "
                  << prefix << ".log";
    return std::nullopt;
  }
  if (*exit_code != 0) {
    ADD_FAILURE() << "the child at " << dpi << " dpi ended with " << *exit_code << "; see " << prefix << ".log";
    return std::nullopt;
  }
  std::vector<long> numbers;
  {
    std::ifstream in(WideToUtf8(result));
    // Reads whitespace-separated numbers until the first token that is not a number.
    for (long n = 0; in >> n;) numbers.push_back(n);
  }
  DeleteFileW(result.c_str());
  if (numbers.empty()) {
    ADD_FAILURE() << "the child at " << dpi << " dpi wrote no numbers";
    return std::nullopt;
  }
  return numbers;
}

}  // namespace kelvaro::test
