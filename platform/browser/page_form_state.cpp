/*
 * Reads what a person entered into the page's control windows and drives those windows for host
 * code: a form's states come out parallel to its inputs, and a named field's text or a submit
 * click goes to the first matching control of that form.
 */
#include "browser/page_form_state.h"

#include <algorithm>

#include "core/encoding.h"

namespace kelvaro::browser {

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  // GetWindowTextW returns the characters copied without the terminator, or 0 on failure, so the
  // extra slot for the terminator is trimmed off.
  text.resize(static_cast<size_t>(std::max(0, GetWindowTextW(window, text.data(), length + 1))));
  return text;
}

namespace {

// What the person typed into a field, or whether a check box is checked.
ControlState StateOf(const PageControl& control) {
  ControlState state;
  if (IsTextEntry(control.kind)) state.text = WideToUtf8(WindowText(control.window));
  if (control.kind == ControlKind::kCheckbox) {
    state.checked = SendMessageW(control.window, BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  return state;
}

}  // namespace

std::vector<ControlState> FormStates(const HtmlPage& page, size_t form, const std::vector<PageControl>& controls) {
  // A form index out of range gives an empty vector; inputs with no control keep a default state.
  std::vector<ControlState> states(form < page.forms.size() ? page.forms[form].inputs.size() : 0);
  for (const PageControl& c : controls) {
    if (c.form == form && c.input < states.size()) states[c.input] = StateOf(c);
  }
  return states;
}

bool SetFieldText(const HtmlPage& page, const std::vector<PageControl>& controls, size_t form,
                  const std::string& name, const std::string& text) {
  for (const PageControl& c : controls) {
    if (c.form == form && IsTextEntry(c.kind) && page.forms[form].inputs[c.input].name == name) {
      SetWindowTextW(c.window, Utf8ToWide(text).c_str());
      return true;
    }
  }
  return false;
}

bool ClickSubmit(const std::vector<PageControl>& controls, size_t form) {
  for (const PageControl& c : controls) {
    if (c.form == form && c.kind == ControlKind::kSubmit) {
      SendMessageW(c.window, BM_CLICK, 0, 0);
      return true;
    }
  }
  return false;
}

}  // namespace kelvaro::browser
