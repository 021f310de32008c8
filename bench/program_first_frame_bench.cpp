// Time from starting Kelvaro.exe to its first frame: the main window becomes visible only once
// the user-interface module has drawn one. Each round starts the program, waits for its visible
// main window and ends it; the median and the extremes are printed.
//   program_first_frame_bench --program <Kelvaro.exe> [--rounds N]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/process_windows.h"

int wmain(int argc, wchar_t** argv) {
  std::wstring program;
  int rounds = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (wcscmp(argv[i], L"--program") == 0) program = argv[i + 1];
    if (wcscmp(argv[i], L"--rounds") == 0) rounds = _wtoi(argv[i + 1]);
  }
  if (program.empty() || rounds < 1) {
    std::fprintf(stderr, "usage: program_first_frame_bench --program <Kelvaro.exe> [--rounds N]\n");
    return 2;
  }
  const std::wstring folder = program.substr(0, program.find_last_of(L'\\'));
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    std::wstring command = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &info)) {
      std::fprintf(stderr, "cannot start the program (error %lu)\n", GetLastError());
      return 1;
    }
    bool visible = false;
    double elapsed = 0;
    for (;;) {
      visible = kelvaro::test::FindProcessWindow(info.dwProcessId, L"RUNNER_WIN32_WINDOW", true) != nullptr;
      QueryPerformanceCounter(&now);
      elapsed = 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
      if (visible || elapsed > 30000 || WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0) break;
      Sleep(1);
    }
    // Ended as the program ends itself (its message loop's quit, then its shutdown), not killed: a
    // killed program leaves its COM apartment behind, and the next start's CoInitializeEx then
    // waits seconds for it under Wine.
    PostThreadMessageW(info.dwThreadId, WM_QUIT, 0, 0);
    if (WaitForSingleObject(info.hProcess, 10000) != WAIT_OBJECT_0) {
      TerminateProcess(info.hProcess, 0);
      WaitForSingleObject(info.hProcess, 10000);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    if (!visible) {
      std::fprintf(stderr, "round %d: no first frame\n", round + 1);
      return 1;
    }
    times.push_back(elapsed);
    std::printf("round %2d: %7.1f ms\n", round + 1, elapsed);
  }
  std::sort(times.begin(), times.end());
  const double median = times.size() % 2 == 1 ? times[times.size() / 2]
                                               : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
  std::printf("first frame after start: median %.1f ms, fastest %.1f ms, slowest %.1f ms (%zu starts)\n", median,
              times.front(), times.back(), times.size());
  return 0;
}
