/*
 * Runs the certificate store probe as a separate process, then reads back the JSON file it writes.
 * Any failure (exit code, unreadable output or a missing "own" key) fails the calling test and
 * yields an empty object.
 */
#include "support/cert_store_view.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "core/encoding.h"
#include "support/test_env.h"

namespace kelvaro::test {

nlohmann::json ProbeCertStore(const std::vector<std::string>& thumbprints) {
  // The probe's path comes from the build, a Unix path.
  const std::wstring probe = WindowsPathOfUnix(KELVARO_CERT_STORE_PROBE);
  // The process id in the file name keeps concurrently running test processes from sharing a file.
  const std::wstring out = TempFolder() + L"cert_store_probe_" +
                           std::to_wstring(GetCurrentProcessId()) + L".json";
  // Deleting first ensures a file left by an earlier run cannot pass as this probe's output.
  DeleteFileW(out.c_str());
  std::wstring command = L"\"" + probe + L"\" \"" + out + L"\"";
  for (const auto& t : thumbprints) command += L" " + Utf8ToWide(t);
  const int exit_code = RunProcess(command);
  // Parsing without exceptions: missing or invalid JSON yields a value that is not an object, so
  // the check below catches it.
  const nlohmann::json result = nlohmann::json::parse(ReadFileBytes(out), nullptr, false);
  DeleteFileW(out.c_str());
  // What a failed probe gives must never read as a store without those certificates.
  if (exit_code != 0 || !result.is_object() || !result.contains("own")) {
    // Prefers the probe's own "error" text. Exit code -1 comes from RunProcess when the probe
    // could not start or did not end.
    const std::string why = result.is_object() && result.contains("error") ? result["error"].get<std::string>()
                            : exit_code == -1                              ? "it could not be started or did not end"
                                                                           : "it wrote no view of the store";
    ADD_FAILURE() << "The certificate store probe failed (exit code " << exit_code << "): " << why;
    return nlohmann::json::object();
  }
  return result;
}

}  // namespace kelvaro::test
