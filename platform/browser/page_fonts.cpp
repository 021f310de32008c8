/*
 * Makes the page's text font and bold heading font in the system message face, at the page's own
 * sizes scaled to one DPI, and turns a device context and those fonts into the measuring function
 * that arrangement calls; that function reads the fonts anew at each call.
 */
#include "browser/page_fonts.h"

#include <algorithm>
#include <utility>

#include "browser/page_geometry.h"
#include "browser/gdi_owners.h"
#include "core/encoding.h"

namespace kelvaro::browser {
namespace {

// In 96-DPI pixels.
constexpr int kTextSize = 15;
constexpr int kHeadingSize = 22;

}  // namespace

int PageFonts::Px(double logical) const { return ScaledPx(logical, Scale()); }

bool PageFonts::Update(UINT dpi, const std::function<void(HFONT)>& take) {
  if (dpi == 0) dpi = 96;
  // The same DPI with fonts already made needs nothing; the first call always builds, since text_
  // starts empty.
  if (dpi == dpi_ && text_) return false;
  dpi_ = dpi;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  LOGFONTW base = metrics.lfMessageFont;  // the face; the sizes are the page's own
  // A negative height asks for the character height, not the cell's; at 144 DPI, 15 becomes
  // lround(22.5) = 23 pixels.
  base.lfHeight = -Px(kTextSize);
  UniqueFont text(CreateFontIndirectW(&base));
  base.lfHeight = -Px(kHeadingSize);
  base.lfWeight = FW_BOLD;
  UniqueFont heading(CreateFontIndirectW(&base));
  if (take) take(text.get());
  text_ = std::move(text);
  heading_ = std::move(heading);
  return true;
}

MeasureText MeasureOn(HDC dc, const PageFonts& fonts) {
  return [dc, &fonts](const std::string& text, PageFont font, int wrap_width) {
    const std::wstring wide = Utf8ToWide(text);
    RECT r{0, 0, std::max(1, wrap_width), 0};
    SelectedObject selected(dc, font == PageFont::kHeading ? fonts.Heading() : fonts.Text());
    const UINT flags = wrap_width > 0 ? DT_WORDBREAK | DT_EDITCONTROL : DT_SINGLELINE;
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &r, DT_CALCRECT | DT_NOPREFIX | flags);
    return TextExtent{static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top)};
  };
}

}  // namespace kelvaro::browser
