// Diagnostic operations over the remote API: a test signature, the user's information with its
// identities and their thumbprint mappings, the stored identities, one identity's details.
#include <exception>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/cert_store_manager.h"
#include "core/encoding.h"
#include "core/log_text.h"
#include "core/logger.h"
#include "core/secure_storage.h"
#include "core/settings.h"
#include "core/signature_service.h"
#include "core/veltra_api_client.h"
#include "engine/encodable_value.h"
#include "host/channel_arguments.h"
#include "host/channel_errors.h"
#include "host/diagnostic_groups.h"
#include "host/linking_records.h"

namespace kelvaro::diagnostics {
namespace {

using engine::EncodableList;
using engine::EncodableMap;

// Answered when a remote call returns no result.
constexpr char kApiError[] = "API_ERROR";

// The diagnostic operations always call the citizen service, whichever profile they are for.
std::string DiagnosticApiBase() {
  // Only a stored value of exactly "prod" selects the production host. An absent value compares
  // unequal to the engaged optional, so it falls to the development host on port 8082.
  if (SecureStorage::GetToken("veltra_environment") == std::optional<std::string>("prod")) {
    return "https://" + GetSetting(kCitizenHostProd);
  }
  return "https://" + GetSetting(kCitizenHostDev) + ":8082";
}

// A client of the diagnostic API base with the profile's stored token, the base logged as
// `operation` + " using API URL: "; NO_TOKEN answered when the profile has no token.
std::optional<VeltraApiClient> DiagnosticClient(const std::string& user_type, const char* operation, Reply& reply) {
  // The profile text is passed as given, without StoredProfile.
  const auto token = StoredAccessToken(user_type);
  if (!token) {
    // The error is already sent here, so callers must only return when they get nullopt.
    reply->Error(kNoToken, kNoTokenMessage);
    return std::nullopt;
  }
  const std::string base = DiagnosticApiBase();
  Logger::Info(std::string(operation) + " using API URL: " + base);
  return VeltraApiClient(base, *token);
}

std::optional<std::string> ReadUserType(channels::ArgumentReader& args) {
  return args.RequiredString("userType", "Missing userType argument", "userType must be a string");
}

// Each text is copied into the list as an encodable string.
EncodableList TextList(const std::vector<std::string>& texts) {
  return EncodableList(texts.begin(), texts.end());
}

// The label that selects an identity for the profile: "drovi" for the citizen, "CIF:" for the
// professional one (whatever tax code follows), none for any other text.
const char* ProfileLabel(const std::string& user_type) {
  // The comparison is exact. Any other text gives null, and then no identity is mapped for that
  // profile.
  if (user_type == channels::kProfileCitizen) return "drovi";
  if (user_type == channels::kProfileProfessional) return "CIF:";
  return nullptr;
}

bool HasLabelContaining(const SignIdentity& identity, const char* needle) {
  for (const std::string& label : identity.labels) {
    // This is a substring match. For example, a label "CIF:B12345678" matches "CIF:", and
    // "ciudadano drovi" matches "drovi".
    if (label.find(needle) != std::string::npos) return true;
  }
  return false;
}

void StoreThumbprintMapping(VeltraApiClient& client, const SignIdentity& identity, const std::string& user_type) {
  const std::string id = PrintableForLog(identity.id);
  // Only status exactly "enabled" proceeds. Every other status is logged and skipped.
  if (identity.status != "enabled") {
    Logger::Info("Skipping identity " + id + " (status: " + PrintableForLog(identity.status) + ")");
    return;
  }
  const char* label = ProfileLabel(user_type);
  if (label == nullptr || !HasLabelContaining(identity, label)) {
    Logger::Info("Skipping identity " + id + " (no matching label for " + PrintableForLog(user_type) + ")");
    return;
  }
  Logger::Info("Identity " + id + " has '" + label + "' label - processing as " + user_type);
  const auto details = client.GetIdentityDetails(identity.id);
  // An empty certificate is treated like a failed request: no thumbprint is computed and nothing
  // is stored.
  if (!details || details->certificate.empty()) {
    Logger::Error("Failed to get certificate for identity: " + id);
    return;
  }
  // The thumbprint is taken over the decoded certificate bytes, and both storage keys below are
  // built from it.
  const std::string thumbprint = CertStoreManager::CalculateThumbprint(Base64Decode(details->certificate));
  if (SecureStorage::StoreToken("sign_identity_by_thumbprint_" + thumbprint, identity.id)) {
    Logger::Info("  \xE2\x9C\x85 Stored thumbprint mapping: " + thumbprint + " \xE2\x86\x92 " + id);
  } else {
    Logger::Error("Failed to store mapping for thumbprint: " + thumbprint);
  }
  // This write is tried whatever the first write gave. Each failure is only logged.
  if (SecureStorage::StoreToken("user_type_by_thumbprint_" + thumbprint, user_type)) {
    Logger::Info("Stored user_type: " + thumbprint + " \xE2\x86\x92 " + user_type);
  } else {
    Logger::Error("Failed to store user_type for thumbprint: " + thumbprint);
  }
}

// The identities, their list and the thumbprint mappings of the profile's enabled ones. What the
// writes give does not change the answer.
void StoreIdentities(VeltraApiClient& client, const UserInfo& user, const std::string& user_type,
                     const std::string& profile) {
  // front() needs at least one identity. GetUserInfo calls this only when sign_identities is not
  // empty.
  const std::string& first = user.sign_identities.front().id;
  // The result of this write is ignored.
  SecureStorage::StoreToken("veltra_sign_identity_id_" + profile, first);
  Logger::Info("Stored sign_identity_id: " + PrintableForLog(first));
  // A failure while serializing or storing is caught here, so the thumbprint mappings below are
  // still attempted.
  try {
    SecureStorage::StoreToken("veltra_sign_identities_" + profile, SerializeIdentityList(user.sign_identities));
    Logger::Info("Stored " + std::to_string(user.sign_identities.size()) + " identities");
  } catch (const std::exception& e) {
    Logger::Error(std::string("Failed to store identities: ") + e.what());
  }
  Logger::Info("Creating thumbprint\xE2\x86\x92sign_identity_id mappings for KSP...");
  Logger::Info("Filtering identities for user_type: " + PrintableForLog(user_type));
  for (const SignIdentity& identity : user.sign_identities) {
    // Each identity has its own try, so an exception for one does not stop the mappings of the
    // rest.
    try {
      StoreThumbprintMapping(client, identity, user_type);
    } catch (const std::exception& e) {
      Logger::Error("Exception while creating mapping for identity " + PrintableForLog(identity.id) + ": " + e.what());
    }
  }
}

EncodableMap IdentityMap(const std::string& id, const std::string& self_url, const std::string& status) {
  return {{"id", id}, {"self_url", self_url}, {"status", status}};
}

}  // namespace

void SignData(HostServices&, const engine::MethodCall& call, Reply& reply) {
  channels::ArgumentReader args(call.argument);
  // All four keys are checked for presence before any kind. The values come back in key order: 0
  // data, 1 signIdentityId, 2 algorithm, 3 userType.
  const auto values = args.RequiredStrings({"data", "signIdentityId", "algorithm", "userType"},
                                           "Missing required arguments", kArgumentsMustBeStrings);
  if (args.Reject(*reply)) return;
  const std::string& data = (*values)[0];
  // userType is not checked against the two profiles here, only passed to the token lookup.
  const auto token = StoredAccessToken((*values)[3]);
  if (!token) {
    reply->Error(kNoToken, kNoTokenMessage);
    return;
  }
  const SignatureService signatures;
  // The data text's bytes are used as they are.
  const auto prepared = signatures.PrepareSignatureRequest(Bytes(data.begin(), data.end()), (*values)[1], (*values)[2]);
  if (!prepared) {
    reply->Error("HASH_FAILED", "Failed to calculate hash");
    return;
  }
  const std::string base = DiagnosticApiBase();
  Logger::Info("signHash using API URL: " + base);
  VeltraApiClient client(base, *token);
  SignHashRequest request;
  // The request takes its fields from the prepared request, not from the raw arguments.
  request.sign_identity_id = prepared->sign_identity_id;
  request.digest_value = prepared->digest_value;
  request.signature_algorithm = prepared->signature_algorithm;
  const auto result = client.SignHash(request);
  if (!result) {
    reply->Error("SIGNATURE_FAILED", "Failed to sign data");
    return;
  }
  // The signature is returned as a byte list.
  reply->Success(engine::EncodableBytes(result->signature.begin(), result->signature.end()));
}

void GetUserInfo(HostServices&, const engine::MethodCall& call, Reply& reply) {
  channels::ArgumentReader args(call.argument);
  const auto user_type = ReadUserType(args);
  if (args.Reject(*reply)) return;
  // This suffix names the storage keys that StoreIdentities writes. Any text other than
  // "ciudadano" uses the professional keys.
  const std::string profile(channels::StoredProfile(*user_type));
  auto client = DiagnosticClient(*user_type, "getUserInfo", reply);
  if (!client) return;
  const auto user = client->GetUserInfo();
  if (!user) {
    reply->Error(kApiError, "Failed to get user info from API");
    return;
  }
  EncodableMap answer{{"name", user->name}, {"dni", user->dni}, {"cif", user->cif},
                      {"organization", user->organization}};
  if (!user->sign_identities.empty()) {
    // The first identity's id is answered and is also the id that StoreIdentities stores.
    answer["signIdentityId"] = user->sign_identities.front().id;
    // Storing happens before the answer, and its outcome does not change the answer.
    StoreIdentities(*client, *user, *user_type, profile);
  }
  EncodableList identities;
  for (const SignIdentity& identity : user->sign_identities) {
    EncodableMap map = IdentityMap(identity.id, identity.self, identity.status);
    map["labels"] = TextList(identity.labels);
    identities.emplace_back(std::move(map));
  }
  Logger::Info("Returning user info with " + std::to_string(identities.size()) + " identities");
  answer["sign_identities"] = std::move(identities);
  reply->Success(std::move(answer));
}

void GetStoredSignIdentityId(HostServices&, const engine::MethodCall& call, Reply& reply) {
  channels::ArgumentReader args(call.argument);
  const auto user_type = ReadUserType(args);
  if (args.Reject(*reply)) return;
  // An absent id is answered as success with false, not as an error.
  const auto id = SecureStorage::GetToken("veltra_sign_identity_id_" + std::string(channels::StoredProfile(*user_type)));
  if (id) {
    reply->Success(*id);
  } else {
    reply->Success(false);
  }
}

void GetStoredIdentities(HostServices&, const engine::MethodCall& call, Reply& reply) {
  channels::ArgumentReader args(call.argument);
  const auto user_type = ReadUserType(args);
  if (args.Reject(*reply)) return;
  const auto stored =
      SecureStorage::GetToken("veltra_sign_identities_" + std::string(channels::StoredProfile(*user_type)));
  // No stored list is answered as false, so the caller can tell "none" from a parse error.
  if (!stored) {
    reply->Success(false);
    return;
  }
  EncodableList identities;
  try {
    // Invalid JSON, a non-array, a non-object element (value throws) and a non-string label all
    // end in PARSE_ERROR. Missing fields become empty strings.
    const nlohmann::json list = nlohmann::json::parse(*stored);
    if (!list.is_array()) throw std::runtime_error("the stored identities are not a list");
    for (const nlohmann::json& element : list) {
      EncodableMap map = IdentityMap(element.value("id", ""), element.value("self_url", ""),
                                     element.value("status", ""));
      const auto labels = element.find("labels");
      // A labels entry that is absent or not an array is left out of the element's map.
      if (labels != element.end() && labels->is_array()) {
        map["labels"] = TextList(labels->get<std::vector<std::string>>());
      }
      identities.emplace_back(std::move(map));
    }
  } catch (const std::exception& e) {
    Logger::Error(std::string("Failed to parse stored identities JSON: ") + PrintableForLog(e.what()));
    reply->Error("PARSE_ERROR", "Failed to parse stored identities");
    return;
  }
  reply->Success(std::move(identities));
}

void GetIdentityDetails(HostServices&, const engine::MethodCall& call, Reply& reply) {
  channels::ArgumentReader args(call.argument);
  const auto identity_id =
      args.RequiredString("identityId", "Missing identityId argument", "identityId must be a string");
  // If identityId already failed, this read gives nothing, and Reject answers the identityId
  // error.
  const auto user_type = ReadUserType(args);
  if (args.Reject(*reply)) return;
  // The base URL is logged under the name "downloadCertificate".
  auto client = DiagnosticClient(*user_type, "downloadCertificate", reply);
  if (!client) return;
  const auto details = client->GetIdentityDetails(*identity_id);
  if (!details) {
    reply->Error(kApiError, "Failed to get identity details from API");
    return;
  }
  // The certificate is answered in base64 as the API gave it, without decoding.
  reply->Success(EncodableMap{{"id", details->id},
                              {"certificate_b64", details->certificate},
                              {"status", details->status},
                              {"labels", TextList(details->labels)}});
}

}  // namespace kelvaro::diagnostics
