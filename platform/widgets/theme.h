#pragma once
// Colours and text styles the screens share, so every page looks like one program.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kelvaro::widgets {

// 0xAARRGGBB, as GDI+ takes colours.
using Color = std::uint32_t;

namespace colors {
constexpr Color kTransparent = 0x00000000;
constexpr Color kWhite = 0xFFFFFFFF;
constexpr Color kBackground = 0xFFFFFFFF;
constexpr Color kCard = 0xFFFFFFFF;
constexpr Color kCardBorder = 0xFFE1E5EA;
constexpr Color kText = 0xFF1F2933;
constexpr Color kTextMuted = 0xFF6B7785;
constexpr Color kAccent = 0xFF1565C0;       // links, text buttons, focus
constexpr Color kAccentLight = 0xFFE3EEFB;  // hover of flat elements
constexpr Color kFocusRing = 0xFF8AB2E0;    // the keyboard's focus: the accent, half lighter
constexpr Color kSuccess = 0xFF2E9D4F;      // an active session
constexpr Color kInactive = 0xFFB0B8C1;     // an inactive session
constexpr Color kWarning = 0xFFC62828;      // destructive actions
constexpr Color kError = 0xFFC62828;
constexpr Color kDivider = 0xFFE1E5EA;
constexpr Color kScrim = 0x66000000;        // the dimmed page under a dialog
constexpr Color kNotice = 0xFF323A45;
constexpr Color kFieldBorder = 0xFFB8C2CC;
constexpr Color kSelection = 0xFFB6D4F5;
constexpr Color kPlaceholder = 0xFF9AA5B1;
constexpr Color kDisabled = 0xFFCFD6DD;
}  // namespace colors

// Lighter (amount > 0) or darker (amount < 0) shade of a colour: hover and focus of the coloured
// controls.
inline Color Shade(Color c, float amount) {
  auto channel = [&](int shift) {
    const float v = static_cast<float>((c >> shift) & 0xFF);
    const float out = amount > 0 ? v + (255 - v) * amount : v * (1 + amount);
    return static_cast<Color>(std::lround(std::clamp(out, 0.0f, 255.0f))) << shift;
  };
  return (c & 0xFF000000) | channel(16) | channel(8) | channel(0);
}

enum class FontWeight { kRegular, kBold };

struct TextStyle {
  float size = 14;  // logical pixels (the em height)
  FontWeight weight = FontWeight::kRegular;
  Color color = colors::kText;
  float line_height = 1.3f;  // times size

  TextStyle WithColor(Color c) const { TextStyle s = *this; s.color = c; return s; }
  TextStyle WithSize(float v) const { TextStyle s = *this; s.size = v; return s; }
  TextStyle Bold() const { TextStyle s = *this; s.weight = FontWeight::kBold; return s; }
};

namespace styles {
inline TextStyle Body() { return {}; }
inline TextStyle Small() { return {12, FontWeight::kRegular, colors::kTextMuted}; }
inline TextStyle Label() { return {14, FontWeight::kBold}; }
inline TextStyle Heading() { return {18, FontWeight::kBold}; }
inline TextStyle Title() { return {22, FontWeight::kBold}; }
}  // namespace styles

}  // namespace kelvaro::widgets
