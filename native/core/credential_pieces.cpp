/*
 * Splits a credential value into numbered pieces and joins them back. A manifest records a marker,
 * a write id, the total size, the piece count and a slot letter, 'a' or 'b'. Each piece blob is
 * the write id followed by one slice of the value, under a name built from the target, the slot
 * and a 1-based index. A reader decodes the manifest, then appends pieces 1 to piece_count in
 * order, and refuses any blob whose prefix is another write id.
 */
#include "core/credential_pieces.h"

#include <algorithm>

namespace kelvaro {
namespace {

// 0xFF never begins UTF-8 text, so no catalogue value looks like a manifest.
constexpr std::uint8_t kMarker[8] = {0xFF, 'K', 'V', 'P', 'I', 'E', 'C', 'E'};
// Marker, write id, total size, piece count, then one byte for the slot.
constexpr size_t kManifestSize = sizeof kMarker + sizeof(PieceWriteId) + 4 + 4 + 1;
constexpr std::wstring_view kPieceTag = L"|piece|";

// Little-endian: the lowest byte is written first, and GetUint32 reads it back in the same order.
void PutUint32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t GetUint32(const Bytes& in, size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | in[at + i];
  return v;
}

bool StartsWithMarker(const Bytes& blob) {
  return blob.size() >= sizeof kMarker && std::equal(std::begin(kMarker), std::end(kMarker), blob.begin());
}

bool IsSlot(wchar_t c) { return c == L'a' || c == L'b'; }

}  // namespace

// A small value that happens to start with the marker is also split, so that reading it back never
// takes it for a manifest.
bool NeedsPieces(const Bytes& value) { return value.size() > kMaxCredentialBlob || StartsWithMarker(value); }

// Rounds up. One byte more than two full pieces gives 3; a size of 0 gives 0.
std::uint32_t PieceCountFor(size_t size) {
  return static_cast<std::uint32_t>((size + kPieceDataSize - 1) / kPieceDataSize);
}

// Index 0, or an index past the last slice, yields only the id prefix.
Bytes PieceBlob(const Bytes& value, const PieceWriteId& id, std::uint32_t index) {
  Bytes blob(id.begin(), id.end());
  const size_t begin = static_cast<size_t>(index - 1) * kPieceDataSize;
  if (index == 0 || begin >= value.size()) return blob;
  const size_t end = std::min(value.size(), begin + kPieceDataSize);
  blob.insert(blob.end(), value.begin() + static_cast<std::ptrdiff_t>(begin),
              value.begin() + static_cast<std::ptrdiff_t>(end));
  return blob;
}

bool AppendPieceData(const Bytes& blob, const PieceWriteId& id, Bytes& value) {
  // The blob must hold at least one data byte after the id.
  if (blob.size() <= id.size() || blob.size() > kMaxCredentialBlob || !std::equal(id.begin(), id.end(), blob.begin())) {
    return false;
  }
  value.insert(value.end(), blob.begin() + static_cast<std::ptrdiff_t>(id.size()), blob.end());
  return true;
}

Bytes EncodeManifest(const PieceManifest& manifest) {
  Bytes out;
  out.reserve(kManifestSize);
  for (const std::uint8_t b : kMarker) out.push_back(b);
  for (const std::uint8_t b : manifest.write_id) out.push_back(b);
  PutUint32(out, manifest.total_size);
  PutUint32(out, manifest.piece_count);
  out.push_back(static_cast<std::uint8_t>(manifest.slot));
  return out;
}

// A blob without the marker is a plain value, so malformed stays false. A marked blob of the wrong
// size, or one with inconsistent fields, is malformed.
std::optional<PieceManifest> DecodeManifest(const Bytes& blob, bool& malformed) {
  malformed = false;
  if (!StartsWithMarker(blob)) return std::nullopt;
  if (blob.size() == kManifestSize) {
    PieceManifest manifest;
    std::copy_n(blob.begin() + sizeof kMarker, manifest.write_id.size(), manifest.write_id.begin());
    const size_t at = sizeof kMarker + manifest.write_id.size();
    manifest.total_size = GetUint32(blob, at);
    manifest.piece_count = GetUint32(blob, at + 4);
    manifest.slot = static_cast<wchar_t>(blob[at + 8]);
    if (manifest.total_size > 0 && manifest.piece_count == PieceCountFor(manifest.total_size) &&
        IsSlot(manifest.slot)) {
      return manifest;
    }
  }
  malformed = true;
  return std::nullopt;
}

std::wstring PieceTargetName(std::wstring_view target, wchar_t slot, std::uint32_t index) {
  std::wstring name(target);
  name += kPieceTag;
  name += slot;
  name += L'|';
  name += std::to_wstring(index);
  return name;
}

// The suffix after the last tag must be a slot, '|', then 1 to 10 digits, as in "a|3".
bool IsPieceTargetName(std::wstring_view name) {
  const size_t tag = name.rfind(kPieceTag);
  if (tag == std::wstring_view::npos) return false;
  const std::wstring_view rest = name.substr(tag + kPieceTag.size());
  return rest.size() >= 3 && rest.size() <= 12 && IsSlot(rest[0]) && rest[1] == L'|' &&
         std::all_of(rest.begin() + 2, rest.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

}  // namespace kelvaro
