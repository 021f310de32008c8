#pragma once
// Naming and classification of WinHTTP error numbers, and the millisecond marks of the transport's
// log lines. Free of Windows calls, so it can be tested on its own.

#include <chrono>
#include <cstdint>
#include <string>

namespace kelvaro {

// True for the failures after which another proxy strategy may succeed: name resolution,
// connection, reset and proxy auto-configuration failures. A time-out is not one of them.
bool IsRetryableWinHttpError(std::uint32_t error);

// The fixed name of a WinHTTP error number, else "UNKNOWN(<number>)".
std::string WinHttpErrorName(std::uint32_t error);

// Whole milliseconds of the monotonic clock since `start`, truncated.
std::int64_t ElapsedMs(std::chrono::steady_clock::time_point start);

}  // namespace kelvaro
