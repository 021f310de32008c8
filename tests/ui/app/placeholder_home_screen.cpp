// The first screen of the application tree's own tests, in place of the certificates screen: the
// application's title, in the current language, on the application's background, so a person
// (and a screenshot) sees which language the tree is in.
#include <windows.h>

#include <string>

#include "app/app_tree.h"
#include "app/home_screen.h"
#include "core/encoding.h"

namespace kelvaro::ui {
namespace {

class PlaceholderHomeScreen final : public Screen {
 public:
  explicit PlaceholderHomeScreen(AppContext& context) : context_(context) {}

  void Draw(const KelvaroFrame& frame) override {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = frame.width;
    info.bmiHeader.biHeight = -frame.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = dc != nullptr ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (bitmap == nullptr) {
      if (dc != nullptr) DeleteDC(dc);
      return;
    }
    HGDIOBJ previous = SelectObject(dc, bitmap);
    RECT all{0, 0, frame.width, frame.height};
    HBRUSH background = CreateSolidBrush(RGB(0xF4, 0xF6, 0xFA));
    FillRect(dc, &all, background);
    DeleteObject(background);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0x1A, 0x4E, 0x8C));
    HFONT font = CreateFontW(-static_cast<int>(28 * frame.scale), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                             ANTIALIASED_QUALITY, 0, L"Tahoma");
    HGDIOBJ previous_font = SelectObject(dc, font);
    const std::wstring title = Utf8ToWide(context_.translations().tr("app.title"_tr));
    DrawTextW(dc, title.c_str(), -1, &all, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, previous_font);
    DeleteObject(font);
    GdiFlush();
    for (int y = 0; y < frame.height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(frame.pixels) +
                                                   static_cast<std::size_t>(y) * frame.stride);
      const auto* source = static_cast<const std::uint32_t*>(bits) + static_cast<std::size_t>(y) * frame.width;
      for (int x = 0; x < frame.width; ++x) row[x] = source[x] | 0xFF000000u;
    }
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }

 private:
  AppContext& context_;
};

}  // namespace

std::unique_ptr<Screen> MakeHomeScreen(AppContext& context) { return std::make_unique<PlaceholderHomeScreen>(context); }

}  // namespace kelvaro::ui
