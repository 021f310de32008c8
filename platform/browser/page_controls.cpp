/*
 * Turns the page's control blocks into Win32 child windows of the view, in page order, and later
 * refonts, places, destroys and acts on them. MakeControls makes an EDIT field with an optional
 * STATIC label, a check box or a push button per block. Hidden inputs and controls whose window
 * could not be created get no PageControl. Its `place` is left at its default, and PlaceControls
 * reads it to move each label and window, shifted up by the scroll.
 */
#include "browser/page_controls.h"

#include <algorithm>
#include <utility>

#include "core/encoding.h"

namespace kelvaro::browser {
namespace {

constexpr int kFirstControlId = 1000;

// Made where the page will place it: at the page's origin, sized by the next layout.
HWND MakeChild(HWND view, HFONT font, const wchar_t* window_class, const std::wstring& text, DWORD style,
               DWORD ex_style, int id) {
  // Zero size at the origin until placed; for a child window the HMENU argument carries its
  // control id.
  HWND child = CreateWindowExW(ex_style, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, view,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  // FALSE: the font is set without a redraw, since the next placement redraws everything.
  if (child != nullptr) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return child;
}

}  // namespace

std::vector<PageControl> MakeControls(HWND view, const HtmlPage& page, HFONT font,
                                      const std::function<void(HWND)>& made) {
  std::vector<PageControl> controls;
  for (const PageBlock& block : page.blocks) {
    if (block.kind != PageBlock::kControl) continue;
    const Form& form = page.forms[block.form];
    const FormInput& input = form.inputs[block.input];
    // Ids count only controls already made, so they stay consecutive: a text field, a hidden
    // input, then a button get 1000 and 1001.
    const int id = kFirstControlId + static_cast<int>(controls.size());
    const std::wstring label = Utf8ToWide(input.label);
    const DWORD disabled = input.disabled ? WS_DISABLED : 0;
    HWND label_window = nullptr;
    HWND window = nullptr;
    switch (input.kind) {
      case ControlKind::kTextField:
      case ControlKind::kPassword: {
        // As wide as its text, on one line; a field without a label has none, as in a browser.
        if (!label.empty()) label_window = MakeChild(view, font, L"STATIC", label, SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, -1);
        const DWORD style = WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | disabled |
                            (input.kind == ControlKind::kPassword ? ES_PASSWORD : 0) |
                            (input.readonly ? ES_READONLY : 0);
        window = MakeChild(view, font, L"EDIT", Utf8ToWide(input.value), style, WS_EX_CLIENTEDGE, id);
        break;
      }
      case ControlKind::kCheckbox: {
        // Its label's text where the page has it: before the box or after it.
        const DWORD style = WS_TABSTOP | BS_AUTOCHECKBOX | disabled | (input.label_first ? BS_LEFTTEXT : 0);
        window = MakeChild(view, font, L"BUTTON", label, style, 0, id);
        if (window != nullptr) SendMessageW(window, BM_SETCHECK, input.checked ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
      }
      case ControlKind::kSubmit: {
        // The form's first submit button is its default button, also when it is disabled.
        const bool first_submit =
            std::none_of(form.inputs.begin(), form.inputs.begin() + static_cast<std::ptrdiff_t>(block.input),
                         [](const FormInput& i) { return i.kind == ControlKind::kSubmit; });
        const DWORD style = WS_TABSTOP | disabled | (first_submit ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        window = MakeChild(view, font, L"BUTTON", label, style, 0, id);
        break;
      }
      case ControlKind::kHidden:
        break;
    }
    // Reached for hidden inputs and failed creations; the label made for a failed field is
    // destroyed so it does not stay on the page alone.
    if (window == nullptr) {
      if (label_window != nullptr) DestroyWindow(label_window);
      continue;
    }
    if (made) made(window);
    PageControl control;
    control.window = window;
    control.label = label_window;
    control.form = block.form;
    control.input = block.input;
    control.kind = input.kind;
    // A disabled control cannot take the focus, so its autofocus is dropped here.
    control.autofocus = input.autofocus && !input.disabled;
    control.disabled = input.disabled;
    if (IsTextEntry(input.kind)) control.placeholder = Utf8ToWide(input.placeholder);
    controls.push_back(control);
  }
  return controls;
}

void DestroyControls(const std::vector<PageControl>& controls) {
  for (const PageControl& c : controls) {
    // Handles that no longer name a window are skipped.
    if (IsWindow(c.window)) DestroyWindow(c.window);
    if (c.label != nullptr && IsWindow(c.label)) DestroyWindow(c.label);
  }
}

void SetControlsFont(const std::vector<PageControl>& controls, HFONT font) {
  for (const PageControl& c : controls) {
    SendMessageW(c.window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (c.label != nullptr) SendMessageW(c.label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
}

void PlaceControls(HWND view, const std::vector<PageControl>& controls, int scroll) {
  for (const PageControl& c : controls) {
    // The label goes first; a null label is skipped in the loop below.
    const std::pair<HWND, const PageRect&> placed[] = {{c.label, c.place.label}, {c.window, c.place.rect}};
    for (const auto& [window, r] : placed) {
      if (window == nullptr) continue;
      // Page coordinates become view coordinates: a top of 500 with a scroll of 120 lands at 380.
      MoveWindow(window, r.left, r.top - scroll, r.right - r.left, r.bottom - r.top, FALSE);
    }
  }
  // Moved and resized without drawing: the page and every control are drawn afresh at once.
  RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void ActOnLabelClick(const PageControl& control) {
  if (control.kind == ControlKind::kCheckbox) {
    // Flips the state as a click on the box would.
    const bool checked = SendMessageW(control.window, BM_GETCHECK, 0, 0) == BST_CHECKED;
    SendMessageW(control.window, BM_SETCHECK, checked ? BST_UNCHECKED : BST_CHECKED, 0);
    return;
  }
  const int length = GetWindowTextLengthW(control.window);
  // Start and end both at the length: caret at the end, nothing selected.
  SendMessageW(control.window, EM_SETSEL, length, length);
}

}  // namespace kelvaro::browser
