/*
 * Turns EncodableValue trees into a tagged byte format and back. Each value starts with a kind
 * byte; numbers follow in little-endian order, and text, bytes, lists and maps carry a 4-byte
 * count first. ValueReader walks the input with a position and takes bytes only through Take, so
 * it cannot read past the end. It recurses through ReadAt with a depth limit and keeps the first
 * failure together with its offset.
 */
#include "engine/standard_codec.h"

#include <cstring>

namespace kelvaro::engine {
namespace {

// The tag written before every value; ReadAt refuses any other tag byte.
enum Kind : std::uint8_t {
  kNull = 0, kTrue = 1, kFalse = 2, kInt32 = 3, kInt64 = 4, kDouble = 5,
  kText = 6, kBytes = 7, kList = 8, kMap = 9,
};

void PutLittleEndian(std::uint64_t v, int n, EncodableBytes& out) {
  // Lowest byte first: 0x01020304 with n 4 yields 04 03 02 01.
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t GetLittleEndian(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

void PutSize(std::size_t n, EncodableBytes& out) { PutLittleEndian(n, 4, out); }

void PutText(const std::string& text, EncodableBytes& out) {
  out.push_back(kText);
  PutSize(text.size(), out);
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

void EncodeValue(const EncodableValue& value, EncodableBytes& out) {
  if (value.IsNull()) {
    out.push_back(kNull);
  } else if (const auto* b = value.As<bool>()) {
    out.push_back(*b ? kTrue : kFalse);
  } else if (const auto* i = value.As<std::int32_t>()) {
    out.push_back(kInt32);
    PutLittleEndian(static_cast<std::uint32_t>(*i), 4, out);
  } else if (const auto* l = value.As<std::int64_t>()) {
    out.push_back(kInt64);
    PutLittleEndian(static_cast<std::uint64_t>(*l), 8, out);
  } else if (const auto* d = value.As<double>()) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, d, sizeof bits);
    out.push_back(kDouble);
    PutLittleEndian(bits, 8, out);
  } else if (const auto* s = value.As<std::string>()) {
    PutText(*s, out);
  } else if (const auto* bytes = value.As<EncodableBytes>()) {
    out.push_back(kBytes);
    PutSize(bytes->size(), out);
    out.insert(out.end(), bytes->begin(), bytes->end());
  } else if (const auto* list = value.As<EncodableList>()) {
    out.push_back(kList);
    PutSize(list->size(), out);
    for (const auto& item : *list) EncodeValue(item, out);
  } else if (const auto* map = value.As<EncodableMap>()) {
    out.push_back(kMap);
    PutSize(map->size(), out);
    // Map keys are always written as text values, which is what ReadAt requires of a key.
    for (const auto& [key, item] : *map) {
      PutText(key, out);
      EncodeValue(item, out);
    }
  }
}

EncodableBytes EncodeValue(const EncodableValue& value) {
  EncodableBytes out;
  EncodeValue(value, out);
  return out;
}

bool ValueReader::Fail(std::string reason) {
  // Only the first failure is kept, so outer levels that give up afterwards do not overwrite the
  // reason and offset.
  if (error_.empty()) error_ = std::move(reason) + " at offset " + std::to_string(pos_);
  return false;
}

bool ValueReader::Take(std::size_t n, const std::uint8_t** bytes) {
  // Written as n > size_ - pos_ rather than pos_ + n > size_, so a huge n cannot wrap around; pos_
  // never exceeds size_.
  if (n > size_ - pos_) return Fail("value runs past the end of the input");
  *bytes = data_ + pos_;
  pos_ += n;
  return true;
}

bool ValueReader::ReadU32(std::uint32_t* v) {
  const std::uint8_t* p = nullptr;
  if (!Take(4, &p)) return false;
  *v = static_cast<std::uint32_t>(GetLittleEndian(p, 4));
  return true;
}

std::optional<EncodableValue> ValueReader::Read() { return ReadAt(0); }

std::optional<EncodableValue> ValueReader::ReadAt(int depth) {
  if (depth > kMaxDepth) {
    Fail("values nested too deeply");
    return std::nullopt;
  }
  const std::uint8_t* p = nullptr;
  if (!Take(1, &p)) return std::nullopt;
  const std::uint8_t kind = *p;
  switch (kind) {
    case kNull: return EncodableValue();
    case kTrue: return EncodableValue(true);
    case kFalse: return EncodableValue(false);
    case kInt32:
      if (!Take(4, &p)) return std::nullopt;
      // The cast pair restores the sign: bytes FF FF FF FF read back as -1.
      return EncodableValue(static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLittleEndian(p, 4))));
    case kInt64:
      if (!Take(8, &p)) return std::nullopt;
      return EncodableValue(static_cast<std::int64_t>(GetLittleEndian(p, 8)));
    case kDouble: {
      if (!Take(8, &p)) return std::nullopt;
      const std::uint64_t bits = GetLittleEndian(p, 8);
      double d = 0;
      std::memcpy(&d, &bits, sizeof d);
      return EncodableValue(d);
    }
    case kText:
    case kBytes: {
      std::uint32_t n = 0;
      if (!ReadU32(&n) || !Take(n, &p)) return std::nullopt;
      if (kind == kBytes) return EncodableValue(EncodableBytes(p, p + n));
      std::string text(reinterpret_cast<const char*>(p), n);
      if (!IsWellFormedUtf8(text)) {
        // Moves back to the start of the text so the offset in the error points at the bad text,
        // not past it.
        pos_ -= n;
        Fail("text is not well-formed UTF-8");
        return std::nullopt;
      }
      return EncodableValue(std::move(text));
    }
    case kList: {
      std::uint32_t n = 0;
      if (!ReadU32(&n)) return std::nullopt;
      // Every value takes at least one byte: a count beyond what is left is refused before
      // anything is allocated for it.
      if (n > size_ - pos_) {
        Fail("list count exceeds the input");
        return std::nullopt;
      }
      EncodableList list;
      list.reserve(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        auto item = ReadAt(depth + 1);
        if (!item) return std::nullopt;
        list.push_back(std::move(*item));
      }
      return EncodableValue(std::move(list));
    }
    case kMap: {
      std::uint32_t n = 0;
      if (!ReadU32(&n)) return std::nullopt;
      // Each entry needs at least a key byte and a value byte, so a count above half the remaining
      // bytes cannot fit and is refused before any entry is decoded.
      if (n > (size_ - pos_) / 2) {
        Fail("map count exceeds the input");
        return std::nullopt;
      }
      EncodableMap map;
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t key_at = pos_;
        auto key = ReadAt(depth + 1);
        if (!key) return std::nullopt;
        const auto* text = key->As<std::string>();
        if (text == nullptr) {
          // Rewinds to where the key began so the error offset names the offending key; the
          // repeated-key case below does the same.
          pos_ = key_at;
          Fail("map key is not text");
          return std::nullopt;
        }
        auto item = ReadAt(depth + 1);
        if (!item) return std::nullopt;
        // emplace fails on a key already present, so a repeated key refuses the whole map instead
        // of letting one entry win.
        if (!map.emplace(*text, std::move(*item)).second) {
          pos_ = key_at;
          Fail("map key repeated");
          return std::nullopt;
        }
      }
      return EncodableValue(std::move(map));
    }
    default:
      // Steps back over the tag so the error offset points at the unknown kind byte.
      --pos_;
      Fail("unknown value kind " + std::to_string(kind));
      return std::nullopt;
  }
}

