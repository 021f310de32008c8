#pragma once
// A page laid out in the browser's view window: its text blocks, drawn by the view, and its form
// controls as real child windows (edit fields, check boxes, push buttons), in the page's order,
// so that a person types, clicks and uses the keyboard on them as on a page of any browser: Tab
// and Shift+Tab move through the controls in sequential focus order, Enter in a field or on a
// button sends the form, Space toggles a check box, and an autofocus control has the focus when
// the page is shown. Disabled controls are drawn disabled and never focused or sent; read-only
// fields are focused and sent but not edited.
//
// The controls are made once per page. A new size or DPI moves and resizes them and gives them
// their fonts, so every field keeps its text, caret and selection, every box its state, and the
// page the control that had the focus. A page taller than the view scrolls, by its scroll bar
// (shown only then) and the wheel, and a control that takes the focus is scrolled into view.
//
// Everything follows the view window's DPI: fonts, controls and margins are given in 96-DPI
// pixels and scaled.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/form_submission.h"
#include "browser/html_page.h"
#include "core/unique_handle.h"

namespace kelvaro::browser {

using UniqueFont = UniqueHandle<GdiObjectTraits<HFONT>>;
using UniqueBrush = UniqueHandle<GdiObjectTraits<HBRUSH>>;

class PageLayout {
 public:
  // Called when a form is sent: its index and the fields it sends.
  using SubmitHandler = std::function<void(size_t form, FormFields fields)>;

  PageLayout(HWND view, SubmitHandler submit);
  ~PageLayout();
  PageLayout(const PageLayout&) = delete;
  PageLayout& operator=(const PageLayout&) = delete;

  // Shows a new page from its own values, scrolled to its top, and lays it out.
  void Show(const HtmlPage& page);
  // Lays the page shown out again across the view (a new size or DPI), keeping every control.
  // Nothing is laid out while the window is minimised.
  void Arrange();
  // Draws the text blocks (the controls draw themselves) onto a white page.
  void Draw(HDC dc, const RECT& client) const;
  // The view window went with its children: their handles must not be used again.
  void Forget();

  // Keyboard focus given to the page by its host: the control that had it last, else the
  // autofocus control, else the page itself (so that the next Tab reaches the first control).
  void TakeFocus();
  // Tab or Shift+Tab with the page itself focused.
  void MoveFocusFromPage(bool backwards);
  // A control's notification (WM_COMMAND): a submit button sends its form.
  void OnCommand(HWND control, WORD code);
  // What a control does with a message before its own window procedure (keys that move the focus
  // or send the form); nothing when the control handles it itself.
  std::optional<LRESULT> OnControlMessage(HWND control, UINT message, WPARAM wparam, LPARAM lparam);
  // The scroll bar's request (WM_VSCROLL's code) and the wheel (WM_MOUSEWHEEL's delta).
  void OnScroll(WORD request);
  void OnWheel(int delta);
  // The background of a control that asks its parent (WM_CTLCOLORSTATIC): the page's white, a
  // disabled field's grey.
  HBRUSH ControlBackground(HDC dc, HWND control) const;

  bool SetFieldText(size_t form, const std::string& name, const std::string& text);
  bool ClickSubmit(size_t form);

 private:
  struct Control {
    HWND window = nullptr;
    HWND label = nullptr;  // a field's label above it
    size_t form = 0;
    size_t input = 0;  // index into the form's inputs
    ControlKind kind = ControlKind::kTextField;
    bool autofocus = false;
    bool disabled = false;
    RECT label_rect{};   // in the page, not scrolled
    RECT window_rect{};
    int top = 0;     // in the page, its label included
    int bottom = 0;
  };
  struct DrawnText {
    RECT rect;  // in the page, not scrolled
    std::wstring text;
    bool heading;
  };

  int Px(double logical) const;
  bool UpdateFonts();
  void CreateControls();
  void DestroyControls();
  HWND CreateChild(const wchar_t* window_class, const std::wstring& text, DWORD style, DWORD ex_style, int id);
  void ArrangeOnce();
  void PlaceChildren();
  void ScrollTo(int position);
  void ScrollIntoView(const Control& control);
  int IndexOf(HWND control) const;
  void FocusControl(size_t index);
  void MoveFocus(std::optional<size_t> from, bool backwards);
  static ControlState StateOf(const Control& control);
  std::vector<ControlState> States(size_t form) const;
  void Send(size_t form, std::optional<size_t> submitter);

  HWND view_;
  SubmitHandler submit_;
  HtmlPage page_;
  std::vector<Control> controls_;  // every control with a window, in the page's order
  std::vector<size_t> tab_order_;  // indices into controls_
  std::vector<DrawnText> drawn_;
  int focused_ = -1;  // the control that had the focus last
  UINT dpi_ = 0;      // of the fonts
  int scroll_ = 0;    // how far the page is scrolled down
  int content_height_ = 0;
  bool arranging_ = false;
  bool arrange_again_ = false;
  UniqueFont font_;
  UniqueFont heading_font_;
  UniqueBrush disabled_brush_;
};

}  // namespace kelvaro::browser
