#pragma once
// Which of a user's sign identities belong to a profile. The citizen profile keeps identities
// with a "drovi" label; the professional profile keeps identities whose first "CIF:" label
// names exactly the user's tax code. Free of Windows calls, so the rules are tested on their own.

#include <string>
#include <string_view>
#include <vector>

#include "core/veltra_api_records.h"

namespace kelvaro {

// Byte by byte, ASCII letters only: other bytes (UTF-8 sequences among them) stay as they are.
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

// True when any label, lower-cased, contains "drovi". The status is not looked at.
bool HasCitizenLabel(const SignIdentity& identity);

// The identities with a citizen label, each once, in the list's order.
std::vector<SignIdentity> FilterCitizenIdentities(const std::vector<SignIdentity>& identities);

// What the first "CIF:" label of one identity said.
struct CifCheck {
  std::string found;  // the label's text after "CIF:", without spaces and tabs at both ends
  bool match = false;
};

struct ProfessionalSelection {
  std::string tax_code;  // the user's tax code, upper-cased and not trimmed
  std::vector<SignIdentity> kept;
  // One per identity that has a "CIF:" label, in the list's order (for the log).
  std::vector<CifCheck> checks;
};

// The identities whose first label containing "CIF:" (upper-cased) names exactly the tax code;
// later labels of an identity are not looked at. An empty tax code keeps nothing.
ProfessionalSelection FilterProfessionalIdentities(const std::vector<SignIdentity>& identities,
                                                   std::string_view cif);

}  // namespace kelvaro
