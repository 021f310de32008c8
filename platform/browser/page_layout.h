#pragma once
// A page shown in the browser's view window: its text blocks, drawn by the view, and its form
// controls as real child windows (edit fields, check boxes, push buttons), in the page's order,
// so that a person types, clicks and uses the keyboard on them as on a page of any browser: Tab
// and Shift+Tab move through the controls in sequential focus order, Enter in a field, on a
// button or on a check box sends the form, Space toggles a check box, and an autofocus control
// is the page's focused control from the moment the page is shown. A click on the text of a
// field's label focuses the field with the caret at the end of its text (a check box's label is
// the box's own text, which toggles it, or stands apart from it); a click anywhere else on the
// page gives the page itself the focus, where Page Up and Down, Space and Shift+Space, Home, End
// and the arrow keys scroll it (with a check box or a button focused too, but for Space), and Tab
// goes on from the place of the click. A field shows its placeholder while it is empty; its
// caption is its label's alone. Disabled controls are drawn disabled and never focused or sent;
// read-only fields are focused and sent but not edited.
//
// The controls are made once per page. A new size or DPI moves and resizes them and gives them
// their fonts, so every field keeps its text, caret and selection, every box its state, and the
// page the control that had the focus. A page taller than the view scrolls, by its scroll bar
// (shown only then), the wheel and the page's keys; a control that Tab or Shift+Tab focuses is
// scrolled into view, the autofocus control when the page is first laid out (shown where the
// person is or not), and one whose label is clicked when it is not wholly shown. One that the
// mouse focuses is not, nor the control that gets the focus back when the window does, so that
// what the person pressed (also the click that makes the window active) stays under the pointer
// and the page where they left it.
//
// Everything follows the view window's DPI: fonts, controls and margins are given in 96-DPI
// pixels and scaled. The rooms: page_arrangement measures and places the blocks (page_geometry),
// page_scroller scrolls them and page_scroll_bar shows it, page_focus keeps the focus and Tab's
// way, page_hit_test tells what a press on the page is, page_keys is the table of the page's keys,
// control_subclass puts the page before each control's own procedure, and page_controls,
// page_fonts, page_painter, field_placeholder and page_form_state do the rest; this class ties
// them to the view window and its focus.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/control_subclass.h"
#include "browser/form_submission.h"
#include "browser/html_page.h"
#include "browser/page_controls.h"
#include "browser/page_focus.h"
#include "browser/page_fonts.h"
#include "browser/page_hit_test.h"
#include "browser/page_keys.h"
#include "browser/page_painter.h"
#include "browser/page_scroller.h"

namespace kelvaro::browser {

class PageLayout {
 public:
  // Called when a form is sent: its index and the fields it sends.
  using SubmitHandler = std::function<void(size_t form, FormFields fields)>;

  PageLayout(HWND view, SubmitHandler submit);
  ~PageLayout();
  PageLayout(const PageLayout&) = delete;
  PageLayout& operator=(const PageLayout&) = delete;

  // Shows a page, scrolled to its top (to its autofocus control, if it has one), and lays it
  // out. The page is the view's: it stays as it is while it is shown, and Clear comes before the
  // view changes it.
  void Show(const HtmlPage& page);
  // Takes the page away with its controls (the focus leaves them first).
  void Clear();
  // Lays the page shown out again across the view (a new size or DPI), keeping every control.
  // Nothing is laid out while the window is minimised.
  void Arrange();
  // Draws the text blocks (the controls draw themselves) onto a white page.
  void Draw(HDC dc, const RECT& client) const;
  // The view window went with its children: their handles must not be used again.
  void Forget();

  // Keyboard focus given to the page by its host: the page's focused control (the one that had
  // the focus last, or the autofocus control the page was shown with), else the page itself (so
  // that the next Tab reaches the first control). Nothing scrolls.
  void TakeFocus();
  // A key pressed with the page itself focused (Tab, Shift+Tab and the keys that scroll it);
  // false when the page does nothing with it.
  bool OnPageKey(WPARAM key, bool shift);
  // The left button pressed and released on the page itself, outside its controls (a field's
  // label lets the click through to the page), in the view's client coordinates.
  void OnPagePress(POINT point);
  void OnPageRelease(POINT point);
  // A control's notification (WM_COMMAND): a submit button sends its form; a field's text
  // changed.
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
  void UpdateFonts();
  void ArrangeOnce();
  void PlaceChildren();
  void ScrollTo(int position);
  void BringIntoView(size_t index);
  int IndexOf(HWND control) const;
  // A control reached from the keyboard (Tab, Shift+Tab): into view, a field's text selected.
  void FocusByKeyboard(size_t index);
  // What a key of the page's table does, from control `control` or from the page itself.
  void Act(PageKeyAction action, std::optional<size_t> control);
  void Send(size_t form, std::optional<size_t> submitter);

  HWND view_;
  SubmitHandler submit_;
  const HtmlPage* page_ = nullptr;  // the view's
  std::vector<PageControl> controls_;  // every control with a window, in the page's order
  std::vector<std::unique_ptr<ControlSubclass>> subclasses_;  // one a control, while it lives
  std::vector<DrawnText> drawn_;
  std::vector<HitControl> hit_controls_;  // parallel to controls_
  std::vector<LabelText> labels_;         // the label texts that take clicks
  PageFocus focus_;
  std::optional<size_t> pressed_label_;  // the control whose label the left button went down on
  // The page was shown with an autofocus control not yet brought into view: the first layout
  // that can show the page brings it.
  bool autofocus_into_view_ = false;
  bool laid_out_ = false;  // the last ArrangeOnce measured the view
  PageScroller scroller_;
  bool arranging_ = false;
  bool arrange_again_ = false;
  PageFonts fonts_;
  ControlBackgrounds backgrounds_;
};

}  // namespace kelvaro::browser
