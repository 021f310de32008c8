// The main of every test executable. Each test process gets a temporary folder of its own, so
// its "veltra_windows.log" is its own: Wine can lose lines when several processes append to one
// file, and tests read their log lines back. Child processes that a test starts inherit it.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>

namespace {

constexpr wchar_t kMarker[] = L"KELVARO_TEST_TEMP";

std::wstring PrivateTempFolder() {
  wchar_t base[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, base);
  return std::wstring(base) + L"kelvaro-test-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
}

}  // namespace

int main(int argc, char** argv) {
  // Under Wine the first thread of a process that ends makes glibc load its unwinder (libgcc_s)
  // under the dynamic loader's lock. When that first end comes while the process exits, Wine
  // stops the thread inside the load, and the exit, after every test passed, waits for the lock
  // until the wineserver kills the process (code 137); the same stop is the likely source of
  // ld.so's check that fails at exit now and then ("Inconsistency detected by ld.so: dl-fini.c",
  // code 127). So one thread ends here, before anything else runs.
  std::thread([] {}).join();
  std::wstring created;
  if (GetEnvironmentVariableW(kMarker, nullptr, 0) == 0) {
    created = PrivateTempFolder();
    CreateDirectoryW(created.c_str(), nullptr);
    SetEnvironmentVariableW(L"TMP", created.c_str());
    SetEnvironmentVariableW(L"TEMP", created.c_str());
    SetEnvironmentVariableW(kMarker, created.c_str());
  }
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (!created.empty() && result == 0) {
    std::error_code ignored;
    std::filesystem::remove_all(created, ignored);
  }
  return result;
}
