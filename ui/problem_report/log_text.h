#pragma once
// The text of a log file as the problem report attaches it: UTF-8 decoded with replacement,
// kept to its last 512,000 UTF-16 code units from a line start, and the end of a large file
// chosen so that reading only that end gives the same text as reading the whole file.
// Platform-neutral.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro::problem_report {

// A log text longer than this (in UTF-16 code units) is shortened to its end.
inline constexpr std::size_t kMaxLogUnits = 512000;
// What stands before a shortened text.
inline constexpr std::u16string_view kTruncatedPrefix = u"[...truncado...]\n";

// UTF-8 to UTF-16; every ill-formed sequence becomes one U+FFFD per maximal ill-formed part, so
// decoding never fails.
std::u16string DecodeUtf8(std::string_view bytes);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string EncodeUtf8(std::u16string_view text);

// Longer than kMaxLogUnits: the last kMaxLogUnits units, without everything up to and including
// their first line feed (nothing when they hold none), after kTruncatedPrefix. Else unchanged.
std::u16string ShortenLogText(std::u16string text);

// How many bytes of a file's end are enough: they decode to more than kMaxLogUnits units after
// their first few bytes, which are all that can decode differently from the whole file.
inline constexpr std::uint64_t kLogTailBytes = 3 * (kMaxLogUnits + 1) + 3;

// The attached text of a file of `file_size` bytes of which `tail` is the end (the whole file
// when it is at most kLogTailBytes long): the same as ShortenLogText(DecodeUtf8(whole file)).
std::u16string LogTextFromTail(std::string_view tail, std::uint64_t file_size);

// The folder of the two log files: TEMP when set and not empty, else TMP, else USERPROFILE with
// "\AppData\Local\Temp"; none when all three are unset or empty. `variable` gives a variable's
// value (empty when unset).
std::optional<std::string> LogFolder(const std::function<std::string(const char*)>& variable);

// The files attached, in this order.
inline constexpr const char* kLogFileNames[] = {"veltra_ksp_debug.log", "veltra_windows.log"};

}  // namespace kelvaro::problem_report