std::optional<EncodableValue> DecodeValue(const std::uint8_t* data, std::size_t size,
                                          std::string* error) {
  ValueReader reader(data, size);
  auto value = reader.Read();
  // A value followed by more bytes is refused with its own reason, since the reader itself saw no
  // failure.
  if (value && !reader.AtEnd()) {
    if (error) *error = "bytes left over after the value";
    return std::nullopt;
  }
  if (!value && error) *error = reader.error();
  return value;
}

std::optional<EncodableValue> DecodeValue(const EncodableBytes& bytes, std::string* error) {
  return DecodeValue(bytes.data(), bytes.size(), error);
}

// Accepts only shortest-form UTF-8, with no surrogates and no code points above U+10FFFF. lo and
// hi narrow the range allowed for the first continuation byte after lead bytes where those forms
// would start.
bool IsWellFormedUtf8(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) lo = 0xA0;         // overlong
      if (c == 0xED) hi = 0x9F;         // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;         // overlong
      if (c == 0xF4) hi = 0x8F;         // past U+10FFFF
    } else {
      return false;
    }
    // There must be extra bytes after the lead: with lead C3 at i and n - i == 1, the sequence is
    // cut short and refused.
    if (n - i <= static_cast<std::size_t>(extra)) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (int k = 2; k <= extra; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    }
    // For bytes C3 A9, extra is 1 and A9 lies within 80 to BF, so i advances by 2 to the next
    // character.
    i += extra + 1;
  }
  return true;
}

}  // namespace kelvaro::engine
