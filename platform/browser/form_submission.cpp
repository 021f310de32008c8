/*
 * Turns a parsed form and the per-control states into name/value pairs, and decides whether Enter
 * submits. Both walk form.inputs in page order, and SubmittedFields indexes states by the same
 * position.
 */
#include "browser/form_submission.h"

namespace kelvaro::browser {

FormFields SubmittedFields(const Form& form, const std::vector<ControlState>& states,
                           std::optional<size_t> submitter) {
  FormFields fields;
  for (size_t i = 0; i < form.inputs.size(); ++i) {
    const FormInput& input = form.inputs[i];
    if (input.name.empty() || input.disabled) continue;
    // States may be fewer than inputs; a control without one falls back to its markup's value or
    // checked attribute.
    const ControlState* state = i < states.size() ? &states[i] : nullptr;
    switch (input.kind) {
      case ControlKind::kTextField:
      case ControlKind::kPassword:
        fields.emplace_back(input.name, state != nullptr ? state->text : input.value);
        break;
      case ControlKind::kHidden:
        fields.emplace_back(input.name, input.value);
        break;
      case ControlKind::kCheckbox:
        if (state != nullptr ? state->checked : input.checked) fields.emplace_back(input.name, input.value);
        break;
      case ControlKind::kSubmit:
        // An empty submitter never equals i, so no submit button is sent when none was named.
        if (submitter == i) fields.emplace_back(input.name, input.value);
        break;
    }
  }
  return fields;
}

EnterSubmission SubmissionByEnter(const Form& form) {
  size_t fields = 0;
  for (size_t i = 0; i < form.inputs.size(); ++i) {
    const ControlKind kind = form.inputs[i].kind;
    // The first submit button is the form's default button; a disabled one sends nothing.
    if (kind == ControlKind::kSubmit) return form.inputs[i].disabled ? EnterSubmission{} : EnterSubmission{true, i};
    if (IsTextEntry(kind)) ++fields;
  }
  // Without a submit button, the form submits only with exactly one text entry, and with no
  // submitter.
  return {fields == 1, std::nullopt};
}

}  // namespace kelvaro::browser
