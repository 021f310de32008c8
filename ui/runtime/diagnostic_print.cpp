#include "runtime/diagnostic_print.h"

#include <windows.h>

#include <string>

#include "core/encoding.h"

namespace kelvaro::ui {

void Print(std::string_view line) {
  // UTF-8 bytes, as the program's log sends its lines, so one reader sees both alike.
  std::string bytes(line);
  bytes += '\n';
  OutputDebugStringA(bytes.c_str());
  // Only a real console: output redirected to a file or pipe belongs to whoever redirected it.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) {
    const std::wstring text = Utf8ToWide(bytes);
    DWORD written = 0;
    WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
}

}  // namespace kelvaro::ui
