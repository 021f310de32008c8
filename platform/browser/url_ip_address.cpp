#include "browser/url_ip_address.h"

#include <vector>

#include "browser/url_percent_encoding.h"

namespace kelvaro::browser {
namespace {

// Any part at or above this is out of range wherever it stands; larger values need not be kept.
constexpr std::uint64_t kOutOfRange = std::uint64_t{1} << 33;

std::vector<std::string_view> SplitOnDots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// One part of an IPv4 address: decimal, octal after a leading "0", hexadecimal after "0x"; "0x"
// alone is zero.
std::optional<std::uint64_t> ParseIpv4Number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char ch : part) {
    const unsigned char c = static_cast<unsigned char>(ch);
    int digit;
    if (radix == 16 && IsAsciiHexDigit(c)) digit = HexValue(c);
    else if (c >= '0' && c <= '9' && c - '0' < radix) digit = c - '0';
    else return std::nullopt;
    value = value * radix + digit;
    if (value >= kOutOfRange) value = kOutOfRange;  // digits may go on; the value is too big already
  }
  return value;
}

}  // namespace

bool EndsInANumber(std::string_view ascii_host) {
  std::vector<std::string_view> parts = SplitOnDots(ascii_host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ParseIpv4Number(last).has_value();
}

std::optional<std::uint32_t> ParseIpv4(std::string_view ascii_host) {
  std::vector<std::string_view> parts = SplitOnDots(ascii_host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();  // one trailing dot is allowed
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto number = ParseIpv4Number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills the bytes the others left: 8 bits after three parts, 32 after none.
  const unsigned remaining_bits = 8 * (5 - static_cast<unsigned>(numbers.size()));
  if (numbers.back() >= (std::uint64_t{1} << remaining_bits)) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string SerializeIpv4(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

std::optional<Ipv6Address> ParseIpv6(std::string_view text) {
  Ipv6Address address{};
  int piece = 0;
  std::optional<int> compress;
  size_t i = 0;
  const auto at = [&](size_t k) -> int { return k < text.size() ? static_cast<unsigned char>(text[k]) : -1; };
  if (at(0) == ':') {
    if (at(1) != ':') return std::nullopt;  // a lone ":" cannot begin an address
    i = 2;
    compress = ++piece;
  }
  while (at(i) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(i) == ':') {
      if (compress) return std::nullopt;  // "::" twice
      ++i;
      compress = ++piece;
      continue;
    }
    int value = 0;
    int length = 0;
    while (length < 4 && at(i) != -1 && IsAsciiHexDigit(static_cast<char32_t>(at(i)))) {
      value = value * 16 + HexValue(static_cast<char32_t>(at(i)));
      ++i;
      ++length;
    }
    if (at(i) == '.') {
      // An IPv4 address in the last two pieces: four decimal parts, no leading zeros.
      if (length == 0) return std::nullopt;
      i -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(i) != -1) {
        if (numbers_seen > 0) {
          if (at(i) == '.' && numbers_seen < 4) ++i;
          else return std::nullopt;
        }
        if (at(i) < '0' || at(i) > '9') return std::nullopt;
        int part = -1;
        while (at(i) >= '0' && at(i) <= '9') {
          const int digit = at(i) - '0';
          if (part == -1) part = digit;
          else if (part == 0) return std::nullopt;
          else part = part * 10 + digit;
          if (part > 255) return std::nullopt;
          ++i;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(i) == ':') {
      ++i;
      if (at(i) == -1) return std::nullopt;  // an address cannot end in a single ":"
    } else if (at(i) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // The pieces after "::" move to the end; the compressed ones in between stay zero.
    int swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string SerializeIpv6(const Ipv6Address& address) {
  // The first of the longest runs of zero pieces, when it is longer than one piece.
  int compress = -1, longest = 1, run_start = -1, run_length = 0;
  for (int i = 0; i < 8; ++i) {
    if (address[i] != 0) {
      if (run_length > longest) compress = run_start, longest = run_length;
      run_start = -1;
      run_length = 0;
    } else {
      if (run_start == -1) run_start = i;
      ++run_length;
    }
  }
  if (run_length > longest) compress = run_start;

  static const char kHex[] = "0123456789abcdef";
  std::string out;
  bool ignore_zero = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string piece;
    unsigned value = address[i];
    do {
      piece.insert(piece.begin(), kHex[value & 15]);
      value >>= 4;
    } while (value != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  return out;
}

}  // namespace kelvaro::browser
