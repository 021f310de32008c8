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
std::string_view QueryOf(std::string_view uri, size_t* start = nullptr) {
  const size_t question = uri.find('?');
  if (question == std::string_view::npos) return {};
  const size_t hash = uri.find('#', question);
  if (start != nullptr) *start = question + 1;
  return uri.substr(question + 1, hash == std::string_view::npos ? std::string_view::npos : hash - question - 1);
}

}  // namespace

std::optional<std::string> QueryParameter(std::string_view uri, std::string_view name) {
  const std::string_view query = QueryOf(uri);
  size_t pos = 0;
  while (pos <= query.size() && !query.empty()) {
    size_t end = query.find('&', pos);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(pos, end - pos);
    const size_t eq = pair.find('=');
    if (FormDecode(pair.substr(0, eq)) == name) {
      if (eq == std::string_view::npos) return std::nullopt;
      std::string value = FormDecode(pair.substr(eq + 1));
      if (value.empty()) return std::nullopt;
      return value;
    }
    pos = end + 1;
  }
  return std::nullopt;
}

std::vector<std::string> QueryParameterNames(std::string_view uri) {
  std::vector<std::string> names;
  const std::string_view query = QueryOf(uri);
  size_t pos = 0;
  while (pos <= query.size() && !query.empty()) {
    size_t end = query.find('&', pos);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(pos, end - pos);
    names.push_back(FormDecode(pair.substr(0, pair.find('='))));
    pos = end + 1;
  }
  return names;
}

std::string RedactOAuthParameters(std::string_view uri, const std::vector<std::string>& flow_parameters) {
  static const char* const kRedirectErrors[] = {"error", "error_description", "error_uri"};
  const auto shown = [&](const std::string& key) {
    if (key == "code" || key == "state") return false;
    if (std::find(flow_parameters.begin(), flow_parameters.end(), key) != flow_parameters.end()) return true;
    return std::any_of(std::begin(kRedirectErrors), std::end(kRedirectErrors), [&](const char* e) { return key == e; });
  };
  size_t start = 0;
  const std::string_view query = QueryOf(uri, &start);
  if (query.empty()) return std::string(uri);
  std::string out(uri.substr(0, start));
  size_t pos = 0;
  while (pos <= query.size()) {
    size_t end = query.find('&', pos);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(pos, end - pos);
    const size_t eq = pair.find('=');
    const std::string key = FormDecode(pair.substr(0, eq));
    if (pos != 0) out += '&';
    if (!shown(key) && eq != std::string_view::npos) {
      out += std::string(pair.substr(0, eq)) + "=[REDACTED]";
    } else {
      out += pair;
    }
    pos = end + 1;
  }
  out += uri.substr(start + query.size());
  return out;
}

}  // namespace kelvaro
