#pragma once
// The start-up log "kl_startup.log": written before anything else of the program is set up, so
// it needs nothing but the Windows API. Each line goes to the debugger output and is appended to
// the file in the first writable of %TEMP%, %LOCALAPPDATA%, %APPDATA%, C:\ProgramData\Veltra and
// C:\Users\Public; when none can be written, the message goes to the event log (source "Kelvaro",
// event 1000). Never fails towards the caller.

#include <windows.h>

#include <string>
#include <string_view>

namespace kelvaro {

inline constexpr size_t kStartupLineLimit = 1023;

void WriteStartupLog(std::string_view message);
// printf-style formats with the message built first (at most kStartupLineLimit bytes).
void WriteStartupLogf(const char* format, ...);

// "[YYYY-MM-DD hh:mm:ss.mmm PID=n] message\r\n", cut to kStartupLineLimit bytes.
std::string FormatStartupLine(const SYSTEMTIME& local_time, DWORD process_id, std::string_view message);

}  // namespace kelvaro
