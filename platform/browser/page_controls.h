#pragma once
// The page's form controls as real child windows of its view: an edit field under its label (a
// static text, when it has a label), a check box with its label's text beside the box, a push
// button; disabled ones made disabled, read-only fields read-only, the form's first submit button
// its default button.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "browser/html_page.h"
#include "browser/page_geometry.h"

namespace kelvaro::browser {

struct PageControl {
  HWND window = nullptr;
  HWND label = nullptr;  // a field's label above it, when it has one
  size_t form = 0;
  size_t input = 0;  // index into the form's inputs
  ControlKind kind = ControlKind::kTextField;
  bool autofocus = false;
  bool disabled = false;
  std::wstring placeholder;  // fields: shown inside while empty
  BlockPlace place;  // in the page, not scrolled
};

// Every control of `page` that has a window, in the page's order, made at the view's origin in
// `font` (the next layout places them). `made` sees each control's window once it is made.
std::vector<PageControl> MakeControls(HWND view, const HtmlPage& page, HFONT font,
                                      const std::function<void(HWND)>& made);
void DestroyControls(const std::vector<PageControl>& controls);
// The controls and their labels take `font`, without redrawing.
void SetControlsFont(const std::vector<PageControl>& controls, HFONT font);
// The controls and their labels moved to their places on the page scrolled down by `scroll`, and
// the view drawn afresh with them.
void PlaceControls(HWND view, const std::vector<PageControl>& controls, int scroll);
// A click on the text of a control's label, once the control has the focus: a field's caret at
// the end of its text, nothing selected (a click, not Tab); a check box toggled, as a click on it.
void ActOnLabelClick(const PageControl& control);

}  // namespace kelvaro::browser
