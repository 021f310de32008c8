#pragma once
// The main window's remembered geometry: the current "section" (a logical size the user
// interface asks for) and, in the current user's registry under "Software\Veltra\Kelvaro\Window",
// the last active section, whether the window was left maximised, and the outer size the user
// gave each section. All sizes are logical pixels (physical pixels divided by DPI/96).
//
// Registry failures are silent: an unreadable value counts as absent, a failed write is
// ignored, and a stored size outside 1..32767 (zero, or a corrupt value that reads as negative)
// counts as absent. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kelvaro {

using SectionSize = std::pair<std::int32_t, std::int32_t>;  // width, height

// The main window's limits: its smallest size in logical pixels, and the pixels of the monitor's
// work area that it leaves free each way at least.
inline constexpr int kMinimumWindowWidth = 400;
inline constexpr int kMinimumWindowHeight = 500;
inline constexpr int kWorkAreaMargin = 40;
// Window sizes travel in 16-bit signed fields of window messages: nothing larger is a size a
// window can have.
inline constexpr std::int32_t kLargestWindowSize = 32767;

// Logical size to physical pixels and back, rounded to the nearest pixel: truncating both ways
// lost a pixel at every start at fractional scales (125 %).
std::int32_t LogicalToPhysical(std::int32_t logical, double scale);
std::int32_t PhysicalToLogical(std::int32_t physical, double scale);

// The process-wide current section, 550 by 680 when the process starts.
void CurrentSection(std::int32_t* width, std::int32_t* height);
void SetCurrentSection(std::int32_t width, std::int32_t height);

std::optional<SectionSize> ReadLastActiveSection();
void WriteLastActiveSection(std::int32_t width, std::int32_t height);

std::optional<SectionSize> ReadSectionSize(std::int32_t sectionWidth, std::int32_t sectionHeight);
// Writes only when both size values are greater than 0.
void WriteSectionSize(std::int32_t sectionWidth, std::int32_t sectionHeight, std::int32_t width,
                      std::int32_t height);

bool ReadMaximized();
void WriteMaximized(bool maximized);

// "Software\Veltra\Kelvaro\Window\Sections\<W>x<H>", the numbers in signed decimal.
std::wstring SectionKeyPath(std::int32_t sectionWidth, std::int32_t sectionHeight);

}  // namespace kelvaro
