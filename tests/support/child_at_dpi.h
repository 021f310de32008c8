#pragma once
// A test that needs the display at another scale runs part of itself in a child process: the
// same executable, one disabled test of it, started in the display-scale prefix (made by the
// suite's set-up step beside the shared one) after that prefix's DPI (HKCU\Control
// Panel\Desktop "LogPixels", read when a process starts) is set to the one asked for
// (tests/fixtures/run-at-dpi). The shared prefix's DPI never changes, so the programs other tests
// start meanwhile keep theirs. The child has a prefix of its own: its registry, vault and stores
// are not the caller's, and it reaches the caller only through files and loopback addresses.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvaro::test {

// Runs `gtest_filter` of this executable (disabled tests included) at `dpi`, with
// `extra_environment` ("NAME=value" lines) and `result_variable` naming a file for the child to
// write numbers into (whitespace between them): those numbers, or nothing (with a test failure)
// when the child failed, could not run or wrote none.
std::optional<std::vector<long>> NumbersFromSelfAtDpi(DWORD dpi, const std::wstring& gtest_filter,
                                                      const std::wstring& result_variable,
                                                      const std::wstring& extra_environment = L"");

}  // namespace kelvaro::test
