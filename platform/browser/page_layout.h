#pragma once
// A page laid out in the browser's view window: its text blocks, drawn by the view, and its form
// controls as real child windows (edit fields, check boxes, push buttons), so that a person types,
// clicks and uses the keyboard on them as on a page of any browser: Tab and Shift+Tab move
// through the controls in the page's order, Enter in a field or on a button sends the form, Space
// toggles a check box, and an autofocus control has the focus when the page is shown.
//
// Everything follows the view window's DPI: fonts, controls and margins are given in 96-DPI
// pixels and scaled, and laid out again when the window's DPI changes.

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

class PageLayout {
 public:
  // Called when a form is sent: its index and the fields it sends.
  using SubmitHandler = std::function<void(size_t form, FormFields fields)>;

  PageLayout(HWND view, SubmitHandler submit);
  ~PageLayout();
  PageLayout(const PageLayout&) = delete;
  PageLayout& operator=(const PageLayout&) = delete;

  // Lays `page` out across the view's width. A new page starts from its own values; a layout of
  // the same page (a resize, another DPI) keeps what the person typed, checked and focused.
  void Layout(const HtmlPage& page, bool keep_state);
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

  bool SetFieldText(size_t form, const std::string& name, const std::string& text);
  bool ClickSubmit(size_t form);

 private:
  struct Control {
    HWND window = nullptr;
    size_t form = 0;
    size_t input = 0;  // index into the form's inputs
    ControlKind kind = ControlKind::kTextField;
    bool autofocus = false;
  };
  struct DrawnText {
    RECT rect;
    std::wstring text;
    bool heading;
  };

  int Px(double logical) const;
  void UpdateFonts();
  void DestroyControls();
  HWND CreateChild(const wchar_t* window_class, const std::wstring& text, DWORD style, DWORD ex_style, int x, int y,
                   int width, int height, int id);
  int IndexOf(HWND control) const;
  void FocusControl(size_t index);
  void MoveFocus(int from, bool backwards);
  static ControlState StateOf(const Control& control);
  std::vector<ControlState> States(size_t form) const;
  void Send(size_t form, std::optional<size_t> submitter);

  HWND view_;
  SubmitHandler submit_;
  std::vector<Form> forms_;
  std::vector<Control> controls_;  // every control with a window, in the page's order
  std::vector<HWND> labels_;       // the fields' labels
  std::vector<DrawnText> drawn_;
  int focused_ = -1;  // the control that had the focus last
  UINT dpi_ = 0;      // of the fonts
  UniqueFont font_;
  UniqueFont heading_font_;
};

}  // namespace kelvaro::browser
