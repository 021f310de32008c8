#pragma once
// The "state" of an authorization address: 16 bytes from a cryptographically secure source as
// 32 lower-case hexadecimal digits, new for every address. The sign-in window accepts a
// redirect only when it carries the same value back, so the value must be unpredictable: when
// the source fails there is no state, and no address is built.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kelvaro {

// Fills `size` bytes at `out`; false when the source failed.
using RandomFill = std::function<bool(std::uint8_t* out, std::size_t size)>;

// The operating system's preferred generator; a failure is logged with its status.
bool SystemRandomFill(std::uint8_t* out, std::size_t size);

std::optional<std::string> MakeOAuthState(const RandomFill& fill = SystemRandomFill);

}  // namespace kelvaro
