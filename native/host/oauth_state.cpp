/*
 * Fills the 16 state bytes from the given source and writes them as lower-case hex text. A failed
 * fill gives no state, so the caller builds no address.
 */
#include "host/oauth_state.h"

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <cstdio>

#include "core/hex_text.h"
#include "core/logger.h"

namespace kelvaro {

bool SystemRandomFill(std::uint8_t* out, std::size_t size) {
  const NTSTATUS status = BCryptGenRandom(nullptr, out, static_cast<ULONG>(size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) {
    char hex[16] = {};
    std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(status));
    Logger::Error(std::string("SystemRandomFill - BCryptGenRandom failed (status=0x") + hex + ")");
    return false;
  }
  return true;
}

std::optional<std::string> MakeOAuthState(const RandomFill& fill) {
  std::array<std::uint8_t, 16> bytes{};
  // An empty function counts as a failed source, just as one that returns false does.
  if (!fill || !fill(bytes.data(), bytes.size())) return std::nullopt;
  return HexEncode(bytes.data(), bytes.size(), false);
}

}  // namespace kelvaro
