#pragma once
// How one value larger than a single credential is kept in the vault. Windows refuses a generic
// credential blob above 2560 bytes, so a longer value (a user with many identities, a long
// token) is split:
//   - the key's own entry holds a small manifest: a marker that no text value can start with,
//     a random write id, the value's size, the number of pieces and the slot they are in;
//   - piece i (1-based) is a generic credential of its own named
//     <key target> + "|piece|" + slot ("a" or "b") + "|" + i; its blob is the write id followed
//     by up to 2544 bytes of the value.
// A write puts its pieces in the slot the current manifest does not use, then replaces the
// manifest, then removes the other slot's pieces and any beyond its own count: the earlier value
// stays readable until the new one is complete, and a reader only accepts pieces that carry the
// manifest's write id, so it never joins pieces of two writes. A write that cannot read the
// key's entry (other than finding none) does not know which slot is in use and is refused. The
// store never enumerates the vault for this (pieces are found by name), which keeps every
// operation a few direct calls.
// Two processes writing the same large key at the same moment can leave it unreadable (the read
// fails and says so); they can never leave it holding a mixture of the two values.
// Values up to 2560 bytes keep the plain one-entry form, unless they happen to start with the
// manifest marker, which would make them ambiguous; those take the piece form too.
// Platform-neutral: no Windows calls, so the codec is testable on its own.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/encoding.h"

namespace kelvaro {

// Windows' limit for a generic credential blob (mingw's CRED_MAX_CREDENTIAL_BLOB_SIZE says 512).
inline constexpr size_t kMaxCredentialBlob = 2560;

using PieceWriteId = std::array<std::uint8_t, 16>;
inline constexpr size_t kPieceDataSize = kMaxCredentialBlob - sizeof(PieceWriteId);

struct PieceManifest {
  PieceWriteId write_id{};
  std::uint32_t total_size = 0;
  std::uint32_t piece_count = 0;
  wchar_t slot = L'a';  // 'a' or 'b'
};

// True when the value must be stored in the piece form.
bool NeedsPieces(const Bytes& value);
// Number of pieces a value of this size takes.
std::uint32_t PieceCountFor(size_t size);
// The blob of piece `index` (1-based) of the value: the write id, then its share of the value.
Bytes PieceBlob(const Bytes& value, const PieceWriteId& id, std::uint32_t index);
// Appends the share of the value a piece blob holds; false when the blob is not of that write.
bool AppendPieceData(const Bytes& blob, const PieceWriteId& id, Bytes& value);

Bytes EncodeManifest(const PieceManifest& manifest);
// The manifest a stored entry holds, or nothing when the entry is a plain value. A blob that
// starts with the marker but is not a consistent manifest gives nothing and sets `malformed`.
std::optional<PieceManifest> DecodeManifest(const Bytes& blob, bool& malformed);

std::wstring PieceTargetName(std::wstring_view target, wchar_t slot, std::uint32_t index);
// True for the name of any piece entry, whatever its key: code that lists the vault's entries
// of this system skips these, they are parts of another entry's value.
bool IsPieceTargetName(std::wstring_view name);

}  // namespace kelvaro
