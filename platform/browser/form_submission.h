#pragma once
// What a form sends, as a browser builds it from the state of its controls: fields with what was
// typed, hidden fields as written, check boxes only when checked, and the submit button only when
// it is the one that sent the form; nameless and disabled controls never. Platform-neutral.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/html_page.h"

namespace kelvaro::browser {

// What a person has done with one control of a form (parallel to Form::inputs).
struct ControlState {
  std::string text;      // fields: what is typed in them
  bool checked = false;  // check boxes
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// The fields that `form` sends, in the page's order of its controls. `submitter` is the index
// (into the form's inputs) of the submit button that sent it, if any.
FormFields SubmittedFields(const Form& form, const std::vector<ControlState>& states,
                           std::optional<size_t> submitter);

// Enter in one of the form's fields sends it as a click on its first submit button does, and
// sends nothing when that button is disabled. A form without one is sent only when it has a
// single field, as browsers do.
struct EnterSubmission {
  bool submits = false;
  std::optional<size_t> submitter;
};
EnterSubmission SubmissionByEnter(const Form& form);

}  // namespace kelvaro::browser
