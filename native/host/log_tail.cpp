#include "host/log_tail.h"

#include <algorithm>

namespace kelvaro {
namespace {

// Offset of the first zero byte before `limit`, or `limit` when there is none.
std::optional<std::uint64_t> FirstZero(std::uint64_t limit, const ReadAt& read, std::size_t chunk_size) {
  std::string chunk;
  for (std::uint64_t offset = 0; offset < limit; offset += chunk.size()) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, limit - offset));
    if (!read(offset, length, chunk)) return std::nullopt;
    const std::size_t zero = chunk.find('\0');
    if (zero != std::string::npos) return offset + zero;
  }
  return limit;
}

}  // namespace

std::optional<std::string> LastLines(std::uint64_t size, int count, const ReadAt& read, std::size_t chunk_size) {
  if (count <= 0 || size == 0) return std::string();
  // The text ends at the file's first zero byte, wherever it lies: looking for it reads the file
  // through once, a chunk at a time, without keeping it.
  const std::optional<std::uint64_t> end = FirstZero(size, read, chunk_size);
  if (!end) return std::nullopt;
  std::uint64_t start = 0;
  int line_feeds = 0;
  std::string chunk;
  for (std::uint64_t position = *end; position > 0;) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, position));
    const std::uint64_t offset = position - length;
    if (!read(offset, length, chunk)) return std::nullopt;
    bool found = false;
    for (std::size_t i = length; i-- > 0;) {
      const std::uint64_t at = offset + i;
      if (chunk[i] != '\n') continue;
      if (at == *end - 1) continue;  // the line feed that ends the last line
      if (++line_feeds == count) {
        start = at + 1;
        found = true;
        break;
      }
    }
    if (found) break;
    position = offset;
  }
  if (*end <= start) return std::string();
  std::string text;
  if (!read(start, static_cast<std::size_t>(*end - start), text)) return std::nullopt;
  if (text.back() != '\n') text += '\n';
  return text;
}

}  // namespace kelvaro
