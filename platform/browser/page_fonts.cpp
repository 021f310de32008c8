#include "browser/page_fonts.h"

#include <utility>

#include "browser/page_geometry.h"

namespace kelvaro::browser {
namespace {

// In 96-DPI pixels.
constexpr int kTextSize = 15;
constexpr int kHeadingSize = 22;

}  // namespace

int PageFonts::Px(double logical) const { return ScaledPx(logical, Scale()); }

bool PageFonts::Update(UINT dpi, const std::function<void(HFONT)>& take) {
  if (dpi == 0) dpi = 96;
  if (dpi == dpi_ && text_) return false;
  dpi_ = dpi;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  LOGFONTW base = metrics.lfMessageFont;  // the face; the sizes are the page's own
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

}  // namespace kelvaro::browser
