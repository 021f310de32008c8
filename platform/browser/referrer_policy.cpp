/*
 * Reads referrer policies from headers and meta content, and from a policy works out the Referer
 * and Origin values a request carries. DetermineReferrer strips the page address of its
 * credentials and fragment and builds a whole form and an origin-only form. It then picks one or
 * none by policy, by same origin and by downgrade. Initiator carries the referrer, policy and
 * taint from hop to hop: HeadersFor narrows the stored referrer for each hop, and Redirected
 * updates taint and policy between hops.
 */
#include "browser/referrer_policy.h"

#include "browser/ascii.h"

namespace kelvaro::browser {
namespace {

// Addresses longer than this are sent as their origin only: a browser's cap on the header.
constexpr size_t kMaxReferrerLength = 4096;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A downgrade is a request from a secure address to one that is not. Browsers compare the
// schemes, so a plain-HTTP address on a loopback host is one too.
bool IsDowngrade(const Url& from, const Url& to) { return from.IsSecure() && !to.IsSecure(); }

}  // namespace

std::optional<ReferrerPolicy> ParseReferrerPolicyToken(std::string_view token) {
  static const std::pair<const char*, ReferrerPolicy> kTokens[] = {
      {"no-referrer", ReferrerPolicy::kNoReferrer},
      {"no-referrer-when-downgrade", ReferrerPolicy::kNoReferrerWhenDowngrade},
      {"same-origin", ReferrerPolicy::kSameOrigin},
      {"origin", ReferrerPolicy::kOrigin},
      {"strict-origin", ReferrerPolicy::kStrictOrigin},
      {"origin-when-cross-origin", ReferrerPolicy::kOriginWhenCrossOrigin},
      {"strict-origin-when-cross-origin", ReferrerPolicy::kStrictOriginWhenCrossOrigin},
      {"unsafe-url", ReferrerPolicy::kUnsafeUrl},
  };
  // Matching ignores case and surrounding spaces and tabs, so " Origin " gives kOrigin.
  const std::string lower = AsciiLower(TrimBlanks(token));
  for (const auto& [name, policy] : kTokens) {
    if (lower == name) return policy;
  }
  return std::nullopt;
}

std::optional<ReferrerPolicy> ParseReferrerPolicyHeader(std::string_view value) {
  std::optional<ReferrerPolicy> policy;
  size_t start = 0;
  // Running while start equals the size also checks a trailing empty token, and an empty value
  // runs once. An empty or unknown token keeps the earlier choice: "origin, bogus" gives kOrigin,
  // while "origin,unsafe-url" gives kUnsafeUrl.
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    if (const auto token = ParseReferrerPolicyToken(value.substr(start, comma - start))) policy = token;
    start = comma + 1;
  }
  return policy;
}

std::optional<ReferrerPolicy> ParseReferrerMeta(std::string_view content) {
  const std::string lower = AsciiLower(TrimBlanks(content));
  if (lower == "never") return ReferrerPolicy::kNoReferrer;
  if (lower == "default") return ReferrerPolicy::kStrictOriginWhenCrossOrigin;
  if (lower == "always") return ReferrerPolicy::kUnsafeUrl;
  if (lower == "origin-when-crossorigin") return ReferrerPolicy::kOriginWhenCrossOrigin;
  // Anything other than the older names falls to the standard tokens, already lowered and trimmed.
  return ParseReferrerPolicyToken(lower);
}

std::string SerializeOrigin(const Url& url) { return url.Origin(); }

// An address of no web origin ("null") is not of the same origin as any other, itself included.
bool SameOrigin(const Url& a, const Url& b) {
  const std::string origin = a.Origin();
  // An origin of "null" never matches, so two hostless or non-special addresses are always
  // cross-origin.
  return origin != "null" && origin == b.Origin();
}

std::optional<Url> DetermineReferrer(const Url& referrer, const Url& target, ReferrerPolicy policy) {
  // A referrer for which IsHttp is false gives no Referer under every policy.
  if (!referrer.IsHttp()) return std::nullopt;
  // A referrer never carries the address's user name, password or fragment.
  Url whole = referrer;
  whole.username.clear();
  whole.password.clear();
  whole.ClearFragment();
  Url origin_only = whole;
  origin_only.path = "/";
  origin_only.query.clear();
  origin_only.has_query = false;
  // The length is measured after stripping. An over-long address falls back to its origin form, so
  // even kUnsafeUrl then sends only the origin.
  if (whole.ToString().size() > kMaxReferrerLength) whole = origin_only;
  const bool same_origin = SameOrigin(referrer, target);
  switch (policy) {
    case ReferrerPolicy::kNoReferrer: return std::nullopt;
    case ReferrerPolicy::kOrigin: return origin_only;
    case ReferrerPolicy::kUnsafeUrl: return whole;
    case ReferrerPolicy::kStrictOrigin:
      if (IsDowngrade(referrer, target)) return std::nullopt;
      return origin_only;
    case ReferrerPolicy::kStrictOriginWhenCrossOrigin:
      if (same_origin) return whole;
      if (IsDowngrade(referrer, target)) return std::nullopt;
      return origin_only;
    case ReferrerPolicy::kSameOrigin:
      if (same_origin) return whole;
      return std::nullopt;
    case ReferrerPolicy::kOriginWhenCrossOrigin:
      if (same_origin) return whole;
      return origin_only;
    case ReferrerPolicy::kNoReferrerWhenDowngrade:
      if (IsDowngrade(referrer, target)) return std::nullopt;
      return whole;
  }
  // Reached only by a value outside the enumerators.
  return std::nullopt;
}

std::string OriginHeader(const std::string& method, const Url& initiator, bool tainted, const Url& target,
                         ReferrerPolicy policy) {
  // An empty string means no Origin header at all, unlike "null", which is sent.
  if (method == "GET" || method == "HEAD") return {};
  if (tainted || !initiator.IsHttp()) return "null";
  switch (policy) {
    case ReferrerPolicy::kNoReferrer: return "null";
    case ReferrerPolicy::kNoReferrerWhenDowngrade:
    case ReferrerPolicy::kStrictOrigin:
    case ReferrerPolicy::kStrictOriginWhenCrossOrigin:
      if (IsDowngrade(initiator, target)) return "null";
      break;
    case ReferrerPolicy::kSameOrigin:
      if (!SameOrigin(initiator, target)) return "null";
      break;
    // kOrigin, kOriginWhenCrossOrigin and kUnsafeUrl send the origin even on a downgrade or across
    // origins.
    default: break;
  }
  return SerializeOrigin(initiator);
}

std::pair<std::string, std::string> Initiator::HeadersFor(const std::string& method, const Url& target) {
  // The stored referrer is replaced by what this hop's policy leaves of it, so later hops can only
  // narrow it. Once it is reduced to its origin, a kUnsafeUrl hop still sends only the origin.
  // Once it is withheld, it stays empty.
  if (referrer) referrer = DetermineReferrer(*referrer, target, policy);
  return {referrer ? referrer->ToString() : std::string(), OriginHeader(method, page, tainted, target, policy)};
}

void Initiator::Redirected(const Url& current, const Url& location, std::optional<ReferrerPolicy> redirect_policy) {
  // A redirect taints the navigation when it crosses origins and the redirecting address is not of
  // the page's origin. For example, a page on a.com whose b.com hop redirects to c.com becomes
  // tainted. A redirect from a.com to b.com does not.
  if (!SameOrigin(location, current) && !SameOrigin(page, current)) tainted = true;
  // A redirect without its own policy keeps the policy in force.
  if (redirect_policy) policy = *redirect_policy;
}

}  // namespace kelvaro::browser
