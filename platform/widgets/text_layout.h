#pragma once
// Text broken into lines and into runs of one font: Raleway for text, the symbol font for the
// symbols Raleway lacks (the notices' ✅ ⚠️ ❌, the status dots ● ◐ ○). Lines break at blanks
// (a word wider than the line breaks between characters) and at line feeds.

#include <cstddef>
#include <string>
#include <vector>

#include "widgets/geometry.h"
#include "widgets/resources.h"
#include "widgets/theme.h"

namespace kelvaro::widgets {

// True for the code units drawn with the symbol font (a surrogate pair is judged by its first).
bool IsSymbolUnit(wchar_t c);

struct TextLine {
  std::size_t begin = 0, end = 0;  // [begin, end) of the text, without the line feed
  float width = 0;
};

struct TextLayout {
  std::vector<TextLine> lines;  // at least one, empty for an empty text
  float width = 0;              // of the widest line
  float line_height = 0;
  float height() const { return line_height * static_cast<float>(lines.size()); }
};

// max_width = kUnbounded: lines break only at line feeds.
TextLayout LayoutText(Resources& resources, const std::wstring& text, const TextStyle& style, float max_width);

// Width of text[begin, end) drawn on one line, with its symbol runs.
float MeasureSpan(Resources& resources, const std::wstring& text, std::size_t begin, std::size_t end,
                  const TextStyle& style);

// The index in [line.begin, line.end] whose caret position is nearest to x (from the line's start).
std::size_t IndexAtX(Resources& resources, const std::wstring& text, const TextLine& line, const TextStyle& style,
                     float x);

// Draws text[begin, end) on one line whose top-left is origin, with GDI+ (the canvas keeps
// what it drew: canvas.h's DrawText and DrawLine).
void DrawSpan(Gdiplus::Graphics& graphics, Resources& resources, const std::wstring& text, std::size_t begin,
              std::size_t end, const TextStyle& style, Point origin);

}  // namespace kelvaro::widgets
