#pragma once
// The last lines of a log that is only ever appended to and can be large: it is never held
// whole. Platform-neutral; the caller reads the bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kelvaro {

// Reads exactly `length` bytes at `offset` into `out`; false when it cannot.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t length, std::string& out)>;

// The last `count` lines of a file of `size` bytes, each followed by a line feed, exactly as if
// the whole file were read: its text ends at its first zero byte; it is split at line feeds (a
// carriage return before one stays with its line), and text after the last line feed is a last
// line when not empty. Empty for a count of 0 or less; absent when a read fails. The file is read
// a chunk at a time: once forward for its first zero byte, then backwards from there for the lines.
std::optional<std::string> LastLines(std::uint64_t size, int count, const ReadAt& read,
                                     std::size_t chunk_size = 64 * 1024);

}  // namespace kelvaro
