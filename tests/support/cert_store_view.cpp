#include "support/cert_store_view.h"

#include <windows.h>

#include "core/encoding.h"
#include "support/test_env.h"

namespace kelvaro::test {

nlohmann::json ProbeCertStore(const std::vector<std::string>& thumbprints) {
  // The probe's path comes from the build, a Unix path.
  const std::wstring probe = WindowsPathOfUnix(KELVARO_CERT_STORE_PROBE);
  const std::wstring out = TempFolder() + L"cert_store_probe_" +
                           std::to_wstring(GetCurrentProcessId()) + L".json";
  DeleteFileW(out.c_str());
  std::wstring command = L"\"" + probe + L"\" \"" + out + L"\"";
  for (const auto& t : thumbprints) command += L" " + Utf8ToWide(t);
  if (RunProcess(command) != 0) return nlohmann::json::object();
  const nlohmann::json result = nlohmann::json::parse(ReadFileBytes(out), nullptr, false);
  DeleteFileW(out.c_str());
  return result.is_object() ? result : nlohmann::json::object();
}

}  // namespace kelvaro::test
