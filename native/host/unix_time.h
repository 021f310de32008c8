#pragma once
// The system clock as the stored token expiry counts it: seconds since 1970-01-01 00:00 UTC.

#include <windows.h>

#include <cstdint>

namespace kelvaro {

// 100-nanosecond ticks since 1970-01-01 00:00 UTC.
inline std::int64_t UnixTicksNow() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const std::int64_t ticks = (static_cast<std::int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return ticks - 116444736000000000LL;  // 1601-01-01 to 1970-01-01
}

inline constexpr std::int64_t kTicksPerSecond = 10000000;

// Whole seconds, truncated.
inline std::int64_t UnixSecondsNow() { return UnixTicksNow() / kTicksPerSecond; }

}  // namespace kelvaro
