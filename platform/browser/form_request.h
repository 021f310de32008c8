#pragma once
// The request a form sends, as a browser builds it from the fields the form submits: its action
// resolved against the page's address (the page itself when it has none), a GET with the fields
// as the query or a POST with them as a form-encoded body, and the page as the navigation's
// initiator, whose referrer policy gives the request's Referer and Origin. Platform-neutral.

#include <optional>

#include "browser/fetcher.h"
#include "browser/form_submission.h"
#include "browser/html_page.h"
#include "browser/referrer_policy.h"

namespace kelvaro::browser {

struct FormNavigation {
  FetchRequest request;  // without cookies, Referer and Origin: each hop adds its own
  Initiator initiator;
};

// Absent when the action is no address.
std::optional<FormNavigation> RequestForForm(const Form& form, const FormFields& fields, const Url& page,
                                             ReferrerPolicy policy);

}  // namespace kelvaro::browser
