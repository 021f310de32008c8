#pragma once
// Records of the remote identity and signing API and the reading and writing of their JSON forms.
// Free of Windows calls, so the parsers can be tested on their own. Texts are UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvaro {

struct SignIdentity {
  std::string id;
  std::string self;
  std::vector<std::string> labels;
  std::string status;  // "status", or its "value" when the service sends an object
};

struct UserInfo {
  std::string name;
  std::string dni;
  std::string cif;  // may be empty: not every user has an organisation
  std::string organization;
  std::vector<SignIdentity> sign_identities;
};

struct IdentityDetails {
  std::string id;
  std::string certificate;  // DER in Base64, as the service sends it
  std::string status;
  std::vector<std::string> labels;
};

struct SignHashRequest {
  std::string sign_identity_id;
  std::string digest_value;         // Base64 of the hash
  std::string data;                 // Base64 of a whole DigestInfo; sent instead when not empty
  std::string signature_algorithm;  // the service's name, for example "rsa-sha256"
};

struct SignResult {
  std::vector<std::uint8_t> signature;  // the whole answer body, byte for byte
  std::string signature_algorithm;
};

// users/me answer. Absent members, and null text members, read as empty; a body that is not a
// JSON object, or members of other types, fail the whole answer (logged with the body).
std::optional<UserInfo> ParseUserInfo(const std::string& body);

// sign_identities/{id} answer, with its members either under "identity" or at the top level.
std::optional<IdentityDetails> ParseIdentityDetails(const std::string& body);

// The compact JSON text of a signing request, members in ascending order of their names; absent
// when a text is not valid UTF-8.
std::optional<std::string> BuildSignRequestBody(const SignHashRequest& request);

// True for an identity id that may stand in a request path as it is: one or more of
// A-Z a-z 0-9 - . _ ~, and not "." or "..".
bool IsValidIdentityId(const std::string& id);

}  // namespace kelvaro
