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
  std::uint64_t end = size;
  bool end_is_text_end = false;  // true once no zero byte can lie before `end`
  std::uint64_t start = 0;
  int line_feeds = 0;
  std::string chunk;
  for (std::uint64_t position = end; position > 0;) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, position));
    const std::uint64_t offset = position - length;
    if (!read(offset, length, chunk)) return std::nullopt;
    if (!end_is_text_end && chunk.find('\0') != std::string::npos) {
      // The text ends at the file's first zero byte, which may lie further back than this one.
      const auto zero = FirstZero(offset + chunk.find('\0'), read, chunk_size);
      if (!zero) return std::nullopt;
      end = *zero;
      end_is_text_end = true;
      line_feeds = 0;
      position = end;
      continue;
    }
    bool found = false;
    for (std::size_t i = length; i-- > 0;) {
      const std::uint64_t at = offset + i;
      if (at >= end || chunk[i] != '\n') continue;
      if (at == end - 1) continue;  // the line feed that ends the last line
      if (++line_feeds == count) {
        start = at + 1;
        found = true;
        break;
      }
    }
    if (found) break;
    position = offset;
  }
  if (end <= start) return std::string();
  std::string text;
  if (!read(start, static_cast<std::size_t>(end - start), text)) return std::nullopt;
  if (text.back() != '\n') text += '\n';
  return text;
}

}  // namespace kelvaro
