#pragma once
// A test that needs the display at another scale runs part of itself in a child process: the
// same executable, one disabled test of it, started while the prefix's DPI (HKCU\Control
// Panel\Desktop "LogPixels", read when a process starts) is the one asked for. The DPI is put
// back to 96 once the child says it has started, or after a minute. Tests that use it take the
// display_dpi lock.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvaro::test {

// Runs `gtest_filter` of this executable (disabled tests included) at `dpi`, with
// `extra_environment` ("NAME=value" lines) and `result_variable` naming a file for the child to
// write numbers into (whitespace between them): those numbers, or nothing (with a test failure)
// when the child failed or could not run.
std::optional<std::vector<long>> NumbersFromSelfAtDpi(DWORD dpi, const std::wstring& gtest_filter,
                                                      const std::wstring& result_variable,
                                                      const std::wstring& extra_environment = L"");
// In the child: its windows exist, so the prefix's DPI can go back.
void SignalChildStarted();

}  // namespace kelvaro::test
