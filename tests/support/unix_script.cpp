/*
 * Runs a shell script from the source tree as a detached Unix process through Wine's Z: drive.
 * Such a process gives no exit code to wait on, so the code is read from the `done` file, which
 * the caller polls for and then parses.
 */
#include "support/unix_script.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "core/encoding.h"
#include "support/test_env.h"

namespace kelvaro::test {

std::optional<int> RunScriptUntilDone(const std::string& script, const std::wstring& arguments,
                                      const std::string& done, const std::wstring& environment,
                                      const std::string& log, unsigned timeout_ms) {
  const std::string source = EnvVar("KELVARO_SOURCE_DIR");
  if (source.empty()) {
    ADD_FAILURE() << "KELVARO_SOURCE_DIR is not set: " << script << " cannot run";
    return std::nullopt;
  }
  const std::wstring done_path = WindowsPathOfUnix(done);
  // A done file left over from an earlier run would end the wait at once.
  DeleteFileW(done_path.c_str());
  if (!StartDetached(L"Z:\\bin\\sh " + Utf8ToWide(source + "/" + script) + L" " + arguments, environment)) {
    ADD_FAILURE() << script << " could not be started";
    return std::nullopt;
  }
  if (!WaitUntil([&] { return FileExists(done_path); }, timeout_ms)) {
    ADD_FAILURE() << script << " did not finish within " << timeout_ms / 1000 << " s; see " << log;
    return std::nullopt;
  }
  const std::string code = ReadFileBytes(done_path);
  DeleteFileW(done_path.c_str());
  try {
    // stoi skips leading spaces and stops at a trailing newline, so "0\n" gives 0.
    return std::stoi(code);
  } catch (const std::exception&) {
    ADD_FAILURE() << script << " wrote \"" << code << "\" as its exit code; see " << log;
    return std::nullopt;
  }
}

}  // namespace kelvaro::test
