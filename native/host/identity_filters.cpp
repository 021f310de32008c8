/*
 * Decides which sign identities belong to each profile by reading their labels. The citizen filter
 * searches every label, lower-cased, for "drovi". The professional filter upper-cases each label,
 * takes the text after the first "CIF:" and compares it with the upper-cased tax code, recording
 * every comparison for the log. Both filters copy the identities they keep and keep the input
 * order.
 */
#include "host/identity_filters.h"

namespace kelvaro {
namespace {

constexpr std::string_view kCifTag = "CIF:";

// Returns an empty view when the text is empty or holds only spaces and tabs; otherwise trims both
// ends, e.g. " B12\t" gives "B12".
std::string_view TrimSpacesAndTabs(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool HasCitizenLabel(const SignIdentity& identity) {
  for (const std::string& label : identity.labels) {
    // Matches anywhere in the label, e.g. "XDrovi1" lowers to "xdrovi1" and counts.
    if (AsciiLower(label).find("drovi") != std::string::npos) return true;
  }
  return false;
}

std::vector<SignIdentity> FilterCitizenIdentities(const std::vector<SignIdentity>& identities) {
  std::vector<SignIdentity> kept;
  for (const SignIdentity& identity : identities) {
    if (HasCitizenLabel(identity)) kept.push_back(identity);
  }
  return kept;
}

ProfessionalSelection FilterProfessionalIdentities(const std::vector<SignIdentity>& identities,
                                                   std::string_view cif) {
  ProfessionalSelection selection;
  selection.tax_code = AsciiUpper(cif);
  for (const SignIdentity& identity : identities) {
    for (const std::string& label : identity.labels) {
      const std::string upper = AsciiUpper(label);
      const size_t tag = upper.find(kCifTag);
      if (tag == std::string::npos) continue;
      CifCheck check;
      // The label was upper-cased first, so "cif: b12 " becomes "CIF: B12 " and yields "B12". That
      // matches the tax code "b12", which is upper-cased to "B12".
      check.found = std::string(TrimSpacesAndTabs(std::string_view(upper).substr(tag + kCifTag.size())));
      check.match = !selection.tax_code.empty() && check.found == selection.tax_code;
      if (check.match) selection.kept.push_back(identity);
      selection.checks.push_back(std::move(check));
      break;  // the first "CIF:" label decides for the identity
    }
  }
  return selection;
}

}  // namespace kelvaro
