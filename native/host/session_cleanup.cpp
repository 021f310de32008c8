#include "host/session_cleanup.h"

#include <string>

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

void LogCertificatesThatStayed(const std::string& who, const CertStoreManager::RemovalReport& report) {
  if (report.stayed.empty()) return;
  Logger::Error(who + " - " + std::to_string(report.stayed.size()) +
                " certificates stayed in the store: " + CertStoreManager::DescribeStayed(report));
}

bool RemoveAllVeltraCertificates() {
  Logger::Info("RemoveAllVeltraCertificates - removing all Veltra certs from store");
  // The certificates first: a mapping forgotten while its certificate stays would leave an
  // installed certificate that can no longer sign and that counts as either profile's.
  CertStoreManager::RemovalReport report;
  CertStoreManager::RemoveAllCertificates(report);
  bool mappings_deleted = true;
  for (const InstalledCertificate& certificate : report.gone) mappings_deleted &= DeleteMappings(certificate.thumbprint);
  LogCertificatesThatStayed("RemoveAllVeltraCertificates", report);
  if (report.listing.failed) {
    Logger::Error("RemoveAllVeltraCertificates - the certificate store could not be opened or listed (error " +
                  std::to_string(report.listing.error) + ")");
    return false;
  }
  Logger::Info("RemoveAllVeltraCertificates - removed " + std::to_string(report.gone.size()) + " certificates");
  return report.Complete() && mappings_deleted;
}

bool RemoveProfileCertificates(const std::string& profile) {
  Logger::Info("RemoveProfileCertificates - removing " + profile + " certs from store");
  bool all_read = true;
  const CertStoreManager::RemovalReport report = CertStoreManager::RemoveCertificates([&](const InstalledCertificate& certificate) {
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
    return !mapped || *mapped == profile;
  });
  // Only the certificates the store no longer lists lose their mappings: one that stayed keeps
  // signing for its profile and is still this profile's to remove, not the other's.
  bool mappings_deleted = true;
  for (const InstalledCertificate& certificate : report.gone) mappings_deleted &= DeleteMappings(certificate.thumbprint);
  LogCertificatesThatStayed("RemoveProfileCertificates", report);
  // A store that cannot be read may hold every certificate of the profile: that is no store
  // without any, and the caller must not forget the profile as if they were gone.
  if (report.listing.failed) {
    Logger::Error("RemoveProfileCertificates - the certificate store could not be opened or listed (error " +
                  std::to_string(report.listing.error) + ")");
    return false;
  }
  Logger::Info("RemoveProfileCertificates - removed " + std::to_string(report.gone.size()) + " certificates");
  return report.Complete() && all_read && mappings_deleted;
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

std::string ClearBothSessions() {
  const bool certificates_removed = RemoveAllVeltraCertificates();
  const bool tokens_deleted = DeleteBothProfilesTokens();
  std::string left;
  if (!certificates_removed) left = "Some certificates or their thumbprint mappings could not be removed";
  if (!tokens_deleted) {
    left += std::string(left.empty() ? "" : "; ") + "Some OAuth tokens could not be removed from the credential store";
  }
  return left;
}

}  // namespace kelvaro
