#include "browser/form_request.h"

namespace kelvaro::browser {

std::optional<FormNavigation> RequestForForm(const Form& form, const FormFields& fields, const Url& page,
                                             ReferrerPolicy policy) {
  const auto action = form.action.empty() ? std::optional<Url>(page) : ResolveUrl(page, form.action);
  if (!action) return std::nullopt;
  FormNavigation navigation{FetchRequest{}, Initiator{page, page, policy}};
  FetchRequest& request = navigation.request;
  request.url = *action;
  if (form.method == "post") {
    request.method = "POST";
    request.body = FormEncode(fields);
    request.content_type = "application/x-www-form-urlencoded";
  } else {
    // A GET form's fields take the place of the action's query.
    request.url.query = FormEncode(fields);
    request.url.has_query = true;  // "?" also when the form sends no field
  }
  return navigation;
}

}  // namespace kelvaro::browser
