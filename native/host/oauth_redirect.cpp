#include "host/oauth_redirect.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "core/hex_text.h"

namespace kelvaro {
namespace {

std::string FormDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
               HexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];  // a stray "%" stays as it is
    }
  }
  return out;
}

// The query component: after the first "?", up to a "#".
std::string_view QueryOf(std::string_view uri) {
  const size_t question = uri.find('?');
  if (question == std::string_view::npos) return {};
  const size_t hash = uri.find('#', question);
  return uri.substr(question + 1, hash == std::string_view::npos ? std::string_view::npos : hash - question - 1);
}

// The "&"-separated pairs of a query in their order, each split at its first "=": the decoded
// name, the raw pair and where its "=" is (npos when it has none).
template <typename Visit>
void ForEachPair(std::string_view query, Visit visit) {
  size_t pos = 0;
  while (pos <= query.size() && !query.empty()) {
    size_t end = query.find('&', pos);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(pos, end - pos);
    const size_t eq = pair.find('=');
    if (!visit(FormDecode(pair.substr(0, eq)), pair, eq)) return;
    pos = end + 1;
  }
}

}  // namespace

std::optional<std::string> QueryParameter(std::string_view uri, std::string_view name) {
  std::optional<std::string> found;
  ForEachPair(QueryOf(uri), [&](const std::string& key, std::string_view pair, size_t eq) {
    if (key != name) return true;
    if (eq != std::string_view::npos) {
      std::string value = FormDecode(pair.substr(eq + 1));
      if (!value.empty()) found = std::move(value);
    }
    return false;  // the first pair of that name decides
  });
  return found;
}

std::vector<std::string> QueryParameterNames(std::string_view uri) {
  std::vector<std::string> names;
  ForEachPair(QueryOf(uri), [&](const std::string& key, std::string_view, size_t) {
    names.push_back(key);
    return true;
  });
  return names;
}

std::string RedactOAuthParameters(std::string_view uri, const std::vector<std::string>& flow_parameters) {
  static const char* const kRedirectErrors[] = {"error", "error_description", "error_uri"};
  const auto shown = [&](const std::string& key) {
    if (key == "code" || key == "state") return false;
    if (std::find(flow_parameters.begin(), flow_parameters.end(), key) != flow_parameters.end()) return true;
    return std::any_of(std::begin(kRedirectErrors), std::end(kRedirectErrors), [&](const char* e) { return key == e; });
  };
  // The pairs of a query or of a fragment, with the values of those that are not shown redacted.
  const auto redacted = [&](std::string_view pairs) {
    std::string out;
    bool first = true;
    ForEachPair(pairs, [&](const std::string& key, std::string_view pair, size_t eq) {
      if (!first) out += '&';
      first = false;
      if (!shown(key) && eq != std::string_view::npos) {
        out += std::string(pair.substr(0, eq)) + "=[REDACTED]";
      } else {
        out += pair;
      }
      return true;
    });
    return out;
  };
  // A fragment is never sent, but a redirect may carry in it what a query would (an implicit
  // flow's answer, a page's own state): it is written as a query is.
  const size_t hash = uri.find('#');
  const std::string_view before_fragment = uri.substr(0, hash);
  const size_t question = before_fragment.find('?');
  std::string out(before_fragment.substr(0, question == std::string_view::npos ? question : question + 1));
  if (question != std::string_view::npos) out += redacted(before_fragment.substr(question + 1));
  if (hash != std::string_view::npos) out += "#" + redacted(uri.substr(hash + 1));
  return out;
}

}  // namespace kelvaro
