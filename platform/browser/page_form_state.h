#pragma once
// What a person has done with the page's controls, read from their windows (what is typed in a
// field, whether a box is checked), as a form's submission takes it; and the steps that host code
// and tests take on a form (a field's text, a click on its submit button).

#include <string>
#include <vector>

#include "browser/form_submission.h"
#include "browser/page_controls.h"

namespace kelvaro::browser {

// The text of a control's window (what is typed in a field).
std::wstring WindowText(HWND window);

// The state of each of `form`'s inputs (parallel to its inputs; empty for those without a window).
std::vector<ControlState> FormStates(const HtmlPage& page, size_t form, const std::vector<PageControl>& controls);

bool SetFieldText(const HtmlPage& page, const std::vector<PageControl>& controls, size_t form,
                  const std::string& name, const std::string& text);
bool ClickSubmit(const std::vector<PageControl>& controls, size_t form);

}  // namespace kelvaro::browser
