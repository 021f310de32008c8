#include "widgets/text_layout.h"

#include <algorithm>

namespace kelvaro::widgets {

bool IsSymbolUnit(wchar_t c) {
  // Arrows, technical signs, geometric shapes, miscellaneous symbols and dingbats; the emoji
  // planes (high surrogates of U+1F000 and up); the emoji variation selector after a symbol.
  return (c >= 0x2190 && c <= 0x2BFF) || (c >= 0xD83C && c <= 0xD83E) || c == 0xFE0F;
}

namespace {

bool IsSkipped(wchar_t c) { return c == 0xFE0F || c == 0x200D; }  // no glyph of their own

bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Calls run(begin, end, symbol) for each stretch of one font in [begin, end).
template <typename Run>
void ForEachRun(const std::wstring& text, std::size_t begin, std::size_t end, Run run) {
  std::size_t start = begin;
  bool symbol = false;
  for (std::size_t i = begin; i < end; ++i) {
    const bool s = IsLowSurrogate(text[i]) ? symbol : IsSymbolUnit(text[i]);
    if (i == start) {
      symbol = s;
    } else if (s != symbol) {
      run(start, i, symbol);
      start = i;
      symbol = s;
    }
  }
  if (start < end) run(start, end, symbol);
}

std::wstring Drawn(const std::wstring& text, std::size_t begin, std::size_t end) {
  std::wstring out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (!IsSkipped(text[i])) out += text[i];
  }
  return out;
}

}  // namespace

float MeasureSpan(Resources& resources, const std::wstring& text, std::size_t begin, std::size_t end,
                  const TextStyle& style) {
  float width = 0;
  ForEachRun(text, begin, end, [&](std::size_t b, std::size_t e, bool symbol) {
    width += resources.MeasureWidth(Drawn(text, b, e), style.weight, symbol, style.size);
  });
  return width;
}

TextLayout LayoutText(Resources& resources, const std::wstring& text, const TextStyle& style, float max_width) {
  TextLayout layout;
  layout.line_height = style.size * style.line_height;
  std::size_t paragraph = 0;
  while (true) {
    const std::size_t stop = std::min(text.find(L'\n', paragraph), text.size());
    // Greedy filling of one paragraph, a word (with its trailing blanks) at a time.
    TextLine line{paragraph, paragraph, 0};
    std::size_t i = paragraph;
    while (i < stop) {
      std::size_t word_end = i;
      while (word_end < stop && text[word_end] != L' ') ++word_end;
      while (word_end < stop && text[word_end] == L' ') ++word_end;
      const float word = MeasureSpan(resources, text, i, word_end, style);
      if (line.end > line.begin && line.width + word > max_width) {
        layout.lines.push_back(line);
        line = {i, i, 0};
      }
      if (line.end == line.begin && word > max_width) {
        // A word longer than the line: as many characters as fit, at least one.
        std::size_t fit = i + 1;
        while (fit < word_end && MeasureSpan(resources, text, i, fit + 1, style) <= max_width) ++fit;
        if (fit < word_end && IsLowSurrogate(text[fit])) ++fit;
        line.end = fit;
        line.width = MeasureSpan(resources, text, i, fit, style);
        if (fit < word_end) {
          layout.lines.push_back(line);
          line = {fit, fit, 0};
        }
        i = fit;
        continue;
      }
      line.end = word_end;
      line.width += word;
      i = word_end;
    }
    layout.lines.push_back(line);
    if (stop >= text.size()) break;
    paragraph = stop + 1;
  }
  for (const auto& l : layout.lines) layout.width = std::max(layout.width, l.width);
  return layout;
}

std::size_t IndexAtX(Resources& resources, const std::wstring& text, const TextLine& line, const TextStyle& style,
                     float x) {
  // Prefix widths grow with the index: find the first boundary past x, then take the nearer side.
  std::size_t low = line.begin, high = line.end;
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (MeasureSpan(resources, text, line.begin, mid + 1, style) <= x) low = mid + 1;
    else high = mid;
  }
  if (low < line.end) {
    const float before = MeasureSpan(resources, text, line.begin, low, style);
    const float after = MeasureSpan(resources, text, line.begin, low + 1, style);
    if (x - before > after - x) ++low;
  }
  if (low > line.begin && low < line.end && IsLowSurrogate(text[low])) --low;
  return low;
}

void DrawSpan(Gdiplus::Graphics& graphics, Resources& resources, const std::wstring& text, std::size_t begin,
              std::size_t end, const TextStyle& style, Point origin) {
  Gdiplus::SolidBrush brush(Gdiplus::Color(style.color));
  const float line_height = style.size * style.line_height;
  const float ascent = resources.Ascent(style.weight, style.size);
  const float descent = resources.Descent(style.weight, style.size);
  // Both fonts sit on one baseline, centred in the line.
  const float baseline = origin.y + (line_height - ascent - descent) / 2 + ascent;
  float x = origin.x;
  ForEachRun(text, begin, end, [&](std::size_t b, std::size_t e, bool symbol) {
    const std::wstring drawn = Drawn(text, b, e);
    const auto& font = resources.GetFont(style.weight, symbol, style.size);
    Gdiplus::FontFamily family;
    font.GetFamily(&family);
    const int fstyle = font.GetStyle();
    const float font_ascent = style.size * family.GetCellAscent(fstyle) / family.GetEmHeight(fstyle);
    graphics.DrawString(drawn.c_str(), static_cast<INT>(drawn.size()), &font,
                        Gdiplus::PointF(x, baseline - font_ascent), &resources.string_format(), &brush);
    x += resources.MeasureWidth(drawn, style.weight, symbol, style.size);
  });
}

}  // namespace kelvaro::widgets
