#include "host/session_cleanup.h"

#include <string>
#include <vector>

#include "core/cert_store_manager.h"
#include "core/logger.h"
#include "core/secure_storage.h"

namespace kelvaro {
namespace {

// A certificate's two thumbprint mappings; true when both are gone.
bool DeleteMappings(const std::string& thumbprint) {
  const bool identity = SecureStorage::DeleteToken("sign_identity_by_thumbprint_" + thumbprint);
  const bool profile = SecureStorage::DeleteToken("user_type_by_thumbprint_" + thumbprint);
  return identity && profile;
}

}  // namespace

bool RemoveAllVeltraCertificates() {
  Logger::Info("RemoveAllVeltraCertificates - removing all Veltra certs from store");
  CertStoreManager::ListingFailure listing;
  const auto certificates = CertStoreManager::ListInstalledCertificates(listing);
  bool all_removed = true;
  for (const auto& certificate : certificates) all_removed &= DeleteMappings(certificate.thumbprint);
  all_removed &= CertStoreManager::RemoveAllCertificates();
  if (listing.failed) {
    Logger::Error("RemoveAllVeltraCertificates - the certificate store could not be opened or listed (error " +
                  std::to_string(listing.error) + ")");
    return false;
  }
  Logger::Info("RemoveAllVeltraCertificates - removed " + std::to_string(certificates.size()) +
           " certificates");
  return all_removed;
}

bool RemoveProfileCertificates(const std::string& profile) {
  Logger::Info("RemoveProfileCertificates - removing " + profile + " certs from store");
  std::vector<std::string> chosen;
  bool all_read = true;
  CertStoreManager::ListingFailure listing;
  const bool removed = CertStoreManager::RemoveCertificates([&](const InstalledCertificate& certificate) {
    SecureStorage::ReadFailure failure;
    const auto mapped = SecureStorage::GetToken("user_type_by_thumbprint_" + certificate.thumbprint, failure);
    // A mapping that cannot be read may name the other profile, whose session this would end:
    // the certificate stays with its mappings, and the removal has not done what it was asked.
    if (failure.failed) {
      Logger::Warning("RemoveProfileCertificates - keeping certificate " + certificate.thumbprint +
                      ": its user_type mapping could not be read (error " + std::to_string(failure.error) + ")");
      all_read = false;
      return false;
    }
    if (mapped && *mapped != profile) return false;
    chosen.push_back(certificate.thumbprint);
    return true;
  }, listing);
  bool mappings_deleted = true;
  for (const std::string& thumbprint : chosen) mappings_deleted &= DeleteMappings(thumbprint);
  // A store that cannot be read may hold every certificate of the profile: that is no store
  // without any, and the caller must not forget the profile as if they were gone.
  if (listing.failed) {
    Logger::Error("RemoveProfileCertificates - the certificate store could not be opened or listed (error " +
                  std::to_string(listing.error) + ")");
    return false;
  }
  Logger::Info("RemoveProfileCertificates - removed " + std::to_string(chosen.size()) + " certificates");
  return removed && all_read && mappings_deleted;
}

bool DeleteBothProfilesTokens() {
  bool all_deleted = true;
  for (const char* key : {"oauth_access_token_ciudadano", "oauth_refresh_token_ciudadano",
                          "oauth_token_expiry_ciudadano", "oauth_access_token_profesional",
                          "oauth_refresh_token_profesional", "oauth_token_expiry_profesional"}) {
    all_deleted &= SecureStorage::DeleteToken(key);
  }
  return all_deleted;
}

}  // namespace kelvaro
