#include "browser/field_placeholder.h"

#include <optional>

#include "browser/gdi_owners.h"

namespace kelvaro::browser {
namespace {

constexpr COLORREF kPlaceholderText = RGB(0x75, 0x75, 0x75);

}  // namespace

void DrawPlaceholder(HWND field, HDC printed_into, const std::wstring& placeholder) {
  if (placeholder.empty() || GetWindowTextLengthW(field) > 0) return;
  RECT text_area{};
  SendMessageW(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&text_area));
  std::optional<WindowDc> own;
  if (printed_into == nullptr) own.emplace(field);
  const HDC dc = printed_into != nullptr ? printed_into : own->get();
  if (dc == nullptr) return;
  const int saved = SaveDC(dc);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(field, WM_GETFONT, 0, 0));
  SelectObject(dc, font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kPlaceholderText);
  // The caret is drawn by inverting: hidden while the text goes under it, so that it blinks on
  // the placeholder as on the field's own text.
  const bool caret_hidden = printed_into == nullptr && GetFocus() == field && HideCaret(field) != FALSE;
  DrawTextW(dc, placeholder.c_str(), static_cast<int>(placeholder.size()), &text_area,
            DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_TOP | DT_END_ELLIPSIS);
  if (caret_hidden) ShowCaret(field);
  RestoreDC(dc, saved);
}

void PlaceholderFieldChanged(HWND field) { InvalidateRect(field, nullptr, TRUE); }

}  // namespace kelvaro::browser
