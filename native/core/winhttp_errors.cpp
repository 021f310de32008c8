/*
 * Gives the request loop its retry decision and readable names for WinHTTP error codes, and
 * measures elapsed milliseconds for timing logs.
 */
#include "core/winhttp_errors.h"

namespace kelvaro {

// Only name resolution, connection and proxy auto-configuration failures are retryable, since
// another proxy route may get past them. TLS errors, timeouts and 0 (an answer with a status other
// than 200) end the loop.
bool IsRetryableWinHttpError(std::uint32_t error) {
  switch (error) {
    case 12007:  // name not resolved
    case 12029:  // cannot connect
    case 12030:  // connection error
    case 12031:  // connection reset
    case 12166:  // bad proxy auto-configuration script
    case 12167:  // script could not be downloaded
    case 12180:  // automatic detection failed
      return true;
    default:
      return false;
  }
}

std::string WinHttpErrorName(std::uint32_t error) {
  switch (error) {
    case 12001: return "OUT_OF_HANDLES";
    case 12002: return "TIMEOUT";
    case 12004: return "INTERNAL_ERROR";
    case 12005: return "INVALID_URL";
    case 12006: return "UNRECOGNIZED_SCHEME";
    case 12007: return "NAME_NOT_RESOLVED (DNS failure)";
    case 12009: return "INVALID_OPTION";
    case 12029: return "CANNOT_CONNECT";
    case 12030: return "CONNECTION_ERROR";
    case 12031: return "CONNECTION_RESET";
    case 12032: return "FORCE_RETRY";
    case 12038: return "SECURE_FAILURE (SSL/TLS error)";
    case 12044: return "CLIENT_AUTH_CERT_NEEDED";
    case 12045: return "INVALID_CA";
    case 12166: return "BAD_AUTO_PROXY_SCRIPT (PAC script error)";
    case 12167: return "UNABLE_TO_DOWNLOAD_SCRIPT (PAC download failed)";
    case 12175: return "SECURE_CHANNEL_ERROR";
    case 12180: return "AUTODETECTION_FAILED (WPAD not found)";
    default: return "UNKNOWN(" + std::to_string(error) + ")";
  }
}

// Integer division truncates, so 1,999,999 ns reports 1 ms.
std::int64_t ElapsedMs(std::chrono::steady_clock::time_point start) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  return ns / 1000000;
}

}  // namespace kelvaro
