#pragma once
// What the browser layer shows of a page: its title, its text in blocks, and its simple forms,
// and the referrer policy the page sets for its navigations.
// A tolerant reader of HTML, not a full parser: no scripts, no styles, no layout beyond blocks.
// Platform-neutral.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/referrer_policy.h"

namespace kelvaro::browser {

// The form controls this browser draws. Any other control (radio buttons, lists, text areas,
// file choosers, ...) is left out of the form altogether: never shown, never sent.
enum class ControlKind {
  kTextField,  // an input of a text-like type (text, email, tel, url, search, number, or none)
  kPassword,
  kHidden,
  kCheckbox,
  kSubmit,  // <input type=submit> or a <button> that submits
};

// A field a person types text into: a text-like input or a password.
inline bool IsTextEntry(ControlKind kind) { return kind == ControlKind::kTextField || kind == ControlKind::kPassword; }

struct FormInput {
  ControlKind kind = ControlKind::kTextField;
  std::string type;   // the type as written, lower case ("text" when none; "submit" for a submit <button>)
  std::string name;
  std::string value;  // a check box's value is "on" when it has none; a submit input's is its label
  // Fields and check boxes: the text of its <label>, empty without one (a field's name is never
  // shown, as in a browser). Submit buttons: the text on the button.
  std::string label;
  std::string id;
  std::string placeholder;  // fields: shown inside the field while it is empty
  bool checked = false;      // check boxes: the initial state
  bool autofocus = false;
  bool label_first = false;  // the label's text stands before the control in the page
  // `disabled`, or inside a <fieldset disabled> (outside its first <legend>): drawn disabled,
  // never focused, never sent.
  bool disabled = false;
  bool readonly = false;  // text-like fields and passwords: focused and sent, not edited
  std::optional<int> tabindex;  // as written, when it is a valid integer
};

struct Form {
  std::string action;  // as written; resolved against the page address by the caller
  std::string method;  // "get" or "post"
  std::vector<FormInput> inputs;  // every control of the form that is drawn or sent, in page order
  // The controls that stand in no form: drawn and used as any others, never sent. A page has at
  // most one such, after its forms.
  bool detached = false;
};

// A piece of the page in document order: a text block, a heading, a drawn control of a form
// (with its label), the label of a check box that stands apart from its box, or the text that
// follows a check box on its line without being its label (drawn beside the box, as a browser
// flows it, but no part of it), so that text inside a form stands where it stands among its
// controls.
struct PageBlock {
  enum Kind { kText, kHeading, kControl, kLabel, kBesideCheckbox } kind = kText;
  std::string text;   // text, headings and labels
  size_t form = 0;    // kControl, kLabel and kBesideCheckbox: index into HtmlPage::forms
  size_t input = 0;   // kControl, kLabel and kBesideCheckbox: index into that form's inputs
};

struct HtmlPage {
  std::string title;
  // The page's <meta name="referrer">: the policy its navigations have, over its header's.
  std::optional<ReferrerPolicy> referrer_policy;
  std::vector<PageBlock> blocks;
  std::vector<Form> forms;
};

HtmlPage ParseHtml(std::string_view html);

// Decodes character references (&amp;, &#233;, &#xE9;, &nbsp; ...) into UTF-8.
std::string DecodeEntities(std::string_view text);

}  // namespace kelvaro::browser
