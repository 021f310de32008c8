#include "host/certificate_state.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/cert_store_manager.h"
#include "core/logger.h"
#include "core/secure_storage.h"
#include "host/unix_time.h"

namespace kelvaro {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using nlohmann::json;

struct StoredUser {
  std::string name;
  std::string dni;
  std::string cif;
  std::string organization;
};

// A stored entry the state is made from. The query answers no errors, so a read that failed
// gives what an absent entry gives, but the log tells the two apart: the profile may well be
// linked, its session active.
std::optional<std::string> ReadStored(const std::string& key) {
  SecureStorage::ReadFailure failure;
  std::optional<std::string> value = SecureStorage::GetToken(key, failure);
  if (failure.failed) {
    Logger::Warning("Certificate state: " + key + " could not be read (error " + std::to_string(failure.error) +
                    ") - answering as if it were not stored");
  }
  return value;
}

// A member as text: missing gives the fallback, another kind throws.
void TakeString(const json& object, const char* member, std::string& out, const std::string& fallback) {
  const auto it = object.find(member);
  out = it == object.end() ? fallback : it->get<std::string>();
}

StoredUser ReadStoredUser(UserType type, const std::string& profile) {
  const bool professional = type == UserType::profesional;
  StoredUser user;
  if (!professional) user.organization = "Veltra";
  const std::optional<std::string> stored = ReadStored("veltra_user_info_" + profile);
  if (!stored || stored->empty()) {
    Logger::Warning("No stored user info found for " + profile);
    return user;
  }
  // Members are taken in this order; a failure keeps what was taken before it.
  try {
    const json object = json::parse(*stored);
    if (!object.is_object()) throw std::runtime_error("user info is not a JSON object");
    TakeString(object, "name", user.name, "");
    TakeString(object, "dni", user.dni, "");
    if (professional) TakeString(object, "cif", user.cif, "");
    TakeString(object, "organization", user.organization, professional ? "" : "Veltra");
  } catch (const std::exception& e) {
    Logger::Warning(std::string("Failed to parse user info JSON: ") + e.what());
    return user;
  }
  if (professional) {
    Logger::Info("Loaded user info: name=" + user.name + ", cif=" + user.cif + ", organization=" + user.organization);
  } else {
    Logger::Info("Loaded user info: name=" + user.name + ", dni=" + user.dni);
  }
  return user;
}

// A session is active while its access token is stored and its expiry lies in the future.
bool SessionActive(const std::string& profile) {
  const std::optional<std::string> token = ReadStored("oauth_access_token_" + profile);
  if (!token || token->empty()) {
    Logger::Info("No access token found, session is inactive");
    return false;
  }
  const std::optional<std::string> expiry_text = ReadStored("oauth_token_expiry_" + profile);
  if (!expiry_text || expiry_text->empty()) {
    Logger::Warning("No token expiry found, assuming expired");
    return false;
  }
  std::int64_t expiry = 0;
  try {
    expiry = std::stoll(*expiry_text);
  } catch (const std::exception& e) {
    Logger::Warning(std::string("Failed to parse token expiry: ") + e.what());
    return false;
  }
  const std::int64_t now = UnixSecondsNow();
  const bool active = now < expiry;
  // An expiry far in the past cannot overflow the difference.
  long long remaining = 0;
  if (__builtin_sub_overflow(expiry, now, &remaining)) remaining = INT64_MIN;
  Logger::Info(std::string("Token expiry check: ") + (active ? "VALID" : "EXPIRED") + " (remaining: " +
               std::to_string(remaining) + "s)");
  return active;
}

// The identity id of an element of the stored list; throws when the element is no object or
// its "id" is no string.
const std::string& IdentityIdOf(const json& element) {
  if (!element.is_object()) throw std::runtime_error("identity is not a JSON object");
  const auto it = element.find("id");
  if (it == element.end() || !it->is_string()) throw std::runtime_error("identity has no string id");
  return it->get_ref<const std::string&>();
}

EncodableValue StateMap(std::string name, std::string dni, std::string organization, bool active) {
  return EncodableMap{{"nombre", std::move(name)},
                      {"dni", std::move(dni)},
                      {"organizacion", std::move(organization)},
                      {"sesionActiva", active}};
}

// The certificate signs for this profile: the sign bridge takes the profile of a signature from
// this mapping, so a certificate mapped to the other profile (or to none) is not this one's,
// even when this profile's stored identity list names its identity. A mapping that cannot be
// read leaves it unknown (`unknown` is set): the certificate may well be this profile's.
bool SignsForProfile(const InstalledCertificate& certificate, const std::string& profile, bool& unknown) {
  SecureStorage::ReadFailure failure;
  const std::string key = "user_type_by_thumbprint_" + certificate.thumbprint;
  const std::optional<std::string> mapped = SecureStorage::GetToken(key, failure);
  if (failure.failed) {
    Logger::Warning("Certificate state: " + key + " could not be read (error " + std::to_string(failure.error) +
                    ") - answering as if it were not stored");
    unknown = true;
  }
  return mapped == profile;
}

EncodableValue Query(UserType type, const std::string& profile, const json& identities) {
  const bool professional = type == UserType::profesional;
  // Whether the store was looked at to its end: a store that could not be read is no store
  // without the profile's certificate.
  CertStoreManager::ListingFailure listing;
  std::vector<InstalledCertificate> installed = CertStoreManager::ListInstalledCertificates(listing);
  bool unknown = false;
  if (listing.failed) {
    Logger::Warning("Certificate state: the certificate store could not be read (error " +
                    std::to_string(listing.error) + ") - the session test alone decides");
    unknown = true;
  }
  std::erase_if(installed, [&](const InstalledCertificate& c) { return !SignsForProfile(c, profile, unknown); });
  const StoredUser user = ReadStoredUser(type, profile);
  const bool active = SessionActive(profile);
  const std::string shown_dni = professional && !user.cif.empty() ? user.cif : user.dni;

  for (const InstalledCertificate& certificate : installed) {
    for (const json& element : identities) {
      const std::string& id = IdentityIdOf(element);
      // An identity without an id names no certificate; it would otherwise match one whose
      // description carries none.
      if (id.empty() || id != certificate.sign_identity_id) continue;
      if (!professional) {
        Logger::Info("Found ciudadano certificate: " + certificate.subject_cn + " (dni: " + user.dni +
                     ", session: " + (active ? "ACTIVE" : "EXPIRED") + ")");
        return StateMap(certificate.subject_cn, user.dni, user.organization, active);
      }
      const std::string organization = user.organization.empty() ? certificate.issuer_cn : user.organization;
      Logger::Info("Found profesional certificate: " + certificate.subject_cn + " (org: " + organization +
                   ", session: " + (active ? "ACTIVE" : "EXPIRED") + ")");
      return StateMap(certificate.subject_cn, shown_dni, organization, active);
    }
  }

  if (!user.name.empty() || !user.dni.empty()) {
    const std::string organization =
        professional && user.organization.empty() ? std::string("Veltra") : user.organization;
    // Valid tokens alone sign nothing: with no certificate of the profile installed (a linking
    // whose user information could not be read, say) every signature would fail. Only a store
    // read to its end says so; one that could not be read leaves the session test's answer, so
    // that a signing profile never shows as off while the store cannot be looked at.
    const bool can_sign = active && (unknown || !installed.empty());
    Logger::Info("Returning " + profile + " info from SecureStorage (cert not in Windows store, session: " +
                 (can_sign ? "ACTIVE" : "INACTIVE") + ")");
    return StateMap(user.name, shown_dni, organization, can_sign);
  }
  Logger::Info("No installed " + profile + " certificates found");
  return false;
}

}  // namespace

EncodableValue QueryCertificateState(UserType type) {
  const std::string profile(UserTypeName(type));
  const std::optional<std::string> stored = ReadStored("veltra_sign_identities_" + profile);
  if (!stored || stored->empty()) {
    Logger::Info("No " + profile + " identities found");
    return false;
  }
  try {
    const json identities = json::parse(*stored);
    if (identities.empty()) return false;
    return Query(type, profile, identities);
  } catch (const std::exception& e) {
    Logger::Error(std::string("Error parsing identities JSON: ") + e.what());
    return false;
  }
}

}  // namespace kelvaro
