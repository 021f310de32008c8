#pragma once
// A shell script of the source tree run from a test under Wine, for what a Windows program cannot
// do in its own prefix (a program on an X screen of its own, or at another DPI, each in a prefix
// of its own). Wine starts the script as a Unix process but hands the test nothing to wait on, so
// the script writes its exit code to a DONE file, whole, when it has finished.

#include <optional>
#include <string>

namespace kelvaro::test {

// Runs `script` (a path under the source tree, KELVARO_SOURCE_DIR) with `arguments` (appended as
// they stand) and the extra "NAME=value" lines of `environment`, and waits until it writes `done`
// (a Unix path). The script's exit code, or nothing (with a test failure that names `log`, where
// the script keeps what Wine said) when it could not start or did not finish in time.
std::optional<int> RunScriptUntilDone(const std::string& script, const std::wstring& arguments,
                                      const std::string& done, const std::wstring& environment,
                                      const std::string& log, unsigned timeout_ms);

}  // namespace kelvaro::test
