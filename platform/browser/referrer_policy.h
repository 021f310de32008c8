#pragma once
// What a navigation tells the server about where it comes from, as browsers do: the page's
// referrer policy (from its Referrer-Policy header or its <meta name="referrer">), the Referer
// that policy leaves of the page's address for a given target, and the Origin of a request that
// is neither GET nor HEAD. Platform-neutral.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "browser/url.h"

namespace kelvaro::browser {

enum class ReferrerPolicy {
  kNoReferrer,
  kNoReferrerWhenDowngrade,
  kSameOrigin,
  kOrigin,
  kStrictOrigin,
  kOriginWhenCrossOrigin,
  kStrictOriginWhenCrossOrigin,  // what a page without a policy of its own has
  kUnsafeUrl,
};

// One policy token ("no-referrer", "origin", ...); absent for anything else.
std::optional<ReferrerPolicy> ParseReferrerPolicyToken(std::string_view token);
// A Referrer-Policy header's value: the last valid token of its comma-separated list wins.
std::optional<ReferrerPolicy> ParseReferrerPolicyHeader(std::string_view value);
// The content of a <meta name="referrer">: one token, also the older names browsers still read
// ("never", "default", "always", "origin-when-crossorigin").
std::optional<ReferrerPolicy> ParseReferrerMeta(std::string_view content);

// "scheme://host[:port]", the port left out when it is the scheme's default (Url::Origin).
std::string SerializeOrigin(const Url& url);
bool SameOrigin(const Url& a, const Url& b);

// The referrer a request to `target` carries under `policy`, from the address `referrer` (the
// page that started the navigation, or what an earlier hop left of it): the address without its
// fragment, only its origin with a "/", or none.
std::optional<Url> DetermineReferrer(const Url& referrer, const Url& target, ReferrerPolicy policy);

// The Origin header of a request to `target` started by a page of `initiator`'s origin: "" for a
// GET or HEAD, which carry none; "null" when a redirect made the origin opaque (`tainted`) or
// when the policy withholds it.
std::string OriginHeader(const std::string& method, const Url& initiator, bool tainted, const Url& target,
                         ReferrerPolicy policy);

// The page a navigation started from (a form sent), carried from hop to hop. A navigation the
// host starts has none: no Referer, no Origin.
struct Initiator {
  Url page;                     // its origin is the navigation's
  std::optional<Url> referrer;  // what the hops so far left of the page's address; none once withheld
  ReferrerPolicy policy = ReferrerPolicy::kStrictOriginWhenCrossOrigin;
  bool tainted = false;  // a redirect across origins made the navigation's origin opaque

  // The Referer and Origin of the hop to `target` ("" for none); what the policy withholds stays
  // withheld for the hops after it.
  std::pair<std::string, std::string> HeadersFor(const std::string& method, const Url& target);
  // A redirect from `current` to `location`, with the redirect's own Referrer-Policy (if any).
  void Redirected(const Url& current, const Url& location, std::optional<ReferrerPolicy> redirect_policy);
};

}  // namespace kelvaro::browser
